// Date & Time: serial numbers (the 1900 system with its fictitious 29 February 1900, and
// the 1904 system), DATE, TIME and their parts, WEEKDAY, WEEKNUM, EDATE, EOMONTH, DAYS360,
// DATEDIF, NETWORKDAYS, WORKDAY and their .INTL forms, ISOWEEKNUM, YEARFRAC, DAYS, TODAY, NOW,
// and dates and times as text.

#include "xl/formula/formula_eval_p.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>

namespace xl::detail {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month and day may overflow).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    y += (m - 1) / 12;
    m = (m - 1) % 12 + 1;
    if (m <= 0) {
        m += 12;
        y -= 1;
    }
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + 1 - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (d - 1);
}

void civilFromDays(int64_t z, int &y, int &m, int &d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

constexpr int64_t kUnixOf1899_12_30 = -25569; // days from 1970-01-01
constexpr int64_t kUnixOf1904_01_01 = -24107;

} // namespace

double serialFromDate(int64_t year, int64_t month, int64_t day, bool date1904)
{
    if (!date1904 && year == 1900 && month == 2 && day == 29)
        return 60; // the 1900 system's fictitious 29 February 1900, not 1 March
    const int64_t unix = daysFromCivil(year, month, day);
    if (date1904)
        return static_cast<double>(unix - kUnixOf1904_01_01);
    const double serial = static_cast<double>(unix - kUnixOf1899_12_30);
    // Serials before 1 March 1900 count from 31 December 1899: the fictitious 29 February
    // 1900 sits at 60.
    return serial < 61 ? serial - 1 : serial;
}

CivilDate dateFromSerial(double serial, bool date1904)
{
    CivilDate out;
    auto days = static_cast<int64_t>(std::floor(serial));
    if (!date1904) {
        if (days == 60)
            return {1900, 2, 29};
        if (days == 0)
            return {1900, 1, 0};
        if (days < 60)
            days += 1;
        days += kUnixOf1899_12_30;
    } else {
        days += kUnixOf1904_01_01;
    }
    civilFromDays(days, out.year, out.month, out.day);
    return out;
}

namespace {

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int daysInMonth(int y, int m)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Largest serial a date may have: 31 December 9999.
double maxSerial(bool date1904) { return serialFromDate(9999, 12, 31, date1904); }

} // namespace

// A date argument: a number, or text that reads as one; negative serials are #NUM!.
bool dateArg(Args &args, size_t i, double &out, ErrorCode &e)
{
    if (!args.number(i, out, e))
        return false;
    if (out < 0 || out >= maxSerial(args.ev.wb.date1904) + 1) {
        e = ErrorCode::Num;
        return false;
    }
    return true;
}

