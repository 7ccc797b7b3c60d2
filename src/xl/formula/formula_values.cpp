// The value rules of formulas: coercion between numbers, text and Booleans, comparison
// order, number-to-text conversion and the cancellation of rounding noise in sums.

#include "xl/formula/formula_eval_p.h"

#include "xl/core/numfmt.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <ctime>

namespace xl::detail {

// ---------------------------------------------------------------- value rules

bool approxEqual(double a, double b)
{
    if (a == b)
        return true;
    const double x = a - b;
    return std::fabs(x) < std::fabs(a) * (1.0 / (16777216.0 * 16777216.0));
}

double cancellingSum(double a, double b)
{
    const double sum = a + b;
    if ((a < 0) == (b < 0) || sum == 0)
        return sum;
    // Within half a unit of the 15th significant digit of the larger operand the two
    // operands are equal as far as the decimals typed into the cells go.
    const double larger = std::max(std::fabs(a), std::fabs(b));
    const double unit = std::pow(10.0, std::floor(std::log10(larger)) - 14);
    return std::fabs(sum) < unit / 2 ? 0.0 : sum;
}

void Summer::add(double d)
{
    const double t = m_sum + d;
    if (std::fabs(m_sum) >= std::fabs(d))
        m_compensation += (m_sum - t) + d;
    else
        m_compensation += (d - t) + m_sum;
    m_sum = t;
    m_largest = std::max(m_largest, std::fabs(d));
}

double Summer::result() const
{
    const double total = m_sum + m_compensation;
    if (std::fabs(total) < m_largest * (1.0 / (16777216.0 * 16777216.0)))
        return 0;
    return total;
}

Operand numberResult(double d)
{
    if (!std::isfinite(d))
        return Operand::error(ErrorCode::Num);
    return Operand::number(d == 0 ? 0.0 : d); // no negative zero
}

namespace {

thread_local const FormulaLocale *t_locale = nullptr;

std::string_view trimmed(std::string_view s)
{
    auto space = [](std::string_view t, bool front) {
        if (t.empty())
            return size_t{0};
        if (front ? t.front() == ' ' : t.back() == ' ')
            return size_t{1};
        if (t.size() >= 2 && (front ? t.substr(0, 2) : t.substr(t.size() - 2)) == "\xC2\xA0")
            return size_t{2};
        return size_t{0};
    };
    for (size_t n; (n = space(s, true));)
        s.remove_prefix(n);
    for (size_t n; (n = space(s, false));)
        s.remove_suffix(n);
    return s;
}

bool strip(std::string_view &s, std::string_view affix, bool front)
{
    if (affix.empty() || s.size() < affix.size())
        return false;
    if (front ? s.substr(0, affix.size()) != affix : s.substr(s.size() - affix.size()) != affix)
        return false;
    if (front)
        s.remove_prefix(affix.size());
    else
        s.remove_suffix(affix.size());
    s = trimmed(s);
    return true;
}

// Plain decimal digits with the locale's separators: "1,234.5" (en-US), "1 234,5" (bg).
std::optional<double> parsePlainNumber(std::string_view s, const FormulaLocale &loc)
{
    std::string buf;
    size_t i = 0;
    size_t intDigits = 0;
    size_t groupDigits = 0;
    bool grouped = false;
    const bool spaceGroups = loc.thousands == ' ';
    while (i < s.size()) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            buf += c;
            ++intDigits;
            ++groupDigits;
            ++i;
            continue;
        }
        size_t sepLen = 0;
        if (c == loc.thousands)
            sepLen = 1;
        else if (spaceGroups && s.substr(i, 2) == "\xC2\xA0")
            sepLen = 2;
        if (sepLen == 0 || intDigits == 0 || (grouped && groupDigits != 3))
            break;
        grouped = true;
        groupDigits = 0;
        i += sepLen;
    }
    if (grouped && groupDigits != 3)
        return std::nullopt;
    size_t digits = intDigits;
    if (i < s.size() && s[i] == loc.decimal) {
        buf += '.';
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            buf += s[i++];
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        std::string exp = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            exp += s[j++];
        const size_t digitsStart = j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9')
            exp += s[j++];
        if (j == digitsStart)
            return std::nullopt;
        buf += exp;
        i = j;
    }
    if (i != s.size())
        return std::nullopt;
    if (buf.front() == '.')
        buf.insert(buf.begin(), '0');
    double value = 0;
    const auto res = std::from_chars(buf.data(), buf.data() + buf.size(), value);
    if (res.ec != std::errc() || res.ptr != buf.data() + buf.size())
        return std::nullopt;
    return value;
}

} // namespace

