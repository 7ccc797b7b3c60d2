#include "xl/money.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>

namespace xl {

std::optional<Money> Money::fromDouble(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double scaled = value * kScale;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0)
        return std::nullopt;
    // nearbyint honours the default rounding mode, which is round-half-to-even.
    const double rounded = std::nearbyint(scaled);
    if (rounded >= 9223372036854775808.0)
        return std::nullopt;
    return fromRaw(static_cast<int64_t>(rounded));
}

std::optional<Money> Money::parse(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    bool negative = false;
    if (text.front() == '-' || text.front() == '+') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    unsigned __int128 units = 0;
    int64_t fraction = 0;
    int fractionDigits = 0;
    int roundDigit = -1;
    bool stickyBeyond = false;
    bool seenDigit = false;
    bool seenPoint = false;
    for (char c : text) {
        if (c == '.' || c == ',') {
            if (seenPoint)
                return std::nullopt;
            seenPoint = true;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        seenDigit = true;
        const int d = c - '0';
        if (!seenPoint) {
            units = units * 10 + d;
            if (units > static_cast<unsigned __int128>(INT64_MAX / kScale) + 1)
                return std::nullopt;
        } else if (fractionDigits < 4) {
            fraction = fraction * 10 + d;
            ++fractionDigits;
        } else if (roundDigit < 0) {
            roundDigit = d;
        } else if (d != 0) {
            stickyBeyond = true;
        }
    }
    if (!seenDigit)
        return std::nullopt;
    for (int i = fractionDigits; i < 4; ++i)
        fraction *= 10;
    unsigned __int128 raw = units * kScale + static_cast<unsigned __int128>(fraction);
    if (roundDigit > 5 || (roundDigit == 5 && (stickyBeyond || (raw & 1))))
        ++raw;
    const unsigned __int128 limit = negative ? static_cast<unsigned __int128>(INT64_MAX) + 1
                                             : static_cast<unsigned __int128>(INT64_MAX);
    if (raw > limit)
        return std::nullopt;
    if (negative)
        return fromRaw(raw == limit ? INT64_MIN : -static_cast<int64_t>(raw));
    return fromRaw(static_cast<int64_t>(raw));
}

std::string Money::toFixed(int decimals) const
{
    if (decimals < 0)
        decimals = 0;
    if (decimals > 4)
        decimals = 4;
    const bool negative = m_raw < 0;
    unsigned __int128 mag = negative ? static_cast<unsigned __int128>(-(m_raw + 1)) + 1
                                     : static_cast<unsigned __int128>(m_raw);
    uint64_t div = 1;
    for (int i = decimals; i < 4; ++i)
        div *= 10;
    mag = (mag + div / 2) / div;
    uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const auto units = static_cast<uint64_t>(mag / scale);
    const auto frac = static_cast<uint64_t>(mag % scale);
    std::string out = negative && mag != 0 ? "-" : "";
    out += std::to_string(units);
    if (decimals > 0) {
        std::string f = std::to_string(frac);
        out += '.';
        out.append(static_cast<size_t>(decimals) - f.size(), '0');
        out += f;
    }
    return out;
}

std::string Money::toString() const
{
    std::string s = toFixed(4);
    const auto point = s.find('.');
    while (s.back() == '0')
        s.pop_back();
    if (s.size() == point + 1)
        s.pop_back();
    return s;
}

} // namespace xl