namespace {

Operand fnDate(Args &args)
{
    double y = 0, m = 0, d = 0;
    ErrorCode e;
    if (!args.number(0, y, e) || !args.number(1, m, e) || !args.number(2, d, e))
        return Operand::error(e);
    y = std::trunc(y);
    if (y < 0 || y >= 10000)
        return Operand::error(ErrorCode::Num);
    if (y < 1900)
        y += 1900;
    const bool d1904 = args.ev.wb.date1904;
    // The day counts on from the month's first day, so that it runs over the 1900 system's
    // 29 February 1900 as well: DATE(1900,2,29) is 60, DATE(1900,1,22222) is 22222.
    const double serial =
        serialFromDate(static_cast<int64_t>(y), static_cast<int64_t>(std::trunc(m)), 1, d1904) + std::trunc(d) - 1;
    if (serial < 0 || serial > maxSerial(d1904))
        return Operand::error(ErrorCode::Num);
    return Operand::number(serial);
}

Operand fnTime(Args &args)
{
    double h = 0, m = 0, s = 0;
    ErrorCode e;
    if (!args.number(0, h, e) || !args.number(1, m, e) || !args.number(2, s, e))
        return Operand::error(e);
    const double seconds = std::trunc(h) * 3600 + std::trunc(m) * 60 + std::trunc(s);
    if (seconds < 0 || std::trunc(h) > 32767)
        return Operand::error(ErrorCode::Num);
    return Operand::number(std::fmod(seconds, 86400) / 86400);
}

enum class Part { Year, Month, Day, Hour, Minute, Second };

template <Part P>
Operand fnDatePart(Args &args)
{
    double serial = 0;
    ErrorCode e;
    if (!dateArg(args, 0, serial, e))
        return Operand::error(e);
    if (P == Part::Year || P == Part::Month || P == Part::Day) {
        const CivilDate d = dateFromSerial(serial, args.ev.wb.date1904);
        return Operand::number(P == Part::Year ? d.year : P == Part::Month ? d.month : d.day);
    }
    // time of day rounded to the nearest second, as the cell shows it
    const auto secs = static_cast<int64_t>(std::llround((serial - std::floor(serial)) * 86400)) % 86400;
    return Operand::number(static_cast<double>(P == Part::Hour ? secs / 3600 : P == Part::Minute ? secs / 60 % 60 : secs % 60));
}

// 1 = Sunday ... 7 = Saturday of a serial; before March 1900 the 1900 system's own calendar
// (serial 1 a Sunday) holds.
int weekdaySunday1(double serial, bool date1904)
{
    auto days = static_cast<int64_t>(std::floor(serial));
    if (date1904)
        days += 1462;
    return static_cast<int>(((days - 1) % 7 + 7) % 7) + 1;
}

Operand fnWeekday(Args &args)
{
    double serial = 0;
    double type = 1;
    ErrorCode e;
    if (!dateArg(args, 0, serial, e) || !numberOr(args, 1, 1, type, e))
        return Operand::error(e);
    const int w = weekdaySunday1(serial, args.ev.wb.date1904); // 1 Sunday
    const int t = static_cast<int>(std::trunc(type));
    switch (t) {
    case 1: return Operand::number(w);
    case 2: return Operand::number((w + 5) % 7 + 1);
    case 3: return Operand::number((w + 5) % 7);
    default:
        if (t >= 11 && t <= 17) // 11: Monday = 1 ... 17: Sunday = 1
            return Operand::number(((w - 1) - (t - 10) + 14) % 7 + 1);
        return Operand::error(ErrorCode::Num);
    }
}

// 0 = Monday ... 6 = Sunday.
int weekdayMonday0(double serial, bool date1904) { return (weekdaySunday1(serial, date1904) + 5) % 7; }

// The ISO 8601 week: weeks start on Monday, and the first week of a year holds its first
// Thursday.
double isoWeek(double day, bool d1904)
{
    const double thursday = day - weekdayMonday0(day, d1904) + 3;
    const CivilDate td = dateFromSerial(thursday, d1904);
    const double jan1 = serialFromDate(td.year, 1, 1, d1904);
    return std::floor((thursday - jan1) / 7) + 1;
}

Operand fnIsoWeekNum(Args &args)
{
    double serial = 0;
    ErrorCode e;
    if (!dateArg(args, 0, serial, e))
        return Operand::error(e);
    return Operand::number(isoWeek(std::floor(serial), args.ev.wb.date1904));
}

Operand fnWeekNum(Args &args)
{
    double serial = 0;
    double type = 1;
    ErrorCode e;
    if (!dateArg(args, 0, serial, e) || !numberOr(args, 1, 1, type, e))
        return Operand::error(e);
    const bool d1904 = args.ev.wb.date1904;
    const int t = static_cast<int>(std::trunc(type));
    const CivilDate d = dateFromSerial(serial, d1904);
    const double day = std::floor(serial);
    if (t == 21)
        return Operand::number(isoWeek(day, d1904));
    int firstDay = 0; // 0 Sunday ... 6 Saturday
    if (t == 1 || t == 17)
        firstDay = 0;
    else if (t == 2 || t == 11)
        firstDay = 1;
    else if (t >= 12 && t <= 16)
        firstDay = t - 10;
    else
        return Operand::error(ErrorCode::Num);
    const double jan1 = serialFromDate(d.year, 1, 1, d1904);
    const int jan1Weekday = weekdaySunday1(jan1, d1904) - 1; // 0 Sunday
    const int offset = (jan1Weekday - firstDay + 7) % 7;
    return Operand::number(std::floor((day - jan1 + offset) / 7) + 1);
}

} // namespace

double addMonths(double serial, double months, bool endOfMonth, bool d1904, bool &ok)
{
    const CivilDate d = dateFromSerial(serial, d1904);
    int64_t total = static_cast<int64_t>(d.year) * 12 + (d.month - 1) + static_cast<int64_t>(std::trunc(months));
    const int y = static_cast<int>(total / 12);
    const int m = static_cast<int>(total % 12) + 1;
    ok = y >= (d1904 ? 1904 : 1900) && y <= 9999;
    if (!ok)
        return 0;
    const int last = daysInMonth(y, m);
    return serialFromDate(y, m, endOfMonth ? last : std::min(d.day, last), d1904);
}

