// Number format codes applied to numbers: sections, General, fixed and grouped digits,
// percent, scientific, literals, dates and times.

#include "xl/core/numfmt.h"

#include "xl/core/workbook.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

namespace xl {

namespace {

// ---------------------------------------------------------------- decimal digits

// The first `count` significant digits of a positive number, correctly rounded, and the
// power of ten of the first: 1234.5 to 6 digits is "123450" and 3.
struct Significant {
    std::string digits;
    int exponent = 0;
};

Significant significant(double absValue, int count)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, absValue, std::chars_format::scientific, count - 1);
    const std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    const auto ePos = s.find('e');
    Significant out;
    for (char c : s.substr(0, ePos)) {
        if (c != '.')
            out.digits += c;
    }
    std::from_chars(s.data() + ePos + (s[ePos + 1] == '+' ? 2 : 1), s.data() + s.size(), out.exponent);
    return out;
}

// The number's decimal digits rounded half away from zero at `decimals`, worked on its
// 15 significant digits so that 2.675 shows as 2.68 like the user typed it.
struct Decimal {
    std::string integer;  // no leading zeros; empty for 0
    std::string fraction; // exactly `decimals` digits
};

Decimal toDecimal(double absValue, int decimals)
{
    Decimal d;
    d.fraction.assign(static_cast<size_t>(std::max(decimals, 0)), '0');
    if (absValue == 0 || !std::isfinite(absValue))
        return d;
    const Significant sig = significant(absValue, 15);
    const std::string &digits = sig.digits;
    const int exponent = sig.exponent;
    // digits d0 d1 ... stand for d0.d1d2... x 10^exponent; place them on a fixed grid
    const int intDigits = exponent + 1;
    std::string all; // integer digits followed by `decimals` fraction digits, then the rest
    if (intDigits > 0) {
        all = digits.substr(0, static_cast<size_t>(std::min<int>(intDigits, 15)));
        if (intDigits > 15)
            all.append(static_cast<size_t>(intDigits - 15), '0');
        if (intDigits < 15)
            all += digits.substr(static_cast<size_t>(intDigits));
    } else {
        all = std::string(static_cast<size_t>(-intDigits), '0') + digits;
        all.insert(0, "0");
    }
    const size_t intLen = intDigits > 0 ? static_cast<size_t>(intDigits) : 1;
    const size_t keep = intLen + static_cast<size_t>(std::max(decimals, 0));
    if (all.size() < keep)
        all.append(keep - all.size(), '0');
    const bool roundUp = all.size() > keep && all[keep] >= '5';
    all.resize(keep);
    if (roundUp) {
        size_t i = keep;
        while (i > 0) {
            --i;
            if (all[i] == '9') {
                all[i] = '0';
            } else {
                ++all[i];
                break;
            }
            if (i == 0)
                all.insert(all.begin(), '1');
        }
    }
    const size_t newIntLen = all.size() - static_cast<size_t>(std::max(decimals, 0));
    d.integer = all.substr(0, newIntLen);
    d.fraction = all.substr(newIntLen);
    const auto nz = d.integer.find_first_not_of('0');
    d.integer = nz == std::string::npos ? std::string() : d.integer.substr(nz);
    return d;
}

// ---------------------------------------------------------------- General

std::string stripZeros(std::string s)
{
    if (s.find('.') == std::string::npos)
        return s;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

std::string scientific(double absValue, int mantissaDecimals, bool trimZeros, int minExpDigits, bool plusSign)
{
    int exponent = static_cast<int>(std::floor(std::log10(absValue)));
    Decimal m = toDecimal(absValue / std::pow(10.0, exponent), mantissaDecimals);
    if (m.integer.size() > 1) { // rounding reached 10
        ++exponent;
        m = toDecimal(absValue / std::pow(10.0, exponent), mantissaDecimals);
    }
    std::string out = m.integer.empty() ? "0" : m.integer;
    if (mantissaDecimals > 0)
        out += "." + m.fraction;
    if (trimZeros)
        out = stripZeros(out);
    out += 'E';
    out += exponent < 0 ? "-" : (plusSign ? "+" : "");
    std::string e = std::to_string(std::abs(exponent));
    if (static_cast<int>(e.size()) < minExpDigits)
        e.insert(0, static_cast<size_t>(minExpDigits) - e.size(), '0');
    return out + e;
}

// Excel's General in a standard-width cell: at most 11 characters, scientific when the
// number does not fit.
std::string formatGeneral(double v)
{
    if (v == 0 || !std::isfinite(v))
        return "0";
    const double a = std::fabs(v);
    const std::string sign = v < 0 ? "-" : "";
    const int e = static_cast<int>(std::floor(std::log10(a)));
    if (e >= 11 || e < -9)
        return sign + scientific(a, 5, true, 2, true);
    const int intDigits = std::max(1, e + 1);
    const int decimals = std::max(0, 10 - intDigits);
    const Decimal d = toDecimal(a, decimals);
    std::string fixed = (d.integer.empty() ? "0" : d.integer) + (decimals > 0 ? "." + d.fraction : "");
    fixed = stripZeros(fixed);
    if (e <= -5) {
        // a small number keeps more of its digits in scientific form
        const std::string sci = scientific(a, 5, true, 2, true);
        const Decimal exact = toDecimal(a, 14 - e);
        if (stripZeros("0." + exact.fraction) != fixed)
            return sign + sci;
    }
    if (fixed.find_first_not_of("0.") == std::string::npos)
        return "0";
    return sign + fixed;
}

} // namespace

