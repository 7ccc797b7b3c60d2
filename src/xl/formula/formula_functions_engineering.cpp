// Engineering functions: conversions between decimal, binary, octal and hexadecimal (ten
// digits at most, negatives in ten-digit two's complement), complex numbers written as
// text ("3+4i", "-2.5j"), DELTA, GESTEP, FACTDOUBLE, ERF, ERFC and the Bessel functions.

#include "xl/formula/formula_eval_p.h"

#include <charconv>
#include <cmath>
#include <complex>

namespace xl::detail {

namespace {

// ---------------------------------------------------------------- number bases

constexpr int kMaxDigits = 10;

// The two's-complement range of ten digits in `radix`: [-half, half).
double halfRange(int radix) { return std::pow(double(radix), kMaxDigits) / 2; }

// The argument as the digits of a number in `radix`: text, or a number read as its digits.
std::optional<Operand> readBaseNumber(Args &args, size_t i, int radix, double &out)
{
    const Value v = args.scalar(i);
    if (v.isError())
        return Operand::of(v);
    if (v.isBool())
        return Operand::error(ErrorCode::Value);
    const std::string digits = toText(v);
    if (digits.size() > kMaxDigits)
        return Operand::error(ErrorCode::Num);
    double value = 0;
    for (const char ch : digits) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : radix;
        if (d >= radix)
            return Operand::error(ErrorCode::Num);
        value = value * radix + d;
    }
    // ten digits whose first is in the upper half are negative
    if (digits.size() == kMaxDigits && value >= halfRange(radix))
        value -= 2 * halfRange(radix);
    out = value;
    return std::nullopt;
}

// `value` written in `radix`: negatives in ten digits, others padded to `places` when given.
Operand writeBaseNumber(Args &args, double value, int radix, size_t placesArg)
{
    if (value < -halfRange(radix) || value >= halfRange(radix))
        return Operand::error(ErrorCode::Num);
    std::optional<double> places;
    if (placesArg < args.size() && !args.missing(placesArg)) {
        double p = 0;
        ErrorCode e;
        if (!args.number(placesArg, p, e))
            return Operand::error(e);
        p = truncated(p);
        if (p < 1 || p > kMaxDigits)
            return Operand::error(ErrorCode::Num);
        places = p;
    }
    auto whole = static_cast<int64_t>(value);
    if (whole < 0)
        whole += static_cast<int64_t>(2 * halfRange(radix));
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789ABCDEF"[whole % radix]);
        whole /= radix;
    } while (whole > 0);
    if (value >= 0 && places) {
        if (digits.size() > *places)
            return Operand::error(ErrorCode::Num);
        digits.insert(0, static_cast<size_t>(*places) - digits.size(), '0');
    }
    return textResult(digits);
}

template <int From, int To>
Operand fnBaseToBase(Args &args)
{
    double value = 0;
    if (auto error = readBaseNumber(args, 0, From, value))
        return *error;
    if (To == 10)
        return Operand::number(value);
    return writeBaseNumber(args, value, To, 1);
}

template <int To>
Operand fnDecimalTo(Args &args)
{
    double value = 0;
    ErrorCode e;
    if (args.scalar(0).isBool())
        return Operand::error(ErrorCode::Value);
    if (!args.number(0, value, e))
        return Operand::error(e);
    return writeBaseNumber(args, truncated(value), To, 1);
}

// ---------------------------------------------------------------- complex numbers

using Complex = std::complex<double>;

struct ComplexText {
    Complex z;
    char suffix = 0; // 'i' or 'j' when written, 0 for a real number
};

// A plain decimal number without spaces (the locale's decimal separator, an exponent).
std::optional<double> parsePlainNumber(std::string_view s)
{
    std::string text(s);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.erase(0, 1);
    }
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == currentLocale().decimal))
        return std::nullopt;
    for (char &c : text) {
        if (c == currentLocale().decimal)
            c = '.';
    }
    double d = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return negative ? -d : d;
}

