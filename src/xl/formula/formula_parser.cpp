// Formula text -> FormulaNode tree. Recursive descent with the spreadsheet's operator
// precedence (lowest first): comparisons, &, + -, * /, ^, %, unary - +, then the
// reference operators: union ',' (only inside parentheses), intersection ' ', range ':'.
// Unary minus binds tighter than '^', so -2^2 is 4.

#include "xl/formula/formula_syntax.h"
#include "xl/core/text_join.h"
#include "xl/formula/formula_syntax_p.h"
#include "xl/core/workbook.h" // case-insensitive UTF-8 comparison of names

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cctype>

namespace xl {

namespace {

using Kind = FormulaNode::Kind;
using detail::isNameByte;

constexpr int kMaxNesting = 200; // deeper text is refused rather than risking the stack
// The walkers of a tree (printing, evaluating, compiling) recurse, except along the left
// operands of operator chains (see isBinaryOperator). What they recurse through is
// bounded to what a 1 MiB thread stack holds with room to spare; the nesting guard above
// bounds most of it, this bounds what chains of operators on the right add to it.
constexpr size_t kMaxTreeDepth = 400;

// The depth the walkers recurse to, measured with a list of its own.
size_t recursionDepth(const FormulaNode &root)
{
    size_t deepest = 0;
    std::vector<std::pair<const FormulaNode *, size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (size_t i = 0; i < node->args.size(); ++i) {
            if (node->args[i])
                pending.emplace_back(node->args[i].get(), depth + (i == 0 && isBinaryOperator(*node) ? 0 : 1));
        }
    }
    return deepest;
}

struct ParseFailure {
    std::string message;
    size_t offset;
    ParseResult::Limit limit;
};

bool isAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

FormulaPtr makeNode(Kind k)
{
    auto n = std::make_shared<FormulaNode>();
    n->kind = k;
    return n;
}

FormulaPtr makeOp(FormulaOp op, FormulaPtr a, FormulaPtr b = nullptr)
{
    auto n = makeNode(Kind::Op);
    n->op = op;
    n->args.push_back(std::move(a));
    if (b)
        n->args.push_back(std::move(b));
    return n;
}

// One side of a reference: a cell, a column only or a row only.
struct RefToken {
    RefPart part;
    bool hasRow = false;
    bool hasCol = false;
    bool outside = false; // an R1C1 offset that leaves the sheet
    size_t end = 0;
    bool isCell() const { return hasRow && hasCol; }
    bool isRowOnly() const { return hasRow && !hasCol; }
    bool isColOnly() const { return hasCol && !hasRow; }
};

class Parser {
public:
    Parser(std::string_view text, RefStyle style, CellAddr base) : m_text(text), m_style(style), m_base(base) {}