// General without a column width: 15 significant digits (14 past a power of ten of 99, as
// Excel has it), written out in full unless that takes more than 20 integer digits or,
// below 1, more than 20 characters.
std::string numberAsText(double value)
{
    const double a = std::fabs(value);
    if (!(a >= std::numeric_limits<double>::min()) || !std::isfinite(a))
        return "0"; // zero, and the subnormal numbers a spreadsheet shows as zero
    int count = 15;
    Significant sig = significant(a, count);
    if (std::abs(sig.exponent) > 98)
        sig = significant(a, --count);
    std::string &digits = sig.digits;
    digits.erase(digits.find_last_not_of('0') + 1);
    const int e = sig.exponent;
    const auto n = static_cast<int>(digits.size());
    const std::string sign = value < 0 ? "-" : "";
    if (e > 19 || (e < 0 && 2 + (-e - 1) + n > 20))
        return sign + scientific(a, count - 1, true, 2, true);
    if (e < 0)
        return sign + "0." + std::string(static_cast<size_t>(-e - 1), '0') + digits;
    if (n > e + 1)
        return sign + digits.substr(0, static_cast<size_t>(e + 1)) + "." + digits.substr(static_cast<size_t>(e + 1));
    return sign + digits + std::string(static_cast<size_t>(e + 1 - n), '0');
}

namespace {

// ---------------------------------------------------------------- sections

std::vector<std::string> splitSections(std::string_view code)
{
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (quoted) {
            out.back() += c;
            if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '\\' && i + 1 < code.size()) {
            out.back() += c;
            out.back() += code[++i];
            continue;
        } else if (c == ';') {
            out.emplace_back();
            continue;
        }
        out.back() += c;
    }
    return out;
}

struct Token {
    enum class Kind { Literal, Slash, Comma, Digit, Point, General, Text, Percent, Exponent, Date, AmPm } kind;
    std::string text; // literal text, the placeholder char, the date code or the exponent letter and sign
};

bool any(const std::vector<Token> &tokens, Token::Kind kind)
{
    return std::any_of(tokens.begin(), tokens.end(), [kind](const Token &t) { return t.kind == kind; });
}

// A section's text, one rule for every kind of section: its literal text stands where the
// code has it, before, among and after whatever else it holds, and `show` gives what each
// other token shows (a digit, a date part, the text of '@'). A slash not taken as a
// fraction's is literal text too.
template <class Show>
std::string layOut(const std::vector<Token> &tokens, Show &&show)
{
    std::string out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == Token::Kind::Literal || tokens[i].kind == Token::Kind::Slash)
            out += tokens[i].text;
        else
            out += show(i);
    }
    return out;
}

bool isDateChar(char c)
{
    switch (c) {
    case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y':
    case 'h': case 'H': case 's': case 'S': return true;
    default: return false;
    }
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// What a section's tokens say beside themselves: whether it shows a date or time, and the
// language its "[$-402]" names for month and day names.
struct SectionScan {
    bool isDate = false;
    std::optional<DateNames> names;
};

// The language of a locale code's LCID ("402", "0402", "1000409"): Bulgarian or English,
// nothing for the others.
std::optional<DateNames> namesOfLcid(std::string_view hex)
{
    uint32_t lcid = 0;
    const auto res = std::from_chars(hex.data(), hex.data() + hex.size(), lcid, 16);
    if (res.ec != std::errc() || res.ptr != hex.data() + hex.size())
        return std::nullopt;
    switch (lcid & 0x3FF) { // the primary language
    case 0x02: return DateNames::Bulgarian;
    case 0x09: return DateNames::English;
    default: return std::nullopt;
    }
}

std::vector<Token> tokenize(std::string_view s, SectionScan &scan)
{
    bool &isDate = scan.isDate;
    std::vector<Token> t;
    auto literal = [&](std::string_view text) {
        if (!t.empty() && t.back().kind == Token::Kind::Literal)
            t.back().text += text;
        else
            t.push_back({Token::Kind::Literal, std::string(text)});
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            const size_t close = s.find('"', i + 1);
            literal(s.substr(i + 1, (close == std::string_view::npos ? s.size() : close) - i - 1));
            i = close == std::string_view::npos ? s.size() : close;
        } else if (c == '\\' && i + 1 < s.size()) {
            literal(s.substr(++i, 1));
        } else if (c == '_' && i + 1 < s.size()) {
            ++i;
            literal(" ");
        } else if (c == '*' && i + 1 < s.size()) {
            ++i; // fill character: nothing to fill in a text
        } else if (c == '[') {
            const size_t close = s.find(']', i);
            const std::string_view inner = s.substr(i + 1, (close == std::string_view::npos ? s.size() : close) - i - 1);
            if (!inner.empty() && (lower(inner[0]) == 'h' || lower(inner[0]) == 'm' || lower(inner[0]) == 's')) {
                isDate = true;
                t.push_back({Token::Kind::Date, "[" + std::string(inner) + "]"});
            } else if (!inner.empty() && inner[0] == '$') { // [$€-402]: a currency symbol and a locale
                const auto dash = inner.find('-');
                literal(inner.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1));
                if (const auto names = dash == std::string_view::npos ? std::nullopt : namesOfLcid(inner.substr(dash + 1)))
                    scan.names = names;
            } // colours and conditions show nothing
            i = close == std::string_view::npos ? s.size() : close;
        } else if (c == '@') {
            t.push_back({Token::Kind::Text, {}});
        } else if (c == '/') {
            t.push_back({Token::Kind::Slash, "/"});
        } else if (equalsNoCase(s.substr(i, 7), "General")) {
            t.push_back({Token::Kind::General, {}});
            i += 6;
        } else if (equalsNoCase(s.substr(i, 5), "AM/PM")) {
            isDate = true;
            t.push_back({Token::Kind::AmPm, std::string(s.substr(i, 5))});
            i += 4;
        } else if (equalsNoCase(s.substr(i, 3), "A/P")) {
            isDate = true;
            t.push_back({Token::Kind::AmPm, std::string(s.substr(i, 3))});
            i += 2;
        } else if (c == '0' || c == '#' || c == '?') {
            t.push_back({Token::Kind::Digit, std::string(1, c)});
        } else if (c == '.') {
            t.push_back({Token::Kind::Point, "."});
        } else if (c == ',') { // groups digits or scales by thousands, by where it stands
            if (!t.empty() && t.back().kind == Token::Kind::Comma)
                t.back().text += ',';
            else
                t.push_back({Token::Kind::Comma, ","});
        } else if (c == '%') {
            t.push_back({Token::Kind::Percent, "%"});
        } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
            t.push_back({Token::Kind::Exponent, std::string{c, s[i + 1]}}); // the letter as written, and the sign
            ++i;
        } else if (isDateChar(c)) {
            isDate = true;
            size_t j = i;
            while (j < s.size() && lower(s[j]) == lower(c))
                ++j;
            t.push_back({Token::Kind::Date, std::string(s.substr(i, j - i))});
            i = j - 1;
        } else {
            literal(s.substr(i, 1));
        }
    }
    return t;
}

