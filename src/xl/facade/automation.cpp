#include "xl/facade/automation.h"

#include "xl/facade/automation_p.h"
#include "xl/core/error.h"
#include "xl/formula/formula.h"
#include "xl/facade/io.h"

#include <QFileInfo>

#include <algorithm>

namespace xl::automation {

using detail::AppState;
using detail::BookState;
using detail::qstr;
using detail::utf8;

// ---------------------------------------------------------------- Variant

Variant Variant::fromValue(const Value &v, bool dateFormatted)
{
    switch (v.kind) {
    case CellKind::Empty: return {};
    case CellKind::Number: return dateFormatted ? date(v.number) : Variant(v.number);
    case CellKind::Text: return Variant(qstr(v.text));
    case CellKind::Bool: return Variant(v.number != 0);
    case CellKind::Error:
        if (v.error == ErrorCode::Circular)
            return error(automation::errorValue(kErrCircular));
        return error(automation::errorValue(kErrNull + static_cast<int32_t>(v.error)));
    }
    return {};
}

double Variant::toDouble() const
{
    switch (m_type) {
    case Type::Number:
    case Type::Date:
    case Type::Bool:
        return m_number;
    case Type::Currency:
        return m_money.toDouble();
    default:
        return 0;
    }
}

Money Variant::toMoney() const
{
    if (m_type == Type::Currency)
        return m_money;
    return Money::fromDouble(toDouble()).value_or(Money());
}

Value Variant::toValue() const
{
    switch (m_type) {
    case Type::Empty: return Value::empty();
    case Type::Number:
    case Type::Date:
        return Value::num(m_number);
    case Type::Currency: return Value::num(m_money.toDouble());
    case Type::Bool: return Value::boolean(m_number != 0);
    case Type::Text: return Value::str(utf8(m_text));
    case Type::Error: {
        const int32_t code = errorCode();
        if (code == kErrCircular)
            return Value::err(ErrorCode::Circular);
        if (code >= kErrNull && code <= kErrLast)
            return Value::err(static_cast<ErrorCode>(code - kErrNull));
        return Value::err(ErrorCode::Value);
    }
    }
    return {};
}

// ---------------------------------------------------------------- shared state

namespace detail {

std::string utf8(const QString &s) { return s.toStdString(); }
QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

Workbook &BookState::book() const
{
    if (!workbook)
        throw Error(Problem::WorkbookClosed, utf8(name));
    return *workbook;
}

int32_t BookState::indexOf(const Sheet *sheet) const
{
    const Workbook &wb = book();
    for (int32_t i = 0; i < wb.sheetCount(); ++i) {
        if (&wb.sheet(i) == sheet)
            return i;
    }
    throw Error(Problem::SheetDeleted, utf8(name));
}

std::shared_ptr<BookState> AppState::addBook(std::unique_ptr<Workbook> wb, QString path, QString name)
{
    auto b = std::make_shared<BookState>();
    b->workbook = std::move(wb);
    b->path = std::move(path);
    b->name = std::move(name);
    books.push_back(b);
    active = b;
    return b;
}

void AppState::forget(const BookState *book)
{
    std::erase_if(books, [&](const auto &b) { return b.get() == book; });
    if (active.get() == book)
        active = books.empty() ? nullptr : books.back();
    if (selection && selection->m_book.get() == book)
        selection.reset();
}

BookState &AppState::activeBook() const
{
    if (!active)
        throw Error(Problem::NoActiveWorkbook);
    return *active;
}

} // namespace detail

namespace {

std::shared_ptr<AppState> appOf(const BookState &b)
{
    auto app = b.app.lock();
    if (!app)
        throw Error(Problem::ApplicationClosed);
    return app;
}

} // namespace

// ---------------------------------------------------------------- Application

ExcelApplication::ExcelApplication() : m_app(std::make_shared<AppState>()) {}

ExcelWorkbooks ExcelApplication::Workbooks() const { return ExcelWorkbooks(m_app); }

ExcelWorkbook ExcelApplication::ActiveWorkbook() const
{
    m_app->activeBook();
    return ExcelWorkbook(m_app->active);
}

ExcelWorksheet ExcelApplication::ActiveSheet() const { return ActiveWorkbook().ActiveSheet(); }

ExcelRange ExcelApplication::Selection() const
{
    if (m_app->selection) {
        m_app->selection->book(); // a selection in a closed workbook is gone
        return *m_app->selection;
    }
    ExcelWorksheet ws = ActiveSheet();
    const CellAddr a = ws.sheet().activeCell;
    return ws.Cells(a.row + 1, a.col + 1);
}

Variant ExcelApplication::Evaluate(const QString &formula) const
{
    BookState &b = m_app->activeBook();
    Workbook &wb = b.book();
    if (wb.sheetCount() == 0)
        return Variant::error(errorValue(kErrName));
    const Value v = evaluateFormula(wb, wb.activeSheet, utf8(formula), {}, FormulaLocale::bulgarian());
    return Variant::fromValue(v);
}

void ExcelApplication::Quit()
{
    for (auto &b : m_app->books)
        b->workbook.reset();
    m_app->books.clear();
    m_app->active.reset();
    m_app->selection.reset();
}

// ---------------------------------------------------------------- Workbooks

ExcelWorkbook ExcelWorkbooks::Open(const QString &fileName)
{
    auto wb = loadWorkbook(utf8(fileName));
    auto b = m_app->addBook(std::move(wb), QFileInfo(fileName).absoluteFilePath(), QFileInfo(fileName).fileName());
    b->app = m_app;
    return ExcelWorkbook(b);
}

ExcelWorkbook ExcelWorkbooks::Add()
{
    auto wb = std::make_unique<Workbook>();
    wb->addSheet("Sheet1");
    auto b = m_app->addBook(std::move(wb), {}, QStringLiteral("Book%1").arg(++m_app->untitled));
    b->app = m_app;
    return ExcelWorkbook(b);
}

ExcelWorkbook ExcelWorkbooks::Add(const QString &templateFile)
{
    auto wb = loadWorkbook(utf8(templateFile));
    // a copy that is not the template: saving needs a name of its own
    auto b = m_app->addBook(std::move(wb), {}, QFileInfo(templateFile).completeBaseName() + u'1');
    b->app = m_app;
    b->dirty = true;
    return ExcelWorkbook(b);
}

ExcelWorkbook ExcelWorkbooks::Adopt(std::unique_ptr<Workbook> workbook, const QString &name)
{
    if (!workbook)
        throw Error(Problem::NoWorkbook);
    auto b = m_app->addBook(std::move(workbook), {},
                            name.isEmpty() ? QStringLiteral("Book%1").arg(++m_app->untitled) : name);
    b->app = m_app;
    b->dirty = true;
    return ExcelWorkbook(b);
}

int32_t ExcelWorkbooks::Count() const { return static_cast<int32_t>(m_app->books.size()); }

ExcelWorkbook ExcelWorkbooks::Item(int32_t index) const
{
    if (index < 1 || index > Count())
        throw Error(Problem::WorkbookNumberInvalid, std::to_string(index));
    return ExcelWorkbook(m_app->books[static_cast<size_t>(index - 1)]);
}

// ---------------------------------------------------------------- Workbook

Workbook &ExcelWorkbook::workbook() const { return m_book->book(); }

ExcelSheets ExcelWorkbook::Sheets() const
{
    m_book->book();
    return ExcelSheets(m_book);
}

ExcelWorksheet ExcelWorkbook::ActiveSheet() const
{
    Workbook &wb = m_book->book();
    if (wb.sheetCount() == 0)
        throw Error(Problem::WorkbookWithoutSheets);
    return ExcelWorksheet(m_book, &wb.sheet(std::clamp(wb.activeSheet, 0, wb.sheetCount() - 1)));
}

void ExcelWorkbook::Activate()
{
    m_book->book();
    appOf(*m_book)->active = m_book;
}

void ExcelWorkbook::Close(bool saveChanges)
{
    if (!m_book->workbook)
        return;
    if (saveChanges && !m_book->path.isEmpty())
        Save();
    m_book->workbook.reset();
    if (auto app = m_book->app.lock())
        app->forget(m_book.get());
}

SaveWarnings ExcelWorkbook::SaveAs(const QString &fileName, int32_t fileFormat,
                                   const std::function<void()> &beforeCommit)
{
    Workbook &wb = m_book->book();
    FileFormat format = FileFormat::FromExtension;
    switch (fileFormat) {
    case 0: break;
    case excel::xlExcel8: format = FileFormat::Biff8; break;
    case excel::xlOpenXMLWorkbook: format = FileFormat::Xlsx; break;
    case excel::xlOpenXMLWorkbookMacroEnabled: format = FileFormat::Xlsm; break;
    default:
        throw Error(Problem::FileFormatUnsupported, std::to_string(fileFormat));
    }
    SaveWarnings warnings = saveWorkbook(wb, utf8(fileName), format, beforeCommit);
    m_book->path = QFileInfo(fileName).absoluteFilePath();
    m_book->name = QFileInfo(fileName).fileName();
    m_book->dirty = false;
    return warnings;
}

SaveWarnings ExcelWorkbook::Save()
{
    if (m_book->path.isEmpty())
        throw Error(Problem::WorkbookWithoutFile, utf8(m_book->name));
    return SaveAs(m_book->path);
}

QString ExcelWorkbook::Name() const { return m_book->name; }
QString ExcelWorkbook::FullName() const { return m_book->path.isEmpty() ? m_book->name : m_book->path; }
bool ExcelWorkbook::Saved() const { return !m_book->dirty; }
ExcelApplication ExcelWorkbook::Application() const { return ExcelApplication(appOf(*m_book)); }

// ---------------------------------------------------------------- Sheets

int32_t ExcelSheets::Count() const { return m_book->book().sheetCount(); }

ExcelWorksheet ExcelSheets::Item(int32_t index) const
{
    Workbook &wb = m_book->book();
    if (index < 1 || index > wb.sheetCount())
        throw Error(Problem::SheetNumberInvalid, std::to_string(index));
    return ExcelWorksheet(m_book, &wb.sheet(index - 1));
}

ExcelWorksheet ExcelSheets::Item(const QString &name) const
{
    Workbook &wb = m_book->book();
    const int32_t i = wb.sheetIndex(utf8(name));
    if (i < 0)
        throw Error(Problem::SheetNameUnknown, utf8(name));
    return ExcelWorksheet(m_book, &wb.sheet(i));
}

ExcelWorksheet ExcelSheets::Add()
{
    Workbook &wb = m_book->book();
    int32_t n = wb.sheetCount() + 1;
    while (wb.sheetIndex("Sheet" + std::to_string(n)) >= 0)
        ++n;
    const int32_t before = wb.sheetCount() == 0 ? -1 : std::clamp(wb.activeSheet, 0, wb.sheetCount() - 1);
    Sheet &s = wb.addSheet("Sheet" + std::to_string(n), before);
    wb.activeSheet = m_book->indexOf(&s);
    m_book->dirty = true;
    return ExcelWorksheet(m_book, &s);
}

// ---------------------------------------------------------------- Worksheet

int32_t ExcelWorksheet::index0() const { return m_book->indexOf(m_sheet); }

Sheet &ExcelWorksheet::sheet() const { return m_book->book().sheet(index0()); }

QString ExcelWorksheet::Name() const { return qstr(sheet().name()); }

void ExcelWorksheet::setName(const QString &name)
{
    Workbook &wb = m_book->book();
    const int32_t i = index0();
    const std::string n = utf8(name);
    if (const std::optional<Problem> problem = wb.checkSheetName(n, i))
        throw Error(*problem, n);
    wb.sheet(i).setNameUnchecked(n);
    m_book->dirty = true;
}

int32_t ExcelWorksheet::Index() const { return index0() + 1; }

void ExcelWorksheet::Activate()
{
    Workbook &wb = m_book->book();
    wb.activeSheet = index0();
    for (int32_t i = 0; i < wb.sheetCount(); ++i)
        wb.sheet(i).selected = i == wb.activeSheet;
    if (auto app = m_book->app.lock()) {
        app->active = m_book;
        if (app->selection && app->selection->m_sheet != m_sheet)
            app->selection.reset();
    }
}

void ExcelWorksheet::Select() { Activate(); }

void ExcelWorksheet::Delete()
{
    Workbook &wb = m_book->book();
    const int32_t i = index0();
    if (wb.sheetCount() <= 1)
        throw Error(Problem::LastSheet);
    if (auto app = m_book->app.lock(); app && app->selection && app->selection->m_sheet == m_sheet)
        app->selection.reset();
    const int32_t active = wb.activeSheet;
    wb.removeSheet(i);
    if (active > i)
        wb.activeSheet = active - 1;
    wb.activeSheet = std::clamp(wb.activeSheet, 0, wb.sheetCount() - 1);
    m_book->dirty = true;
}

ExcelRange ExcelWorksheet::Range(const QString &address) const
{
    sheet();
    const auto r = parseA1Range(utf8(address.trimmed()));
    if (!r)
        throw Error(Problem::AddressInvalid, utf8(address));
    return ExcelRange(m_book, m_sheet, *r);
}

ExcelRange ExcelWorksheet::Range(const QString &topLeft, const QString &bottomRight) const
{
    const ExcelRange a = Range(topLeft);
    const ExcelRange b = Range(bottomRight);
    CellRange r{{std::min(a.m_range.first.row, b.m_range.first.row), std::min(a.m_range.first.col, b.m_range.first.col)},
                {std::max(a.m_range.last.row, b.m_range.last.row), std::max(a.m_range.last.col, b.m_range.last.col)}};
    return ExcelRange(m_book, m_sheet, r);
}

ExcelRange ExcelWorksheet::Cells(int32_t row, int32_t column) const
{
    sheet();
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxCols)
        throw Error(Problem::CellInvalid, std::to_string(row) + ", " + std::to_string(column));
    const CellAddr a{row - 1, column - 1};
    return ExcelRange(m_book, m_sheet, {a, a});
}