std::optional<ComplexText> parseComplex(std::string_view s)
{
    if (s.empty())
        return ComplexText{};
    ComplexText out;
    const char last = s.back();
    if (last != 'i' && last != 'j') {
        const auto real = parsePlainNumber(s);
        if (!real)
            return std::nullopt;
        out.z = {*real, 0};
        return out;
    }
    out.suffix = last;
    s.remove_suffix(1);
    // the sign that starts the imaginary part: the last one not opening the text nor an exponent
    size_t split = std::string_view::npos;
    for (size_t k = s.size(); k-- > 1;) {
        if ((s[k] == '+' || s[k] == '-') && s[k - 1] != 'e' && s[k - 1] != 'E') {
            split = k;
            break;
        }
    }
    const std::string_view realText = split == std::string_view::npos ? std::string_view{} : s.substr(0, split);
    const std::string_view imagText = split == std::string_view::npos ? s : s.substr(split);
    double real = 0;
    if (!realText.empty()) {
        const auto r = parsePlainNumber(realText);
        if (!r)
            return std::nullopt;
        real = *r;
    }
    double imag = 0;
    if (imagText.empty() || imagText == "+") {
        imag = 1;
    } else if (imagText == "-") {
        imag = -1;
    } else {
        const auto m = parsePlainNumber(imagText);
        if (!m)
            return std::nullopt;
        imag = *m;
    }
    out.z = {real, imag};
    return out;
}

// Reads complex arguments one by one; they must all use the same suffix.
class ComplexReader {
public:
    explicit ComplexReader(Args &args) : m_args(args) {}

    // A complex number from a value; false with the error set when it is none.
    bool read(const Value &v, Complex &out)
    {
        if (v.isError()) {
            m_error = v.error;
            return false;
        }
        if (v.isBool()) {
            m_error = ErrorCode::Value;
            return false;
        }
        if (v.isNumber() || v.isEmpty()) {
            out = {v.number, 0};
            return true;
        }
        const auto parsed = parseComplex(v.text);
        if (!parsed) {
            m_error = ErrorCode::Num;
            return false;
        }
        if (parsed->suffix) {
            if (m_suffix && m_suffix != parsed->suffix) {
                m_error = ErrorCode::Value;
                return false;
            }
            m_suffix = parsed->suffix;
        }
        out = parsed->z;
        return true;
    }
    bool read(size_t i, Complex &out) { return read(m_args.scalar(i), out); }

    Operand error() const { return Operand::error(m_error); }
    // The result as text in the suffix the arguments used.
    Operand result(Complex z) const { return format(z, m_suffix ? m_suffix : 'i'); }

    static Operand format(Complex z, char suffix)
    {
        if (!std::isfinite(z.real()) || !std::isfinite(z.imag()))
            return Operand::error(ErrorCode::Num);
        const double re = z.real() == 0 ? 0 : z.real(); // no "-0"
        const double im = z.imag() == 0 ? 0 : z.imag();
        if (im == 0)
            return textResult(numberToText(re));
        std::string text = re == 0 ? std::string() : numberToText(re);
        if (im == 1)
            text += re == 0 ? "" : "+";
        else if (im == -1)
            text += "-";
        else
            text.append(im > 0 && re != 0 ? "+" : "").append(numberToText(im));
        return textResult(text + suffix);
    }

private:
    Args &m_args;
    char m_suffix = 0;
    ErrorCode m_error = ErrorCode::Value;
};

Operand fnComplex(Args &args)
{
    double re = 0, im = 0;
    ErrorCode e;
    if (!args.number(0, re, e) || !args.number(1, im, e))
        return Operand::error(e);
    char suffix = 'i';
    if (args.size() > 2 && !args.missing(2)) {
        std::string s;
        if (!args.text(2, s, e))
            return Operand::error(e);
        if (s == "j")
            suffix = 'j';
        else if (!s.empty() && s != "i")
            return Operand::error(ErrorCode::Value);
    }
    return ComplexReader::format({re, im}, suffix);
}

enum class ComplexPart { Real, Imaginary, Absolute, Argument };

template <ComplexPart Part>
Operand fnComplexPart(Args &args)
{
    ComplexReader reader(args);
    Complex z;
    if (!reader.read(0, z))
        return reader.error();
    switch (Part) {
    case ComplexPart::Real: return Operand::number(z.real());
    case ComplexPart::Imaginary: return Operand::number(z.imag());
    case ComplexPart::Absolute: return numberResult(std::abs(z));
    case ComplexPart::Argument:
        if (z == Complex{})
            return Operand::error(ErrorCode::Div0);
        return numberResult(std::arg(z));
    }
    return Operand::error(ErrorCode::Value);
}

// Functions of one complex number; nullopt where the function is undefined (#NUM!).
using ComplexFunction = std::optional<Complex> (*)(Complex);

template <ComplexFunction F>
Operand fnComplexUnary(Args &args)
{
    ComplexReader reader(args);
    Complex z;
    if (!reader.read(0, z))
        return reader.error();
    const auto w = F(z);
    if (!w)
        return Operand::error(ErrorCode::Num);
    return reader.result(*w);
}

