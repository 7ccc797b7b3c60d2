// FormulaNode tree -> A1 formula text, and the text transformations built on it
// (moving relative references, R1C1 -> A1).

#include "xl/formula/formula_syntax.h"
#include "xl/core/text_join.h"
#include "xl/formula/formula_syntax_p.h"

#include <QString>

#include <charconv>
#include <cmath>
#include <vector>

namespace xl {

namespace {

using Kind = FormulaNode::Kind;

// Binding strength for printing; a child weaker than its place needs parentheses.
int precedence(const FormulaNode &n)
{
    if (n.kind != Kind::Op)
        return 100;
    switch (n.op) {
    case FormulaOp::Eq: case FormulaOp::Ne: case FormulaOp::Lt:
    case FormulaOp::Le: case FormulaOp::Gt: case FormulaOp::Ge: return 1;
    case FormulaOp::Concat: return 2;
    case FormulaOp::Add: case FormulaOp::Sub: return 3;
    case FormulaOp::Mul: case FormulaOp::Div: return 4;
    case FormulaOp::Pow: return 5;
    case FormulaOp::Percent: return 6;
    case FormulaOp::Neg: case FormulaOp::Plus: return 7;
    case FormulaOp::Union: return 0; // only valid inside parentheses
    case FormulaOp::Intersect: return 9;
    case FormulaOp::Range: return 10;
    }
    return 100;
}

std::string_view opText(FormulaOp op)
{
    switch (op) {
    case FormulaOp::Add: return "+";
    case FormulaOp::Sub: return "-";
    case FormulaOp::Mul: return "*";
    case FormulaOp::Div: return "/";
    case FormulaOp::Pow: return "^";
    case FormulaOp::Concat: return "&";
    case FormulaOp::Eq: return "=";
    case FormulaOp::Ne: return "<>";
    case FormulaOp::Lt: return "<";
    case FormulaOp::Le: return "<=";
    case FormulaOp::Gt: return ">";
    case FormulaOp::Ge: return ">=";
    case FormulaOp::Range: return ":";
    case FormulaOp::Union: return ",";
    case FormulaOp::Intersect: return " ";
    case FormulaOp::Neg: return "-";
    case FormulaOp::Plus: return "+";
    case FormulaOp::Percent: return "%";
    }
    return "";
}

bool sheetNeedsQuotes(std::string_view name)
{
    if (name.empty() || detail::looksLikeReference(name))
        return true;
    const char first = name.front();
    if ((first >= '0' && first <= '9') || first == '.')
        return true;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && (!detail::isNameByte(c) || c == '\\'))
            return true;
    }
    const QString q = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (QChar c : q) {
        if (c.unicode() >= 0x80 && !c.isLetterOrNumber())
            return true;
    }
    return false;
}

void appendQuoted(std::string &out, std::string_view text, char quote)
{
    out += quote;
    for (char c : text) {
        out += c;
        if (c == quote)
            out += quote;
    }
    out += quote;
}

void appendNumber(std::string &out, double d) { out += formulaNumberText(d); }

void appendPrefix(std::string &out, const FormulaNode &n)
{
    if (n.sheet.empty() && n.sheetLast.empty()) {
        if (!n.book.empty())
            out += n.book + "!";
        return;
    }
    std::string sheets = n.sheet;
    if (!n.sheetLast.empty())
        sheets += ":" + n.sheetLast;
    if (sheetNeedsQuotes(n.sheet) || (!n.sheetLast.empty() && sheetNeedsQuotes(n.sheetLast)))
        appendQuoted(out, n.book + sheets, '\'');
    else
        out += n.book + sheets;
    out += '!';
}

void appendCell(std::string &out, const RefPart &p)
{
    if (p.colAbs)
        out += '$';
    out += columnLetters(p.col + 1);
    if (p.rowAbs)
        out += '$';
    out += std::to_string(p.row + 1);
}

bool shiftPart(RefPart &p, int32_t dRow, int32_t dCol, bool rows, bool cols)
{
    if (rows && !p.rowAbs) {
        p.row += dRow;
        if (p.row < 0 || p.row >= kMaxRows)
            return false;
    }
    if (cols && !p.colAbs) {
        p.col += dCol;
        if (p.col < 0 || p.col >= kMaxCols)
            return false;
    }
    return true;
}

// Prints a tree as if it stood dRow rows and dCol columns away from where it was read:
// relative references move, a reference moved off the sheet becomes #REF!. One parsed
// shared formula prints this way for every cell that shares it.
class Printer {
public:
    Printer(std::string &out, int32_t dRow, int32_t dCol) : out(out), m_dRow(dRow), m_dCol(dCol) {}