const FormulaLocale &currentLocale()
{
    static const FormulaLocale kDefault;
    return t_locale ? *t_locale : kDefault;
}

LocaleScope::LocaleScope(const FormulaLocale &locale) : m_saved(t_locale) { t_locale = &locale; }
LocaleScope::~LocaleScope() { t_locale = m_saved; }

std::optional<double> parseNumberText(std::string_view text)
{
    const FormulaLocale &loc = currentLocale();
    std::string_view s = trimmed(text);
    if (s.empty())
        return std::nullopt;
    bool negative = false;
    bool percent = false;
    if (s.size() > 2 && s.front() == '(' && s.back() == ')') { // (5) is -5 as accountants write it
        negative = true;
        s = trimmed(s.substr(1, s.size() - 2));
    }
    percent = strip(s, "%", false);
    bool signSeen = false;
    for (int round = 0; round < 2; ++round) {
        if (!signSeen && !s.empty() && (s.front() == '-' || s.front() == '+')) {
            negative = negative != (s.front() == '-');
            s = trimmed(s.substr(1));
            signSeen = true;
        }
        if (round == 0 && !strip(s, loc.currency, true) && !strip(s, loc.currency, false) && !strip(s, "$", true))
            break;
    }
    if (!percent)
        percent = strip(s, "%", false);
    if (s.empty())
        return std::nullopt;
    std::optional<double> value = parsePlainNumber(s, loc);
    if (!value && !negative && !percent && !signSeen)
        value = parseDateTimeText(s);
    if (!value)
        return std::nullopt;
    double v = *value;
    if (negative)
        v = -v;
    if (percent)
        v /= 100;
    return v;
}

std::string numberToText(double d)
{
    std::string out = numberAsText(d);
    const char decimal = currentLocale().decimal;
    std::replace(out.begin(), out.end(), '.', decimal);
    return out;
}

Number toNumber(const Value &v)
{
    switch (v.kind) {
    case CellKind::Number:
    case CellKind::Bool: return {v.number, std::nullopt};
    case CellKind::Empty: return {0, std::nullopt};
    case CellKind::Error: return {0, v.error};
    case CellKind::Text:
        if (auto d = parseNumberText(v.text))
            return {*d, std::nullopt};
        return {0, ErrorCode::Value};
    }
    return {0, ErrorCode::Value};
}

size_t textLength(std::string_view utf8)
{
    size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            ++units; // a lead byte or ASCII
        if (byte >= 0xF0)
            ++units; // beyond the basic plane: a surrogate pair
    }
    return units;
}

bool joinedTextFits(std::string_view a, std::string_view b)
{
    return a.size() + b.size() <= kMaxTextLength || textLength(a) + textLength(b) <= kMaxTextLength;
}

std::string toText(const Value &v)
{
    switch (v.kind) {
    case CellKind::Number: return numberToText(v.number);
    case CellKind::Bool: return v.number != 0 ? "TRUE" : "FALSE";
    case CellKind::Text: return v.text;
    case CellKind::Error: return std::string(errorText(v.error));
    case CellKind::Empty: return {};
    }
    return {};
}