    FormulaPtr run()
    {
        if (m_text.size() > kMaxFormulaTextBytes)
            fail("formula too long", ParseResult::Limit::Length);
        skipWs();
        if (peek() == '=')
            ++m_pos;
        skipWs();
        if (atEnd())
            fail("empty formula");
        FormulaPtr n = parseComparison();
        skipWs();
        if (!atEnd())
            fail(std::string("unexpected '") + peek() + "'");
        if (recursionDepth(*n) > kMaxTreeDepth)
            fail("formula nested too deeply", ParseResult::Limit::Nesting);
        return n;
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
    RefStyle m_style;
    CellAddr m_base;
    int m_depth = 0;

    char at(size_t i) const { return i < m_text.size() ? m_text[i] : '\0'; }
    char peek(size_t ahead = 0) const { return at(m_pos + ahead); }
    bool atEnd() const { return m_pos >= m_text.size(); }
    [[noreturn]] void fail(std::string message, ParseResult::Limit limit = ParseResult::Limit::None) const
    {
        throw ParseFailure{std::move(message), m_pos, limit};
    }

    bool skipWs()
    {
        const size_t start = m_pos;
        while (!atEnd() && (peek() == ' ' || peek() == '\n' || peek() == '\r' || peek() == '\t'))
            ++m_pos;
        return m_pos != start;
    }

    void expect(char c)
    {
        skipWs();
        if (peek() != c)
            fail(std::string("expected '") + c + "'");
        ++m_pos;
    }

    struct DepthGuard {
        Parser &p;
        explicit DepthGuard(Parser &parser) : p(parser)
        {
            if (++p.m_depth > kMaxNesting)
                p.fail("formula nested too deeply", ParseResult::Limit::Nesting);
        }
        ~DepthGuard() { --p.m_depth; }
    };

    // ------------------------------------------------------------ operators

    FormulaPtr parseComparison()
    {
        DepthGuard guard(*this);
        FormulaPtr lhs = parseConcat();
        for (;;) {
            skipWs();
            FormulaOp op;
            const char c = peek();
            if (c == '=') {
                op = FormulaOp::Eq;
                m_pos += 1;
            } else if (c == '<' && peek(1) == '>') {
                op = FormulaOp::Ne;
                m_pos += 2;
            } else if (c == '<' && peek(1) == '=') {
                op = FormulaOp::Le;
                m_pos += 2;
            } else if (c == '>' && peek(1) == '=') {
                op = FormulaOp::Ge;
                m_pos += 2;
            } else if (c == '<') {
                op = FormulaOp::Lt;
                m_pos += 1;
            } else if (c == '>') {
                op = FormulaOp::Gt;
                m_pos += 1;
            } else {
                return lhs;
            }
            lhs = makeOp(op, lhs, parseConcat());
        }
    }

    FormulaPtr parseConcat()
    {
        FormulaPtr lhs = parseAdditive();
        while (skipWs(), peek() == '&') {
            ++m_pos;
            lhs = makeOp(FormulaOp::Concat, lhs, parseAdditive());
        }
        return lhs;
    }

    FormulaPtr parseAdditive()
    {
        FormulaPtr lhs = parseMultiplicative();
        for (;;) {
            skipWs();
            if (peek() == '+') {
                ++m_pos;
                lhs = makeOp(FormulaOp::Add, lhs, parseMultiplicative());
            } else if (peek() == '-') {
                ++m_pos;
                lhs = makeOp(FormulaOp::Sub, lhs, parseMultiplicative());
            } else {
                return lhs;
            }
        }
    }

    FormulaPtr parseMultiplicative()
    {
        FormulaPtr lhs = parsePower();
        for (;;) {
            skipWs();
            if (peek() == '*') {
                ++m_pos;
                lhs = makeOp(FormulaOp::Mul, lhs, parsePower());
            } else if (peek() == '/') {
                ++m_pos;
                lhs = makeOp(FormulaOp::Div, lhs, parsePower());
            } else {
                return lhs;
            }
        }
    }

    FormulaPtr parsePower()
    {
        FormulaPtr lhs = parsePercent();
        while (skipWs(), peek() == '^') {
            ++m_pos;
            lhs = makeOp(FormulaOp::Pow, lhs, parsePercent());
        }
        return lhs;
    }

    FormulaPtr parsePercent()
    {
        FormulaPtr operand = parseUnary();
        while (skipWs(), peek() == '%') {
            ++m_pos;
            operand = makeOp(FormulaOp::Percent, operand);
        }
        return operand;
    }

    FormulaPtr parseUnary()
    {
        DepthGuard guard(*this);
        skipWs();
        if (peek() == '-') {
            ++m_pos;
            return makeOp(FormulaOp::Neg, parseUnary());
        }
        if (peek() == '+') {
            ++m_pos;
            return makeOp(FormulaOp::Plus, parseUnary());
        }
        return parseIntersection();
    }

    static bool startsOperand(char c)
    {
        return isNameByte(c) || c == '$' || c == '\'' || c == '(' || c == '[';
    }

    FormulaPtr parseIntersection()
    {
        FormulaPtr lhs = parseRange();
        for (;;) {
            const size_t save = m_pos;
            if (skipWs() && startsOperand(peek())) {
                lhs = makeOp(FormulaOp::Intersect, lhs, parseRange());
                continue;
            }
            m_pos = save;
            return lhs;
        }
    }

    FormulaPtr parseRange()
    {
        FormulaPtr lhs = parseSpilled();
        while (peek() == ':') {
            ++m_pos;
            lhs = makeOp(FormulaOp::Range, lhs, parseSpilled());
        }
        return lhs;
    }

    // A1# is the range the formula in A1 spills into: files store it as a call of
    // ANCHORARRAY, which the tree keeps, marked to print back as written.
    FormulaPtr parseSpilled()
    {
        FormulaPtr operand = parsePrimary();
        if (peek() != '#' || isNameByte(peek(1)) || (operand->kind != Kind::Ref && operand->kind != Kind::Name))
            return operand;
        ++m_pos;
        auto call = makeNode(Kind::Func);
        call->text = "ANCHORARRAY";
        call->boolean = true;
        call->args.push_back(std::move(operand));
        return call;
    }

    // ------------------------------------------------------------ operands

    FormulaPtr parsePrimary()
    {
        DepthGuard guard(*this);
        skipWs();
        const char c = peek();
        if (atEnd())
            fail("operand expected");
        if (c == '"')
            return parseString();
        if (c == '#')
            return parseErrorOrDeletedSheet();
        if (c == '{')
            return parseArray();
        if (c == '(')
            return parseParen();
        if (c == '[' && tableBracketAt(m_pos))
            return parseTableReference(m_pos, m_pos);
        if (c == '\'' || c == '[')
            return parseQualified();
        if (isDigit(c) || c == '.' || c == '$') {
            if (FormulaPtr ref = tryReference({}, {}, {}))
                return ref;
            if (c == '$')
                fail("invalid reference");
            return parseNumber();
        }
        if (isNameByte(c))
            return parseWord();
        fail(std::string("unexpected '") + c + "'");
    }

    FormulaPtr parseString()
    {
        ++m_pos; // opening quote
        std::string s;
        for (;;) {
            if (atEnd())
                fail("unterminated text");
            const char c = m_text[m_pos++];
            if (c == '"') {
                if (peek() == '"') {
                    s += '"';
                    ++m_pos;
                    continue;
                }
                break;
            }
            s += c;
        }
        auto n = makeNode(Kind::String);
        n->text = std::move(s);
        return n;
    }

    bool scanError(ErrorCode &code)
    {
        const std::size_t length = formulaErrorLiteralAt(m_text.substr(m_pos), code);
        m_pos += length;
        return length > 0;
    }

    FormulaPtr parseErrorLiteral()
    {
        ErrorCode code;
        if (!scanError(code))
            fail("unknown error value");
        auto n = makeNode(Kind::Error);
        n->error = code;
        return n;
    }

    // An error value, or a reference whose sheet was deleted: Excel writes "#REF!$A$1:$A$3"
    // for what was Sheet2!$A$1:$A$3, and "#REF!#REF!" when the cells went too, a reference
    // error all the same.
    FormulaPtr parseErrorOrDeletedSheet()
    {
        FormulaPtr n = parseErrorLiteral();
        if (n->error != ErrorCode::Ref)
            return n;
        if (equalsNoCase(m_text.substr(m_pos, 5), "#REF!"))
            m_pos += 5;
        else if (!tryReference({}, {}, {}))
            return n;
        n->kind = Kind::RefError;
        return n;
    }

    FormulaPtr parseNumber()
    {
        const size_t start = m_pos;
        while (isDigit(peek()))
            ++m_pos;
        if (peek() == '.') {
            ++m_pos;
            while (isDigit(peek()))
                ++m_pos;
        }
        if ((peek() == 'e' || peek() == 'E') &&
            (isDigit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && isDigit(peek(2))))) {
            m_pos += 2;
            while (isDigit(peek()))
                ++m_pos;
        }
        std::string_view digits = m_text.substr(start, m_pos - start);
        if (digits == ".")
            fail("number expected");
        double value = 0;
        std::string buf(digits);
        if (buf.front() == '.')
            buf.insert(buf.begin(), '0');
        if (buf.find('+') != std::string::npos)
            buf.erase(buf.find('+'), 1); // from_chars takes no '+' in the exponent
        const auto res = std::from_chars(buf.data(), buf.data() + buf.size(), value);
        if (res.ec != std::errc() || res.ptr != buf.data() + buf.size())
            fail("invalid number");
        if (isNameByte(peek()))
            fail("invalid number");
        auto n = makeNode(Kind::Number);
        n->number = value;
        return n;
    }