// ---------------------------------------------------------------- numbers

std::string group(const std::string &digits, char separator)
{
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        out += digits[i];
        const size_t left = n - i - 1;
        if (left > 0 && left % 3 == 0)
            out += digits[i] == ' ' ? ' ' : separator; // among the spaces of '?' a space
    }
    return out;
}

// The separators go between the digits a run shows; all of them then stand at its first
// placeholder.
void groupSlots(std::vector<std::string> &slots, char separator)
{
    if (slots.empty())
        return;
    std::string shown;
    for (std::string &slot : slots) {
        shown += slot;
        slot.clear();
    }
    slots.front() = group(shown, separator);
}

// What each placeholder of a run shows. Integer digits fill the placeholders from the
// right and the first one takes any digits left over, so literals among the placeholders
// ("000-0000", "(000) 000-0000") fall between the digits; a placeholder without a digit
// shows '0' for '0', a space for '?' and nothing for '#'.
std::vector<std::string> integerSlots(const std::string &digits, const std::string &placeholders)
{
    const size_t n = placeholders.size();
    std::vector<std::string> slots(n);
    for (size_t k = 0; k < n; ++k) {
        const size_t fromRight = n - 1 - k;
        if (k == 0 && digits.size() > n) {
            slots[k] = digits.substr(0, digits.size() - n + 1);
        } else if (fromRight < digits.size()) {
            slots[k] = digits.substr(digits.size() - 1 - fromRight, 1);
        } else if (placeholders[k] != '#') {
            slots[k].assign(1, placeholders[k] == '0' ? '0' : ' ');
        }
    }
    return slots;
}

// What the tokens of a number section ask for. Commas and spaces that group or scale are
// taken out of the tokens, and a decimal comma becomes the point.
struct NumberCode {
    std::vector<Token> tokens;
    bool grouping = false;
    bool spaceGrouped = false; // "# ##0" of templates where a space groups thousands; ',' then marks the decimals
    int scale = 0;             // thousands the number is divided by
    char pointChar = '.';
    std::string intPlaces;     // the digit placeholders before the point,
    std::string fracPlaces;    // after it,
    std::string expPlaces;     // and of the exponent
    bool scientific = false;
};

bool isSpace(const Token &t) { return t.kind == Token::Kind::Literal && t.text == " "; }

NumberCode readNumberCode(const std::vector<Token> &tokens)
{
    NumberCode code;
    for (size_t i = 1; i + 1 < tokens.size(); ++i) {
        if (isSpace(tokens[i]) && tokens[i - 1].kind == Token::Kind::Digit && tokens[i + 1].kind == Token::Kind::Digit)
            code.spaceGrouped = true;
    }
    code.scientific = any(tokens, Token::Kind::Exponent);
    std::vector<Token> &t = code.tokens;
    bool seenPoint = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        Token tok = tokens[i];
        const bool digitBefore = !t.empty() && t.back().kind == Token::Kind::Digit;
        const bool digitAfter = i + 1 < tokens.size() && tokens[i + 1].kind == Token::Kind::Digit;
        if (!seenPoint && digitBefore && digitAfter &&
            (tok.kind == Token::Kind::Comma || (code.spaceGrouped && isSpace(tok)))) {
            if (tok.kind == Token::Kind::Comma && code.spaceGrouped) { // decimal comma
                t.push_back({Token::Kind::Point, ","});
                code.pointChar = ',';
                seenPoint = true;
            } else {
                code.grouping = true;
            }
            continue;
        }
        if (tok.kind == Token::Kind::Comma && digitBefore && !code.spaceGrouped) {
            // commas after the digits divide by thousands, also before a literal
            // ("0.0,,\"M\""), except before an exponent (which already places the number)
            if (!code.scientific)
                code.scale += static_cast<int>(tok.text.size());
            continue;
        }
        if (tok.kind == Token::Kind::Comma)
            tok.kind = Token::Kind::Literal;
        if (tok.kind == Token::Kind::Point) {
            if (seenPoint) {
                tok = {Token::Kind::Literal, "."};
            } else {
                seenPoint = true;
                code.pointChar = '.';
            }
        }
        t.push_back(tok);
    }
    bool exponent = false;
    bool afterPoint = false;
    for (const Token &tok : t) {
        if (tok.kind == Token::Kind::Exponent)
            exponent = true;
        else if (tok.kind == Token::Kind::Point)
            afterPoint = true;
        else if (tok.kind == Token::Kind::Digit)
            (exponent ? code.expPlaces : afterPoint ? code.fracPlaces : code.intPlaces) += tok.text[0];
    }
    return code;
}

// The digits a number shows under a code: integer and fraction digits, and the exponent's
// digits and sign in a scientific form.
struct NumberDigits {
    std::string integer;
    std::string fraction;
    std::string exponent;
    bool negativeExponent = false;
};

NumberDigits plainDigits(double v, const NumberCode &code)
{
    const Decimal d = toDecimal(v, static_cast<int>(code.fracPlaces.size()));
    return {d.integer, d.fraction, {}, false};
}