std::optional<Complex> complexLog(Complex z)
{
    if (z == Complex{})
        return std::nullopt;
    return Complex{std::log(std::abs(z)), std::arg(z)};
}

Complex sinOf(Complex z) { return {std::sin(z.real()) * std::cosh(z.imag()), std::cos(z.real()) * std::sinh(z.imag())}; }
Complex cosOf(Complex z) { return {std::cos(z.real()) * std::cosh(z.imag()), -std::sin(z.real()) * std::sinh(z.imag())}; }
Complex sinhOf(Complex z) { return {std::sinh(z.real()) * std::cos(z.imag()), std::cosh(z.real()) * std::sin(z.imag())}; }
Complex coshOf(Complex z) { return {std::cosh(z.real()) * std::cos(z.imag()), std::sinh(z.real()) * std::sin(z.imag())}; }

std::optional<Complex> quotient(Complex a, Complex b)
{
    const double d = b.real() * b.real() + b.imag() * b.imag();
    if (d == 0)
        return std::nullopt;
    return Complex{(a.real() * b.real() + a.imag() * b.imag()) / d, (a.imag() * b.real() - a.real() * b.imag()) / d};
}

// z to a real power in polar form, as Excel computes it (its results carry the same noise).
std::optional<Complex> power(Complex z, double n)
{
    const double r = std::abs(z);
    if (r == 0)
        return n > 0 ? std::optional<Complex>(Complex{}) : std::nullopt;
    const double rn = std::pow(r, n);
    const double theta = std::arg(z) * n;
    return Complex{rn * std::cos(theta), rn * std::sin(theta)};
}

std::optional<Complex> imConjugate(Complex z) { return std::conj(z); }
std::optional<Complex> imExp(Complex z) { return Complex{std::exp(z.real()) * std::cos(z.imag()), std::exp(z.real()) * std::sin(z.imag())}; }
std::optional<Complex> imLn(Complex z) { return complexLog(z); }
std::optional<Complex> imLog10(Complex z)
{
    const auto l = complexLog(z);
    return l ? std::optional<Complex>(*l / std::log(10.0)) : std::nullopt;
}
std::optional<Complex> imLog2(Complex z)
{
    const auto l = complexLog(z);
    return l ? std::optional<Complex>(*l / std::log(2.0)) : std::nullopt;
}
std::optional<Complex> imSqrt(Complex z) { return power(z, 0.5); }
std::optional<Complex> imSin(Complex z) { return sinOf(z); }
std::optional<Complex> imCos(Complex z) { return cosOf(z); }
// tan, cot, sec and csc over the double angle, whose last digits are Excel's
std::optional<Complex> overDoubleAngle(Complex numerator, double denominator)
{
    if (denominator == 0)
        return std::nullopt;
    return numerator / denominator;
}
std::optional<Complex> imTan(Complex z)
{
    const double a = 2 * z.real(), b = 2 * z.imag();
    return overDoubleAngle({std::sin(a), std::sinh(b)}, std::cos(a) + std::cosh(b));
}
std::optional<Complex> imCot(Complex z)
{
    const double a = 2 * z.real(), b = 2 * z.imag();
    return overDoubleAngle({std::sin(a), -std::sinh(b)}, std::cosh(b) - std::cos(a));
}
std::optional<Complex> imSec(Complex z)
{
    const double a = z.real(), b = z.imag();
    return overDoubleAngle({2 * std::cos(a) * std::cosh(b), 2 * std::sin(a) * std::sinh(b)}, std::cos(2 * a) + std::cosh(2 * b));
}
std::optional<Complex> imCsc(Complex z)
{
    const double a = z.real(), b = z.imag();
    return overDoubleAngle({2 * std::sin(a) * std::cosh(b), -2 * std::cos(a) * std::sinh(b)}, std::cosh(2 * b) - std::cos(2 * a));
}
std::optional<Complex> imSinh(Complex z) { return sinhOf(z); }
std::optional<Complex> imCosh(Complex z) { return coshOf(z); }
std::optional<Complex> imSech(Complex z) { return quotient(1, coshOf(z)); }
std::optional<Complex> imCsch(Complex z) { return quotient(1, sinhOf(z)); }

