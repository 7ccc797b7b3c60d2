#pragma once
// The spreadsheet-automation object model (Application, Workbooks, Workbook, Worksheet,
// Range) over the native engine. Member names follow the automation interface so that
// code written against it reads the same; properties are read by `Name()` and written
// by `setName(...)`. Objects are cheap handles: copying one copies a reference, and a
// handle to a closed workbook or a deleted sheet throws xl::Error instead of crashing.
// Every failing call throws xl::Error (the "automation error"). Rows and columns count
// from 1, as in the automation interface.

#include "xl/core/error.h"
#include "xl/core/format_edit.h"
#include "xl/core/money.h"
#include "xl/core/workbook.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace xl::automation {

// Excel's error values: the low 16 bits carry the code.
constexpr int32_t kErrNull = 2000;
constexpr int32_t kErrDiv0 = 2007;
constexpr int32_t kErrValue = 2015;
constexpr int32_t kErrRef = 2023;
constexpr int32_t kErrName = 2029;
constexpr int32_t kErrNum = 2036;
constexpr int32_t kErrNA = 2042;
// Newer kinds follow (#SPILL! is 2045); every code a cell can hold is at most this.
constexpr int32_t kErrLast = kErrNull + 0xFF;
// A circular reference has no code of its own in Excel; it gets one outside the seven.
constexpr int32_t kErrCircular = 2100;
// An error value as the automation layer hands it over (HRESULT-style facility 0x0A).
constexpr int32_t errorValue(int32_t code) { return static_cast<int32_t>(0x800A0000u | static_cast<uint32_t>(code)); }

class Variant {
public:
    enum class Type : uint8_t { Empty, Number, Currency, Bool, Text, Date, Error };

    Variant() = default;
    Variant(double d) : m_type(Type::Number), m_number(d) {}
    Variant(int i) : m_type(Type::Number), m_number(i) {}
    Variant(Money m) : m_type(Type::Currency), m_money(m) {}
    Variant(bool b) : m_type(Type::Bool), m_number(b ? 1 : 0) {}
    Variant(QString s) : m_type(Type::Text), m_text(std::move(s)) {}
    Variant(const char *utf8) : Variant(QString::fromUtf8(utf8)) {}
    static Variant date(double serial) { Variant v; v.m_type = Type::Date; v.m_number = serial; return v; }
    static Variant error(int32_t value) { Variant v; v.m_type = Type::Error; v.m_error = value; return v; }
    // An engine value; a number shown with a date format becomes a date.
    static Variant fromValue(const Value &v, bool dateFormatted = false);

    Type type() const { return m_type; }
    bool isEmpty() const { return m_type == Type::Empty; }
    bool isError() const { return m_type == Type::Error; }
    bool isText() const { return m_type == Type::Text; }
    bool isBool() const { return m_type == Type::Bool; }
    bool isDate() const { return m_type == Type::Date; }
    bool isNumber() const { return m_type == Type::Number || m_type == Type::Currency; }

    // Number, currency, date serial or Boolean (True as 1) as a double; 0 otherwise.
    double toDouble() const;
    Money toMoney() const; // currency exactly, others through toDouble
    bool toBool() const { return toDouble() != 0; }
    const QString &text() const { return m_text; }
    int32_t errorValue() const { return m_error; } // the whole value; low 16 bits the code
    int32_t errorCode() const { return m_error & 0xFFFF; }
    // The engine value this variant stores as (currency and dates become numbers).
    Value toValue() const;

    bool operator==(const Variant &) const = default;

private:
    Type m_type = Type::Empty;
    double m_number = 0;
    Money m_money;
    QString m_text;
    int32_t m_error = 0;
};

namespace detail {
struct AppState;
struct BookState;
} // namespace detail

class ExcelApplication;
class ExcelWorkbook;
class ExcelWorksheet;
class ExcelRange;
class ExcelFont;
class ExcelBorder;

