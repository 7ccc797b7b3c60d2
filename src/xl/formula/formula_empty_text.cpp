#include "xl/formula/formula_syntax.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace xl {

namespace {

// Functions whose result is a number, a logical value or an error, never a text.
constexpr std::string_view kNeverText[] = {
    "ABS",     "AND",       "AVERAGE", "COLUMN",    "COUNT",   "COUNTA", "COUNTBLANK", "COUNTIF",  "COUNTIFS",
    "DATE",    "DAY",       "EXACT",   "FALSE",     "INT",     "ISBLANK", "ISERR",     "ISERROR",  "ISLOGICAL",
    "ISNA",    "ISNUMBER",  "ISTEXT",  "LEN",       "MATCH",   "MAX",    "MIN",        "MOD",      "MONTH",
    "NOT",     "NOW",       "OR",      "PRODUCT",   "ROUND",   "ROUNDDOWN", "ROUNDUP", "ROW",      "SIGN",
    "SQRT",    "SUM",       "SUMIF",   "SUMIFS",    "SUMPRODUCT", "TODAY", "TRUE",     "VALUE",    "YEAR",
};

bool anyCanGiveEmptyText(const std::vector<FormulaPtr> &nodes, size_t from)
{
    for (size_t i = from; i < nodes.size(); ++i)
        if (nodes[i] && formulaCanGiveEmptyText(*nodes[i]))
            return true;
    return false;
}

} // namespace

bool formulaCanGiveEmptyText(const FormulaNode &node)
{
    using Kind = FormulaNode::Kind;
    switch (node.kind) {
    case Kind::String: return node.text.empty();
    case Kind::Number:
    case Kind::Bool:
    case Kind::Error:
    case Kind::Missing:
    case Kind::RefError:
        return false;
    case Kind::Paren:
    case Kind::Array:
        return anyCanGiveEmptyText(node.args, 0);
    case Kind::Op:
        switch (node.op) {
        case FormulaOp::Concat: // empty only when both sides are
            return node.args.size() == 2 && formulaCanGiveEmptyText(*node.args[0]) &&
                   formulaCanGiveEmptyText(*node.args[1]);
        case FormulaOp::Range:
        case FormulaOp::Union:
        case FormulaOp::Intersect:
            return true; // a reference: whatever its cells hold
        default: return false; // arithmetic and comparisons
        }
    case Kind::Func: {
        std::string_view name = node.text;
        if (name.starts_with("_xlfn."))
            name.remove_prefix(6);
        if (name == "IF" || name == "CHOOSE")
            return anyCanGiveEmptyText(node.args, 1); // the branches, not the condition or index
        if (name == "IFERROR")
            return anyCanGiveEmptyText(node.args, 0);
        return std::ranges::find(kNeverText, name) == std::end(kNeverText);
    }
    case Kind::Ref:
    case Kind::Area:
    case Kind::Name:
        return true;
    }
    return true;
}

} // namespace xl