    FormulaPtr parseArray()
    {
        ++m_pos; // '{'
        auto n = makeNode(Kind::Array);
        int32_t cols = 0;
        int32_t colInRow = 0;
        for (;;) {
            skipWs();
            n->args.push_back(parseArrayElement());
            ++colInRow;
            skipWs();
            const char c = peek();
            if (c == ',') {
                ++m_pos;
            } else if (c == ';' || c == '}') {
                ++m_pos;
                if (cols == 0)
                    cols = colInRow;
                else if (cols != colInRow)
                    fail("array rows differ in length");
                colInRow = 0;
                if (c == '}')
                    break;
            } else {
                fail("expected ',', ';' or '}' in array");
            }
        }
        n->arrayCols = cols;
        return n;
    }

    FormulaPtr parseArrayElement()
    {
        const char c = peek();
        if (c == '"')
            return parseString();
        if (c == '#')
            return parseErrorLiteral();
        if (c == '-' || c == '+') {
            ++m_pos;
            skipWs();
            FormulaPtr num = parseNumber();
            if (c == '-')
                num->number = -num->number;
            return num;
        }
        if (isDigit(c) || c == '.')
            return parseNumber();
        const size_t start = m_pos;
        while (isNameByte(peek()))
            ++m_pos;
        const auto word = m_text.substr(start, m_pos - start);
        if (equalsNoCase(word, "TRUE") || equalsNoCase(word, "FALSE")) {
            auto b = makeNode(Kind::Bool);
            b->boolean = equalsNoCase(word, "TRUE");
            return b;
        }
        m_pos = start;
        fail("constant expected in array");
    }