class ExcelRange {
public:
    Variant Value() const;           // top-left cell
    void setValue(const Variant &v); // every cell; a text beginning with "=" is a formula
    // Every cell; a text stays text whatever it begins with. Text read from a file (an
    // organisation's name, a file name, a cell) is data: written with setValue, one
    // beginning with "=" would become a live formula, or stop the save when it is none.
    void setLiteral(const Variant &v);
    QString Formula() const;         // top-left cell, "=..." or its value as text
    void setFormula(const QString &a1);
    void setFormulaR1C1(const QString &r1c1);
    QString Address() const; // "$O$14", "$A$1:$V$40"
    QString Text() const;    // the top-left cell as it shows
    bool Locked() const;
    void setLocked(bool locked);
    QString NumberFormat() const;
    void setNumberFormat(const QString &code);
    int32_t HorizontalAlignment() const;
    void setHorizontalAlignment(int32_t align);
    int32_t VerticalAlignment() const;
    void setVerticalAlignment(int32_t align);
    void Merge();
    bool MergeCells() const;
    void Select();
    void Activate() { Select(); }
    ExcelFont Font() const;
    ExcelBorder Borders(int32_t index) const;
    double ColumnWidth() const;
    void setColumnWidth(double characters);
    ExcelRange EntireColumn() const;
    void AutoFit();

    int32_t Row() const { return m_range.first.row + 1; }
    int32_t Column() const { return m_range.first.col + 1; }
    int64_t Count() const;
    ExcelRange Cells(int32_t row, int32_t column) const; // relative to the range, 1-based

    // The engine underneath, for bulk work.
    const CellRange &range() const { return m_range; }

private:
    friend class ExcelWorksheet;
    friend class ExcelApplication;
    friend class ExcelFont;
    friend class ExcelBorder;
    friend class ExcelHyperlinks;
    friend struct detail::AppState;
    ExcelRange(std::shared_ptr<detail::BookState> book, const Sheet *sheet, CellRange range)
        : m_book(std::move(book)), m_sheet(sheet), m_range(range) {}
    Workbook &book() const;
    int32_t sheetIndex() const;
    std::shared_ptr<detail::BookState> m_book;
    const Sheet *m_sheet;
    CellRange m_range;
};

class ExcelFont {
public:
    bool Bold() const;
    void setBold(bool bold);
    double Size() const;
    void setSize(double points);
    int32_t ColorIndex() const; // 1..56, or xlAutomatic
    void setColorIndex(int32_t index);
    int32_t Color() const; // 0x00BBGGRR as Excel gives it
    void setColor(int32_t bgr);

private:
    friend class ExcelRange;
    explicit ExcelFont(ExcelRange range) : m_range(std::move(range)) {}
    ExcelRange m_range;
};

class ExcelBorder {
public:
    int32_t LineStyle() const;
    void setLineStyle(int32_t style);
    int32_t Weight() const;
    void setWeight(int32_t weight);
    int32_t ColorIndex() const;
    void setColorIndex(int32_t index);

private:
    friend class ExcelRange;
    ExcelBorder(ExcelRange range, int32_t index) : m_range(std::move(range)), m_index(index) {}
    ExcelRange m_range;
    int32_t m_index;
};

class ExcelHyperlinks {
public:
    // Address: a file or URL ("" for a place in this workbook); SubAddress: 'Sheet'!A1.
    void Add(const ExcelRange &anchor, const QString &address, const QString &subAddress = {},
             const QString &screenTip = {}, const QString &textToDisplay = {});
    int32_t Count() const;

private:
    friend class ExcelWorksheet;
    ExcelHyperlinks(std::shared_ptr<detail::BookState> book, const Sheet *sheet)
        : m_book(std::move(book)), m_sheet(sheet) {}
    std::shared_ptr<detail::BookState> m_book;
    const Sheet *m_sheet;
};

class ExcelWorksheet {
public:
    QString Name() const;
    void setName(const QString &name); // refused (throws) as Excel refuses it
    int32_t Index() const;             // 1-based position
    void Activate();
    void Select();
    void Delete();
    ExcelRange Range(const QString &address) const;
    ExcelRange Range(const QString &topLeft, const QString &bottomRight) const;
    ExcelRange Cells(int32_t row, int32_t column) const;
    ExcelRange Cells() const;
    ExcelRange Columns(int32_t column) const;
    ExcelHyperlinks Hyperlinks() const;
    ExcelWorkbook Parent() const;

