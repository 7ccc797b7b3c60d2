// Numbers in cell values are read by a quick lane for plain decimals; whatever it takes
// must be the very double from_chars gives (to the last bit), and what it leaves must be
// left to the general reading, wherever the text lies in the part.

#include "xl/xlsx/xlsx_xml.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>

namespace {

using xl::xlsx::parseDouble;
using xl::xlsx::parsePlainDecimal;

// Where the plain decimal at the start of `text` ends ("-", digits, ".", digits) and
// how many digits it has.
size_t plainDecimalLength(std::string_view text, int &digits)
{
    size_t i = text.starts_with('-') ? 1 : 0;
    digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++digits;
    }
    return i;
}

uint64_t bits(double d) { return std::bit_cast<uint64_t>(d); }

// The quick lane against from_chars, the text placed at every distance from the end
// of its buffer (eight bytes are read at a time where eight are left).
void expectAsFromChars(const std::string &text, const std::string &after = "")
{
    SCOPED_TRACE("text \"" + text + "\" then \"" + after + "\"");
    const std::string whole = text + after;
    int digits = 0;
    const size_t length = plainDecimalLength(whole, digits);
    const bool taken = digits >= 1 && digits <= 15;
    double expected = 0;
    if (taken) {
        const auto r = std::from_chars(whole.data(), whole.data() + length, expected);
        ASSERT_EQ(r.ptr, whole.data() + length);
    }
    for (size_t pad = 0; pad <= 16; ++pad) {
        const std::string buffer = whole + std::string(pad, '<');
        double got = 12345;
        const char *stop = parsePlainDecimal(buffer.data(), buffer.data() + whole.size(), got);
        ASSERT_EQ(stop != nullptr, taken) << "pad " << pad;
        if (taken) {
            EXPECT_EQ(stop - buffer.data(), static_cast<ptrdiff_t>(length)) << "pad " << pad;
            EXPECT_EQ(bits(got), bits(expected)) << "pad " << pad << " got " << got;
        }
    }
}

TEST(XlsxNumbers, PlainDecimalsReadExactlyAsFromCharsAndTheRestIsLeft)
{
    const char *const texts[] = {
        "0", "-0", "0.1", "-0.1", "1", "9", "10", "42615.85", "201774.58", "372.43775", "0.3", "2.675",
        ".5", "5.", "-.5", "-5.", ".", "-.", "-", "", " 1", "+1", "1E-320", "1e5", "1E+20", "5e-324",
        "123456789012345", "1234567890123456", "123456789012345678901", "999999999999999", "-999999999999999",
        "99999999.9999999", "0.000000000000001", "0.0000000000000001", "00000000000000.1", "000000000000000.1",
        "1.7976931348623157E308", "4503599627370497", "9007199254740993", "12345678", "123456789", "1234567.8",
        "12345678.9", "1.23456789", "0.12345678", "12345678.12345678", "1.5.5", "1..5", "1-2", "7a", "--1",
        "\xB0", "1/", "1:", "1\xB9",
    };
    for (const char *t : texts) {
        expectAsFromChars(t);
        expectAsFromChars(t, "</v>");
    }
    // digits against every character that may follow them, at every length
    for (int length = 1; length <= 17; ++length) {
        std::string digits;
        for (int i = 0; i < length; ++i)
            digits += static_cast<char>('1' + i % 9);
        for (int c = 0; c < 256; ++c) {
            const std::string after(1, static_cast<char>(c));
            expectAsFromChars(digits, after);
            expectAsFromChars("0." + digits, after);
            if (length < 15)
                expectAsFromChars(digits.substr(0, static_cast<size_t>(length) / 2) + "." +
                                      digits.substr(static_cast<size_t>(length) / 2),
                                  after);
        }
    }
    std::mt19937_64 random(32);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int length = static_cast<int>(random() % 20);
        for (int k = 0; k < length; ++k) {
            const uint64_t r = random() % 16;
            text += r < 12 ? static_cast<char>('0' + r % 10) : r == 12 ? '.' : r == 13 ? '-' : r == 14 ? 'E' : '<';
        }
        expectAsFromChars(text);
    }
}

TEST(XlsxNumbers, ValueTextsReadAsBefore)
{
    // parseDouble takes the quick lane first and from_chars for the rest
    const struct {
        const char *text;
        double value;
    } cases[] = {
        {"1E-320", 1e-320}, {"1.7976931348623157E308", 1.7976931348623157e308}, {" 1", 1}, {"+1", 1},
        {"123456789012345678901", 123456789012345678901.0}, {"1e5", 1e5}, {"5.", 5}, {".5", 0.5},
        {"0.1", 0.1}, {"-0", -0.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bits(parseDouble(c.text, -7)), bits(c.value)) << c.text;
    for (const char *refused : {"", "-", ".", "abc", "1E999", "--1"})
        EXPECT_EQ(parseDouble(refused, -7), -7) << refused;
}

} // namespace