    FormulaPtr parseParen()
    {
        ++m_pos; // '('
        FormulaPtr inner = parseComparison();
        skipWs();
        while (peek() == ',') {
            ++m_pos;
            inner = makeOp(FormulaOp::Union, inner, parseComparison());
            skipWs();
        }
        expect(')');
        auto n = makeNode(Kind::Paren);
        n->args.push_back(std::move(inner));
        return n;
    }

    // ------------------------------------------------------------ references and names

    // "[@Qty]" or "[Qty]" inside a table, unlike the workbook qualifier of "[1]Sheet!A1"
    // or "[1]!Name", which a sheet name or '!' follows.
    bool tableBracketAt(size_t open) const
    {
        const size_t close = detail::closingTableBracket(m_text, open);
        if (close == std::string_view::npos)
            return false;
        const char next = at(close + 1);
        return next != '!' && next != '\'' && !isNameByte(next);
    }

    // Table1[...] or [...] (the table of the formula's cell): kept whole as a name that
    // the evaluator resolves against the workbook's tables.
    FormulaPtr parseTableReference(size_t start, size_t open)
    {
        const size_t close = detail::closingTableBracket(m_text, open);
        if (close == std::string_view::npos)
            fail("missing ']'");
        m_pos = close + 1;
        auto n = makeNode(Kind::Name);
        n->text = std::string(m_text.substr(start, m_pos - start));
        return n;
    }

    // 'Sheet name'!A1, 'First:Last'!A1, [1]Sheet!A1, '[1]Sheet'!A1
    FormulaPtr parseQualified()
    {
        std::string book;
        std::string sheet;
        if (peek() == '[') {
            const size_t close = m_text.find(']', m_pos);
            if (close == std::string_view::npos)
                fail("missing ']'");
            book = std::string(m_text.substr(m_pos, close - m_pos + 1));
            m_pos = close + 1;
            if (peek() == '!') { // [1]!Name: a name of another workbook
                ++m_pos;
                return parseAfterSheet(std::move(book), {}, {});
            }
            if (peek() != '\'') {
                const size_t start = m_pos;
                while (isNameByte(peek()))
                    ++m_pos;
                sheet = std::string(m_text.substr(start, m_pos - start));
                std::string last;
                if (peek() == ':') {
                    ++m_pos;
                    const size_t s2 = m_pos;
                    while (isNameByte(peek()))
                        ++m_pos;
                    last = std::string(m_text.substr(s2, m_pos - s2));
                }
                if (sheet.empty() || peek() != '!')
                    fail("sheet name expected");
                ++m_pos;
                return parseAfterSheet(std::move(book), std::move(sheet), std::move(last));
            }
        }
        sheet = quotedName();
        std::string last;
        // LibreOffice quotes the names of a 3-D range each on its own: 'Jan 1':'Mar 3'!A1
        if (peek() == ':') {
            ++m_pos;
            if (peek() == '\'') {
                last = quotedName();
            } else {
                const size_t s2 = m_pos;
                while (isNameByte(peek()))
                    ++m_pos;
                last = std::string(m_text.substr(s2, m_pos - s2));
            }
            if (last.empty())
                fail("sheet name expected");
        }
        if (peek() != '!')
            fail("expected '!' after sheet name");
        ++m_pos;
        if (book.empty() && !sheet.empty() && sheet.front() == '[') {
            const auto close = sheet.find(']');
            if (close != std::string::npos) {
                book = sheet.substr(0, close + 1);
                sheet.erase(0, close + 1);
            }
        }
        // a 3-D range keeps both names inside one pair of quotes: 'Jan 1:Mar 3'!A1
        if (const auto colon = sheet.find(':'); last.empty() && colon != std::string::npos) {
            last = sheet.substr(colon + 1);
            sheet.erase(colon);
        }
        return parseAfterSheet(std::move(book), std::move(sheet), std::move(last));
    }

