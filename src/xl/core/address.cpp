#include "xl/core/address.h"

#include <cctype>

namespace xl {

std::string columnLetters(int32_t column1)
{
    std::string out;
    while (column1 > 0) {
        const int32_t rem = (column1 - 1) % 26;
        out.insert(out.begin(), static_cast<char>('A' + rem));
        column1 = (column1 - 1) / 26;
    }
    return out;
}

std::optional<int32_t> parseColumnLetters(std::string_view letters)
{
    if (letters.empty() || letters.size() > 3)
        return std::nullopt;
    int32_t n = 0;
    for (char c : letters) {
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (u < 'A' || u > 'Z')
            return std::nullopt;
        n = n * 26 + (u - 'A' + 1);
    }
    if (n > kMaxCols)
        return std::nullopt;
    return n;
}

namespace {

struct Part {
    std::optional<int32_t> col; // 0-based
    std::optional<int32_t> row; // 0-based
};

std::optional<Part> parsePart(std::string_view s)
{
    Part p;
    size_t i = 0;
    if (i < s.size() && s[i] == '$')
        ++i;
    const size_t colStart = i;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
        ++i;
    if (i > colStart) {
        auto c = parseColumnLetters(s.substr(colStart, i - colStart));
        if (!c)
            return std::nullopt;
        p.col = *c - 1;
    } else if (colStart > 0) {
        i = 0; // a lone '$' belongs to the row: "$3"
    }
    if (i < s.size() && s[i] == '$')
        ++i;
    const size_t rowStart = i;
    int64_t row = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        row = row * 10 + (s[i] - '0');
        if (row > kMaxRows)
            return std::nullopt;
        ++i;
    }
    if (i != s.size())
        return std::nullopt;
    if (i > rowStart) {
        if (row < 1)
            return std::nullopt;
        p.row = static_cast<int32_t>(row - 1);
    }
    if (!p.col && !p.row)
        return std::nullopt;
    return p;
}

} // namespace

std::optional<CellAddr> parseA1(std::string_view text)
{
    auto p = parsePart(text);
    if (!p || !p->col || !p->row)
        return std::nullopt;
    return CellAddr{*p->row, *p->col};
}

std::optional<CellRange> parseA1Range(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        auto a = parseA1(text);
        if (!a)
            return std::nullopt;
        return CellRange{*a, *a};
    }
    auto a = parsePart(text.substr(0, colon));
    auto b = parsePart(text.substr(colon + 1));
    if (!a || !b)
        return std::nullopt;
    const bool aCell = a->col && a->row;
    const bool bCell = b->col && b->row;
    CellRange r;
    if (aCell && bCell) {
        r = {{*a->row, *a->col}, {*b->row, *b->col}};
    } else if (a->col && !a->row && b->col && !b->row) {
        r = {{0, *a->col}, {kMaxRows - 1, *b->col}};
    } else if (a->row && !a->col && b->row && !b->col) {
        r = {{*a->row, 0}, {*b->row, kMaxCols - 1}};
    } else {
        return std::nullopt;
    }
    if (r.first.row > r.last.row)
        std::swap(r.first.row, r.last.row);
    if (r.first.col > r.last.col)
        std::swap(r.first.col, r.last.col);
    return r;
}

std::string formatA1(CellAddr a, bool absolute)
{
    std::string out;
    if (absolute)
        out += '$';
    out += columnLetters(a.col + 1);
    if (absolute)
        out += '$';
    out += std::to_string(a.row + 1);
    return out;
}

std::string formatA1Range(const CellRange &r, bool absolute)
{
    if (r.isSingle())
        return formatA1(r.first, absolute);
    return formatA1(r.first, absolute) + ":" + formatA1(r.last, absolute);
}

} // namespace xl
