// CONVERT: a number from one unit of measurement to another of the same kind, by the units
// of Microsoft's table, each a factor of its kind's base unit (temperatures by their scales),
// with the decimal prefixes before the metric units and the binary ones before bits and bytes.

#include "xl/formula/formula_eval_p.h"

#include <cmath>

namespace xl::detail {

namespace {

enum class Kind { Mass, Distance, Time, Pressure, Force, Energy, Power, Magnetism, Temperature, Volume, Area, Information, Speed };

// Which prefixes a unit takes: none, the decimal ones (k, m, ...), or also the binary ones (ki, Mi, ...).
enum class Prefixes { None, Decimal, Binary };

struct Unit {
    std::string_view name;
    Kind kind;
    double factor; // of the kind's base unit; a temperature's is its scale's name
    Prefixes prefixes = Prefixes::None;
    int power = 1; // a prefix of a square or cubic unit counts squared or cubed
};

constexpr double kInch = 0.0254;
constexpr double kFoot = 0.3048;
constexpr double kYard = 0.9144;
constexpr double kMile = 1609.344;
constexpr double kNauticalMile = 1852;
constexpr double kLightYear = 9460730472580800;
constexpr double kAngstrom = 1e-10;
constexpr double kPica = kInch / 72;
constexpr double kPoundForce = 4.4482216152605;
constexpr double kHorsepower = 550 * kFoot * kPoundForce;

constexpr Unit kUnits[] = {
    // mass, in grams
    {"g", Kind::Mass, 1, Prefixes::Decimal},
    {"sg", Kind::Mass, kPoundForce / kFoot * 1000},
    {"lbm", Kind::Mass, 453.59237},
    {"u", Kind::Mass, 1.660538782e-24, Prefixes::Decimal},
    {"ozm", Kind::Mass, 453.59237 / 16},
    {"grain", Kind::Mass, 0.06479891},
    {"cwt", Kind::Mass, 45359.237},
    {"shweight", Kind::Mass, 45359.237},
    {"uk_cwt", Kind::Mass, 50802.34544},
    {"lcwt", Kind::Mass, 50802.34544},
    {"hweight", Kind::Mass, 50802.34544},
    {"stone", Kind::Mass, 6350.29318},
    {"ton", Kind::Mass, 907184.74},
    {"uk_ton", Kind::Mass, 1016046.9088},
    {"LTON", Kind::Mass, 1016046.9088},
    {"brton", Kind::Mass, 1016046.9088},
    // distance, in metres
    {"m", Kind::Distance, 1, Prefixes::Decimal},
    {"mi", Kind::Distance, kMile},
    {"Nmi", Kind::Distance, kNauticalMile},
    {"in", Kind::Distance, kInch},
    {"ft", Kind::Distance, kFoot},
    {"yd", Kind::Distance, kYard},
    {"ang", Kind::Distance, kAngstrom, Prefixes::Decimal},
    {"ell", Kind::Distance, 1.143},
    {"ly", Kind::Distance, kLightYear, Prefixes::Decimal},
    {"parsec", Kind::Distance, 3.08567758128155e16, Prefixes::Decimal},
    {"pc", Kind::Distance, 3.08567758128155e16, Prefixes::Decimal},
    {"Picapt", Kind::Distance, kPica},
    {"Pica", Kind::Distance, kPica},
    {"pica", Kind::Distance, kInch / 6},
    {"survey_mi", Kind::Distance, 5280 * 1200.0 / 3937}, // 5280 US survey feet of 1200/3937 m
    // time, in seconds
    {"yr", Kind::Time, 365.25 * 86400},
    {"day", Kind::Time, 86400},
    {"d", Kind::Time, 86400},
    {"hr", Kind::Time, 3600},
    {"mn", Kind::Time, 60},
    {"min", Kind::Time, 60},
    {"sec", Kind::Time, 1, Prefixes::Decimal},
    {"s", Kind::Time, 1, Prefixes::Decimal},
    // pressure, in pascals
    {"Pa", Kind::Pressure, 1, Prefixes::Decimal},
    {"p", Kind::Pressure, 1, Prefixes::Decimal},
    {"atm", Kind::Pressure, 101325, Prefixes::Decimal},
    {"at", Kind::Pressure, 101325, Prefixes::Decimal},
    {"mmHg", Kind::Pressure, 13.5951 * 9.80665, Prefixes::Decimal}, // 13.5951 g/cm3 of mercury under standard gravity
    {"psi", Kind::Pressure, kPoundForce / (kInch * kInch)},
    {"Torr", Kind::Pressure, 101325.0 / 760},
    // force, in newtons
    {"N", Kind::Force, 1, Prefixes::Decimal},
    {"dyn", Kind::Force, 1e-5, Prefixes::Decimal},
    {"dy", Kind::Force, 1e-5, Prefixes::Decimal},
    {"lbf", Kind::Force, kPoundForce},
    {"pond", Kind::Force, 9.80665e-3, Prefixes::Decimal},
    // energy, in joules
    {"J", Kind::Energy, 1, Prefixes::Decimal},
    {"e", Kind::Energy, 1e-7, Prefixes::Decimal},
    {"c", Kind::Energy, 4.184, Prefixes::Decimal},
    {"cal", Kind::Energy, 4.1868, Prefixes::Decimal},
    {"eV", Kind::Energy, 1.602176487e-19, Prefixes::Decimal},
    {"ev", Kind::Energy, 1.602176487e-19, Prefixes::Decimal},
    {"HPh", Kind::Energy, kHorsepower * 3600},
    {"hh", Kind::Energy, kHorsepower * 3600},
    {"Wh", Kind::Energy, 3600, Prefixes::Decimal},
    {"wh", Kind::Energy, 3600, Prefixes::Decimal},
    {"flb", Kind::Energy, kFoot * kPoundForce},
    {"BTU", Kind::Energy, 1055.05585262},
    {"btu", Kind::Energy, 1055.05585262},
    // power, in watts
    {"HP", Kind::Power, kHorsepower},
    {"h", Kind::Power, kHorsepower},
    {"PS", Kind::Power, 735.49875},
    {"W", Kind::Power, 1, Prefixes::Decimal},
    {"w", Kind::Power, 1, Prefixes::Decimal},
    // magnetism, in teslas
    {"T", Kind::Magnetism, 1, Prefixes::Decimal},
    {"ga", Kind::Magnetism, 1e-4, Prefixes::Decimal},
    // temperature: the factor names the scale (see kelvins)
    {"C", Kind::Temperature, 0},
    {"cel", Kind::Temperature, 0},
    {"F", Kind::Temperature, 1},
    {"fah", Kind::Temperature, 1},
    {"K", Kind::Temperature, 2, Prefixes::Decimal},
    {"kel", Kind::Temperature, 2, Prefixes::Decimal},
    {"Rank", Kind::Temperature, 3},
    {"Reau", Kind::Temperature, 4},
    // volume, in cubic metres
    {"tsp", Kind::Volume, 4.92892159375e-6},
    {"tspm", Kind::Volume, 5e-6},
    {"tbs", Kind::Volume, 1.478676478125e-5},
    {"oz", Kind::Volume, 2.95735295625e-5},
    {"cup", Kind::Volume, 2.365882365e-4},
    {"pt", Kind::Volume, 4.73176473e-4},
    {"us_pt", Kind::Volume, 4.73176473e-4},
    {"uk_pt", Kind::Volume, 5.6826125e-4},
    {"qt", Kind::Volume, 9.46352946e-4},
    {"uk_qt", Kind::Volume, 1.1365225e-3},
    {"gal", Kind::Volume, 3.785411784e-3},
    {"uk_gal", Kind::Volume, 4.54609e-3},
    {"l", Kind::Volume, 1e-3, Prefixes::Decimal},
    {"L", Kind::Volume, 1e-3, Prefixes::Decimal},
    {"lt", Kind::Volume, 1e-3, Prefixes::Decimal},
    {"ang3", Kind::Volume, kAngstrom * kAngstrom * kAngstrom, Prefixes::Decimal, 3},
    {"ang^3", Kind::Volume, kAngstrom * kAngstrom * kAngstrom, Prefixes::Decimal, 3},
    {"barrel", Kind::Volume, 0.158987294928},
    {"bushel", Kind::Volume, 0.03523907016688},
    {"ft3", Kind::Volume, kFoot * kFoot * kFoot},
    {"ft^3", Kind::Volume, kFoot * kFoot * kFoot},
    {"in3", Kind::Volume, kInch * kInch * kInch},
    {"in^3", Kind::Volume, kInch * kInch * kInch},
    {"ly3", Kind::Volume, kLightYear * kLightYear * kLightYear, Prefixes::Decimal, 3},
    {"ly^3", Kind::Volume, kLightYear * kLightYear * kLightYear, Prefixes::Decimal, 3},
    {"m3", Kind::Volume, 1, Prefixes::Decimal, 3},
    {"m^3", Kind::Volume, 1, Prefixes::Decimal, 3},
    {"mi3", Kind::Volume, kMile * kMile * kMile},
    {"mi^3", Kind::Volume, kMile * kMile * kMile},
    {"yd3", Kind::Volume, kYard * kYard * kYard},
    {"yd^3", Kind::Volume, kYard * kYard * kYard},
    {"Nmi3", Kind::Volume, kNauticalMile * kNauticalMile * kNauticalMile},
    {"Nmi^3", Kind::Volume, kNauticalMile * kNauticalMile * kNauticalMile},
    {"Picapt3", Kind::Volume, kPica * kPica * kPica},
    {"Picapt^3", Kind::Volume, kPica * kPica * kPica},
    {"Pica3", Kind::Volume, kPica * kPica * kPica},
    {"Pica^3", Kind::Volume, kPica * kPica * kPica},
    {"GRT", Kind::Volume, 100 * kFoot * kFoot * kFoot},
    {"regton", Kind::Volume, 100 * kFoot * kFoot * kFoot},
    {"MTON", Kind::Volume, 40 * kFoot * kFoot * kFoot},
    // area, in square metres
    {"uk_acre", Kind::Area, 4046.8564224},
    {"us_acre", Kind::Area, 43560 * (1200.0 / 3937) * (1200.0 / 3937)},
    {"ang2", Kind::Area, kAngstrom * kAngstrom, Prefixes::Decimal, 2},
    {"ang^2", Kind::Area, kAngstrom * kAngstrom, Prefixes::Decimal, 2},
    {"ar", Kind::Area, 100, Prefixes::Decimal},
    {"ft2", Kind::Area, kFoot * kFoot},
    {"ft^2", Kind::Area, kFoot * kFoot},
    {"ha", Kind::Area, 10000},
    {"in2", Kind::Area, kInch * kInch},
    {"in^2", Kind::Area, kInch * kInch},
    {"ly2", Kind::Area, kLightYear * kLightYear, Prefixes::Decimal, 2},
    {"ly^2", Kind::Area, kLightYear * kLightYear, Prefixes::Decimal, 2},
    {"m2", Kind::Area, 1, Prefixes::Decimal, 2},
    {"m^2", Kind::Area, 1, Prefixes::Decimal, 2},
    {"Morgen", Kind::Area, 2500},
    {"mi2", Kind::Area, kMile * kMile},
    {"mi^2", Kind::Area, kMile * kMile},
    {"Nmi2", Kind::Area, kNauticalMile * kNauticalMile},
    {"Nmi^2", Kind::Area, kNauticalMile * kNauticalMile},
    {"Picapt2", Kind::Area, kPica * kPica},
    {"Picapt^2", Kind::Area, kPica * kPica},
    {"Pica2", Kind::Area, kPica * kPica},
    {"Pica^2", Kind::Area, kPica * kPica},
    {"yd2", Kind::Area, kYard * kYard},
    {"yd^2", Kind::Area, kYard * kYard},
    // information, in bits
    {"bit", Kind::Information, 1, Prefixes::Binary},
    {"byte", Kind::Information, 8, Prefixes::Binary},
    // speed, in metres per hour
    {"admkn", Kind::Speed, 1853.184},
    {"kn", Kind::Speed, kNauticalMile},
    {"m/h", Kind::Speed, 1, Prefixes::Decimal},
    {"m/hr", Kind::Speed, 1, Prefixes::Decimal},
    {"m/s", Kind::Speed, 3600, Prefixes::Decimal},
    {"m/sec", Kind::Speed, 3600, Prefixes::Decimal},
    {"mph", Kind::Speed, kMile},
};

struct Prefix {
    std::string_view text;
    double factor;
    bool binary = false;
};

constexpr Prefix kPrefixes[] = {
    {"Yi", 1208925819614629174706176.0, true}, {"Zi", 1180591620717411303424.0, true},
    {"Ei", 1152921504606846976.0, true}, {"Pi", 1125899906842624.0, true}, {"Ti", 1099511627776.0, true},
    {"Gi", 1073741824.0, true}, {"Mi", 1048576.0, true}, {"ki", 1024.0, true},
    {"da", 1e1}, {"Y", 1e24}, {"Z", 1e21}, {"E", 1e18}, {"P", 1e15}, {"T", 1e12}, {"G", 1e9}, {"M", 1e6},
    {"k", 1e3}, {"h", 1e2}, {"e", 1e1}, {"d", 1e-1}, {"c", 1e-2}, {"m", 1e-3}, {"u", 1e-6}, {"n", 1e-9},
    {"p", 1e-12}, {"f", 1e-15}, {"a", 1e-18}, {"z", 1e-21}, {"y", 1e-24},
};

// A unit as written: its entry and the factor its prefix gives (1 without one).
struct Measure {
    const Unit *unit = nullptr;
    double scale = 1;
};

const Unit *unitNamed(std::string_view name)
{
    for (const Unit &u : kUnits) {
        if (u.name == name)
            return &u;
    }
    return nullptr;
}

// The unit by its exact name (case matters), else a prefix and a unit that takes it.
std::optional<Measure> measureOf(std::string_view text)
{
    if (const Unit *u = unitNamed(text))
        return Measure{u, 1};
    for (const Prefix &p : kPrefixes) {
        if (!text.starts_with(p.text))
            continue;
        const Unit *u = unitNamed(text.substr(p.text.size()));
        if (!u || u->prefixes == Prefixes::None || (p.binary && u->prefixes != Prefixes::Binary))
            continue;
        return Measure{u, std::pow(p.factor, u->power)};
    }
    return std::nullopt;
}

// A temperature in kelvins from its scale (C, F, K, Rankine, Réaumur), and back.
double kelvins(double t, int scale)
{
    switch (scale) {
    case 0: return t + 273.15;
    case 1: return (t - 32) * 5 / 9 + 273.15;
    case 3: return t * 5 / 9;
    case 4: return t * 1.25 + 273.15;
    default: return t;
    }
}

double fromKelvins(double k, int scale)
{
    switch (scale) {
    case 0: return k - 273.15;
    case 1: return (k - 273.15) * 9 / 5 + 32;
    case 3: return k * 9 / 5;
    case 4: return (k - 273.15) * 0.8;
    default: return k;
    }
}

// CONVERT(number, from_unit, to_unit): a unit unknown, or of another kind than the other, is #N/A.
Operand fnConvert(Args &args)
{
    double number = 0;
    std::string from;
    std::string to;
    ErrorCode e;
    if (!args.number(0, number, e) || !args.text(1, from, e) || !args.text(2, to, e))
        return Operand::error(e);
    const auto a = measureOf(from);
    const auto b = measureOf(to);
    if (!a || !b || a->unit->kind != b->unit->kind)
        return Operand::error(ErrorCode::NA);
    if (a->unit->kind == Kind::Temperature) {
        const double k = kelvins(number * a->scale, static_cast<int>(a->unit->factor));
        return numberResult(fromKelvins(k, static_cast<int>(b->unit->factor)) / b->scale);
    }
    return numberResult(number * (a->scale * a->unit->factor) / (b->scale * b->unit->factor));
}

} // namespace

void registerConvertFunctions(FunctionTable &t) { t["CONVERT"] = {fnConvert}; }

} // namespace xl::detail