    // The name quoted at i ('Bob''s' is Bob's) and where its closing quote ends, or
    // nothing when no quote closes it.
    std::optional<std::pair<std::string, size_t>> quotedNameAt(size_t i) const
    {
        std::string name;
        for (++i; i < m_text.size(); ++i) {
            if (m_text[i] != '\'') {
                name += m_text[i];
                continue;
            }
            if (at(i + 1) != '\'')
                return std::pair{std::move(name), i + 1};
            name += '\'';
            ++i;
        }
        return std::nullopt;
    }

    std::string quotedName()
    {
        auto quoted = quotedNameAt(m_pos);
        if (!quoted)
            fail("unterminated sheet name");
        m_pos = quoted->second;
        return std::move(quoted->first);
    }

    FormulaPtr parseAfterSheet(std::string book, std::string sheet, std::string last)
    {
        if (peek() == '#') {
            ErrorCode code;
            if (!scanError(code) || code != ErrorCode::Ref)
                fail("reference expected after sheet name");
            auto n = makeNode(Kind::RefError);
            n->error = ErrorCode::Ref;
            n->book = std::move(book);
            n->sheet = std::move(sheet);
            n->sheetLast = std::move(last);
            return n;
        }
        if (FormulaPtr ref = tryReference(book, sheet, last))
            return ref;
        const size_t start = m_pos;
        while (isNameByte(peek()))
            ++m_pos;
        if (m_pos == start)
            fail("reference expected after sheet name");
        auto n = makeNode(Kind::Name);
        n->text = std::string(m_text.substr(start, m_pos - start));
        n->book = std::move(book);
        n->sheet = std::move(sheet);
        n->sheetLast = std::move(last);
        return n;
    }

    FormulaPtr parseWord()
    {
        if (m_style == RefStyle::R1C1) {
            if (FormulaPtr ref = tryReference({}, {}, {}))
                return ref;
        }
        const size_t start = m_pos;
        size_t end = m_pos;
        while (isNameByte(at(end)))
            ++end;
        const auto word = m_text.substr(start, end - start);
        if (at(end) == '[')
            return parseTableReference(start, end);
        if (at(end) == '!') {
            m_pos = end + 1;
            return parseAfterSheet({}, std::string(word), {});
        }
        // Jan:'Mar 3'!A1, as LibreOffice writes a 3-D range; A1:'Mar 3'!B2 stays a range of cells
        if (at(end) == ':' && at(end + 1) == '\'' && !wholeWordIsCell(start, end)) {
            if (auto last = quotedNameAt(end + 1); last && at(last->second) == '!') {
                m_pos = last->second + 1;
                return parseAfterSheet({}, std::string(word), std::move(last->first));
            }
        }
        if (at(end) == ':' && isNameByte(at(end + 1))) {
            size_t end2 = end + 1;
            while (isNameByte(at(end2)))
                ++end2;
            if (at(end2) == '!') {
                m_pos = end2 + 1;
                return parseAfterSheet({}, std::string(word), std::string(m_text.substr(end + 1, end2 - end - 1)));
            }
        }
        if (at(end) == '(') {
            m_pos = end + 1;
            return parseFunction(word);
        }
        if (m_style == RefStyle::A1) {
            if (FormulaPtr ref = tryReference({}, {}, {}))
                return ref;
        }
        m_pos = end;
        if (equalsNoCase(word, "TRUE") || equalsNoCase(word, "FALSE")) {
            auto b = makeNode(Kind::Bool);
            b->boolean = equalsNoCase(word, "TRUE");
            return b;
        }
        auto n = makeNode(Kind::Name);
        n->text = std::string(word);
        return n;
    }