// The exponent is a multiple of the count of integer placeholders ("##0.0E+0" shows
// 12.3E+3, "0000.0000E+0" 0012.3457E+4), so they hold the mantissa's digits.
NumberDigits scientificDigits(double v, const NumberCode &code)
{
    const int fracCount = static_cast<int>(code.fracPlaces.size());
    const int step = std::max(1, static_cast<int>(code.intPlaces.size()));
    int e = 0;
    Decimal m = toDecimal(v, fracCount);
    if (v != 0) {
        auto place = [&](int firstExponent) {
            e = firstExponent;
            e -= ((e % step) + step) % step;
            m = toDecimal(v / std::pow(10.0, e), fracCount);
        };
        place(static_cast<int>(std::floor(std::log10(v))));
        if (static_cast<int>(m.integer.size()) > step) // rounding reached the next power of ten
            place(e + step);
    }
    return {m.integer.empty() ? "0" : m.integer, m.fraction, std::to_string(std::abs(e)), e < 0};
}

// Fraction digits fill their placeholders from the left; trailing zeros show nothing
// under '#' and a space under '?'.
std::vector<std::string> decimalSlots(const std::string &digits, const std::string &placeholders)
{
    std::vector<std::string> slots;
    for (char digit : digits)
        slots.emplace_back(1, digit);
    for (size_t i = slots.size(); i-- > 0 && slots[i] == "0";) {
        if (placeholders[i] == '#')
            slots[i].clear();
        else if (placeholders[i] == '?')
            slots[i] = " ";
        else
            break;
    }
    return slots;
}

std::string formatDigits(double absValue, const std::vector<Token> &tokens)
{
    const NumberCode code = readNumberCode(tokens);
    double v = absValue;
    for (const Token &tok : code.tokens) {
        if (tok.kind == Token::Kind::Percent && !code.scientific) // a scientific form shows '%' as it is
            v *= 100;
    }
    v /= std::pow(1000.0, code.scale);
    const NumberDigits digits = code.scientific ? scientificDigits(v, code) : plainDigits(v, code);
    std::string intPlaces = code.intPlaces;
    if (code.scientific && v == 0) // zero shows a 0 in every integer place of a scientific form
        std::fill(intPlaces.begin(), intPlaces.end(), '0');
    std::vector<std::string> intSlots = integerSlots(digits.integer, intPlaces);
    if (code.grouping)
        groupSlots(intSlots, code.spaceGrouped ? ' ' : ',');
    const std::vector<std::string> fracSlots = decimalSlots(digits.fraction, code.fracPlaces);
    const std::vector<std::string> expSlots = integerSlots(digits.exponent, code.expPlaces);

    size_t intSlot = 0;
    size_t fracSlot = 0;
    size_t expSlot = 0;
    bool afterPoint = false;
    bool inExponent = false;
    std::string expSign;
    // a code without integer placeholders shows the integer digits at the point
    const auto unplacedInteger = [&]() -> std::string {
        if (!intPlaces.empty() || intSlot != 0 || digits.integer == "0")
            return {};
        ++intSlot;
        return digits.integer;
    };
    return layOut(code.tokens, [&](size_t i) -> std::string {
        const Token &tok = code.tokens[i];
        switch (tok.kind) {
        case Token::Kind::Percent: return "%";
        case Token::Kind::Point: afterPoint = true; return unplacedInteger() + code.pointChar;
        case Token::Kind::Exponent: {
            inExponent = true;
            // the letter as written; the sign stands before the exponent's digits
            expSign = digits.negativeExponent ? "-" : (tok.text[1] == '+' ? "+" : "");
            return unplacedInteger() + tok.text[0];
        }
        case Token::Kind::Digit:
            if (inExponent) {
                const std::string sign = expSlot == 0 ? expSign : std::string();
                return sign + expSlots[expSlot++];
            }
            if (afterPoint)
                return fracSlots[fracSlot++];
            return intSlots[intSlot++];
        default: return {};
        }
    });
}

// ---------------------------------------------------------------- dates

struct DateParts {
    int year = 1900, month = 1, day = 0, weekday = 0;
    int hour = 0, minute = 0, second = 0;
    double fraction = 0; // of a second
    int64_t elapsedSeconds = 0; // whole seconds since serial 0, as rounded for the code
};

void civilFromDays(int64_t z, int &y, int &m, int &d)
{
    // days since 1970-01-01 -> civil date (proleptic Gregorian)
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2 ? 1 : 0));
}

// Past 9999-12-31 a spreadsheet has no date to show; the day count would also leave the
// range of the whole numbers it is computed in.
bool beyondLastDate(double serial, bool date1904)
{
    constexpr double kDaysAfterLastDate1900 = 2958466; // 9999-12-31 is serial 2958465
    constexpr double kDaysAfterLastDate1904 = 2957004;
    return !(serial < (date1904 ? kDaysAfterLastDate1904 : kDaysAfterLastDate1900));
}

// Rounded to the shown precision (whole seconds unless the code shows their fractions),
// so 23:59:59.7 shows as the next day's midnight.
DateParts dateParts(double serial, bool date1904, bool milliseconds = false)
{
    DateParts p;
    const double unit = milliseconds ? 1.0 : 1000.0;
    double ms = std::round(serial * 86400000.0 / unit) * unit;
    p.elapsedSeconds = static_cast<int64_t>(std::floor(ms / 1000.0));
    auto days = static_cast<int64_t>(std::floor(ms / 86400000.0));
    auto msOfDay = static_cast<int64_t>(ms - static_cast<double>(days) * 86400000.0);
    p.hour = static_cast<int>(msOfDay / 3600000);
    p.minute = static_cast<int>(msOfDay / 60000 % 60);
    p.second = static_cast<int>(msOfDay / 1000 % 60);
    p.fraction = static_cast<double>(msOfDay % 1000) / 1000.0;
    if (!date1904 && days == 60) { // the 1900 leap-year day spreadsheets keep for compatibility
        p.year = 1900;
        p.month = 2;
        p.day = 29;
        p.weekday = 3;
        return p;
    }
    if (!date1904 && days == 0) {
        p.year = 1900;
        p.month = 1;
        p.day = 0;
        p.weekday = 6;
        return p;
    }
    int64_t unixDays;
    if (date1904)
        unixDays = days - 24107; // 1904-01-01 is serial 0
    else
        unixDays = days - (days < 60 ? 25568 : 25569); // 1899-12-30 is serial 0 after the fake leap day
    civilFromDays(unixDays, p.year, p.month, p.day);
    p.weekday = static_cast<int>(((unixDays % 7) + 11) % 7); // 1970-01-01 was a Thursday (4)
    if (!date1904 && days < 60)
        p.weekday = (p.weekday + 6) % 7; // before the fake leap day the weekdays shift with it
    return p;
}