// IMSUM and IMPRODUCT: every value of every argument, ranges included.
template <bool Product>
Operand fnComplexFold(Args &args)
{
    ComplexReader reader(args);
    Complex total = Product ? Complex{1, 0} : Complex{};
    bool ok = true;
    for (size_t i = 0; i < args.size() && ok; ++i) {
        args.ev.forEachValue(args.operand(i), [&](const Value &v, bool) {
            Complex z;
            ok = reader.read(v, z);
            if (ok)
                total = Product ? Complex{total.real() * z.real() - total.imag() * z.imag(),
                                          total.real() * z.imag() + total.imag() * z.real()}
                                : total + z;
            return ok;
        });
    }
    return ok ? reader.result(total) : reader.error();
}

enum class ComplexPair { Sub, Div, Power };

template <ComplexPair Kind>
Operand fnComplexPair(Args &args)
{
    ComplexReader reader(args);
    Complex a;
    if (!reader.read(0, a))
        return reader.error();
    if (Kind == ComplexPair::Power) {
        double n = 0;
        ErrorCode e;
        if (!args.number(1, n, e))
            return Operand::error(e);
        const auto w = power(a, n);
        return w ? reader.result(*w) : Operand::error(ErrorCode::Num);
    }
    Complex b;
    if (!reader.read(1, b))
        return reader.error();
    if (Kind == ComplexPair::Sub)
        return reader.result(a - b);
    const auto w = quotient(a, b);
    return w ? reader.result(*w) : Operand::error(ErrorCode::Num);
}

// ---------------------------------------------------------------- the rest

template <bool Step>
Operand fnDeltaStep(Args &args)
{
    double a = 0, b = 0;
    ErrorCode e;
    if (!args.number(0, a, e) || !numberOr(args, 1, 0, b, e))
        return Operand::error(e);
    return Operand::number((Step ? a >= b : a == b) ? 1 : 0);
}

Operand fnFactDouble(Args &args)
{
    double n = 0;
    ErrorCode e;
    if (!args.number(0, n, e))
        return Operand::error(e);
    n = truncated(n);
    if (n < 0)
        return Operand::error(ErrorCode::Num);
    double product = 1;
    for (double k = n; k > 1 && std::isfinite(product); k -= 2)
        product *= k;
    return numberResult(product);
}

Operand fnErf(Args &args)
{
    double lower = 0;
    ErrorCode e;
    if (!args.number(0, lower, e))
        return Operand::error(e);
    if (args.size() < 2 || args.missing(1))
        return numberResult(std::erf(lower));
    double upper = 0;
    if (!args.number(1, upper, e))
        return Operand::error(e);
    return numberResult(std::erf(upper) - std::erf(lower));
}


// K0 and K1 by the polynomial approximations of Abramowitz and Stegun (9.8.5 to 9.8.8),
// which Excel's BESSELK computes (to about 1e-7 of the true value: its results, not the
// true ones, are what workbooks hold); higher orders by the recurrence.
double besselK(int n, double x)
{
    double k0 = 0, k1 = 0;
    if (x <= 2) {
        const double t = x * x / 4;
        k0 = -std::log(x / 2) * std::cyl_bessel_i(0, x) +
             (-0.57721566 + t * (0.42278420 + t * (0.23069756 + t * (0.03488590 + t * (0.00262698 + t * (0.00010750 + t * 0.0000074))))));
        k1 = std::log(x / 2) * std::cyl_bessel_i(1, x) +
             (1 + t * (0.15443144 + t * (-0.67278579 + t * (-0.18156897 + t * (-0.01919402 + t * (-0.00110404 + t * -0.00004686)))))) / x;
    } else {
        const double t = 2 / x;
        const double front = std::exp(-x) / std::sqrt(x);
        k0 = front * (1.25331414 + t * (-0.07832358 + t * (0.02189568 + t * (-0.01062446 + t * (0.00587872 + t * (-0.00251540 + t * 0.00053208))))));
        k1 = front * (1.25331414 + t * (0.23498619 + t * (-0.03655620 + t * (0.01504268 + t * (-0.00780353 + t * (0.00325614 + t * -0.00068245))))));
    }
    if (n == 0)
        return k0;
    for (int order = 1; order < n; ++order) {
        const double next = k0 + 2 * order / x * k1;
        k0 = k1;
        k1 = next;
    }
    return k1;
}

double complementaryErf(double x) { return std::erfc(x); }

enum class Bessel { I, J, K, Y };