std::optional<bool> toBool(const Value &v, ErrorCode &error)
{
    switch (v.kind) {
    case CellKind::Number:
    case CellKind::Bool: return v.number != 0;
    case CellKind::Empty: return false;
    case CellKind::Error: error = v.error; return std::nullopt;
    case CellKind::Text:
        if (equalsNoCase(v.text, "TRUE"))
            return true;
        if (equalsNoCase(v.text, "FALSE"))
            return false;
        error = ErrorCode::Value;
        return std::nullopt;
    }
    return std::nullopt;
}

int compareTextNoCase(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca >= 0x80 || cb >= 0x80) {
            const QString qa = QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()));
            const QString qb = QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size()));
            const int c = qa.compare(qb, Qt::CaseInsensitive);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        const int la = std::tolower(ca);
        const int lb = std::tolower(cb);
        if (la != lb)
            return la < lb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

namespace {

int typeRank(CellKind k)
{
    switch (k) {
    case CellKind::Text: return 1;
    case CellKind::Bool: return 2;
    default: return 0;
    }
}

Value emptyAs(const Value &other)
{
    switch (other.kind) {
    case CellKind::Text: return Value::str({});
    case CellKind::Bool: return Value::boolean(false);
    default: return Value::num(0);
    }
}

} // namespace

int compareValues(const Value &a0, const Value &b0)
{
    if (a0.isEmpty() && b0.isEmpty())
        return 0;
    const Value a = a0.isEmpty() ? emptyAs(b0) : a0;
    const Value b = b0.isEmpty() ? emptyAs(a0) : b0;
    const int ra = typeRank(a.kind);
    const int rb = typeRank(b.kind);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (a.kind == CellKind::Text)
        return compareTextNoCase(a.text, b.text);
    if (approxEqual(a.number, b.number))
        return 0;
    return a.number < b.number ? -1 : 1;
}

Value scalarBinary(FormulaOp op, const Value &a, const Value &b, bool lastOperation)
{
    switch (op) {
    case FormulaOp::Concat: {
        if (a.isError())
            return a;
        if (b.isError())
            return b;
        std::string joined = toText(a);
        const std::string right = toText(b);
        if (!joinedTextFits(joined, right))
            return Value::err(ErrorCode::Value);
        return Value::str(joined += right);
    }
    case FormulaOp::Eq: case FormulaOp::Ne: case FormulaOp::Lt:
    case FormulaOp::Le: case FormulaOp::Gt: case FormulaOp::Ge: {
        if (a.isError())
            return a;
        if (b.isError())
            return b;
        const int c = compareValues(a, b);
        bool r = false;
        switch (op) {
        case FormulaOp::Eq: r = c == 0; break;
        case FormulaOp::Ne: r = c != 0; break;
        case FormulaOp::Lt: r = c < 0; break;
        case FormulaOp::Le: r = c <= 0; break;
        case FormulaOp::Gt: r = c > 0; break;
        default: r = c >= 0; break;
        }
        return Value::boolean(r);
    }
    default: break;
    }
    const Number x = toNumber(a);
    if (!x.ok())
        return Value::err(*x.error);
    const Number y = toNumber(b);
    if (!y.ok())
        return Value::err(*y.error);
    double r = 0;
    switch (op) {
    case FormulaOp::Add: r = lastOperation ? cancellingSum(x.value, y.value) : x.value + y.value; break;
    case FormulaOp::Sub: r = lastOperation ? cancellingSum(x.value, -y.value) : x.value - y.value; break;
    case FormulaOp::Mul: r = x.value * y.value; break;
    case FormulaOp::Div:
        if (y.value == 0)
            return Value::err(ErrorCode::Div0);
        r = x.value / y.value;
        break;
    case FormulaOp::Pow:
        if (x.value == 0 && y.value == 0)
            return Value::err(ErrorCode::Num);
        if (x.value == 0 && y.value < 0)
            return Value::err(ErrorCode::Div0);
        r = std::pow(x.value, y.value);
        break;
    default: return Value::err(ErrorCode::Value);
    }
    if (!std::isfinite(r))
        return Value::err(ErrorCode::Num);
    return Value::num(r == 0 ? 0.0 : r);
}

} // namespace xl::detail