    Sheet &sheet() const; // the engine underneath

private:
    friend class ExcelSheets;
    friend class ExcelRange;
    friend class ExcelHyperlinks;
    friend class ExcelWorkbook;
    ExcelWorksheet(std::shared_ptr<detail::BookState> book, const Sheet *sheet)
        : m_book(std::move(book)), m_sheet(sheet) {}
    int32_t index0() const;
    std::shared_ptr<detail::BookState> m_book;
    const Sheet *m_sheet;
};

// Sheets and Worksheets of a workbook (all sheets are worksheets here).
class ExcelSheets {
public:
    int32_t Count() const;
    ExcelWorksheet Item(int32_t index) const;        // 1-based
    ExcelWorksheet Item(const QString &name) const;  // without regard to case
    ExcelWorksheet operator()(int32_t index) const { return Item(index); }
    ExcelWorksheet operator()(const QString &name) const { return Item(name); }
    // A new sheet before the active one, which becomes active (as Excel adds).
    ExcelWorksheet Add();

private:
    friend class ExcelWorkbook;
    explicit ExcelSheets(std::shared_ptr<detail::BookState> book) : m_book(std::move(book)) {}
    std::shared_ptr<detail::BookState> m_book;
};

class ExcelWorkbook {
public:
    ExcelSheets Sheets() const;
    ExcelSheets Worksheets() const { return Sheets(); }
    ExcelWorksheet ActiveSheet() const;
    void Activate();
    // Saves to its own file first when asked to and it has one.
    void Close(bool saveChanges = false);
    // fileFormat 56 writes BIFF8 (.xls), 51 .xlsx, 52 .xlsm, 0 follows the extension.
    // Returns what the file could not hold (a formula .xls cannot express keeps its value).
    // `beforeCommit`: as saveWorkbook's (xl/facade/io.h).
    SaveWarnings SaveAs(const QString &fileName, int32_t fileFormat = 0,
                        const std::function<void()> &beforeCommit = {});
    SaveWarnings Save();
    QString Name() const;     // file name without folder ("Book1" before the first save)
    QString FullName() const; // path of its file
    bool Saved() const;
    ExcelApplication Application() const;

    Workbook &workbook() const; // the engine underneath

private:
    friend class ExcelWorkbooks;
    friend class ExcelApplication;
    friend class ExcelWorksheet;
    friend class ExcelRange;
    explicit ExcelWorkbook(std::shared_ptr<detail::BookState> book) : m_book(std::move(book)) {}
    std::shared_ptr<detail::BookState> m_book;
};

class ExcelWorkbooks {
public:
    ExcelWorkbook Open(const QString &fileName);
    ExcelWorkbook Add();                            // one sheet "Sheet1"
    ExcelWorkbook Add(const QString &templateFile); // unsaved copy of the file
    // Takes over a workbook built or loaded by the engine, unsaved and without a file.
    ExcelWorkbook Adopt(std::unique_ptr<Workbook> workbook, const QString &name = {});
    int32_t Count() const;
    ExcelWorkbook Item(int32_t index) const; // 1-based

private:
    friend class ExcelApplication;
    explicit ExcelWorkbooks(std::shared_ptr<detail::AppState> app) : m_app(std::move(app)) {}
    std::shared_ptr<detail::AppState> m_app;
};

class ExcelApplication {
public:
    ExcelApplication(); // a new, empty application
    ExcelWorkbooks Workbooks() const;
    ExcelWorkbook ActiveWorkbook() const;
    ExcelWorksheet ActiveSheet() const;
    ExcelRange Selection() const;
    // Evaluates a formula against the active sheet of the active workbook.
    Variant Evaluate(const QString &formula) const;
    QString Version() const { return QStringLiteral("16.0"); }
    // Closes every workbook without saving.
    void Quit();

    bool operator==(const ExcelApplication &o) const { return m_app == o.m_app; }

private:
    friend class ExcelWorkbook;
    friend class ExcelRange;
    explicit ExcelApplication(std::shared_ptr<detail::AppState> app) : m_app(std::move(app)) {}
    std::shared_ptr<detail::AppState> m_app;
};

} // namespace xl::automation
