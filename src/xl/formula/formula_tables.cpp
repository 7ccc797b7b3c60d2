// References into the tables of a workbook (.xlsx table parts): "Table1[#All]",
// "Table1[[#This Row],[Value]]", "Table1[[#Headers],[A]:[C]]", "[@Value]" inside the
// table, and the bare table name for its data rows.

#include "xl/formula/formula_eval_p.h"
#include "xl/formula/formula_syntax_p.h"

namespace xl::detail {

namespace {

// One item between brackets: a special row set ("#Data") or a column name, with the
// escapes undone ('[ '] '# '' stand for [ ] # ').
struct Item {
    bool special = false;
    std::string text;
};

std::string unescaped(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\'' && i + 1 < s.size())
            ++i;
        out += s[i];
    }
    return out;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// A column name is taken as it is, spaces included: "[Amt ]" names the column "Amt ", not
// "Amt". Blanks may stand only around a special item ("[ #This Row ]").
Item itemOf(std::string_view text)
{
    if (const std::string_view special = trimmed(text); !special.empty() && special.front() == '#')
        return {true, std::string(special)};
    return {false, unescaped(text)};
}

// What the brackets select: row sets and one span of columns (first and last name).
struct Selection {
    bool all = false, data = false, headers = false, totals = false, thisRow = false;
    std::vector<std::string> columns; // one, or the two ends of a span
    bool valid = true;
};

void addItem(Selection &sel, const Item &item)
{
    if (!item.special) {
        sel.columns.push_back(item.text);
        return;
    }
    if (equalsNoCase(item.text, "#All"))
        sel.all = true;
    else if (equalsNoCase(item.text, "#Data"))
        sel.data = true;
    else if (equalsNoCase(item.text, "#Headers"))
        sel.headers = true;
    else if (equalsNoCase(item.text, "#Totals"))
        sel.totals = true;
    else if (equalsNoCase(item.text, "#This Row"))
        sel.thisRow = true;
    else
        sel.valid = false;
}

// "[A]", "[A]:[C]" or a list of them separated by commas.
void addBracketedList(Selection &sel, std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == ',' || s[i] == ':') {
            ++i;
            continue;
        }
        if (s[i] != '[') {
            sel.valid = false;
            return;
        }
        const size_t close = closingTableBracket(s, i);
        if (close == std::string_view::npos) {
            sel.valid = false;
            return;
        }
        addItem(sel, itemOf(s.substr(i + 1, close - i - 1)));
        i = close + 1;
    }
}

Selection selectionOf(std::string_view inner)
{
    Selection sel;
    inner = trimmed(inner);
    if (inner.empty())
        return sel;
    if (inner.front() == '@') { // this row: [@], [@Value], [@[Value A]], [@[A]:[C]]
        sel.thisRow = true;
        const std::string_view rest = trimmed(inner.substr(1));
        if (!rest.empty() && rest.front() == '[')
            addBracketedList(sel, rest);
        else if (!rest.empty())
            addItem(sel, {false, unescaped(rest)});
        return sel;
    }
    if (inner.front() == '[')
        addBracketedList(sel, inner);
    else
        addItem(sel, itemOf(inner));
    return sel;
}

int32_t columnIndex(const Table &table, const std::string &name)
{
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (equalsNoCase(table.columns[i], name))
            return static_cast<int32_t>(i);
    }
    return -1;
}

} // namespace

const Table *findTable(const Workbook &wb, std::string_view name)
{
    for (const Table &t : wb.tables) {
        if (equalsNoCase(t.name, name))
            return &t;
    }
    return nullptr;
}

std::optional<Area> resolveTableReference(const Workbook &wb, std::string_view text, int32_t sheet, CellAddr base,
                                          ErrorCode &error)
{
    error = ErrorCode::Ref;
    const size_t open = text.find('[');
    const std::string_view name = text.substr(0, open);
    const Table *table = nullptr;
    if (!name.empty()) {
        table = findTable(wb, name);
    } else { // no table name: the table the formula stands in
        for (const Table &t : wb.tables) {
            if (t.sheet == sheet && t.range.contains(base))
                table = &t;
        }
    }
    if (!table) {
        error = ErrorCode::Name;
        return std::nullopt;
    }
    Selection sel;
    if (open != std::string_view::npos) {
        const size_t close = closingTableBracket(text, open);
        if (close != text.size() - 1) {
            error = ErrorCode::Name;
            return std::nullopt;
        }
        sel = selectionOf(text.substr(open + 1, close - open - 1));
    }
    if (!sel.valid) {
        error = ErrorCode::Name;
        return std::nullopt;
    }

    const CellRange &r = table->range;
    const int32_t dataFirst = r.first.row + table->headerRows;
    const int32_t dataLast = r.last.row - table->totalsRows;
    int32_t first = 0, last = 0;
    if (sel.thisRow) {
        if (base.row < dataFirst || base.row > dataLast || sheet != table->sheet) {
            error = ErrorCode::Value;
            return std::nullopt;
        }
        first = last = base.row;
    } else if (sel.all) {
        first = r.first.row;
        last = r.last.row;
    } else {
        if ((sel.headers && table->headerRows == 0) || (sel.totals && table->totalsRows == 0))
            return std::nullopt;
        const bool data = sel.data || (!sel.headers && !sel.totals);
        if (sel.headers && sel.totals && !data)
            return std::nullopt; // not next to each other: no one area
        first = sel.headers ? r.first.row : (data ? dataFirst : r.last.row);
        last = sel.totals ? r.last.row : (data ? dataLast : r.first.row);
    }

    int32_t firstCol = r.first.col, lastCol = r.last.col;
    if (!sel.columns.empty()) {
        int32_t a = columnIndex(*table, sel.columns.front());
        int32_t b = columnIndex(*table, sel.columns.back());
        if (a < 0 || b < 0 || sel.columns.size() > 2)
            return std::nullopt;
        if (a > b)
            std::swap(a, b);
        firstCol = r.first.col + a;
        lastCol = r.first.col + b;
    }
    return Area{table->sheet, {{first, firstCol}, {last, lastCol}}};
}

} // namespace xl::detail