    FormulaPtr parseFunction(std::string_view name)
    {
        auto n = makeNode(Kind::Func);
        n->text = toUpperUtf8(name);
        skipWs();
        if (peek() == ')') {
            ++m_pos;
            return n;
        }
        for (;;) {
            skipWs();
            const char c = peek();
            if (c == ',' || c == ';' || c == ')')
                n->args.push_back(makeNode(Kind::Missing));
            else
                n->args.push_back(parseComparison());
            skipWs();
            const char sep = peek();
            // ';' is accepted too: some callers write arguments the way a semicolon locale shows them
            if (sep == ',' || sep == ';') {
                ++m_pos;
                continue;
            }
            if (sep == ')') {
                ++m_pos;
                return n;
            }
            fail("expected ',' or ')' in the arguments of " + n->text);
        }
    }

    bool wholeWordIsCell(size_t start, size_t end) const
    {
        const std::optional<RefToken> ref = scanA1(start);
        return ref && ref->isCell() && ref->end == end;
    }

    bool boundaryAt(size_t i) const { return !isNameByte(at(i)) && at(i) != '(' && at(i) != '[' && at(i) != '$'; }

    std::optional<RefToken> scanA1(size_t i) const
    {
        RefToken r;
        bool dollar = at(i) == '$';
        if (dollar)
            ++i;
        const size_t letters = i;
        while (isAsciiAlpha(at(i)))
            ++i;
        if (i > letters) {
            const auto col = parseColumnLetters(m_text.substr(letters, i - letters));
            if (!col)
                return std::nullopt;
            r.hasCol = true;
            r.part.col = *col - 1;
            r.part.colAbs = dollar;
            dollar = at(i) == '$';
            if (dollar)
                ++i;
        }
        const size_t digits = i;
        int64_t row = 0;
        while (isDigit(at(i))) {
            row = row * 10 + (at(i) - '0');
            if (row > kMaxRows)
                return std::nullopt;
            ++i;
        }
        if (i > digits) {
            if (row < 1)
                return std::nullopt;
            r.hasRow = true;
            r.part.row = static_cast<int32_t>(row - 1);
            r.part.rowAbs = dollar;
        } else if (dollar) {
            return std::nullopt;
        }
        if (!r.hasRow && !r.hasCol)
            return std::nullopt;
        r.end = i;
        return r;
    }

    // R, R5, R[-2] followed by C, C3, C[1]; either half may be missing (whole row/column).
    std::optional<RefToken> scanR1C1(size_t i) const
    {
        RefToken r;
        auto half = [&](char letter, int32_t baseValue, int32_t limit, int32_t &value, bool &abs) -> bool {
            if (upper(at(i)) != letter)
                return false;
            ++i;
            if (at(i) == '[') {
                size_t j = i + 1;
                bool neg = false;
                if (at(j) == '-' || at(j) == '+') {
                    neg = at(j) == '-';
                    ++j;
                }
                int64_t off = 0;
                const size_t ds = j;
                while (isDigit(at(j)) && j - ds < 8)
                    off = off * 10 + (at(j++) - '0');
                if (j == ds || at(j) != ']')
                    return false;
                i = j + 1;
                const int64_t v = baseValue + (neg ? -off : off);
                if (v < 0 || v >= limit)
                    r.outside = true;
                value = static_cast<int32_t>(v < 0 || v >= limit ? 0 : v);
                abs = false;
            } else if (isDigit(at(i))) {
                int64_t n = 0;
                const size_t ds = i;
                while (isDigit(at(i)) && i - ds < 8)
                    n = n * 10 + (at(i++) - '0');
                if (n < 1 || n > limit)
                    return false;
                value = static_cast<int32_t>(n - 1);
                abs = true;
            } else {
                value = baseValue;
                abs = false;
            }
            return true;
        };
        const size_t start = i;
        r.hasRow = half('R', m_base.row, kMaxRows, r.part.row, r.part.rowAbs);
        if (!r.hasRow)
            i = start;
        const size_t colStart = i;
        r.hasCol = half('C', m_base.col, kMaxCols, r.part.col, r.part.colAbs);
        if (!r.hasCol)
            i = colStart;
        if (!r.hasRow && !r.hasCol)
            return std::nullopt;
        r.end = i;
        return r;
    }

    std::optional<RefToken> scanRef(size_t i) const
    {
        auto r = m_style == RefStyle::A1 ? scanA1(i) : scanR1C1(i);
        if (r && !boundaryAt(r->end))
            return std::nullopt;
        return r;
    }