namespace {

template <bool EndOfMonth>
Operand fnEdate(Args &args)
{
    double serial = 0;
    double months = 0;
    ErrorCode e;
    if (!dateArg(args, 0, serial, e) || !args.number(1, months, e))
        return Operand::error(e);
    bool ok = false;
    const double r = addMonths(serial, months, EndOfMonth, args.ev.wb.date1904, ok);
    if (!ok || r < 0)
        return Operand::error(ErrorCode::Num);
    return Operand::number(r);
}

Operand fnDays360(Args &args)
{
    double a = 0, b = 0;
    ErrorCode e = ErrorCode::Value;
    if (!dateArg(args, 0, a, e) || !dateArg(args, 1, b, e))
        return Operand::error(e);
    bool european = false;
    if (args.size() > 2 && !args.missing(2)) {
        const auto m = toBool(args.scalar(2), e);
        if (!m)
            return Operand::error(e);
        european = *m;
    }
    // DAYS360's US method keeps an end on the last of February, which YEARFRAC's makes the 30th
    return Operand::number(days360(a, b, european, args.ev.wb.date1904, false));
}

Operand fnDatedif(Args &args)
{
    double a = 0, b = 0;
    std::string unit;
    ErrorCode e = ErrorCode::Value;
    if (!dateArg(args, 0, a, e) || !dateArg(args, 1, b, e) || !args.text(2, unit, e))
        return Operand::error(e);
    a = std::floor(a);
    b = std::floor(b);
    if (a > b)
        return Operand::error(ErrorCode::Num);
    const bool d1904 = args.ev.wb.date1904;
    const CivilDate s = dateFromSerial(a, d1904);
    const CivilDate t = dateFromSerial(b, d1904);
    int months = (t.year - s.year) * 12 + (t.month - s.month);
    if (t.day < s.day)
        --months;
    const std::string u = toUpperUtf8(unit);
    if (u == "D")
        return Operand::number(b - a);
    if (u == "M")
        return Operand::number(months);
    if (u == "Y")
        return Operand::number(months / 12);
    if (u == "YM")
        return Operand::number(months % 12);
    if (u == "MD") {
        int diff = t.day - s.day;
        if (diff < 0) {
            const int pm = t.month == 1 ? 12 : t.month - 1;
            const int py = t.month == 1 ? t.year - 1 : t.year;
            diff += daysInMonth(py, pm);
        }
        return Operand::number(diff);
    }
    if (u == "YD") {
        int y = t.year;
        if (t.month < s.month || (t.month == s.month && t.day < s.day))
            --y;
        const double start = serialFromDate(y, s.month, std::min(s.day, daysInMonth(y, s.month)), d1904);
        return Operand::number(b - start);
    }
    return Operand::error(ErrorCode::Num);
}

// Holiday serials from an optional argument.
std::optional<ErrorCode> holidays(Args &args, size_t i, std::vector<double> &out)
{
    if (i >= args.size() || args.missing(i))
        return std::nullopt;
    std::optional<ErrorCode> error;
    args.ev.forEachValue(args.operand(i), [&](const Value &v, bool fromRange) {
        if (v.isError()) {
            error = v.error;
            return false;
        }
        if (v.isNumber())
            out.push_back(std::floor(v.number));
        else if (v.isText() || (!fromRange && !v.isEmpty())) { // dates as text count, in arrays too
            const Number n = toNumber(v);
            if (!n.ok()) {
                error = *n.error;
                return false;
            }
            out.push_back(std::floor(n.value));
        }
        return true;
    });
    return error;
}

// The days of the week that are not worked, Monday first.
using Weekend = std::array<bool, 7>;
constexpr Weekend kSaturdaySunday = {false, false, false, false, false, true, true};

// The weekend argument of the .INTL functions: 1-7 for two days (1 Saturday and Sunday, 2
// Sunday and Monday ... 7 Friday and Saturday), 11-17 for one (11 Sunday, 12 Monday ... 17
// Saturday), or seven characters 0 and 1 from Monday, 1 for a day off. Omitted: Saturday
// and Sunday. Another number is #NUM!, other text #VALUE!.
std::optional<Weekend> weekendArg(Args &args, size_t i, ErrorCode &e)
{
    if (i >= args.size() || args.missing(i))
        return kSaturdaySunday;
    const Value v = args.scalar(i);
    if (v.isError()) {
        e = v.error;
        return std::nullopt;
    }
    Weekend off{};
    if (v.isText()) {
        if (v.text.size() != 7 || v.text.find_first_not_of("01") != std::string::npos) {
            e = ErrorCode::Value;
            return std::nullopt;
        }
        for (size_t d = 0; d < 7; ++d)
            off[d] = v.text[d] == '1';
        return off;
    }
    if (!v.isNumber() && !v.isEmpty()) {
        e = ErrorCode::Value;
        return std::nullopt;
    }
    const auto code = static_cast<int64_t>(std::trunc(v.number));
    if (code >= 1 && code <= 7) {
        off[static_cast<size_t>((code + 4) % 7)] = true;
        off[static_cast<size_t>((code + 5) % 7)] = true;
    } else if (code >= 11 && code <= 17) {
        off[static_cast<size_t>((code - 5) % 7)] = true;
    } else {
        e = ErrorCode::Num;
        return std::nullopt;
    }
    return off;
}

bool isWorkday(double day, bool d1904, const Weekend &weekend, const std::vector<double> &off)
{
    if (weekend[static_cast<size_t>(weekdayMonday0(day, d1904))])
        return false;
    return std::find(off.begin(), off.end(), day) == off.end();
}

// NETWORKDAYS(start, end, holidays) and NETWORKDAYS.INTL(start, end, weekend, holidays):
// the workdays from start to end, both counted, negative when end comes first.
template <bool Intl>
Operand fnNetworkdays(Args &args)
{
    double a = 0, b = 0;
    ErrorCode e;
    if (!dateArg(args, 0, a, e) || !dateArg(args, 1, b, e))
        return Operand::error(e);
    const auto weekend = Intl ? weekendArg(args, 2, e) : kSaturdaySunday;
    if (!weekend)
        return Operand::error(e);
    std::vector<double> off;
    if (auto err = holidays(args, Intl ? 3 : 2, off))
        return Operand::error(*err);
    a = std::floor(a);
    b = std::floor(b);
    const double sign = a <= b ? 1 : -1;
    if (a > b)
        std::swap(a, b);
    const bool d1904 = args.ev.wb.date1904;
    double count = 0;
    for (double d = a; d <= b; ++d)
        count += isWorkday(d, d1904, *weekend, off) ? 1 : 0;
    return Operand::number(sign * count);
}

// WORKDAY(start, days, holidays) and WORKDAY.INTL(start, days, weekend, holidays): the
// date `days` workdays after start (before it when negative).
template <bool Intl>
Operand fnWorkday(Args &args)
{
    double start = 0, days = 0;
    ErrorCode e;
    if (!dateArg(args, 0, start, e) || !args.number(1, days, e))
        return Operand::error(e);
    const auto weekend = Intl ? weekendArg(args, 2, e) : kSaturdaySunday;
    if (!weekend)
        return Operand::error(e);
    if (std::all_of(weekend->begin(), weekend->end(), [](bool off) { return off; }))
        return Operand::error(ErrorCode::Value); // no day to land on
    std::vector<double> off;
    if (auto err = holidays(args, Intl ? 3 : 2, off))
        return Operand::error(*err);
    const bool d1904 = args.ev.wb.date1904;
    double d = std::floor(start);
    auto left = static_cast<int64_t>(std::trunc(days));
    const int step = left < 0 ? -1 : 1;
    while (left != 0) {
        d += step;
        if (d < 0 || d > maxSerial(d1904))
            return Operand::error(ErrorCode::Num);
        if (isWorkday(d, d1904, *weekend, off))
            left -= step;
    }
    return Operand::number(d);
}

Operand fnDays(Args &args)
{
    double end = 0, start = 0;
    ErrorCode e;
    if (!dateArg(args, 0, end, e) || !dateArg(args, 1, start, e))
        return Operand::error(e);
    return Operand::number(std::floor(end) - std::floor(start));
}

} // namespace

