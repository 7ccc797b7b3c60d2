// xldump: prints what the workbook engine reads from a .xls/.xlsx file, one line per
// non-empty cell, so that a developer or a support engineer can see exactly what the
// program sees. Can also fill cells, recalculate, evaluate a formula and save.
//
//   xldump [--recalc] [--set 'SHEET!A1=VALUE']... [--save OUT] FILE
//   xldump --eval FORMULA [--sheet NAME] [--set ...]... FILE
//
// Cell lines: sheet, TAB, address, TAB, kind (n s b e d), TAB, value, TAB, formula
// without "=", TAB, locked (1/0).

#include "xl/core/error.h"
#include "xl/core/format_edit.h"
#include "xl/formula/formula.h"
#include "xl/facade/io.h"
#include "xl/core/numfmt.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Options {
    bool recalc = false;
    std::optional<std::string> eval;
    std::optional<std::string> sheet;
    std::vector<std::string> sets;
    std::optional<std::string> save;
    xl::FormulaLocale locale; // how formulas turn text into numbers and back
    std::string file;
};

[[noreturn]] void fail(const std::string &message)
{
    std::cerr << "xldump: " << message << '\n';
    std::exit(1);
}

const char *const kUsage =
    "usage: xldump [--recalc] [--locale en-US|bg-BG] [--set 'SHEET!A1=VALUE']... [--save OUT] FILE\n"
    "       xldump --eval FORMULA [--sheet NAME] [--locale en-US|bg-BG] [--set ...]... FILE\n"
    "--locale: decimal separator, dates and currency of text in formulas, month and day names (default en-US)";

Options parseArgs(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--recalc")
            o.recalc = true;
        else if (a == "--eval")
            o.eval = next();
        else if (a == "--sheet")
            o.sheet = next();
        else if (a == "--set")
            o.sets.push_back(next());
        else if (a == "--save")
            o.save = next();
        else if (a == "--locale") {
            const std::string name = next();
            const auto locale = xl::FormulaLocale::byName(name);
            if (!locale)
                fail("unknown locale " + name + " (en-US or bg-BG)");
            o.locale = *locale;
        }
        else if (a == "-h" || a == "--help") {
            std::cout << kUsage << '\n';
            std::exit(0);
        } else if (a.starts_with("--"))
            fail("unknown option " + a);
        else if (o.file.empty())
            o.file = a;
        else
            fail("more than one input file");
    }
    if (o.file.empty())
        fail("no input file");
    if (o.sheet && !o.eval)
        fail("--sheet goes with --eval");
    return o;
}

std::string shortest(double d)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

std::string escaped(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

// kind letter and value text
std::pair<char, std::string> describe(const xl::Workbook &wb, const xl::Value &v, bool dateFormatted)
{
    switch (v.kind) {
    case xl::CellKind::Empty: return {'s', ""};
    case xl::CellKind::Number:
        if (dateFormatted)
            return {'d', xl::serialToIsoDate(v.number, wb.date1904)};
        return {'n', shortest(v.number)};
    case xl::CellKind::Text: return {'s', escaped(v.text)};
    case xl::CellKind::Bool: return {'b', v.boolValue() ? "TRUE" : "FALSE"};
    case xl::CellKind::Error: return {'e', std::string(xl::errorText(v.error))};
    }
    return {'s', ""};
}

// 'SHEET'!A1=VALUE or SHEET!A1=VALUE
void applySet(xl::Workbook &wb, const std::string &spec)
{
    std::string sheet;
    size_t i = 0;
    if (!spec.empty() && spec[0] == '\'') {
        for (i = 1; i < spec.size(); ++i) {
            if (spec[i] == '\'') {
                if (i + 1 < spec.size() && spec[i + 1] == '\'') {
                    sheet += '\'';
                    ++i;
                    continue;
                }
                break;
            }
            sheet += spec[i];
        }
        if (i >= spec.size() || i + 1 >= spec.size() || spec[i + 1] != '!')
            fail("bad --set " + spec + ": expected 'SHEET'!A1=VALUE");
        i += 2;
    } else {
        const size_t bang = spec.find('!');
        if (bang == std::string::npos)
            fail("bad --set " + spec + ": expected SHEET!A1=VALUE");
        sheet = spec.substr(0, bang);
        i = bang + 1;
    }
    const size_t eq = spec.find('=', i);
    if (eq == std::string::npos)
        fail("bad --set " + spec + ": no '='");
    const auto addr = xl::parseA1(spec.substr(i, eq - i));
    if (!addr)
        fail("bad --set " + spec + ": not a cell address");
    const int32_t si = wb.sheetIndex(sheet);
    if (si < 0)
        fail("bad --set " + spec + ": no sheet named " + sheet);
    const std::string value = spec.substr(eq + 1);
    if (value.starts_with('=')) {
        const auto parsed = xl::parseFormula(value);
        if (!parsed.ok())
            fail("bad --set " + spec + ": " + parsed.error);
        wb.setFormula(si, addr->row, addr->col, xl::formulaToText(*parsed.node));
    } else if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        wb.setValue(si, addr->row, addr->col, xl::Value::str(value.substr(1, value.size() - 2)));
    } else if (value.empty()) {
        wb.setValue(si, addr->row, addr->col, xl::Value::empty());
    } else {
        double d = 0;
        const auto r = std::from_chars(value.data(), value.data() + value.size(), d);
        if (r.ec != std::errc() || r.ptr != value.data() + value.size())
            fail("bad --set " + spec + ": a value is a number, a text in double quotes or a formula");
        wb.setValue(si, addr->row, addr->col, xl::Value::num(d));
    }
}

