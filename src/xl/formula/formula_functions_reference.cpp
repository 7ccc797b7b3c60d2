// Lookup & Reference functions that work on references themselves: ROW, COLUMN, ROWS,
// COLUMNS, AREAS, ADDRESS, INDIRECT, OFFSET, TRANSPOSE, HYPERLINK.

#include "xl/formula/formula_eval_p.h"
#include "xl/core/text_join.h"
#include "xl/formula/formula_syntax_p.h"

namespace xl::detail {

namespace {

// ROW and COLUMN: of the formula's cell, of a single cell, or one per row/column of a
// range (an array in array formulas, the first otherwise).
template <bool Row>
Operand fnRowColumn(Args &args)
{
    if (args.size() == 0 || args.missing(0))
        return Operand::number((Row ? args.ev.base.row : args.ev.base.col) + 1);
    const Operand &o = args.operand(0);
    if (o.isError())
        return o;
    if (!o.isRef() || o.areas.size() != 1)
        return Operand::error(ErrorCode::Value);
    const CellRange &r = o.areas.front().range;
    const int32_t first = Row ? r.first.row : r.first.col;
    const int32_t last = Row ? r.last.row : r.last.col;
    if (!args.ev.arrayMode || first == last)
        return Operand::number(first + 1);
    ValueArray a;
    a.rows = Row ? last - first + 1 : 1;
    a.cols = Row ? 1 : last - first + 1;
    for (int32_t i = first; i <= last; ++i)
        a.cells.push_back(Value::num(i + 1));
    return Operand::fromArray(std::move(a));
}

template <bool Rows>
Operand fnRowsColumns(Args &args)
{
    const Operand &o = args.operand(0);
    if (o.isError())
        return o;
    switch (o.kind) {
    case Operand::Kind::Scalar: return Operand::number(1);
    case Operand::Kind::Array: return Operand::number(Rows ? o.array->rows : o.array->cols);
    case Operand::Kind::Ref:
        if (o.areas.size() != 1)
            return Operand::error(ErrorCode::Ref);
        return Operand::number(Rows ? o.areas.front().rows() : o.areas.front().cols());
    }
    return Operand::error(ErrorCode::Value);
}

Operand fnAreas(Args &args)
{
    const Operand &o = args.operand(0);
    if (o.isError())
        return o;
    if (!o.isRef())
        return Operand::error(ErrorCode::Value);
    return Operand::number(static_cast<double>(o.areas.size()));
}

// ADDRESS's sheet text as Excel quotes it: a workbook in brackets before the sheet
// ("[Book1]Sheet1") is quoted with it.
std::string quotedSheet(const std::string &name)
{
    bool plain = !name.empty() && !looksLikeReference(name) && !(name[0] >= '0' && name[0] <= '9');
    for (char c : name)
        plain = plain && isNameByte(c) && c != '.';
    if (plain)
        return name;
    std::string out = "'";
    for (char c : name) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

Operand fnAddress(Args &args)
{
    double row = 0, col = 0, absNum = 1;
    ErrorCode e = ErrorCode::Value;
    if (!args.number(0, row, e) || !args.number(1, col, e) || !numberOr(args, 2, 1, absNum, e))
        return Operand::error(e);
    bool a1 = true;
    if (args.size() > 3 && !args.missing(3)) {
        const auto b = toBool(args.scalar(3), e);
        if (!b)
            return Operand::error(e);
        a1 = *b;
    }
    std::string sheet;
    if (args.size() > 4 && !args.missing(4) && !args.text(4, sheet, e))
        return Operand::error(e);
    const auto r = static_cast<int64_t>(std::trunc(row));
    const auto c = static_cast<int64_t>(std::trunc(col));
    const int mode = static_cast<int>(std::trunc(absNum));
    if (mode < 1 || mode > 4 || r < 1 || c < 1 || r > kMaxRows || c > kMaxCols)
        return Operand::error(ErrorCode::Value);
    const bool rowAbs = mode == 1 || mode == 2;
    const bool colAbs = mode == 1 || mode == 3;
    std::string out;
    if (a1) {
        out = joined({colAbs ? "$" : "", columnLetters(static_cast<int32_t>(c)), rowAbs ? "$" : "", std::to_string(r)});
    } else {
        out = rowAbs ? joined({"R", std::to_string(r)}) : joined({"R[", std::to_string(r), "]"});
        out += colAbs ? joined({"C", std::to_string(c)}) : joined({"C[", std::to_string(c), "]"});
    }
    if (args.size() > 4 && !args.missing(4))
        out = (sheet.empty() ? std::string() : quotedSheet(sheet)) + "!" + out;
    return textResult(std::move(out));
}

Operand fnIndirect(Args &args)
{
    std::string text;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(0, text, e))
        return Operand::error(e);
    bool a1 = true;
    if (args.size() > 1 && !args.missing(1)) {
        const auto b = toBool(args.scalar(1), e);
        if (!b)
            return Operand::error(e);
        a1 = *b;
    }
    if (text.empty() || text.front() == '=')
        return Operand::error(ErrorCode::Ref);
    const ParseResult parsed = parseFormula(text, a1 ? RefStyle::A1 : RefStyle::R1C1, args.ev.base);
    if (!parsed.ok())
        return Operand::error(ErrorCode::Ref);
    using K = FormulaNode::Kind;
    const K k = parsed.node->kind;
    const bool isReference = k == K::Ref || k == K::Area || k == K::Name ||
                             (k == K::Op && parsed.node->op == FormulaOp::Range);
    if (!isReference)
        return Operand::error(ErrorCode::Ref);
    Operand o = args.ev.evaluate(*parsed.node);
    if (!o.isRef())
        return Operand::error(ErrorCode::Ref);
    return o;
}

Operand fnOffset(Args &args)
{
    const Operand &base = args.operand(0);
    if (base.isError())
        return base;
    if (!base.isRef())
        return Operand::error(ErrorCode::Value);
    if (base.areas.size() != 1)
        return Operand::error(ErrorCode::Value);
    const Area &a = base.areas.front();
    double dr = 0, dc = 0;
    ErrorCode e;
    if (!numberOr(args, 1, 0, dr, e) || !numberOr(args, 2, 0, dc, e))
        return Operand::error(e);
    double h = a.rows();
    double w = a.cols();
    if (!numberOr(args, 3, h, h, e) || !numberOr(args, 4, w, w, e))
        return Operand::error(e);
    h = std::trunc(h);
    w = std::trunc(w);
    if (h == 0 || w == 0)
        return Operand::error(ErrorCode::Ref);
    // a negative height or width reaches up or left from the moved corner
    double top = a.range.first.row + std::trunc(dr);
    double left = a.range.first.col + std::trunc(dc);
    double bottom = top + h - 1;
    double right = left + w - 1;
    if (h < 0) {
        bottom = top;
        top = top + h + 1;
    }
    if (w < 0) {
        right = left;
        left = left + w + 1;
    }
    if (top < 0 || left < 0 || bottom >= kMaxRows || right >= kMaxCols)
        return Operand::error(ErrorCode::Ref);
    return Operand::ref(Area{a.sheet,
                             {{static_cast<int32_t>(top), static_cast<int32_t>(left)},
                              {static_cast<int32_t>(bottom), static_cast<int32_t>(right)}}});
}

Operand fnTranspose(Args &args)
{
    const Operand &o = args.operand(0);
    if (o.isError())
        return o;
    const ValueArray a = args.ev.toArray(o);
    ValueArray t;
    t.rows = a.cols;
    t.cols = a.rows;
    t.cells.resize(a.cells.size());
    for (int32_t r = 0; r < a.rows; ++r) {
        for (int32_t c = 0; c < a.cols; ++c)
            t.cells[static_cast<size_t>(c) * static_cast<size_t>(t.cols) + static_cast<size_t>(r)] = a.at(r, c);
    }
    return Operand::fromArray(std::move(t));
}

Operand fnHyperlink(Args &args)
{
    const size_t shown = args.size() > 1 && !args.missing(1) ? 1 : 0;
    const Value v = args.scalar(shown);
    return Operand::of(v.isEmpty() ? Value::num(0) : v);
}

} // namespace

void registerReferenceFunctions(FunctionTable &t)
{
    t["ROW"] = {fnRowColumn<true>};
    t["COLUMN"] = {fnRowColumn<false>};
    t["ROWS"] = {fnRowsColumns<true>};
    t["COLUMNS"] = {fnRowsColumns<false>};
    t["AREAS"] = {fnAreas};
    t["ADDRESS"] = {fnAddress};
    t["INDIRECT"] = {fnIndirect, Lifting::References};
    t["OFFSET"] = {fnOffset, Lifting::References};
    t["TRANSPOSE"] = {fnTranspose};
    t["HYPERLINK"] = {fnHyperlink};
}

} // namespace xl::detail
