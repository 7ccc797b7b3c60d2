#include "xl/xls/biff_formula_decode.h"

#include "xl/xls/biff_bytes_p.h"
#include "xl/formula/function_table.h"
#include "xl/xls/biff_records.h"
#include "xl/formula/formula_syntax.h"

#include <charconv>

namespace xl {

namespace {

using Kind = FormulaNode::Kind;
namespace ptg = biff::ptg;

using Bytes = biff::ByteReader;

// What the file puts before the name of a function newer than the format ("_xlfn.IFS").
constexpr std::string_view kNewFunctionPrefix = "_xlfn.";

// The text of a formula only counted: the reader checks on reading that a formula
// decodes and how long its text is, and writes the text when it is asked for. Each
// operation counts what the same one of std::string appends.
class TextLength {
public:
    TextLength() = default;
    TextLength(std::string_view s) : m_size(s.size()), m_functionPrefix(s.starts_with(kNewFunctionPrefix)) {}
    TextLength(const char *s) : TextLength(std::string_view(s)) {}
    TextLength &operator+=(char) { return grow(1); }
    TextLength &operator+=(const char *s) { return grow(std::string_view(s).size()); }
    TextLength &operator+=(std::string_view s) { return grow(s.size()); }
    TextLength &operator+=(const TextLength &t) { return grow(t.m_size); }
    TextLength &append(const char *, size_t n) { return grow(n); }
    size_t size() const { return m_size; }
    // An add-in function's name without the prefix newer functions carry in the file.
    TextLength unprefixedFunctionName() const
    {
        TextLength t = *this;
        if (m_functionPrefix)
            t.m_size -= kNewFunctionPrefix.size();
        t.m_functionPrefix = false;
        return t;
    }

private:
    TextLength &grow(size_t n)
    {
        m_size += n;
        m_functionPrefix = false;
        return *this;
    }
    size_t m_size = 0;
    bool m_functionPrefix = false;
};

std::string unprefixedFunctionName(const std::string &name)
{
    std::string_view v = name;
    if (v.starts_with(kNewFunctionPrefix))
        v.remove_prefix(kNewFunctionPrefix.size());
    return std::string(v);
}
TextLength unprefixedFunctionName(const TextLength &name) { return name.unprefixedFunctionName(); }

void parenthesize(std::string &text)
{
    text.insert(text.begin(), '(');
    text += ')';
}
void parenthesize(TextLength &text) { text.append(nullptr, 2); }

// The precedence of an operand no operator binds: a literal, a reference, a call.
constexpr int8_t kAtom = 100;

// One operand on the evaluation stack: its text and how strongly its top operator
// binds (the formula printer's scale), so that parentheses go exactly where needed.
template <typename Text> struct Item {
    Text text;
    int8_t precedence = kAtom;
    bool isName = false;
};

int8_t binaryPrecedence(uint8_t t)
{
    switch (t) {
    case ptg::Lt: case ptg::Le: case ptg::Eq: case ptg::Ge: case ptg::Gt: case ptg::Ne: return 1;
    case ptg::Concat: return 2;
    case ptg::Add: case ptg::Sub: return 3;
    case ptg::Mul: case ptg::Div: return 4;
    case ptg::Power: return 5;
    case ptg::Union: return 0;
    case ptg::Isect: return 9;
    case ptg::Range: return 10;
    default: return kAtom;
    }
}

std::string_view binaryText(uint8_t t)
{
    switch (t) {
    case ptg::Add: return "+";
    case ptg::Sub: return "-";
    case ptg::Mul: return "*";
    case ptg::Div: return "/";
    case ptg::Power: return "^";
    case ptg::Concat: return "&";
    case ptg::Lt: return "<";
    case ptg::Le: return "<=";
    case ptg::Eq: return "=";
    case ptg::Ge: return ">=";
    case ptg::Gt: return ">";
    case ptg::Ne: return "<>";
    case ptg::Isect: return " ";
    case ptg::Union: return ",";
    case ptg::Range: return ":";
    default: return "";
    }
}

template <typename Text> void appendNumber(Text &out, double d) { out += formulaNumberText(d); }

template <typename Text> void appendQuotedString(Text &out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
}

// The parts of a reference are written into a small buffer and appended at once: the
// formulas of a workbook hold tens of thousands of references.
constexpr size_t kRefPartChars = 16; // "$" and four letters, or "$" and a row number

// A column of the .xls grid (below 256, as the tokens' column fields are masked) is
// one letter or two.
char *columnLetters(char *out, int32_t col)
{
    if (col >= 26)
        *out++ = static_cast<char>('A' + col / 26 - 1);
    *out++ = static_cast<char>('A' + col % 26);
    return out;
}

char *rowNumber(char *out, int32_t row) { return std::to_chars(out, out + kRefPartChars, row + 1).ptr; }

// (by length: appending a range of pointers goes the long way through replace)
template <typename Text> void appendUpTo(Text &out, const char *buf, const char *end) { out.append(buf, static_cast<size_t>(end - buf)); }

template <typename Text> void appendColumn(Text &out, int32_t col)
{
    char buf[kRefPartChars];
    appendUpTo(out, buf, columnLetters(buf, col));
}

template <typename Text> void appendRow(Text &out, int32_t row)
{
    char buf[kRefPartChars];
    appendUpTo(out, buf, rowNumber(buf, row));
}

template <typename Text> void appendCell(Text &out, const RefPart &p)
{
    char buf[2 * kRefPartChars];
    char *q = buf;
    if (p.colAbs)
        *q++ = '$';
    q = columnLetters(q, p.col);
    if (p.rowAbs)
        *q++ = '$';
    appendUpTo(out, buf, rowNumber(q, p.row));
}

enum class Sheet { Unknown, Deleted, Found };

// The "Sheet!" prefix of a 3-D reference, quoted as the printer quotes sheet names.
Sheet sheetPrefix(const BiffFormulaContext &ctx, uint16_t ixti, std::string &out)
{
    if (ixti >= ctx.externSheets.size())
        return Sheet::Unknown;
    const auto &xs = ctx.externSheets[ixti];
    // A sheet that is no more, or the workbook as a whole (how the names of tNameX are
    // scoped): neither holds cells, so a 3-D reference through it is #REF!, not a
    // reference on whatever sheet the formula stands on.
    if (xs.firstSheet == 0xFFFF || xs.lastSheet == 0xFFFF || xs.firstSheet == 0xFFFE)
        return Sheet::Deleted;
    const BiffFormulaContext::SupBook *book = xs.supBook < ctx.supBooks.size() ? &ctx.supBooks[xs.supBook] : nullptr;
    FormulaNode n;
    n.kind = Kind::Ref;
    const std::vector<std::string> *names = &ctx.sheetNames;
    if (book && book->kind == BiffFormulaContext::SupBook::Kind::External) {
        names = &book->sheetNames;
        n.book = "[" + book->fileName + "]";
    }
    if (xs.firstSheet >= names->size())
        return Sheet::Deleted;
    n.sheet = (*names)[xs.firstSheet];
    if (xs.lastSheet != xs.firstSheet && xs.lastSheet < names->size())
        n.sheetLast = (*names)[xs.lastSheet];
    std::string text = formulaToText(n); // "...!A1"
    text.resize(text.size() - 2);
    out += text;
    return Sheet::Found;
}

template <typename Text> struct Decoder {
    const BiffFormulaContext &ctx;
    CellAddr base;
    int32_t formulaSheet;
    std::vector<Item<Text>> &stack;

    bool push(Text &&text, int8_t precedence = kAtom, bool isName = false)
    {
        stack.push_back({std::move(text), precedence, isName});
        return true;
    }
    // A new operand whose text the caller writes in place.
    Text &pushed() { return stack.emplace_back().text; }

    // Row and column word of a reference. In tRefN/tAreaN a relative part is an offset
    // from the formula's cell, wrapping around the sheet as the application does.
    RefPart refPart(uint16_t row, uint16_t colWord, bool relativeToBase) const
    {
        RefPart p;
        p.rowAbs = !(colWord & ptg::kRowRelative);
        p.colAbs = !(colWord & ptg::kColRelative);
        const int32_t col = colWord & ptg::kColMask;
        p.row = row;
        p.col = col;
        if (relativeToBase) {
            if (!p.rowAbs)
                p.row = (base.row + static_cast<int16_t>(row)) & (kBiffMaxRows - 1);
            if (!p.colAbs)
                p.col = (base.col + static_cast<int8_t>(col)) & (kBiffMaxCols - 1);
        }
        return p;
    }

    Sheet prefix(uint16_t ixti, Text &out) const
    {
        if (ixti < ctx.prefixCache.size() && ctx.prefixCache[ixti]) {
            out += *ctx.prefixCache[ixti];
            return Sheet::Found;
        }
        std::string text;
        const Sheet found = sheetPrefix(ctx, ixti, text);
        out += text;
        return found;
    }

    // A name of this workbook by its 1-based NAME record index, with its sheet when it is
    // scoped to a sheet other than the formula's.
    std::optional<std::string> ownName(uint16_t index) const
    {
        if (index == 0 || index > ctx.names.size())
            return std::nullopt;
        const std::string &name = ctx.names[index - 1u];
        const uint16_t scope = index <= ctx.nameSheets.size() ? ctx.nameSheets[index - 1u] : 0;
        if (scope == 0 || scope - 1 == formulaSheet || scope > ctx.sheetNames.size())
            return name;
        FormulaNode n;
        n.kind = Kind::Name;
        n.text = name;
        n.sheet = ctx.sheetNames[scope - 1u];
        return formulaToText(n);
    }

    std::optional<std::string> externName(uint16_t ixti, uint16_t index) const
    {
        if (ixti >= ctx.externSheets.size())
            return std::nullopt;
        const auto &xs = ctx.externSheets[ixti];
        if (xs.supBook >= ctx.supBooks.size())
            return std::nullopt;
        const auto &book = ctx.supBooks[xs.supBook];
        if (book.kind == BiffFormulaContext::SupBook::Kind::Self)
            return ownName(index);
        if (index == 0 || index > book.externNames.size())
            return std::nullopt;
        if (book.kind == BiffFormulaContext::SupBook::Kind::AddIn)
            return book.externNames[index - 1u];
        // a name defined in another workbook keeps its book: [C:\dir\book.xls]!Costs
        FormulaNode n;
        n.kind = Kind::Name;
        n.text = book.externNames[index - 1u];
        n.book = "[" + book.fileName + "]";
        return formulaToText(n);
    }

    // One element of an array constant, from the extra data.
    bool arrayElement(Bytes &extra, Text &out)
    {
        switch (extra.u8()) {
        case 0x00: extra.skip(8); out += "\"\""; return true;
        case 0x01: appendNumber(out, extra.f64()); return true;
        case 0x02: {
            const uint16_t len = extra.u16();
            appendQuotedString(out, extra.chars(len));
            return true;
        }
        case 0x04:
            out += extra.u8() ? "TRUE" : "FALSE";
            extra.skip(7);
            return true;
        case 0x10:
            out += errorText(static_cast<ErrorCode>(extra.u8()));
            extra.skip(7);
            return true;
        default: return false;
        }
    }

    static void appendOperand(Text &out, const Item<Text> &item, int minPrecedence)
    {
        if (item.precedence < minPrecedence) {
            out += '(';
            out += item.text;
            out += ')';
        } else {
            out += item.text;
        }
    }

    bool binary(uint8_t t)
    {
        if (stack.size() < 2)
            return false;
        const int8_t p = binaryPrecedence(t);
        Item<Text> right = std::move(stack.back());
        stack.pop_back();
        Item<Text> &left = stack.back();
        if (left.precedence < p)
            parenthesize(left.text);
        left.text += binaryText(t);
        appendOperand(left.text, right, p + 1);
        left.precedence = p;
        left.isName = false;
        return true;
    }

    bool prefixOperator(char op)
    {
        if (stack.empty())
            return false;
        Item<Text> &item = stack.back();
        Text text;
        text += op;
        appendOperand(text, item, 7);
        item.text = std::move(text);
        item.precedence = 7;
        item.isName = false;
        return true;
    }

    bool percent()
    {
        if (stack.empty())
            return false;
        Item<Text> &item = stack.back();
        if (item.precedence < 6)
            parenthesize(item.text);
        item.text += '%';
        item.precedence = 6;
        item.isName = false;
        return true;
    }

    bool function(uint16_t index, size_t argc)
    {
        if (argc > stack.size())
            return false;
        const size_t first = stack.size() - argc;
        Text text;
        size_t from = first;
        if (index == biff::kFuncExternal) {
            // The first argument names the function (an add-in or a newer built-in).
            if (argc == 0 || !stack[first].isName)
                return false;
            text = unprefixedFunctionName(stack[first].text);
            ++from;
        } else {
            const biff::FunctionInfo *f = biff::functionByIndex(index);
            if (!f)
                return false;
            text += f->name;
        }
        text += '(';
        for (size_t i = from; i < stack.size(); ++i) {
            if (i > from)
                text += ',';
            appendOperand(text, stack[i], 1);
        }
        text += ')';
        stack.resize(first);
        return push(std::move(text));
    }

    void area(Text &out, uint16_t r1, uint16_t r2, uint16_t c1, uint16_t c2, bool relative) const
    {
        const RefPart a = refPart(r1, c1, relative);
        const RefPart b = refPart(r2, c2, relative);
        if (!relative && r1 == 0 && r2 == kBiffMaxRows - 1) {
            if (a.colAbs)
                out += '$';
            appendColumn(out, a.col);
            out += ':';
            if (b.colAbs)
                out += '$';
            appendColumn(out, b.col);
        } else if (!relative && (c1 & ptg::kColMask) == 0 && (c2 & ptg::kColMask) == kBiffMaxCols - 1) {
            if (a.rowAbs)
                out += '$';
            appendRow(out, a.row);
            out += ':';
            if (b.rowAbs)
                out += '$';
            appendRow(out, b.row);
        } else {
            appendCell(out, a);
            out += ':';
            appendCell(out, b);
        }
    }

    // A 3-D reference: prefix plus the reference, or #REF! for a deleted sheet.
    bool push3d(uint16_t ixti, const Text &reference)
    {
        Text text;
        switch (prefix(ixti, text)) {
        case Sheet::Unknown: return false;
        case Sheet::Deleted: return push("#REF!");
        case Sheet::Found: text += reference; return push(std::move(text));
        }
        return false;
    }

    bool run(std::string_view tokens, std::string_view extraData)
    {
        Bytes in(tokens);
        Bytes extra(extraData);
        while (!in.atEnd()) {
            if (!token(in.u8(), in, extra) || in.failed() || extra.failed())
                return false;
        }
        return !in.failed() && stack.size() == 1;
    }

    // One token, by its family. Tokens from 0x20 on come in three classes (reference,
    // value, array) that differ only in the bits 0x60.
    bool token(uint8_t t, Bytes &in, Bytes &extra)
    {
        if (t < 0x20) {
            switch (t) {
            case ptg::MissArg: case ptg::Str: case ptg::Err: case ptg::Bool: case ptg::Int: case ptg::Num:
                return literal(t, in);
            case ptg::Attr: return attribute(in);
            default: return operation(t); // tExp/tTbl inside a formula, tExtended, unknown: false
            }
        }
        const uint8_t id = static_cast<uint8_t>((t & 0x1F) | 0x20);
        switch (id) {
        case ptg::Array: return arrayConstant(in, extra);
        case ptg::Func: case ptg::FuncVar: return call(id, in);
        case ptg::Name: case ptg::NameX: return name(id, in);
        case ptg::MemArea: case ptg::MemErr: case ptg::MemNoMem: case ptg::MemFunc: return memory(id, in, extra);
        default: return reference(id, in);
        }
    }

    // Operators, and parentheses the formula was written with.
    bool operation(uint8_t t)
    {
        switch (t) {
        case ptg::Add: case ptg::Sub: case ptg::Mul: case ptg::Div: case ptg::Power: case ptg::Concat:
        case ptg::Lt: case ptg::Le: case ptg::Eq: case ptg::Ge: case ptg::Gt: case ptg::Ne:
        case ptg::Isect: case ptg::Union: case ptg::Range:
            return binary(t);
        case ptg::Uplus: return prefixOperator('+');
        case ptg::Uminus: return prefixOperator('-');
        case ptg::Percent: return percent();
        case ptg::Paren:
            if (stack.empty())
                return false;
            parenthesize(stack.back().text);
            stack.back().precedence = kAtom;
            stack.back().isName = false;
            return true;
        default: return false;
        }
    }

    bool literal(uint8_t t, Bytes &in)
    {
        Text text;
        switch (t) {
        case ptg::MissArg: break;
        case ptg::Str: appendQuotedString(text, in.chars(in.u8())); break;
        case ptg::Err: text += errorText(static_cast<ErrorCode>(in.u8())); break;
        case ptg::Bool: text += in.u8() ? "TRUE" : "FALSE"; break;
        case ptg::Int: appendNumber(text, in.u16()); break;
        case ptg::Num: appendNumber(text, in.f64()); break;
        default: return false;
        }
        return push(std::move(text));
    }

    // tAttr: jumps of IF and CHOOSE and spaces are skipped; SUM of one argument is a call.
    bool attribute(Bytes &in)
    {
        const uint8_t opt = in.u8();
        const uint16_t data = in.u16();
        if (opt & ptg::AttrChoose)
            in.skip((size_t{data} + 1) * 2);
        if (opt & ptg::AttrSum)
            return function(4, 1);
        return true;
    }

    // {1,2;3,4}: the size is in the token, the elements in the extra data.
    bool arrayConstant(Bytes &in, Bytes &extra)
    {
        in.skip(7);
        const size_t cols = size_t{extra.u8()} + 1;
        const size_t rows = size_t{extra.u16()} + 1;
        if (extra.failed() || cols * rows > extra.remaining())
            return false; // every constant takes at least one byte
        Text text = "{";
        for (size_t i = 0; i < cols * rows; ++i) {
            if (i)
                text += i % cols == 0 ? ';' : ',';
            if (!arrayElement(extra, text) || extra.failed())
                return false;
        }
        text += '}';
        return push(std::move(text));
    }

    bool call(uint8_t id, Bytes &in)
    {
        if (id == ptg::Func) {
            const uint16_t index = in.u16();
            const biff::FunctionInfo *f = biff::functionByIndex(index);
            return f && f->fixedArgs() && function(index, f->minArgs);
        }
        const uint8_t argc = in.u8() & 0x7F;
        const uint16_t index = in.u16() & 0x7FFF;
        return !in.failed() && function(index, argc);
    }

    bool name(uint8_t id, Bytes &in)
    {
        std::optional<std::string> text;
        if (id == ptg::Name) {
            const uint16_t index = in.u16();
            text = ownName(index);
        } else {
            const uint16_t ixti = in.u16();
            const uint16_t index = in.u16();
            text = externName(ixti, index);
        }
        in.skip(2);
        return text && push(Text(std::move(*text)), kAtom, true);
    }

    bool reference(uint8_t id, Bytes &in)
    {
        switch (id) {
        case ptg::Ref:
        case ptg::RefN: {
            const uint16_t row = in.u16();
            const uint16_t col = in.u16();
            appendCell(pushed(), refPart(row, col, id == ptg::RefN));
            return true;
        }
        case ptg::Area:
        case ptg::AreaN: {
            const uint16_t r1 = in.u16(), r2 = in.u16(), c1 = in.u16(), c2 = in.u16();
            area(pushed(), r1, r2, c1, c2, id == ptg::AreaN);
            return true;
        }
        case ptg::Ref3d: {
            const uint16_t ixti = in.u16();
            const uint16_t row = in.u16();
            const uint16_t col = in.u16();
            Text text;
            appendCell(text, refPart(row, col, false));
            return !in.failed() && push3d(ixti, text);
        }
        case ptg::Area3d: {
            const uint16_t ixti = in.u16();
            const uint16_t r1 = in.u16(), r2 = in.u16(), c1 = in.u16(), c2 = in.u16();
            Text text;
            area(text, r1, r2, c1, c2, false);
            return !in.failed() && push3d(ixti, text);
        }
        case ptg::RefErr:
        case ptg::AreaErr:
            in.skip(id == ptg::RefErr ? 4 : 8);
            return push("#REF!");
        case ptg::RefErr3d:
        case ptg::AreaErr3d: {
            const uint16_t ixti = in.u16();
            in.skip(id == ptg::RefErr3d ? 4 : 8);
            return !in.failed() && push3d(ixti, "#REF!");
        }
        default: return false;
        }
    }

    // The tMem tokens only cache what the expression after them computes.
    bool memory(uint8_t id, Bytes &in, Bytes &extra)
    {
        switch (id) {
        case ptg::MemArea: {
            // the areas it caches sit in the extra data; the expression follows as
            // ordinary tokens
            in.skip(6);
            const uint16_t count = extra.u16();
            extra.skip(size_t{count} * 8);
            return true;
        }
        case ptg::MemErr:
        case ptg::MemNoMem: in.skip(6); return true;
        default: in.skip(2); return true; // tMemFunc
        }
    }
};

} // namespace

// The definition is not an ordinary formula: one token whose sheets (first and last)
// count the other workbook's sheets, or an error token for a name it kept no cells of.
std::string decodeExternalNameCells(std::string_view tokens, const std::vector<std::string> &sheets)
{
    Bytes in(tokens);
    const uint8_t id = in.u8();
    const uint16_t sheet = in.u16();
    const uint16_t lastSheet = in.u16();
    FormulaNode n;
    n.a.rowAbs = n.a.colAbs = n.b.rowAbs = n.b.colAbs = true;
    if (id == ptg::Ref3d) {
        n.kind = Kind::Ref;
        n.a.row = in.u16();
        n.a.col = in.u16() & ptg::kColMask;
    } else if (id == ptg::Area3d) {
        n.kind = Kind::Area;
        n.a.row = in.u16();
        n.b.row = in.u16();
        n.a.col = in.u16() & ptg::kColMask;
        n.b.col = in.u16() & ptg::kColMask;
    } else {
        return "#REF!";
    }
    if (in.failed() || !in.atEnd() || sheet != lastSheet || sheet >= sheets.size())
        return "#REF!";
    n.sheet = sheets[sheet];
    return formulaToText(n);
}

namespace {

template <typename Text>
std::optional<Text> decode(std::string_view tokens, std::string_view extra, CellAddr base,
                           const BiffFormulaContext &context, int32_t formulaSheet)
{
    if (tokens.empty())
        return std::nullopt;
    // One stack per thread for all formulas: a workbook has thousands, and allocating a
    // stack for each was a good part of decoding them.
    thread_local std::vector<Item<Text>> stack;
    stack.clear();
    Decoder<Text> d{context, base, formulaSheet, stack};
    if (!d.run(tokens, extra))
        return std::nullopt;
    return std::move(stack.back().text);
}

} // namespace

void cacheSheetPrefixes(BiffFormulaContext &context)
{
    context.prefixCache.assign(context.externSheets.size(), std::nullopt);
    for (size_t i = 0; i < context.externSheets.size(); ++i) {
        std::string prefix;
        if (sheetPrefix(context, static_cast<uint16_t>(i), prefix) == Sheet::Found)
            context.prefixCache[i] = std::move(prefix);
    }
}

std::optional<std::string> decodeBiffFormula(std::string_view tokens, std::string_view extra, CellAddr base,
                                             const BiffFormulaContext &context, int32_t formulaSheet)
{
    return decode<std::string>(tokens, extra, base, context, formulaSheet);
}

std::optional<size_t> measureBiffFormula(std::string_view tokens, std::string_view extra, CellAddr base,
                                         const BiffFormulaContext &context, int32_t formulaSheet)
{
    const auto length = decode<TextLength>(tokens, extra, base, context, formulaSheet);
    return length ? std::optional<size_t>(length->size()) : std::nullopt;
}

std::optional<CellAddr> biffFormulaExpAnchor(std::string_view tokens)
{
    if (tokens.size() < 5 || static_cast<uint8_t>(tokens[0]) != ptg::Exp)
        return std::nullopt;
    Bytes in(tokens.substr(1));
    CellAddr a;
    a.row = in.u16();
    a.col = in.u16();
    return a;
}

bool biffFormulaIsDataTable(std::string_view tokens)
{
    return !tokens.empty() && static_cast<uint8_t>(tokens[0]) == ptg::Tbl;
}

} // namespace xl
