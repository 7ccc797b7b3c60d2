// Database functions: DSUM, DCOUNT, DGET and their kin over a list whose first row holds
// the column labels, filtered by a criteria range. The criteria range's first row names
// columns of the list; every row below is one alternative (a record passes when it meets
// every condition of some row), and an empty condition passes everything. A condition is
// read as SUMIF reads its criterion, except that text without an operator matches the
// texts that begin with it ("App" finds "Apple"), as Excel's filters read it.

#include "xl/formula/formula_eval_p.h"

#include <variant>

namespace xl::detail {

namespace {

enum class DatabaseFold { Sum, Average, Count, CountA, Max, Min, Product, StdevS, StdevP, VarS, VarP, Get };

// A column of the list by its label (without regard to case) or its 1-based position.
std::optional<int32_t> fieldColumn(const Grid &list, const Value &field)
{
    if (field.isNumber() || field.isBool()) {
        const double position = truncated(field.number);
        if (position < 1 || position > list.cols())
            return std::nullopt;
        return static_cast<int32_t>(position) - 1;
    }
    if (!field.isText())
        return std::nullopt;
    for (int32_t c = 0; c < list.cols(); ++c) {
        const Value label = list.at(0, c);
        if (!label.isEmpty() && compareTextNoCase(toText(label), field.text) == 0)
            return c;
    }
    return std::nullopt;
}

Criterion databaseCriterion(const Value &v)
{
    Criterion c = makeCriterion(v);
    if (c.op == Criterion::Op::Eq && !c.explicitOp && c.operand.isText()) {
        c.operand.text += '*';
        c.wildcard = true;
    }
    return c;
}

struct Condition {
    int32_t column; // in the list
    Criterion criterion;
};

// The criteria range as alternatives of conditions; an error when a label names no column
// of the list.
std::variant<ErrorCode, std::vector<std::vector<Condition>>> readCriteria(const Grid &list, const Grid &criteria)
{
    std::vector<std::vector<Condition>> alternatives;
    const int32_t rows = std::min(criteria.rows(), criteria.dataRows());
    const int32_t cols = std::min(criteria.cols(), criteria.dataCols());
    if (criteria.rows() < 2)
        return ErrorCode::Value;
    std::vector<std::optional<int32_t>> columns;
    for (int32_t c = 0; c < cols; ++c) {
        const Value label = criteria.at(0, c);
        columns.push_back(label.isEmpty() ? std::nullopt : fieldColumn(list, Value::str(toText(label))));
    }
    for (int32_t r = 1; r < std::max(rows, 2); ++r) {
        std::vector<Condition> row;
        for (int32_t c = 0; c < cols; ++c) {
            const Value v = r < rows ? criteria.at(r, c) : Value::empty();
            if (v.isEmpty())
                continue;
            if (!columns[static_cast<size_t>(c)])
                return ErrorCode::Value;
            row.push_back({*columns[static_cast<size_t>(c)], databaseCriterion(v)});
        }
        alternatives.push_back(std::move(row));
    }
    return alternatives;
}

template <DatabaseFold Kind>
Operand fnDatabase(Args &args)
{
    const Operand &listOperand = args.operand(0);
    if (listOperand.isError())
        return listOperand;
    const Operand &criteriaOperand = args.operand(2);
    if (criteriaOperand.isError())
        return criteriaOperand;
    const Grid list(args.ev, listOperand);
    const Grid criteria(args.ev, criteriaOperand);
    if (!list.valid() || !criteria.valid() || listOperand.isScalar() || criteriaOperand.isScalar())
        return Operand::error(ErrorCode::Value);
    std::optional<int32_t> field;
    if (!args.missing(1)) {
        const Value f = args.scalar(1);
        if (f.isError())
            return Operand::of(f);
        field = fieldColumn(list, f);
        if (!field)
            return Operand::error(ErrorCode::Value);
    } else if (Kind != DatabaseFold::Count && Kind != DatabaseFold::CountA) {
        return Operand::error(ErrorCode::Value);
    }
    const auto read = readCriteria(list, criteria);
    if (const ErrorCode *e = std::get_if<ErrorCode>(&read))
        return Operand::error(*e);
    const auto &alternatives = std::get<std::vector<std::vector<Condition>>>(read);

    std::vector<double> numbers;
    double counted = 0;
    std::optional<Value> got;
    size_t found = 0;
    const int32_t rows = std::min(list.rows(), list.dataRows());
    for (int32_t r = 1; r < rows; ++r) {
        const bool passes = std::any_of(alternatives.begin(), alternatives.end(), [&](const auto &conditions) {
            return std::all_of(conditions.begin(), conditions.end(), [&](const Condition &c) {
                return matchesCriterion(c.criterion, list.at(r, c.column));
            });
        });
        if (!passes)
            continue;
        if (!field) { // DCOUNT and DCOUNTA without a field count records
            ++counted;
            continue;
        }
        const Value v = list.at(r, *field);
        if (Kind == DatabaseFold::Get) { // records whose field is empty do not count
            if (!v.isEmpty() && ++found == 1)
                got = v;
            continue;
        }
        if (Kind == DatabaseFold::CountA) {
            counted += v.isEmpty() ? 0 : 1;
            continue;
        }
        if (v.isNumber())
            numbers.push_back(v.number);
    }
    switch (Kind) {
    case DatabaseFold::Get:
        if (found > 1)
            return Operand::error(ErrorCode::Num);
        if (found == 0 || (got->isText() && got->text.empty()))
            return Operand::error(ErrorCode::Value);
        return Operand::of(*got);
    case DatabaseFold::CountA: return Operand::number(counted);
    case DatabaseFold::Count: return Operand::number(field ? static_cast<double>(numbers.size()) : counted);
    case DatabaseFold::Sum:
    case DatabaseFold::Average: {
        Summer s;
        for (double d : numbers)
            s.add(d);
        if (Kind == DatabaseFold::Sum)
            return numberResult(s.result());
        if (numbers.empty())
            return Operand::error(ErrorCode::Div0);
        return numberResult(s.result() / static_cast<double>(numbers.size()));
    }
    case DatabaseFold::Max:
    case DatabaseFold::Min:
        if (numbers.empty())
            return Operand::number(0);
        return Operand::number(Kind == DatabaseFold::Max ? *std::max_element(numbers.begin(), numbers.end())
                                                         : *std::min_element(numbers.begin(), numbers.end()));
    case DatabaseFold::Product: {
        if (numbers.empty())
            return Operand::number(0);
        double product = 1;
        for (double d : numbers)
            product *= d;
        return numberResult(product);
    }
    case DatabaseFold::StdevS: return spreadResult(numbers, false, true);
    case DatabaseFold::StdevP: return spreadResult(numbers, true, true);
    case DatabaseFold::VarS: return spreadResult(numbers, false, false);
    case DatabaseFold::VarP: return spreadResult(numbers, true, false);
    }
    return Operand::error(ErrorCode::Value);
}

} // namespace

void registerDatabaseFunctions(FunctionTable &t)
{
    t["DSUM"] = {fnDatabase<DatabaseFold::Sum>};
    t["DAVERAGE"] = {fnDatabase<DatabaseFold::Average>};
    t["DCOUNT"] = {fnDatabase<DatabaseFold::Count>};
    t["DCOUNTA"] = {fnDatabase<DatabaseFold::CountA>};
    t["DMAX"] = {fnDatabase<DatabaseFold::Max>};
    t["DMIN"] = {fnDatabase<DatabaseFold::Min>};
    t["DPRODUCT"] = {fnDatabase<DatabaseFold::Product>};
    t["DSTDEV"] = {fnDatabase<DatabaseFold::StdevS>};
    t["DSTDEVP"] = {fnDatabase<DatabaseFold::StdevP>};
    t["DVAR"] = {fnDatabase<DatabaseFold::VarS>};
    t["DVARP"] = {fnDatabase<DatabaseFold::VarP>};
    t["DGET"] = {fnDatabase<DatabaseFold::Get>};
}

} // namespace xl::detail
