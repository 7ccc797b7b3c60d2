#pragma once
// Parsed formula: a tree that the evaluator walks and the BIFF8 writer compiles to
// tokens. References keep their absolute/relative flags so they print back as written.

#include "xl/core/address.h"
#include "xl/core/value.h"

#include <memory>
#include <string>
#include <vector>

namespace xl {

enum class FormulaOp : uint8_t {
    // binary
    Add, Sub, Mul, Div, Pow, Concat, Eq, Ne, Lt, Le, Gt, Ge,
    Range,     // A1:B2 built from two references or names (the ':' operator)
    Union,     // (A1,B2) inside parentheses
    Intersect, // A1:B5 B2:C3 (space)
    // unary
    Neg, Plus, Percent,
};

struct RefPart {
    int32_t row = 0;   // 0-based; for a whole-column reference unused
    int32_t col = 0;   // 0-based; for a whole-row reference unused
    bool rowAbs = false;
    bool colAbs = false;
};

struct FormulaNode {
    enum class Kind : uint8_t {
        Number, String, Bool, Error, Missing, // literals; Missing = an omitted argument
        Ref,      // one cell: a
        Area,     // a:b (wholeRows / wholeCols mark A:A and 1:1 forms)
        Name,     // defined name in `text`
        Func,     // function `text` (upper case) with `args`
        Op,       // operator `op` with one or two `args`
        Paren,    // explicit parentheses around args[0], kept to print back as written
        Array,    // {1,2;3,4}: rows of literal nodes in args, arrayCols per row
        RefError, // #REF! standing for a reference (deleted sheet/cell)
    };
    Kind kind = Kind::Number;
    double number = 0;
    bool boolean = false;
    ErrorCode error = ErrorCode::Null;
    std::string text;        // string literal, name, function name
    FormulaOp op = FormulaOp::Add;
    // Sheet qualifier of Ref/Area/Name ("" = the formula's own sheet); sheetLast for
    // 3-D ranges Sheet1:Sheet3!A1. `book` is an external workbook qualifier "[1]".
    std::string sheet;
    std::string sheetLast;
    std::string book;
    // "[0]" qualifies with this workbook itself: [0]!Costs is this workbook's Costs.
    bool inOtherBook() const { return !book.empty() && book != "[0]"; }
    RefPart a;
    RefPart b;
    bool wholeRows = false;
    bool wholeCols = false;
    int32_t arrayCols = 0;
    std::vector<std::shared_ptr<FormulaNode>> args;

    FormulaNode() = default;
    FormulaNode(const FormulaNode &) = default;
    FormulaNode(FormulaNode &&) = default;
    FormulaNode &operator=(const FormulaNode &) = default;
    FormulaNode &operator=(FormulaNode &&) = default;
    // Frees the subtree with a list of its own instead of recursion: a tree as deep as
    // refused text can build must not exhaust the stack while it is dropped.
    ~FormulaNode();
};

using FormulaPtr = std::shared_ptr<FormulaNode>;

// An operator with both operands. Chains of them (A1+A2+..., A1:A1:...) lean left and
// can be as deep as the formula is long, so every walker of a tree follows the left
// operands of such a chain in a loop rather than by recursion.
inline bool isBinaryOperator(const FormulaNode &n)
{
    return n.kind == FormulaNode::Kind::Op && n.args.size() == 2 && n.args[0] && n.args[1];
}

} // namespace xl