void dump(const xl::Workbook &wb)
{
    std::string line;
    for (int32_t s = 0; s < wb.sheetCount(); ++s) {
        const xl::Sheet &sheet = wb.sheet(s);
        for (int32_t r = 0; r < sheet.rowCount(); ++r) {
            for (const xl::Cell &c : sheet.row(r)) {
                if (c.kind == xl::CellKind::Empty && c.formula < 0)
                    continue;
                const auto [kind, value] =
                    describe(wb, wb.cellValue(c), c.kind == xl::CellKind::Number && wb.isDateFormat(c.format));
                line.clear();
                line += escaped(sheet.name());
                line += '\t';
                line += xl::formatA1({r, c.col});
                line += '\t';
                line += kind;
                line += '\t';
                line += value;
                line += '\t';
                if (c.formula >= 0 && static_cast<size_t>(c.formula) < sheet.formulas.size())
                    line += escaped(sheet.formulas[static_cast<size_t>(c.formula)].text.str());
                line += '\t';
                const xl::CellFormat &f = c.format < wb.formats.size() ? wb.formats[c.format] : wb.formats.front();
                line += f.locked ? '1' : '0';
                line += '\n';
                std::fwrite(line.data(), 1, line.size(), stdout);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    const Options o = parseArgs(argc, argv);
    try {
        auto wb = xl::loadWorkbook(o.file);
        for (const std::string &s : o.sets)
            applySet(*wb, s);
        if (o.recalc) {
            xl::recalculate(*wb, o.locale);
            for (const xl::Error &limit : wb->evaluationLimits)
                std::cerr << "xldump: \"" << o.file << "\": при преизчисляването е достигнато ограничение: "
                          << xl::problemText(limit.problem(), limit.detail()) << '\n';
        }
        if (o.save) {
            for (const xl::SaveWarning &w : xl::saveWorkbook(*wb, *o.save))
                std::cerr << "xldump: " << w.text() << '\n';
        }
        if (o.eval) {
            int32_t sheet = std::clamp(wb->activeSheet, 0, std::max(0, wb->sheetCount() - 1));
            if (o.sheet) {
                sheet = wb->sheetIndex(*o.sheet);
                if (sheet < 0)
                    fail("no sheet named " + *o.sheet);
            }
            if (wb->sheetCount() == 0)
                fail("the workbook has no sheets");
            const xl::Value v = xl::evaluateFormula(*wb, sheet, *o.eval, {}, o.locale);
            const auto [kind, value] = describe(*wb, v, false);
            std::cout << kind << '\t' << value << '\n';
            return 0;
        }
        dump(*wb);
    } catch (const std::exception &e) {
        std::string msg = e.what();
        for (char &c : msg) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
        fail(msg);
    }
    return 0;
}