    void print(const FormulaNode &n)
    {
        switch (n.kind) {
        case Kind::Number: appendNumber(out, n.number); break;
        case Kind::String: appendQuoted(out, n.text, '"'); break;
        case Kind::Bool: out += n.boolean ? "TRUE" : "FALSE"; break;
        case Kind::Error: out += errorText(n.error); break;
        case Kind::Missing: break;
        case Kind::RefError:
            appendPrefix(out, n);
            out += "#REF!";
            break;
        case Kind::Ref:
        case Kind::Area: printReference(n); break;
        case Kind::Name:
            appendPrefix(out, n);
            out += n.text;
            break;
        case Kind::Func:
            if (n.boolean && n.args.size() == 1) { // A1#
                print(*n.args[0]);
                out += '#';
                break;
            }
            out += n.text;
            out += '(';
            for (size_t i = 0; i < n.args.size(); ++i) {
                if (i)
                    out += ',';
                printChild(*n.args[i], 1);
            }
            out += ')';
            break;
        case Kind::Paren:
            out += '(';
            if (!n.args.empty())
                print(*n.args[0]);
            out += ')';
            break;
        case Kind::Array: {
            out += '{';
            const size_t cols = n.arrayCols > 0 ? static_cast<size_t>(n.arrayCols) : n.args.size();
            for (size_t i = 0; i < n.args.size(); ++i) {
                if (i)
                    out += (i % cols == 0) ? ';' : ',';
                print(*n.args[i]);
            }
            out += '}';
            break;
        }
        case Kind::Op: {
            const int p = precedence(n);
            if (n.args.size() == 1) {
                if (n.op == FormulaOp::Percent) {
                    printChild(*n.args[0], p);
                    out += '%';
                } else {
                    out += opText(n.op);
                    printChild(*n.args[0], p);
                }
            } else if (isBinaryOperator(n)) {
                printChain(n);
            }
            break;
        }
        }
    }

private:
    std::string &out;
    int32_t m_dRow;
    int32_t m_dCol;

    void printChild(const FormulaNode &child, int minPrecedence)
    {
        if (precedence(child) < minPrecedence) {
            out += '(';
            print(child);
            out += ')';
        } else {
            print(child);
        }
    }

    // A left-leaning chain of operators: the spine is followed in a loop, its opening
    // parentheses (where an operand binds looser than its operator) come first.
    void printChain(const FormulaNode &top)
    {
        std::vector<const FormulaNode *> spine;
        const FormulaNode *left = &top;
        while (isBinaryOperator(*left)) {
            spine.push_back(left);
            left = left->args[0].get();
        }
        const auto wrapsLeft = [&](size_t i) {
            const FormulaNode &operand = i + 1 < spine.size() ? *spine[i + 1] : *left;
            return precedence(operand) < precedence(*spine[i]);
        };
        for (size_t i = 0; i < spine.size(); ++i) {
            if (wrapsLeft(i))
                out += '(';
        }
        print(*left);
        for (size_t i = spine.size(); i-- > 0;) {
            if (wrapsLeft(i))
                out += ')';
            out += opText(spine[i]->op);
            printChild(*spine[i]->args[1], precedence(*spine[i]) + 1);
        }
    }

    void printReference(const FormulaNode &n)
    {
        RefPart a = n.a;
        RefPart b = n.b;
        if (m_dRow != 0 || m_dCol != 0) {
            const bool rows = !n.wholeCols;
            const bool cols = !n.wholeRows;
            bool ok = shiftPart(a, m_dRow, m_dCol, rows, cols);
            if (n.kind == Kind::Area)
                ok = shiftPart(b, m_dRow, m_dCol, rows, cols) && ok;
            if (!ok) {
                appendPrefix(out, n);
                out += "#REF!";
                return;
            }
        }
        appendPrefix(out, n);
        if (n.kind == Kind::Ref) {
            appendCell(out, a);
        } else if (n.wholeCols) {
            out += joined({a.colAbs ? "$" : "", columnLetters(a.col + 1), ":", b.colAbs ? "$" : "", columnLetters(b.col + 1)});
        } else if (n.wholeRows) {
            out += joined({a.rowAbs ? "$" : "", std::to_string(a.row + 1), ":", b.rowAbs ? "$" : "", std::to_string(b.row + 1)});
        } else {
            appendCell(out, a);
            out += ':';
            appendCell(out, b);
        }
    }
};

} // namespace

std::string formulaNumberText(double d)
{
    char buf[400];
    const double size = std::fabs(d);
    const bool decimals = d == 0 || (size >= 1e-9 && size < 1e15);
    const auto res = decimals ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed)
                              : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string text(buf, res.ptr);
    for (char &c : text)
        c = c == 'e' ? 'E' : c;
    return text;
}

std::string formulaToText(const FormulaNode &node, int32_t dRow, int32_t dCol)
{
    std::string out;
    Printer(out, dRow, dCol).print(node);
    return out;
}

std::string shiftFormula(std::string_view a1Text, int32_t dRow, int32_t dCol)
{
    if (dRow == 0 && dCol == 0)
        return std::string(a1Text);
    ParseResult parsed = parseFormula(a1Text);
    if (!parsed.ok())
        return std::string(a1Text);
    return formulaToText(*parsed.node, dRow, dCol);
}

std::optional<std::string> r1c1ToA1(std::string_view text, CellAddr base)
{
    ParseResult parsed = parseFormula(text, RefStyle::R1C1, base);
    if (!parsed.ok())
        return std::nullopt;
    return formulaToText(*parsed.node);
}

} // namespace xl