namespace xl::detail {

namespace {

struct DateToken {
    enum class Kind : uint8_t { Number, Word, Sep } kind;
    std::string_view text;
    int value = 0;
};

std::vector<DateToken> dateTokens(std::string_view s)
{
    std::vector<DateToken> out;
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t start = i;
        if (std::isdigit(c)) {
            int v = 0;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - start < 9)
                v = v * 10 + (s[i++] - '0');
            out.push_back({DateToken::Kind::Number, s.substr(start, i - start), v});
        } else if (std::isalpha(c)) {
            while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
                ++i;
            out.push_back({DateToken::Kind::Word, s.substr(start, i - start)});
        } else {
            ++i;
            if (c != ' ' || out.empty() || out.back().kind != DateToken::Kind::Sep)
                out.push_back({DateToken::Kind::Sep, s.substr(start, 1)});
        }
    }
    return out;
}

int monthByName(std::string_view word)
{
    static constexpr std::string_view kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                                   "july",    "august",   "september", "october", "november", "december"};
    if (word.size() < 3)
        return 0;
    std::string lower;
    for (char c : word)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int m = 0; m < 12; ++m) {
        if (kMonths[m].substr(0, lower.size()) == lower && (lower.size() == 3 || lower.size() == kMonths[m].size() || lower == "sept"))
            return m + 1;
    }
    return 0;
}

int fullYear(const DateToken &t)
{
    if (t.text.size() <= 2)
        return t.value < 30 ? 2000 + t.value : 1900 + t.value;
    return t.value;
}

int currentYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

bool validDate(int y, int m, int d)
{
    if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d > kDays[m - 1])
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return !(m == 2 && d == 29 && !leap && y != 1900);
}

// The date part: tokens of one date with a year. Returns false when they are not one.
bool parseDatePart(const std::vector<DateToken> &t, const FormulaLocale &loc, int &y, int &m, int &d)
{
    using K = DateToken::Kind;
    auto sepIs = [&](size_t i, std::string_view allowed) {
        return t[i].kind == K::Sep && allowed.find(t[i].text[0]) != std::string_view::npos;
    };
    if (t.size() == 5 && t[0].kind == K::Number && t[2].kind == K::Number && t[4].kind == K::Number) {
        const char sep = t[1].text[0];
        if (t[3].text != t[1].text || !sepIs(1, "/-."))
            return false;
        if (t[0].text.size() == 4) { // year first
            y = t[0].value;
            m = t[2].value;
            d = t[4].value;
            return sep != '.' || loc.dateOrder == FormulaLocale::DateOrder::DayMonthYear;
        }
        if (sep == '.' && loc.dateOrder != FormulaLocale::DateOrder::DayMonthYear)
            return false;
        y = fullYear(t[4]);
        if (loc.dateOrder == FormulaLocale::DateOrder::DayMonthYear) {
            d = t[0].value;
            m = t[2].value;
        } else {
            m = t[0].value;
            d = t[2].value;
        }
        return true;
    }
    // 15-Mar-2024, 15 March 2024
    if (t.size() == 5 && t[0].kind == K::Number && t[2].kind == K::Word && t[4].kind == K::Number && sepIs(1, "-/ ") &&
        sepIs(3, "-/ ")) {
        d = t[0].value;
        m = monthByName(t[2].text);
        y = fullYear(t[4]);
        return m > 0;
    }
    // 5-Jul, 5 July, Jul 5: a day of the current year
    if (t.size() == 3 && sepIs(1, "-/ ") && t[0].kind != t[2].kind && t[0].kind != K::Sep && t[2].kind != K::Sep) {
        const DateToken &day = t[0].kind == K::Number ? t[0] : t[2];
        m = monthByName((t[0].kind == K::Word ? t[0] : t[2]).text);
        d = day.value;
        y = currentYear();
        return m > 0 && day.text.size() <= 2;
    }
    // March 15, 2024 / Mar 15 2024
    if ((t.size() == 5 || t.size() == 6) && t[0].kind == K::Word && t[1].kind == K::Sep && t[2].kind == K::Number &&
        t.back().kind == K::Number) {
        m = monthByName(t[0].text);
        d = t[2].value;
        y = fullYear(t.back());
        return m > 0;
    }
    return false;
}

