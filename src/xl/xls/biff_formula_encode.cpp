#include "xl/xls/biff_formula_encode.h"

#include "xl/formula/function_table.h"
#include "xl/xls/biff_records.h"
#include "xl/core/bytes_p.h"
#include "xl/core/error.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace xl::biff {

namespace {

constexpr size_t kMaxTokenArgs = 0x7F;

// How Excel passes operands: as a reference, as a single value or as an array.
enum class TokenClass : uint8_t { Ref = 0x20, Value = 0x40, Array = 0x60 };

TokenClass paramClass(const FunctionInfo &f, size_t argIndex)
{
    const std::string_view params = f.classes.substr(1);
    size_t i = argIndex;
    if (i >= params.size())
        i = params.size() - f.repeat + (i - params.size()) % f.repeat;
    switch (params[i]) {
    case 'R': return TokenClass::Ref;
    case 'A': return TokenClass::Array;
    default: return TokenClass::Value;
    }
}

[[noreturn]] void unsupported(Problem why, std::string detail = {})
{
    throw Error(why, std::move(detail));
}

class Encoder {
public:
    Encoder(FormulaLinks &links, int32_t ownSheet, FormulaUse use) : m_links(links), m_ownSheet(ownSheet), m_use(use) {}

    EncodedFormula run(const FormulaNode &root)
    {
        const TokenClass top = m_use == FormulaUse::Name   ? TokenClass::Ref
                             : m_use == FormulaUse::ArrayCell ? TokenClass::Array
                                                              : TokenClass::Value;
        encode(root, top);
        if (m_out.volatileFunctions) {
            // Excel marks formulas with volatile functions by a leading tAttrVolatile.
            m_out.tokens.insert(0, std::string{char(ptg::Attr), char(ptg::AttrVolatile), 0, 0});
        }
        return std::move(m_out);
    }

private:
    std::string &t() { return m_out.tokens; }
    void u8(uint8_t v) { t().push_back(static_cast<char>(v)); }
    void u16(uint16_t v) { u8(static_cast<uint8_t>(v & 0xFF)); u8(static_cast<uint8_t>(v >> 8)); }
    static uint8_t classed(uint8_t base, TokenClass c) { return static_cast<uint8_t>(base - 0x20 + uint8_t(c)); }