double days360(double a, double b, bool european, bool d1904, bool februaryEnds)
{
    const CivilDate s = dateFromSerial(std::floor(a), d1904);
    const CivilDate t = dateFromSerial(std::floor(b), d1904);
    int sd = s.day;
    int td = t.day;
    if (european) {
        sd = std::min(sd, 30);
        td = std::min(td, 30);
    } else {
        const bool sLastFeb = s.month == 2 && s.day == daysInMonth(s.year, 2);
        const bool tLastFeb = t.month == 2 && t.day == daysInMonth(t.year, 2);
        if (februaryEnds && sLastFeb && tLastFeb)
            td = 30;
        if (sLastFeb || sd == 31)
            sd = 30;
        if (td == 31 && sd == 30)
            td = 30;
    }
    return (t.year - s.year) * 360 + (t.month - s.month) * 30 + (td - sd);
}

double yearFraction(double a, double b, int basis, bool d1904)
{
    a = std::floor(a);
    b = std::floor(b);
    if (a > b)
        std::swap(a, b);
    switch (basis) {
    case 0: return days360(a, b, false, d1904) / 360;
    case 1: { // actual/actual
        const CivilDate s = dateFromSerial(a, d1904);
        const CivilDate t = dateFromSerial(b, d1904);
        const double days = b - a;
        const bool withinYear = s.year == t.year ||
                                (t.year == s.year + 1 && (t.month < s.month || (t.month == s.month && t.day <= s.day)));
        if (withinYear) {
            bool leap = false;
            if (s.year == t.year) {
                leap = isLeap(s.year);
            } else {
                // a 29 February between the two dates
                leap = (isLeap(s.year) && (s.month < 3)) || (isLeap(t.year) && (t.month > 2 || (t.month == 2 && t.day == 29)));
            }
            return days / (leap ? 366.0 : 365.0);
        }
        double total = 0;
        for (int y = s.year; y <= t.year; ++y)
            total += isLeap(y) ? 366 : 365;
        return days / (total / (t.year - s.year + 1));
    }
    case 2: return (b - a) / 360;
    case 3: return (b - a) / 365;
    default: return days360(a, b, true, d1904) / 360;
    }
}