    // A reference at the current position (cell, area, whole rows or columns), or null
    // with the position unchanged when the text there is no reference.
    FormulaPtr tryReference(const std::string &book, const std::string &sheet, const std::string &last)
    {
        auto first = scanRef(m_pos);
        if (!first)
            return nullptr;
        FormulaPtr n;
        std::optional<RefToken> second;
        if (at(first->end) == ':')
            second = scanRef(first->end + 1);
        if (first->isCell()) {
            if (second && second->isCell()) {
                n = makeNode(Kind::Area);
                n->a = first->part;
                n->b = second->part;
                m_pos = second->end;
            } else {
                n = makeNode(Kind::Ref);
                n->a = first->part;
                m_pos = first->end;
            }
        } else if (second && first->isRowOnly() && second->isRowOnly()) {
            n = makeNode(Kind::Area);
            n->wholeRows = true;
            n->a = first->part;
            n->b = second->part;
            n->a.col = 0;
            n->b.col = kMaxCols - 1;
            m_pos = second->end;
        } else if (second && first->isColOnly() && second->isColOnly()) {
            n = makeNode(Kind::Area);
            n->wholeCols = true;
            n->a = first->part;
            n->b = second->part;
            n->a.row = 0;
            n->b.row = kMaxRows - 1;
            m_pos = second->end;
        } else if (m_style == RefStyle::R1C1 && (first->isRowOnly() || first->isColOnly())) {
            // R[-1] alone is a whole row, C2 alone a whole column
            n = makeNode(Kind::Area);
            n->a = first->part;
            n->b = first->part;
            if (first->isRowOnly()) {
                n->wholeRows = true;
                n->a.col = 0;
                n->b.col = kMaxCols - 1;
            } else {
                n->wholeCols = true;
                n->a.row = 0;
                n->b.row = kMaxRows - 1;
            }
            m_pos = first->end;
        } else {
            return nullptr;
        }
        if (first->outside || (second && second->outside && n->kind == Kind::Area)) {
            auto err = makeNode(Kind::RefError);
            err->error = ErrorCode::Ref;
            n = err;
        }
        n->book = book;
        n->sheet = sheet;
        n->sheetLast = last;
        return n;
    }
};

} // namespace

namespace detail {

bool looksLikeReference(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isAsciiAlpha(text[i]))
        ++i;
    const size_t letters = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    if (i == text.size() && letters > 0 && letters <= 3 && i > letters) {
        const auto col = parseColumnLetters(text.substr(0, letters));
        int64_t row = 0;
        for (size_t k = letters; k < text.size() && row <= kMaxRows; ++k)
            row = row * 10 + (text[k] - '0');
        if (col && row >= 1 && row <= kMaxRows)
            return true;
    }
    // R1C1 forms: R, C, R2, C3, R2C3, RC
    i = 0;
    bool any = false;
    if (i < text.size() && upper(text[i]) == 'R') {
        ++i;
        any = true;
        while (i < text.size() && isDigit(text[i]))
            ++i;
    }
    if (i < text.size() && upper(text[i]) == 'C') {
        ++i;
        any = true;
        while (i < text.size() && isDigit(text[i]))
            ++i;
    }
    return any && i == text.size();
}

} // namespace detail

FormulaNode::~FormulaNode()
{
    std::vector<FormulaPtr> pending = std::move(args);
    while (!pending.empty()) {
        FormulaPtr node = std::move(pending.back());
        pending.pop_back();
        // only the last owner frees the children; others keep them alive
        if (node && node.use_count() == 1)
            std::move(node->args.begin(), node->args.end(), std::back_inserter(pending));
    }
}

size_t formulaCharacters(std::string_view text)
{
    size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

ParseResult parseFormula(std::string_view text, RefStyle style, CellAddr base)
{
    ParseResult result;
    try {
        Parser parser(text, style, base);
        result.node = parser.run();
    } catch (const ParseFailure &f) {
        result.error = f.message;
        result.errorOffset = f.offset;
        result.limit = f.limit;
    }
    return result;
}

ParseResult parseNameFormula(std::string_view text)
{
    ParseResult r = parseFormula(text);
    if (r.ok() || text.find(',') == std::string_view::npos)
        return r;
    if (text.starts_with('='))
        text.remove_prefix(1);
    ParseResult united = parseFormula(joined({"(", text, ")"}));
    if (!united.ok())
        return r;
    // the parentheses only group the union: keep the union itself
    if (united.node->kind == FormulaNode::Kind::Paren && !united.node->args.empty())
        united.node = united.node->args.front();
    return united;
}

} // namespace xl