// Month and day names of a language, whole and short ("mmm", "ddd"); days from Sunday.
struct NameTable {
    std::array<std::string_view, 12> months, shortMonths;
    std::array<std::string_view, 7> days, shortDays;
};

const NameTable &nameTable(DateNames names)
{
    static const NameTable english{
        {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
         "December"},
        {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
        {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
        {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}};
    // Bulgarian names are written in lower case; the short ones as the bg locale data of
    // LibreOffice has them
    static const NameTable bulgarian{
        {"януари", "февруари", "март", "април", "май", "юни", "юли", "август", "септември", "октомври", "ноември",
         "декември"},
        {"яну", "фев", "мар", "апр", "май", "юни", "юли", "авг", "сеп", "окт", "ное", "дек"},
        {"неделя", "понеделник", "вторник", "сряда", "четвъртък", "петък", "събота"},
        {"нд", "пн", "вт", "ср", "чт", "пт", "сб"}};
    return names == DateNames::Bulgarian ? bulgarian : english;
}

// The first character of a name ("mmmmm"), however many bytes it takes.
std::string firstCharacter(std::string_view name)
{
    size_t n = name.empty() ? 0 : 1;
    while (n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        ++n;
    return std::string(name.substr(0, n));
}

std::string two(int v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// What a date code ("yyyy", "d", "mmm", "hh", "ss"; 'm' as minutes when `minutes`) shows,
// its names in the language of `names`.
std::string datePart(const std::string &code, const DateParts &p, bool ampm, bool minutes, const NameTable &names)
{
    const char c = code.front();
    const size_t n = code.size();
    switch (c) {
    case 'y': return n <= 2 ? two(p.year % 100) : std::to_string(p.year);
    case 'd':
        if (n <= 2)
            return n == 1 ? std::to_string(p.day) : two(p.day);
        return std::string(n == 3 ? names.shortDays[p.weekday] : names.days[p.weekday]);
    case 'h': {
        int h = p.hour;
        if (ampm) {
            h %= 12;
            if (h == 0)
                h = 12;
        }
        return n >= 2 ? two(h) : std::to_string(h);
    }
    case 's': return n >= 2 ? two(p.second) : std::to_string(p.second);
    case 'm':
        if (minutes && n <= 2)
            return n == 2 ? two(p.minute) : std::to_string(p.minute);
        if (n <= 2)
            return n == 1 ? std::to_string(p.month) : two(p.month);
        if (n == 3)
            return std::string(names.shortMonths[p.month - 1]);
        return n == 5 ? firstCharacter(names.months[p.month - 1]) : std::string(names.months[p.month - 1]);
    default: return {};
    }
}

std::string formatDate(double serial, const std::vector<Token> &tokens, bool date1904, DateNames language)
{
    const NameTable &names = nameTable(language);
    const bool ampm = std::any_of(tokens.begin(), tokens.end(), [](const Token &t) { return t.kind == Token::Kind::AmPm; });
    bool fractionalSeconds = false;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind == Token::Kind::Point && tokens[i + 1].kind == Token::Kind::Digit)
            fractionalSeconds = true;
    }
    const DateParts p = dateParts(serial, date1904, fractionalSeconds);
    // the unit letter of a date code, brackets aside
    const auto unitOf = [&](size_t j) { return lower(tokens[j].text[0] == '[' ? tokens[j].text[1] : tokens[j].text[0]); };
    // 'm' is minutes right after hours or seconds, or right before seconds; months otherwise
    const auto minutesAt = [&](size_t i) {
        for (size_t j = i; j-- > 0;) {
            if (tokens[j].kind == Token::Kind::Date)
                return unitOf(j) == 'h' || unitOf(j) == 's' || (tokens[j].text[0] == '[' && unitOf(j) == 'm');
        }
        for (size_t j = i + 1; j < tokens.size(); ++j) {
            if (tokens[j].kind == Token::Kind::Date)
                return unitOf(j) == 's';
        }
        return false;
    };
    // '0's right after a point show fractions of a second: ss.0, ss.00
    const auto fractionDigitsAfter = [&](size_t i) {
        size_t n = 0;
        while (i + 1 + n < tokens.size() && tokens[i + 1 + n].kind == Token::Kind::Digit && tokens[i + 1 + n].text == "0")
            ++n;
        return n;
    };
    const auto showsFraction = [&](size_t i) {
        size_t j = i;
        while (j > 0 && tokens[j - 1].kind == Token::Kind::Digit && tokens[j - 1].text == "0")
            --j;
        return tokens[i].text == "0" && j > 0 && tokens[j - 1].kind == Token::Kind::Point;
    };
    std::string elapsedUnits; // the units shown elapsed so far
    return layOut(tokens, [&](size_t i) -> std::string {
        const Token &t = tokens[i];
        switch (t.kind) {
        case Token::Kind::AmPm: { // AM/PM in capitals however written; A/P in the code's case
            const bool pm = p.hour >= 12;
            if (t.text.size() == 5)
                return pm ? "PM" : "AM";
            if (t.text[0] == 'a')
                return pm ? "p" : "a";
            return pm ? "P" : "A";
        }
        case Token::Kind::Point: {
            const size_t n = fractionDigitsAfter(i);
            if (n == 0)
                return ".";
            char b[16];
            std::snprintf(b, sizeof b, "%.*f", static_cast<int>(n), p.fraction);
            return std::string(b).substr(1);
        }
        case Token::Kind::Digit: return showsFraction(i) ? std::string() : t.text;
        case Token::Kind::Date: break;
        default: return t.text;
        }
        std::string code;
        for (char c : t.text)
            code += lower(c);
        // Elapsed hours, minutes or seconds ("[h]"): as many as there are, at least as many
        // digits as the letters. Once a unit is elapsed, the same unit written plainly later
        // in the code ("[h]... h") shows the elapsed count too.
        const bool bracketed = code.front() == '[';
        const char unitLetter = bracketed ? code[1] : code.front();
        if (bracketed || (elapsedUnits.find(unitLetter) != std::string::npos && !(unitLetter == 'm' && !minutesAt(i)))) {
            elapsedUnits += unitLetter;
            const int64_t seconds = p.elapsedSeconds;
            const int64_t units = unitLetter == 'h' ? seconds / 3600 : (unitLetter == 'm' ? seconds / 60 : seconds);
            std::string digits = std::to_string(units);
            const size_t width = bracketed ? code.size() - 2 : code.size();
            if (digits.size() < width)
                digits.insert(0, width - digits.size(), '0');
            return digits;
        }
        return datePart(code, p, ampm, code.front() == 'm' && minutesAt(i), names);
    });
}

} // namespace

namespace {

// "[>=100]" at a section's start: the condition that selects it.
struct Condition {
    enum class Op { Lt, Le, Gt, Ge, Eq, Ne } op = Op::Eq;
    double operand = 0;
    bool holds(double v) const
    {
        switch (op) {
        case Op::Lt: return v < operand;
        case Op::Le: return v <= operand;
        case Op::Gt: return v > operand;
        case Op::Ge: return v >= operand;
        case Op::Eq: return v == operand;
        case Op::Ne: return v != operand;
        }
        return false;
    }
};

std::optional<Condition> sectionCondition(std::string_view section)
{
    for (size_t open = section.find('['); open != std::string_view::npos; open = section.find('[', open + 1)) {
        const size_t close = section.find(']', open);
        if (close == std::string_view::npos)
            return std::nullopt;
        std::string_view inner = section.substr(open + 1, close - open - 1);
        static constexpr std::pair<std::string_view, Condition::Op> kOps[] = {
            {"<=", Condition::Op::Le}, {">=", Condition::Op::Ge}, {"<>", Condition::Op::Ne},
            {"<", Condition::Op::Lt},  {">", Condition::Op::Gt},  {"=", Condition::Op::Eq}};
        // blanks may stand around the operator and the number: "[< 10]"
        const auto skipBlanks = [](std::string_view &t) {
            while (!t.empty() && t.front() == ' ')
                t.remove_prefix(1);
            while (!t.empty() && t.back() == ' ')
                t.remove_suffix(1);
        };
        skipBlanks(inner);
        for (const auto &[text, op] : kOps) {
            if (inner.substr(0, text.size()) != text)
                continue;
            inner.remove_prefix(text.size());
            skipBlanks(inner);
            Condition c{op, 0};
            const auto res = std::from_chars(inner.data(), inner.data() + inner.size(), c.operand);
            if (res.ec != std::errc())
                return std::nullopt;
            return c;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- fractions

// Where the parts of a fraction code stand among its tokens ("# ?/?", "?/4", "# ??/100",
// "|#\:#=/=#|"): the numerator is the run of placeholders nearest before the slash, the
// denominator the placeholders or the fixed number after it, and the placeholders before
// the numerator's, with any literal text among them, hold the whole number. Literal text
// may stand between the parts and on either side of the slash.
struct FractionCode {
    size_t intEnd = 0; // the whole number's tokens end here, and the text between the parts begins
    size_t numBegin = 0;
    size_t denBegin = 0;
    size_t denEnd = 0;
    int64_t fixedDenominator = 0; // "/8", "/100"
    bool grouping = false;        // a comma among the placeholders of the whole number (or of the numerator without one)
    std::string intPlaces;        // empty without a whole number
    std::string numPlaces;
    std::string denPlaces;
};

bool isPlaceholder(const Token &t) { return t.kind == Token::Kind::Digit; }

bool startsWithNonZeroDigit(const std::string &text) { return !text.empty() && text[0] >= '1' && text[0] <= '9'; }

// A fixed denominator is literal text to the tokenizer ("4", or "1" and the placeholders
// "0" "0" of "100"): it becomes one token, the text after it another.
void joinFixedDenominator(std::vector<Token> &tokens, size_t at)
{
    const std::string text = tokens[at].text;
    const size_t digitsEnd = std::min(text.find_first_not_of("0123456789"), text.size());
    std::string number = text.substr(0, digitsEnd);
    size_t end = at + 1;
    while (digitsEnd == text.size() && end < tokens.size() && tokens[end].kind == Token::Kind::Digit &&
           tokens[end].text == "0") {
        number += '0';
        ++end;
    }
    std::vector<Token> joined{{Token::Kind::Digit, number}};
    if (digitsEnd < text.size())
        joined.push_back({Token::Kind::Literal, text.substr(digitsEnd)});
    tokens.erase(tokens.begin() + static_cast<ptrdiff_t>(at), tokens.begin() + static_cast<ptrdiff_t>(end));
    tokens.insert(tokens.begin() + static_cast<ptrdiff_t>(at), joined.begin(), joined.end());
}

std::optional<FractionCode> readFractionCode(std::vector<Token> &tokens)
{
    FractionCode code;
    for (size_t i = 1; i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind == Token::Kind::Comma && isPlaceholder(tokens[i - 1]) && isPlaceholder(tokens[i + 1])) {
            tokens.erase(tokens.begin() + static_cast<ptrdiff_t>(i));
            code.grouping = true;
        }
    }
    for (const Token &t : tokens) {
        if (t.kind == Token::Kind::Point || t.kind == Token::Kind::Exponent || t.kind == Token::Kind::General ||
            t.kind == Token::Kind::Text)
            return std::nullopt;
    }
    const auto slashAt = std::find_if(tokens.begin(), tokens.end(), [](const Token &t) { return t.kind == Token::Kind::Slash; });
    if (slashAt == tokens.end())
        return std::nullopt;
    const auto slash = static_cast<size_t>(slashAt - tokens.begin());
    size_t numEnd = slash;
    while (numEnd > 0 && !isPlaceholder(tokens[numEnd - 1]))
        --numEnd;
    if (numEnd == 0)
        return std::nullopt;
    code.numBegin = numEnd;
    while (code.numBegin > 0 && isPlaceholder(tokens[code.numBegin - 1]))
        --code.numBegin;
    code.intEnd = code.numBegin;
    while (code.intEnd > 0 && !isPlaceholder(tokens[code.intEnd - 1]))
        --code.intEnd;
    size_t &denBegin = code.denBegin;
    denBegin = slash + 1;
    while (denBegin < tokens.size() && tokens[denBegin].kind == Token::Kind::Literal && !startsWithNonZeroDigit(tokens[denBegin].text))
        ++denBegin;
    if (denBegin == tokens.size())
        return std::nullopt;
    if (tokens[denBegin].kind == Token::Kind::Literal) {
        joinFixedDenominator(tokens, denBegin);
        if (tokens[denBegin].text.size() > 9)
            return std::nullopt;
        code.fixedDenominator = std::max<int64_t>(1, std::atoll(tokens[denBegin].text.c_str()));
        code.denEnd = denBegin + 1;
    } else if (isPlaceholder(tokens[denBegin])) {
        code.denEnd = denBegin;
        while (code.denEnd < tokens.size() && isPlaceholder(tokens[code.denEnd]))
            ++code.denEnd;
        for (size_t i = denBegin; i < code.denEnd; ++i)
            code.denPlaces += tokens[i].text;
    } else {
        return std::nullopt;
    }
    for (size_t i = 0; i < code.intEnd; ++i) {
        if (isPlaceholder(tokens[i]))
            code.intPlaces += tokens[i].text;
    }
    for (size_t i = code.numBegin; i < numEnd; ++i)
        code.numPlaces += tokens[i].text;
    return code;
}

// The closest fraction to `frac` (below 1 with a whole number, any size without) with at
// most as many denominator digits as the code has placeholders, or its fixed denominator.
std::pair<int64_t, int64_t> closestFraction(double frac, const FractionCode &code)
{
    if (code.fixedDenominator)
        return {std::llround(frac * static_cast<double>(code.fixedDenominator)), code.fixedDenominator};
    const auto digits = std::min<size_t>(code.denPlaces.size(), 4);
    const auto maxDen = static_cast<int64_t>(std::pow(10.0, static_cast<double>(digits))) - 1;
    int64_t bestNum = 0;
    int64_t bestDen = 1;
    double bestError = 2;
    for (int64_t d = 1; d <= maxDen; ++d) {
        const int64_t n = std::llround(frac * static_cast<double>(d));
        const double error = std::fabs(frac - static_cast<double>(n) / static_cast<double>(d));
        if (error < bestError - 1e-12) {
            bestError = error;
            bestNum = n;
            bestDen = d;
        }
    }
    return {bestNum, bestDen};
}

size_t shownWidth(const Token &t)
{
    return static_cast<size_t>(std::count_if(t.text.begin(), t.text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80; // a character's first byte
    }));
}

// How a part of a fraction that shows nothing stands: gone, as blanks of its width where a
// '?' keeps the columns lined up, or (the text between a whole number that shows nothing
// and the fraction) as its spaces only.
enum class Hidden { Gone, Blanks, Spaces };

void hide(std::vector<Token> &tokens, size_t begin, size_t end, Hidden how)
{
    for (size_t i = begin; i < end; ++i) {
        std::string shown;
        if (how == Hidden::Blanks)
            shown.assign(shownWidth(tokens[i]), ' ');
        else if (how == Hidden::Spaces)
            std::copy_if(tokens[i].text.begin(), tokens[i].text.end(), std::back_inserter(shown), [](char c) { return c == ' '; });
        tokens[i] = {Token::Kind::Literal, shown};
    }
}

bool has(const std::string &places, char placeholder) { return places.find(placeholder) != std::string::npos; }

// The fraction `value` shows under the tokens, if they make a fraction code; its minus
// sign only when `showMinus` and it does not show as zero.
std::optional<std::string> formatFraction(double value, std::vector<Token> tokens, bool showMinus)
{
    const std::optional<FractionCode> code = readFractionCode(tokens);
    if (!code)
        return std::nullopt;
    const double absValue = std::fabs(value);
    const bool whole = !code->intPlaces.empty();
    if (!whole && absValue >= 1e15)
        return std::nullopt; // no numerator that large
    double integer = whole ? std::floor(absValue) : 0;
    auto [numerator, denominator] = closestFraction(absValue - integer, *code);
    if (whole && numerator == denominator) {
        integer += 1;
        numerator = 0;
    }
    // A whole number shows without its fraction, unless the numerator has a '0' ("0/1");
    // its 0 shows then as any other digit would.
    const bool fractionShows = !whole || numerator != 0 || has(code->numPlaces, '0');
    std::string intDigits = toDecimal(integer, 0).integer;
    if (whole && intDigits.empty() && !fractionShows)
        intDigits = "0";
    // the text between the parts goes with the whole number
    if (whole && intDigits.empty() && !has(code->intPlaces, '0'))
        hide(tokens, code->intEnd, code->numBegin, has(code->intPlaces, '?') ? Hidden::Blanks : Hidden::Spaces);
    if (!fractionShows)
        hide(tokens, code->intEnd, code->denEnd, has(code->numPlaces + code->denPlaces, '?') ? Hidden::Blanks : Hidden::Gone);

    std::vector<std::string> intSlots = integerSlots(intDigits, code->intPlaces);
    std::vector<std::string> numSlots = integerSlots(std::to_string(numerator), code->numPlaces);
    if (code->grouping)
        groupSlots(whole ? intSlots : numSlots, ',');
    // a denominator stands left, its '?' blanks after it, unless '0's fill it from the left
    const std::string denDigits = std::to_string(denominator);
    std::vector<std::string> denSlots;
    if (has(code->denPlaces, '0')) {
        denSlots = integerSlots(denDigits, code->denPlaces);
    } else {
        for (size_t k = 0; k < code->denPlaces.size(); ++k)
            denSlots.push_back(k < denDigits.size() ? denDigits.substr(k, 1) : code->denPlaces[k] == '?' ? " " : "");
        if (!denSlots.empty() && denDigits.size() > denSlots.size())
            denSlots.back() += denDigits.substr(denSlots.size());
    }
    size_t intSlot = 0;
    size_t numSlot = 0;
    size_t denSlot = 0;
    const std::string sign = showMinus && (integer != 0 || numerator != 0) ? "-" : "";
    return sign + layOut(tokens, [&](size_t i) -> std::string {
        const Token &t = tokens[i];
        if (t.kind != Token::Kind::Digit || i >= code->denEnd)
            return t.text;
        if (i < code->intEnd)
            return intSlots[intSlot++];
        if (i < code->denBegin)
            return numSlots[numSlot++];
        return code->fixedDenominator ? denDigits : denSlots[denSlot++];
    });
}

} // namespace

std::string formatNumber(double value, std::string_view code, bool date1904, DateNames names)
{
    if (!std::isfinite(value))
        return "#NUM!";
    std::vector<std::string> sections = splitSections(code);
    if (sections.size() > 3)
        sections.resize(3); // the fourth is for text
    std::string section = sections[0];
    bool negativeSection = false;
    const auto firstCondition = sectionCondition(sections[0]);
    std::optional<Condition> secondCondition;
    if (sections.size() >= 2)
        secondCondition = sectionCondition(sections[1]);
    if (firstCondition || secondCondition) {
        // Sections chosen by their conditions. One without a condition keeps its usual
        // one (the first: not negative, or positive when a third follows; the second:
        // negative when a third follows, else the rest) and the third takes what is
        // left. The number keeps its minus sign, except in a second section chosen as the
        // negative one; one section whose condition fails shows the number as General.
        const bool three = sections.size() >= 3;
        if (firstCondition ? firstCondition->holds(value) : (three ? value > 0 : value >= 0)) {
        } else if (sections.size() == 1) {
            return formatGeneral(value);
        } else if (secondCondition ? secondCondition->holds(value) : (!three || value < 0)) {
            section = sections[1];
            negativeSection = !secondCondition && three;
        } else if (three) {
            section = sections[2];
        } else {
            return std::string(10, '#'); // no section takes the number
        }
    } else if (value < 0 && sections.size() >= 2) {
        section = sections[1];
        negativeSection = true;
    } else if (value == 0 && sections.size() >= 3) {
        section = sections[2];
    }
    SectionScan scan;
    std::vector<Token> tokens = tokenize(section, scan);
    const bool isDate = scan.isDate;
    names = scan.names.value_or(names);
    if (tokens.empty() && section.empty() && !negativeSection && sections.size() == 1)
        return formatGeneral(value);
    const bool showMinus = value < 0 && !negativeSection;
    if (isDate) {
        if (beyondLastDate(std::fabs(value), date1904))
            return "#VALUE!"; // as for a negative date: no calendar day to show
        if (value >= 0)
            return formatDate(value, tokens, date1904, names);
        // elapsed time ("[h]:mm") shows a negative span with its sign; a date cannot be negative
        const bool elapsed = std::any_of(tokens.begin(), tokens.end(), [](const Token &t) {
            return t.kind == Token::Kind::Date && t.text.front() == '[';
        });
        if (!elapsed)
            return "#VALUE!";
        return (showMinus ? "-" : "") + formatDate(-value, tokens, date1904, names);
    }
    if (auto fraction = formatFraction(value, tokens, showMinus))
        return *fraction;
    std::string body;
    if (any(tokens, Token::Kind::General) || any(tokens, Token::Kind::Text)) {
        // a number under a text format ('@') shows as General
        body = layOut(tokens, [&](size_t i) {
            const Token &t = tokens[i];
            return t.kind == Token::Kind::General || t.kind == Token::Kind::Text ? formatGeneral(std::fabs(value)) : t.text;
        });
    } else if (any(tokens, Token::Kind::Digit)) {
        body = formatDigits(std::fabs(value), tokens);
    } else {
        return layOut(tokens, [&](size_t i) { return tokens[i].text; }); // literal-only section
    }
    // a negative number that rounds to zero shows without its sign
    const bool allZero = body.find_first_of("123456789") == std::string::npos;
    return showMinus && !allZero ? "-" + body : body;
}

std::optional<std::string> formatText(std::string_view text, std::string_view code)
{
    const std::vector<std::string> sections = splitSections(code);
    SectionScan scan;
    const std::vector<Token> tokens = tokenize(sections.size() >= 4 ? sections[3] : sections.back(), scan);
    if (sections.size() < 4 && !any(tokens, Token::Kind::Text))
        return std::nullopt; // no text section
    return layOut(tokens, [&](size_t i) {
        return tokens[i].kind == Token::Kind::Text ? std::string(text) : std::string();
    });
}

std::string serialToIsoDate(double serial, bool date1904)
{
    if (beyondLastDate(std::fabs(serial), date1904))
        return "#VALUE!";
    const DateParts p = dateParts(serial, date1904);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
    std::string out = buf;
    if (p.hour || p.minute || p.second) {
        std::snprintf(buf, sizeof buf, "T%02d:%02d:%02d", p.hour, p.minute, p.second);
        out += buf;
    }
    return out;
}

} // namespace xl