// BESSELI(x, n) and its kin: the order is truncated and may not be negative; K and Y are
// defined for positive x only, I and J for negative x by their symmetry.
template <Bessel Kind>
Operand fnBessel(double x, double n)
{
    n = truncated(n);
    if (n < 0)
        return Operand::error(ErrorCode::Num);
    const double sign = x < 0 && std::fmod(n, 2) != 0 ? -1 : 1;
    try {
        switch (Kind) {
        case Bessel::I: return numberResult(sign * std::cyl_bessel_i(n, std::fabs(x)));
        case Bessel::J: return numberResult(sign * std::cyl_bessel_j(n, std::fabs(x)));
        case Bessel::K: return x <= 0 ? Operand::error(ErrorCode::Num) : numberResult(besselK(static_cast<int>(n), x));
        case Bessel::Y: return x <= 0 ? Operand::error(ErrorCode::Num) : numberResult(std::cyl_neumann(n, x));
        }
    } catch (const std::exception &) { // outside the library's domain
    }
    return Operand::error(ErrorCode::Num);
}

} // namespace

void registerEngineeringFunctions(FunctionTable &t)
{
    t["BIN2DEC"] = {fnBaseToBase<2, 10>};
    t["BIN2OCT"] = {fnBaseToBase<2, 8>};
    t["BIN2HEX"] = {fnBaseToBase<2, 16>};
    t["OCT2DEC"] = {fnBaseToBase<8, 10>};
    t["OCT2BIN"] = {fnBaseToBase<8, 2>};
    t["OCT2HEX"] = {fnBaseToBase<8, 16>};
    t["HEX2DEC"] = {fnBaseToBase<16, 10>};
    t["HEX2BIN"] = {fnBaseToBase<16, 2>};
    t["HEX2OCT"] = {fnBaseToBase<16, 8>};
    t["DEC2BIN"] = {fnDecimalTo<2>};
    t["DEC2OCT"] = {fnDecimalTo<8>};
    t["DEC2HEX"] = {fnDecimalTo<16>};
    t["COMPLEX"] = {fnComplex};
    t["IMREAL"] = {fnComplexPart<ComplexPart::Real>};
    t["IMAGINARY"] = {fnComplexPart<ComplexPart::Imaginary>};
    t["IMABS"] = {fnComplexPart<ComplexPart::Absolute>};
    t["IMARGUMENT"] = {fnComplexPart<ComplexPart::Argument>};
    t["IMCONJUGATE"] = {fnComplexUnary<imConjugate>};
    t["IMEXP"] = {fnComplexUnary<imExp>};
    t["IMLN"] = {fnComplexUnary<imLn>};
    t["IMLOG10"] = {fnComplexUnary<imLog10>};
    t["IMLOG2"] = {fnComplexUnary<imLog2>};
    t["IMSQRT"] = {fnComplexUnary<imSqrt>};
    t["IMSIN"] = {fnComplexUnary<imSin>};
    t["IMCOS"] = {fnComplexUnary<imCos>};
    t["IMTAN"] = {fnComplexUnary<imTan>};
    t["IMCOT"] = {fnComplexUnary<imCot>};
    t["IMSEC"] = {fnComplexUnary<imSec>};
    t["IMCSC"] = {fnComplexUnary<imCsc>};
    t["IMSINH"] = {fnComplexUnary<imSinh>};
    t["IMCOSH"] = {fnComplexUnary<imCosh>};
    t["IMSECH"] = {fnComplexUnary<imSech>};
    t["IMCSCH"] = {fnComplexUnary<imCsch>};
    t["IMSUM"] = {fnComplexFold<false>};
    t["IMPRODUCT"] = {fnComplexFold<true>};
    t["IMSUB"] = {fnComplexPair<ComplexPair::Sub>};
    t["IMDIV"] = {fnComplexPair<ComplexPair::Div>};
    t["IMPOWER"] = {fnComplexPair<ComplexPair::Power>};
    t["DELTA"] = {fnDeltaStep<false>};
    t["GESTEP"] = {fnDeltaStep<true>};
    t["FACTDOUBLE"] = {fnFactDouble};
    t["ERF"] = {fnErf};
    t["ERF.PRECISE"] = t["ERF"];
    t["ERFC"] = {unaryNumberFunction<complementaryErf>};
    t["ERFC.PRECISE"] = t["ERFC"];
    t["BESSELI"] = {binaryNumberFunction<fnBessel<Bessel::I>>};
    t["BESSELJ"] = {binaryNumberFunction<fnBessel<Bessel::J>>};
    t["BESSELK"] = {binaryNumberFunction<fnBessel<Bessel::K>>};
    t["BESSELY"] = {binaryNumberFunction<fnBessel<Bessel::Y>>};
}

} // namespace xl::detail