    void stringBody(std::string &out, std::string_view utf8, bool longLength)
    {
        const std::u16string s = QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toStdU16String();
        if (!longLength && s.size() > 255)
            unsupported(Problem::XlsFormulaTextTooLong);
        if (longLength) {
            out.push_back(static_cast<char>(s.size() & 0xFF));
            out.push_back(static_cast<char>(s.size() >> 8));
        } else {
            out.push_back(static_cast<char>(s.size()));
        }
        const bool wide = std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 0xFF; });
        out.push_back(wide ? 1 : 0);
        for (char16_t c : s) {
            out.push_back(static_cast<char>(c & 0xFF));
            if (wide)
                out.push_back(static_cast<char>(c >> 8));
        }
    }

    void number(double d)
    {
        if (d >= 0 && d <= 65535 && d == std::floor(d)) {
            u8(ptg::Int);
            u16(static_cast<uint16_t>(d));
            return;
        }
        u8(ptg::Num);
        char b[8];
        std::memcpy(b, &d, 8);
        t().append(b, 8);
    }

    static void checkRef(const RefPart &p, bool wholeRows, bool wholeCols)
    {
        if ((!wholeRows && (p.col < 0 || p.col >= 256)) || (!wholeCols && (p.row < 0 || p.row >= 65536)))
            unsupported(Problem::XlsFormulaReferenceOutOfBounds);
    }

    // Column word with the relative flags; rows of whole columns and columns of whole
    // rows are absolute so that they never move.
    static uint16_t colWord(const RefPart &p, bool wholeRows, bool wholeCols, bool first)
    {
        uint16_t col = wholeRows ? (first ? 0 : 0xFF) : static_cast<uint16_t>(p.col);
        if (!p.colAbs && !wholeRows)
            col |= ptg::kColRelative;
        if (!p.rowAbs && !wholeCols)
            col |= ptg::kRowRelative;
        return col;
    }
    static uint16_t rowWord(const RefPart &p, bool wholeCols, bool first)
    {
        return wholeCols ? (first ? 0 : 0xFFFF) : static_cast<uint16_t>(p.row);
    }

    std::optional<uint16_t> sheetIndexFor(const FormulaNode &n)
    {
        if (!n.book.empty())
            unsupported(Problem::XlsFormulaExternalReference);
        if (n.sheet.empty())
            return std::nullopt;
        return m_links.externSheet(n.sheet, n.sheetLast.empty() ? n.sheet : n.sheetLast);
    }

    void reference(const FormulaNode &n, TokenClass c)
    {
        const bool area = n.kind == FormulaNode::Kind::Area;
        checkRef(n.a, n.wholeRows, n.wholeCols);
        if (area)
            checkRef(n.b, n.wholeRows, n.wholeCols);
        std::optional<uint16_t> ixti;
        if (!n.sheet.empty()) {
            ixti = sheetIndexFor(n);
            if (!ixti) {
                // a sheet that no longer exists: Excel shows such references as #REF!
                u8(classed(area ? ptg::AreaErr3d : ptg::RefErr3d, c));
                u16(m_links.externSheet(m_ownSheet));
                t().append(area ? 8 : 4, '\0');
                return;
            }
        } else if (m_use == FormulaUse::Name) {
            ixti = m_links.externSheet(m_ownSheet < 0 ? 0 : m_ownSheet);
        }
        if (ixti) {
            u8(classed(area ? ptg::Area3d : ptg::Ref3d, c));
            u16(*ixti);
        } else {
            u8(classed(area ? ptg::Area : ptg::Ref, c));
        }
        if (area) {
            u16(rowWord(n.a, n.wholeCols, true));
            u16(rowWord(n.b, n.wholeCols, false));
            u16(colWord(n.a, n.wholeRows, n.wholeCols, true));
            u16(colWord(n.b, n.wholeRows, n.wholeCols, false));
        } else {
            u16(rowWord(n.a, false, true));
            u16(colWord(n.a, false, false, true));
        }
    }

    void name(const FormulaNode &n, TokenClass c)
    {
        if (n.inOtherBook())
            unsupported(Problem::XlsFormulaExternalReference);
        const auto index = m_links.definedName(n.text, n.sheet, m_ownSheet);
        if (!index)
            unsupported(Problem::XlsFormulaUnknownName, n.text);
        u8(classed(ptg::Name, c));
        u16(*index);
        u16(0);
    }

    void array(const FormulaNode &n, TokenClass c)
    {
        const size_t cols = static_cast<size_t>(std::max(1, n.arrayCols));
        const size_t rows = n.args.size() / cols;
        if (rows == 0 || rows * cols != n.args.size() || cols > 256 || rows > 65535)
            unsupported(Problem::XlsFormulaBadArray);
        u8(classed(ptg::Array, c == TokenClass::Ref ? TokenClass::Array : c));
        t().append(7, '\0');
        std::string &x = m_out.extra;
        x.push_back(static_cast<char>(cols - 1));
        x.push_back(static_cast<char>((rows - 1) & 0xFF));
        x.push_back(static_cast<char>((rows - 1) >> 8));
        for (const auto &item : n.args) {
            switch (item->kind) {
            case FormulaNode::Kind::Number: {
                x.push_back(0x01);
                char b[8];
                std::memcpy(b, &item->number, 8);
                x.append(b, 8);
                break;
            }
            case FormulaNode::Kind::String:
                x.push_back(0x02);
                stringBody(x, item->text, true);
                break;
            case FormulaNode::Kind::Bool:
                x.push_back(0x04);
                x.push_back(item->boolean ? 1 : 0);
                x.append(7, '\0');
                break;
            case FormulaNode::Kind::Error:
                x.push_back(0x10);
                x.push_back(static_cast<char>(item->error));
                x.append(7, '\0');
                break;
            default:
                x.push_back(0x00);
                x.append(8, '\0');
                break;
            }
        }
    }

    static uint8_t binaryToken(FormulaOp op)
    {
        switch (op) {
        case FormulaOp::Add: return ptg::Add;
        case FormulaOp::Sub: return ptg::Sub;
        case FormulaOp::Mul: return ptg::Mul;
        case FormulaOp::Div: return ptg::Div;
        case FormulaOp::Pow: return ptg::Power;
        case FormulaOp::Concat: return ptg::Concat;
        case FormulaOp::Eq: return ptg::Eq;
        case FormulaOp::Ne: return ptg::Ne;
        case FormulaOp::Lt: return ptg::Lt;
        case FormulaOp::Le: return ptg::Le;
        case FormulaOp::Gt: return ptg::Gt;
        case FormulaOp::Ge: return ptg::Ge;
        case FormulaOp::Range: return ptg::Range;
        case FormulaOp::Union: return ptg::Union;
        case FormulaOp::Intersect: return ptg::Isect;
        case FormulaOp::Neg: return ptg::Uminus;
        case FormulaOp::Plus: return ptg::Uplus;
        case FormulaOp::Percent: return ptg::Percent;
        }
        return ptg::Add;
    }

    // The class the operands of an operator take in the context `c`.
    static TokenClass operandClass(FormulaOp op, TokenClass c)
    {
        if (op == FormulaOp::Range || op == FormulaOp::Union || op == FormulaOp::Intersect)
            return TokenClass::Ref;
        return c == TokenClass::Array ? TokenClass::Array : TokenClass::Value;
    }

    void operation(const FormulaNode &n, TokenClass c)
    {
        if (n.args.size() == 1) {
            encode(*n.args[0], operandClass(n.op, c));
            u8(binaryToken(n.op));
            return;
        }
        if (!isBinaryOperator(n))
            throw std::out_of_range("an operator without its operands");
        // A chain as long as the formula (A1+A2+..., A1:A1:...) leans left: its spine is
        // walked in a loop so that only the right-hand operands recurse.
        std::vector<std::pair<const FormulaNode *, TokenClass>> spine;
        const FormulaNode *left = &n;
        TokenClass leftClass = c;
        while (isBinaryOperator(*left)) {
            leftClass = operandClass(left->op, leftClass);
            spine.emplace_back(left, leftClass);
            left = left->args[0].get();
        }
        encode(*left, leftClass);
        for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
            encode(*it->first->args.at(1), it->second);
            u8(binaryToken(it->first->op));
        }
    }

    TokenClass argClass(const FunctionInfo &f, size_t i, TokenClass context) const
    {
        const TokenClass c = paramClass(f, i);
        // inside an array context value parameters take whole arrays too
        if (context == TokenClass::Array && c == TokenClass::Value)
            return TokenClass::Array;
        return c;
    }

    void functionToken(const FunctionInfo &f, size_t argc, TokenClass context)
    {
        TokenClass c = TokenClass::Value;
        if (context == TokenClass::Array)
            c = TokenClass::Array;
        else if (context == TokenClass::Ref && f.classes[0] == 'R')
            c = TokenClass::Ref;
        const bool variable = !f.fixedArgs();
        u8(classed(variable ? ptg::FuncVar : ptg::Func, c));
        if (variable)
            u8(static_cast<uint8_t>(argc));
        u16(f.index);
    }

    void ifFunction(const FunctionInfo &f, const FormulaNode &n, TokenClass context)
    {
        encode(*n.args[0], argClass(f, 0, context));
        const size_t ifPos = t().size();
        u8(ptg::Attr); u8(ptg::AttrIf); u16(0);
        encode(*n.args[1], argClass(f, 1, context));
        // tAttrIf jumps past the true branch and its tAttrSkip; a skip jumps to the
        // end of the function token (its offset counts one byte less)
        put16(t(), ifPos + 2, static_cast<uint16_t>(t().size() + 4 - (ifPos + 4)));
        size_t skipPos = t().size();
        u8(ptg::Attr); u8(ptg::AttrGoto); u16(0);
        std::vector<size_t> skips{skipPos};
        if (n.args.size() == 3) {
            encode(*n.args[2], argClass(f, 2, context));
            skipPos = t().size();
            u8(ptg::Attr); u8(ptg::AttrGoto); u16(0);
            skips.push_back(skipPos);
        }
        const size_t funcPos = t().size();
        for (size_t s : skips)
            put16(t(), s + 2, static_cast<uint16_t>(funcPos - (s + 4) + 4 - 1));
        functionToken(f, n.args.size(), context);
    }

    void chooseFunction(const FunctionInfo &f, const FormulaNode &n, TokenClass context)
    {
        encode(*n.args[0], argClass(f, 0, context));
        const size_t choices = n.args.size() - 1;
        u8(ptg::Attr); u8(ptg::AttrChoose); u16(static_cast<uint16_t>(choices));
        const size_t tablePos = t().size();
        t().append(2 * (choices + 1), '\0');
        std::vector<size_t> skips;
        for (size_t i = 1; i <= choices; ++i) {
            put16(t(), tablePos + 2 * (i - 1), static_cast<uint16_t>(t().size() - tablePos));
            encode(*n.args[i], argClass(f, i, context));
            skips.push_back(t().size());
            u8(ptg::Attr); u8(ptg::AttrGoto); u16(0);
        }
        const size_t funcPos = t().size();
        put16(t(), tablePos + 2 * choices, static_cast<uint16_t>(funcPos - tablePos));
        for (size_t s : skips)
            put16(t(), s + 2, static_cast<uint16_t>(funcPos - (s + 4) + 4 - 1));
        functionToken(f, n.args.size(), context);
    }

    void function(const FormulaNode &n, TokenClass context)
    {
        const FunctionInfo *f = functionByName(n.text);
        if (!f || !f->writable())
            unsupported(Problem::XlsFormulaUnknownFunction, n.text);
        if (n.args.size() < f->minArgs || n.args.size() > f->maxArgs)
            unsupported(Problem::XlsFormulaArgumentCount, n.text);
        // tFuncVar counts arguments in 7 bits, and a newer function's name is one of them
        if (n.args.size() + (f->index == kFuncExternal ? 1 : 0) > kMaxTokenArgs)
            unsupported(Problem::XlsFormulaTooManyArguments, n.text);
        if (f->isVolatile)
            m_out.volatileFunctions = true;
        if (f->name == "IF")
            return ifFunction(*f, n, context);
        if (f->name == "CHOOSE")
            return chooseFunction(*f, n, context);
        if (f->name == "SUM" && n.args.size() == 1 && context != TokenClass::Array) {
            encode(*n.args[0], TokenClass::Ref);
            u8(ptg::Attr); u8(ptg::AttrSum); u16(0);
            return;
        }
        if (f->addIn) {
            const FormulaLinks::AddInName name = m_links.addInFunction(f->name);
            u8(classed(ptg::NameX, TokenClass::Ref));
            u16(name.externSheet);
            u16(name.name);
            u16(0);
        } else if (f->index == kFuncExternal) {
            u8(classed(ptg::Name, TokenClass::Ref));
            u16(m_links.newFunctionName("_xlfn." + std::string(f->name)));
            u16(0);
        }
        for (size_t i = 0; i < n.args.size(); ++i)
            encode(*n.args[i], argClass(*f, i, context));
        functionToken(*f, n.args.size() + (f->index == kFuncExternal ? 1 : 0), context);
    }

    void encode(const FormulaNode &n, TokenClass c)
    {
        using K = FormulaNode::Kind;
        switch (n.kind) {
        case K::Number: number(n.number); return;
        case K::String: u8(ptg::Str); stringBody(t(), n.text, false); return;
        case K::Bool: u8(ptg::Bool); u8(n.boolean ? 1 : 0); return;
        case K::Error: u8(ptg::Err); u8(errorByte(n.error)); return;
        case K::Missing: u8(ptg::MissArg); return;
        case K::Ref:
        case K::Area: reference(n, c); return;
        case K::Name: name(n, c); return;
        case K::Func: function(n, c); return;
        case K::Op: operation(n, c); return;
        case K::Paren: encode(*n.args.at(0), c); u8(ptg::Paren); return;
        case K::Array: array(n, c); return;
        case K::RefError:
            u8(classed(ptg::RefErr, c));
            t().append(4, '\0');
            return;
        }
    }

    FormulaLinks &m_links;
    int32_t m_ownSheet;
    FormulaUse m_use;
    EncodedFormula m_out;
};

} // namespace

EncodedFormula encodeFormula(const FormulaNode &root, FormulaLinks &links, int32_t ownSheet, FormulaUse use)
{
    EncodedFormula out = Encoder(links, ownSheet, use).run(root);
    if (out.tokens.size() > 1800)
        unsupported(Problem::XlsFormulaTooLong);
    return out;
}

bool isKnownFunction(std::string_view name)
{
    const FunctionInfo *f = functionByName(name);
    return f && f->writable();
}

} // namespace xl::biff