namespace {

Operand fnYearFrac(Args &args)
{
    double a = 0, b = 0, basisArg = 0;
    ErrorCode e;
    if (!dateArg(args, 0, a, e) || !dateArg(args, 1, b, e) || !numberOr(args, 2, 0, basisArg, e))
        return Operand::error(e);
    if (!args.missing(2) && args.scalar(2).kind == CellKind::Bool)
        return Operand::error(ErrorCode::Value); // a basis is a number, never TRUE or FALSE
    const int basis = static_cast<int>(std::trunc(basisArg));
    if (basis < 0 || basis > 4)
        return Operand::error(ErrorCode::Num);
    return Operand::number(yearFraction(a, b, basis, args.ev.wb.date1904));
}

double nowSerial(bool d1904)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const double day = serialFromDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, d1904);
    return day + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

Operand fnToday(Args &args) { return Operand::number(std::floor(nowSerial(args.ev.wb.date1904))); }
Operand fnNow(Args &args) { return Operand::number(nowSerial(args.ev.wb.date1904)); }

template <bool DatePart>
Operand fnDateTimeValue(Args &args)
{
    const Value v = args.scalar(0);
    if (v.isError())
        return Operand::of(v);
    if (!v.isText())
        return Operand::error(ErrorCode::Value);
    const auto d = parseDateTimeText(v.text, args.ev.wb.date1904);
    if (!d)
        return Operand::error(ErrorCode::Value);
    return Operand::number(DatePart ? std::floor(*d) : *d - std::floor(*d));
}

} // namespace

void registerDateTimeFunctions(FunctionTable &t)
{
    t["DATE"] = {fnDate};
    t["TIME"] = {fnTime};
    t["YEAR"] = {fnDatePart<Part::Year>};
    t["MONTH"] = {fnDatePart<Part::Month>};
    t["DAY"] = {fnDatePart<Part::Day>};
    t["HOUR"] = {fnDatePart<Part::Hour>};
    t["MINUTE"] = {fnDatePart<Part::Minute>};
    t["SECOND"] = {fnDatePart<Part::Second>};
    t["WEEKDAY"] = {fnWeekday};
    t["WEEKNUM"] = {fnWeekNum};
    t["EDATE"] = {fnEdate<false>};
    t["EOMONTH"] = {fnEdate<true>};
    t["DAYS360"] = {fnDays360};
    t["DATEDIF"] = {fnDatedif};
    t["NETWORKDAYS"] = {fnNetworkdays<false>};
    t["WORKDAY"] = {fnWorkday<false>};
    t["NETWORKDAYS.INTL"] = {fnNetworkdays<true>};
    t["WORKDAY.INTL"] = {fnWorkday<true>};
    t["ISOWEEKNUM"] = {fnIsoWeekNum};
    t["DAYS"] = {fnDays};
    t["YEARFRAC"] = {fnYearFrac};
    t["TODAY"] = {fnToday};
    t["NOW"] = {fnNow};
    t["DATEVALUE"] = {fnDateTimeValue<true>};
    t["TIMEVALUE"] = {fnDateTimeValue<false>};
}

} // namespace xl::detail