// h:mm[:ss[.fff]] [AM|PM] as a fraction of a day (hours may pass 24 without a date).
bool parseTimePart(std::string_view s, double &out)
{
    const std::vector<DateToken> t = dateTokens(s);
    using K = DateToken::Kind;
    size_t i = 0;
    double parts[3] = {0, 0, 0};
    int count = 0;
    double fraction = 0;
    while (i < t.size() && count < 3) {
        if (t[i].kind != K::Number)
            return false;
        parts[count++] = t[i].value;
        ++i;
        if (i < t.size() && t[i].kind == K::Sep && t[i].text == ":") {
            ++i;
            continue;
        }
        if (count == 3 && i + 1 < t.size() && t[i].text == "." && t[i + 1].kind == K::Number) {
            fraction = t[i + 1].value / std::pow(10.0, static_cast<double>(t[i + 1].text.size()));
            i += 2;
        }
        break;
    }
    if (count < 2)
        return false;
    if (i < t.size() && t[i].kind == K::Sep && t[i].text == " ")
        ++i;
    int ampm = 0;
    if (i < t.size() && t[i].kind == K::Word) {
        if (equalsNoCase(t[i].text, "AM") || equalsNoCase(t[i].text, "A"))
            ampm = 1;
        else if (equalsNoCase(t[i].text, "PM") || equalsNoCase(t[i].text, "P"))
            ampm = 2;
        else
            return false;
        ++i;
    }
    if (i != t.size() || parts[1] >= 60 || parts[2] >= 60)
        return false;
    double h = parts[0];
    if (ampm) {
        if (h > 12 || h == 0)
            return false;
        h = std::fmod(h, 12) + (ampm == 2 ? 12 : 0);
    }
    out = (h * 3600 + parts[1] * 60 + parts[2] + fraction) / 86400;
    return true;
}

} // namespace

std::optional<double> parseDateTimeText(std::string_view text, bool date1904)
{
    std::string_view s = trimmed(text);
    if (s.empty() || s.size() > 64 || s.find_first_of("0123456789") == std::string_view::npos)
        return std::nullopt;
    // the time part starts at the number before the first ':'
    double time = 0;
    bool hasTime = false;
    const size_t colon = s.find(':');
    std::string_view datePart = s;
    if (colon != std::string_view::npos) {
        size_t start = colon;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(s[start - 1])))
            --start;
        if (!parseTimePart(s.substr(start), time))
            return std::nullopt;
        hasTime = true;
        datePart = trimmed(s.substr(0, start));
        if (datePart.size() > 0 && datePart.back() == 'T') // 2024-03-15T10:00
            datePart.remove_suffix(1);
    }
    if (datePart.empty())
        return hasTime ? std::optional<double>(time) : std::nullopt;
    int y = 0, m = 0, d = 0;
    if (!parseDatePart(dateTokens(datePart), currentLocale(), y, m, d) || !validDate(y, m, d))
        return std::nullopt;
    if (hasTime && time >= 1)
        return std::nullopt;
    return serialFromDate(y, m, d, date1904) + time;
}

} // namespace xl::detail

namespace xl {

std::optional<FormulaLocale> FormulaLocale::byName(std::string_view name)
{
    if (equalsNoCase(name, "en-US") || equalsNoCase(name, "en"))
        return enUS();
    if (equalsNoCase(name, "bg-BG") || equalsNoCase(name, "bg"))
        return bulgarian();
    return std::nullopt;
}

} // namespace xl
