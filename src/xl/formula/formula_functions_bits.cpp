// Whole numbers as bits and as digits: BITAND, BITOR, BITXOR, BITLSHIFT, BITRSHIFT, and BASE
// and DECIMAL, which write and read a number in any base from 2 to 36 (unlike DEC2BIN and
// its kin, without ten-digit two's complement: only numbers from 0).

#include "xl/formula/formula_eval_p.h"

#include <cmath>
#include <cstdint>

namespace xl::detail {

namespace {

constexpr double kBitLimit = 281474976710656.0; // 2^48: the bit functions take 48 bits
constexpr double kBaseLimit = 9007199254740992.0; // 2^53: BASE's numbers are whole doubles
constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A whole number in [0, 2^48) for the bit functions; #NUM! for others.
bool bitOperand(Args &args, size_t i, uint64_t &out, ErrorCode &error)
{
    double d = 0;
    if (!args.number(i, d, error))
        return false;
    if (d < 0 || d >= kBitLimit || d != std::floor(d)) {
        error = ErrorCode::Num;
        return false;
    }
    out = static_cast<uint64_t>(d);
    return true;
}

enum class BitOp { And, Or, Xor };

template <BitOp Op>
Operand fnBitwise(Args &args)
{
    uint64_t a = 0;
    uint64_t b = 0;
    ErrorCode e;
    if (!bitOperand(args, 0, a, e) || !bitOperand(args, 1, b, e))
        return Operand::error(e);
    switch (Op) {
    case BitOp::And: return Operand::number(static_cast<double>(a & b));
    case BitOp::Or: return Operand::number(static_cast<double>(a | b));
    case BitOp::Xor: return Operand::number(static_cast<double>(a ^ b));
    }
    return Operand::error(ErrorCode::Num);
}

// BITLSHIFT (Left) and BITRSHIFT; a negative shift goes the other way. Shifts past 53 places
// are #NUM!.
template <bool Left>
Operand fnBitShift(Args &args)
{
    uint64_t n = 0;
    double shift = 0;
    ErrorCode e;
    if (!bitOperand(args, 0, n, e) || !args.number(1, shift, e))
        return Operand::error(e);
    shift = std::trunc(shift);
    if (std::fabs(shift) > 53)
        return Operand::error(ErrorCode::Num);
    const int left = static_cast<int>(Left ? shift : -shift);
    return Operand::number(left >= 0 ? std::ldexp(static_cast<double>(n), left) : static_cast<double>(n >> -left));
}

// A radix argument: 2 to 36, else #NUM!.
bool radixArgument(Args &args, size_t i, int &out, ErrorCode &error)
{
    double d = 0;
    if (!args.number(i, d, error))
        return false;
    d = std::trunc(d);
    if (d < 2 || d > 36) {
        error = ErrorCode::Num;
        return false;
    }
    out = static_cast<int>(d);
    return true;
}

// BASE(number, radix, [min_length]): the digits in capitals, zeros before them up to
// min_length (0 to 255).
Operand fnBase(Args &args)
{
    double number = 0;
    int radix = 0;
    double minLength = 0;
    ErrorCode e;
    if (!args.number(0, number, e) || !radixArgument(args, 1, radix, e) || !numberOr(args, 2, 0, minLength, e))
        return Operand::error(e);
    number = std::trunc(number);
    minLength = std::trunc(minLength);
    if (number < 0 || number >= kBaseLimit || minLength < 0 || minLength > 255)
        return Operand::error(ErrorCode::Num);
    auto whole = static_cast<uint64_t>(number);
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[whole % static_cast<uint64_t>(radix)]);
        whole /= static_cast<uint64_t>(radix);
    } while (whole > 0);
    if (digits.size() < minLength)
        digits.insert(0, static_cast<size_t>(minLength) - digits.size(), '0');
    return textResult(std::move(digits));
}

// DECIMAL(text, radix): the digits read in either case; a character that is no digit of the
// radix, or text over 255 characters, is #NUM!.
Operand fnDecimal(Args &args)
{
    std::string text;
    int radix = 0;
    ErrorCode e;
    if (!args.text(0, text, e) || !radixArgument(args, 1, radix, e))
        return Operand::error(e);
    if (text.size() > 255)
        return Operand::error(ErrorCode::Value);
    double value = 0;
    for (const char ch : text) {
        const auto at = kDigits.find(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
        if (at == std::string_view::npos || at >= static_cast<size_t>(radix))
            return Operand::error(ErrorCode::Num);
        value = value * radix + static_cast<double>(at);
    }
    return numberResult(value);
}

} // namespace

void registerBitFunctions(FunctionTable &t)
{
    t["BITAND"] = {fnBitwise<BitOp::And>};
    t["BITOR"] = {fnBitwise<BitOp::Or>};
    t["BITXOR"] = {fnBitwise<BitOp::Xor>};
    t["BITLSHIFT"] = {fnBitShift<true>};
    t["BITRSHIFT"] = {fnBitShift<false>};
    t["BASE"] = {fnBase};
    t["DECIMAL"] = {fnDecimal};
}

} // namespace xl::detail