ExcelRange ExcelWorksheet::Cells() const
{
    sheet();
    return ExcelRange(m_book, m_sheet, {{0, 0}, {kMaxRows - 1, kMaxCols - 1}});
}

ExcelRange ExcelWorksheet::Columns(int32_t column) const
{
    sheet();
    if (column < 1 || column > kMaxCols)
        throw Error(Problem::ColumnInvalid, std::to_string(column));
    return ExcelRange(m_book, m_sheet, {{0, column - 1}, {kMaxRows - 1, column - 1}});
}

ExcelHyperlinks ExcelWorksheet::Hyperlinks() const
{
    sheet();
    return ExcelHyperlinks(m_book, m_sheet);
}

ExcelWorkbook ExcelWorksheet::Parent() const
{
    sheet();
    return ExcelWorkbook(m_book);
}

// ---------------------------------------------------------------- Hyperlinks

void ExcelHyperlinks::Add(const ExcelRange &anchor, const QString &address, const QString &subAddress,
                          const QString &screenTip, const QString &textToDisplay)
{
    Workbook &wb = m_book->book();
    Sheet &s = wb.sheet(m_book->indexOf(m_sheet));
    if (anchor.m_book != m_book || anchor.m_sheet != m_sheet)
        throw Error(Problem::HyperlinkAnchorElsewhere);
    Hyperlink link;
    link.range = anchor.m_range;
    link.target = utf8(address);
    link.location = utf8(subAddress);
    if (link.location.starts_with('#'))
        link.location.erase(0, 1);
    link.tooltip = utf8(screenTip);
    link.display = utf8(textToDisplay);
    std::erase_if(s.hyperlinks, [&](const Hyperlink &h) { return h.range == link.range; });

    // the anchor shows the given text, or the address when it was empty
    const CellAddr a = link.range.first;
    const Cell *c = s.find(a.row, a.col);
    const bool empty = !c || (c->kind == CellKind::Empty && c->formula < 0);
    if (!link.display.empty())
        wb.setValue(m_book->indexOf(m_sheet), a.row, a.col, Value::str(link.display));
    else if (empty)
        wb.setValue(m_book->indexOf(m_sheet), a.row, a.col,
                    Value::str(link.target.empty() ? link.location : link.target));
    if (const Cell *shown = s.find(a.row, a.col); shown && shown->kind == CellKind::Text)
        link.display = wb.string(shown->text);
    s.hyperlinks.push_back(std::move(link));

    // links look like links
    changeFormat(wb, s, anchor.m_range, [](Workbook &w, CellFormat &f) {
        Font font = f.font < w.fonts.size() ? w.fonts[f.font] : Font{};
        font.underline = 1;
        font.color = Color::indexed(12); // blue
        f.font = w.internFont(font);
    });
    m_book->dirty = true;
}

int32_t ExcelHyperlinks::Count() const
{
    return static_cast<int32_t>(m_book->book().sheet(m_book->indexOf(m_sheet)).hyperlinks.size());
}

} // namespace xl::automation
