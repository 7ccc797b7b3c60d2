#include "compare/resultsheets.h"

#include "compare/comparereports.h"
#include "compare/messages.h"
#include "model/error.h"
#include "model/filehelpers.h"
#include "model/ownoutputs.h"
#include "model/scopeend.h"
#include "model/settings.h"
#include "model/textfile.h"
#include "sheets/outputsheet.h"
#include "xl/facade/io.h"
#include "xl/facade/native.h"

#include <QFileInfo>

namespace compare {

namespace ax = xl::automation;
namespace nx = xl::native;
namespace ex = xl::excel;
using sheets::cellRef;
using sheets::quotedSheetName;
using sheets::rangeRef;

bool pairUnbalanced(const TReportPair &pair, ResultKind kind)
{
    switch (kind) {
    case ResultKind::Turnover:
        return !pair.CheckList.empty();
    case ResultKind::Retain:
        return !pair.RetCheckList.empty();
    case ResultKind::RuleCheck:
        break;
    }
    return pair.RetCheckItems.HasDiffs();
}

namespace {

// The automation model: new sheets go before the active one.
struct ExcelApi {
    using Book = ax::ExcelWorkbook;
    using Sheet = ax::ExcelWorksheet;
    using Range = ax::ExcelRange;
    using Value = ax::Variant;

    ax::ExcelApplication app;

    Book newBook() { return app.Workbooks().Add(); }
    Sheet summarySheet(Book &book, const QString &name)
    {
        for (int i = book.Sheets().Count(); i >= 2; --i)
            book.Sheets().Item(i).Delete();
        Sheet sheet = book.Sheets().Item(1);
        sheet.setName(name);
        return sheet;
    }
    Sheet addPairSheet(Book &book, Sheet &summary, const QString &wanted, QString &name)
    {
        Sheet sheet = book.Worksheets().Add();
        name = sheets::setUniqueSheetName(sheet, wanted);
        summary.Activate();
        return sheet;
    }
    static void setFormula(Range range, const QString &r1c1OrA1, bool r1c1)
    {
        if (r1c1)
            range.setFormulaR1C1(r1c1OrA1);
        else
            range.setFormula(r1c1OrA1);
    }
    static const ax::ExcelRange &automation(const Range &range) { return range; }
    xl::SaveWarnings save(Book &book, const QString &fileName, const std::function<void()> &beforeCommit)
    {
        return sheets::saveAndClose(book, fileName, QString(), beforeCommit);
    }
};

// The workbook library: a new workbook has no sheets, added sheets are appended, a
// value text beginning with "=" is a formula.
struct NativeApi {
    using Book = nx::NativeWorkbook;
    using Sheet = nx::NativeWorksheet;
    using Range = nx::NativeRange;
    using Value = nx::NativeValue;

    Book newBook() { return Book(); }
    Sheet summarySheet(Book &book, const QString &name)
    {
        Sheet sheet = book.Sheets().Add();
        sheet.setName(name);
        return sheet;
    }
    Sheet addPairSheet(Book &book, Sheet &, const QString &wanted, QString &name)
    {
        Sheet sheet = book.Sheets().Add();
        name = sheets::uniqueSheetName(book.workbook(), sheet.Index() - 1, wanted);
        if (!sheet.setName(name))
            throw model::Error(model::Fault::SheetNotNamed, {name});
        return sheet;
    }
    static void setFormula(Range range, const QString &a1, bool) { range.setValue(Value(a1)); }
    static const ax::ExcelRange &automation(const Range &range) { return range.automationRange(); }
    xl::SaveWarnings save(Book &book, const QString &fileName, const std::function<void()> &beforeCommit)
    {
        model::EnsureFileFolder(fileName);
        // .xls whatever the name, as the library's own SaveAs writes; the workbook engine's
        // error names the file and the reason
        const model::ScopeEnd close([&book] { book.Close(); });
        model::MarkOutput(book.workbook(), QString());
        return xl::saveWorkbook(book.workbook(), fileName.toStdString(), xl::FileFormat::Biff8, beforeCommit);
    }
};

template <class Api>
class Writer {
public:
    using Sheet = typename Api::Sheet;
    using Range = typename Api::Range;
    using Value = typename Api::Value;

    Writer(const TCompareReports &reports, ResultKind kind)
        : m_reports(reports), m_kind(kind), m_info(backendInfo(reports.backend()))
    {
    }

    xl::SaveWarnings write(const QString &fileName, const std::function<void(int)> &progress,
                           const std::function<void()> &beforeCommit)
    {
        typename Api::Book book = m_api.newBook();
        Sheet summary = m_api.summarySheet(book, QString::fromUtf8(m_info.summarySheet.at(static_cast<size_t>(m_kind))));
        summaryHeader(summary);
        const auto &pairs = m_reports.ReportPairs;
        const int n = static_cast<int>(pairs.size());
        for (int i = 0; i < n; ++i) {
            progress(i);
            pairRow(book, summary, *pairs[static_cast<size_t>(i)], i + 4);
        }
        progress(n);
        if (!m_info.fitSummaryAfterCounts)
            fit(summary);
        sheets::drawGrid(Api::automation(summary.Range(rangeRef(1, 1, 6, n + 4))), m_info.lineStyle);
        countLine(summary, n + 5, msg::kBalancedCount, msg::kOK, n);
        countLine(summary, n + 6, msg::kUnbalancedCount, msg::kUnbalanced, n);
        if (m_info.fitSummaryAfterCounts)
            fit(summary);
        return m_api.save(book, fileName, beforeCommit);
    }

private:
    static void fit(const Sheet &sheet) { sheet.Cells().EntireColumn().AutoFit(); }
    // a text, never a formula: most come from the reports
    static void text(const Sheet &sheet, int row, int column, const QString &value)
    {
        sheet.Cells(row, column).setLiteral(Value(value));
    }
    static void amount(const Sheet &sheet, int row, int column, Money value)
    {
        sheet.Cells(row, column).setValue(Value(value));
    }
    // A difference the money type cannot hold shows as #NUM!, never as a wrapped number
    // (the run names it among its findings).
    static void amount(const Sheet &sheet, int row, int column, std::optional<Money> value)
    {
        if (value)
            amount(sheet, row, column, *value);
        else
            sheet.Cells(row, column).setValue(Value::fromValue(xl::Value::err(xl::ErrorCode::Num)));
    }
    static void merge(const Sheet &sheet, int c1, int r1, int c2, int r2)
    {
        sheet.Range(rangeRef(c1, r1, c2, r2)).Merge();
    }
    static void growFont(Range range, int points)
    {
        auto font = range.Font();
        font.setSize(font.Size() + points);
    }
    // Bold, the back-end's header alignment and optionally a larger font.
    void headerRow(const Sheet &sheet, int lastColumn, int row, int points) const
    {
        Range range = sheet.Range(rangeRef(3, row, lastColumn, row));
        range.Font().setBold(true);
        range.setHorizontalAlignment(m_info.headerAlignment);
        if (points)
            growFont(range, points);
    }

    void summaryHeader(Sheet &sheet)
    {
        merge(sheet, 1, 1, 6, 1);
        merge(sheet, 2, 2, 3, 2);
        merge(sheet, 4, 2, 5, 2);
        merge(sheet, 6, 2, 6, 3);
        merge(sheet, 1, 2, 1, 3);
        Range head = sheet.Range(QStringLiteral("A1:F3"));
        head.Font().setBold(true);
        head.setHorizontalAlignment(ex::xlCenter);
        head.setVerticalAlignment(ex::xlCenter);
        growFont(head, 2);
        text(sheet, 1, 1, QString::fromUtf8(resultKindInfo(m_kind).title));
        text(sheet, 2, 2, msg::kThisReportHeader);
        text(sheet, 2, 4, msg::kOtherReportHeader);
        text(sheet, 2, 6, msg::kStatus);
        text(sheet, 3, 2, msg::kOrganisation);
        text(sheet, 3, 3, msg::kFile);
        text(sheet, 3, 4, msg::kOrganisation);
        text(sheet, 3, 5, msg::kFile);
    }

    void fileLink(const Sheet &sheet, int row, int column, const TReportFile *file)
    {
        if (!file)
            return;
        const QString name = QFileInfo(file->FileName).fileName();
        Range cell = sheet.Cells(row, column);
        if (m_info.fileLinksAsCellValue) {
            cell.setLiteral(Value(name));
            sheet.Hyperlinks().Add(cell, file->FileName);
        } else {
            sheet.Hyperlinks().Add(cell, file->FileName, {}, msg::kOpenFileTip, name);
        }
    }

    void pairRow(typename Api::Book &book, Sheet &summary, const TReportPair &pair, int row)
    {
        text(summary, row, 2, pair.This->OrgName);
        text(summary, row, 4, pair.Other ? pair.Other->OrgName : QString());
        fileLink(summary, row, 3, pair.This);
        fileLink(summary, row, 5, pair.Other);
        const bool unbalanced = pairUnbalanced(pair, m_kind);
        Range status = summary.Cells(row, 6);
        status.setValue(Value(unbalanced ? msg::kUnbalanced : msg::kOK));
        status.setHorizontalAlignment(ex::xlCenter);
        if (!unbalanced)
            return;
        status.Font().setBold(true);
        status.Font().setColor(255);
        QString name;
        Sheet sheet = m_api.addPairSheet(book, summary, pair.This->relativeName(), name);
        Range choose = summary.Cells(row, 1);
        summary.Hyperlinks().Add(choose, QString(), quotedSheetName(name) + QStringLiteral("!A1"), QString(),
                                 msg::kChoose);
        switch (m_kind) {
        case ResultKind::Turnover: {
            const TReportFiles &thisSide = m_reports.This();
            const TReportFiles &otherSide = m_reports.Other();
            const QString t = checkSalCaption(thisSide.CheckProps().CheckSal());
            const QString o = checkSalCaption(otherSide.CheckProps().CheckSal());
            fillBalanceSheet(sheet, pair.CheckList, {t + QStringLiteral(" 1"), o + QStringLiteral(" 2")});
            break;
        }
        case ResultKind::Retain:
            fillBalanceSheet(sheet, pair.RetCheckList, {});
            break;
        case ResultKind::RuleCheck:
            fillRuleSheet(sheet, pair.RetCheckItems);
            break;
        }
    }

    void countLine(const Sheet &sheet, int row, const QString &caption, const QString &status, int n)
    {
        text(sheet, row, 5, caption);
        const QString formula = QStringLiteral("=COUNTIF(F%1:F%2%3 \"%4\")")
                                    .arg(4)
                                    .arg(n + 4)
                                    .arg(QString::fromUtf8(m_info.countArgumentSeparator), status);
        Api::setFormula(sheet.Cells(row, 6), formula, false);
    }

    void totalsRow(const Sheet &sheet, int totalsRow, int n, const std::vector<int> &columns)
    {
        for (int column : columns) {
            if (m_info.totalsInR1C1)
                Api::setFormula(sheet.Cells(totalsRow, column), QStringLiteral("=SUM(R[-%1]C:R[-1]C)").arg(n), true);
            else
                Api::setFormula(sheet.Cells(totalsRow, column),
                                QStringLiteral("=SUM(%1:%2)").arg(cellRef(column, 4), cellRef(column, totalsRow - 1)),
                                false);
        }
    }

    void accountTitle(const Sheet &sheet)
    {
        merge(sheet, 1, 1, 1, 3);
        Range a = sheet.Range(QStringLiteral("A1:A3"));
        a.Font().setBold(true);
        a.setHorizontalAlignment(ex::xlCenter);
        a.setVerticalAlignment(ex::xlCenter);
        growFont(a, 2);
        text(sheet, 1, 1, msg::kAccount);
        text(sheet, 1, 2, QString::fromUtf8(m_info.spacerText));
    }

    void finishSheet(const Sheet &sheet, int lastColumn, int totalsRow)
    {
        text(sheet, totalsRow, 1, msg::kTotal);
        sheet.Range(rangeRef(1, totalsRow, lastColumn, totalsRow)).Font().setBold(true);
        sheets::drawGrid(Api::automation(sheet.Range(rangeRef(1, 1, lastColumn, totalsRow))), m_info.lineStyle);
        sheet.Range(rangeRef(3, 4, lastColumn, totalsRow + 2)).setNumberFormat(model::AmountNumberFormat());
        fit(sheet);
    }

    // The turnover and the closing-balance sheets: four blocks of six columns. Row-3
    // captions: the sides' captions, or "ДТ 1" ... for the closing balances.
    void fillBalanceSheet(const Sheet &sheet, const std::vector<std::pair<QString, TCheckData>> &list,
                          const std::array<QString, 2> &sides)
    {
        static const char *const titles[] = {"Бюджетна дейност", "Извънбюджетна дейност", "Други дейности", "Общо"};
        constexpr int lastColumn = 29; // AC
        accountTitle(sheet);
        for (int b = 0; b < kBlockCount; ++b) {
            const int c0 = 3 + 7 * b;
            merge(sheet, c0, 1, c0 + 5, 1);
            text(sheet, 1, c0, QString::fromUtf8(titles[b]));
            if (b < kBlockCount - 1)
                text(sheet, 1, c0 + 6, QString::fromUtf8(m_info.spacerText));
        }
        headerRow(sheet, lastColumn, 1, 5);
        for (int b = 0; b < kBlockCount; ++b) {
            const int c0 = 3 + 7 * b;
            merge(sheet, c0, 2, c0 + 2, 2);
            text(sheet, 2, c0, msg::kDebit);
            merge(sheet, c0 + 3, 2, c0 + 5, 2);
            text(sheet, 2, c0 + 3, msg::kCredit);
        }
        headerRow(sheet, lastColumn, 2, 3);
        const bool fixed = sides[0].isEmpty();
        const QStringList captions =
            fixed ? QStringList{QStringLiteral("ДТ 1"), QStringLiteral("ДТ 2"), msg::kDifference,
                                QStringLiteral("КТ 1"), QStringLiteral("КТ 2"), msg::kDifference}
                  : QStringList{sides[0], sides[1], msg::kDifference, sides[0], sides[1], msg::kDifference};
        for (int b = 0; b < kBlockCount; ++b)
            for (int k = 0; k < 6; ++k)
                text(sheet, 3, 3 + 7 * b + k, captions.at(k));
        headerRow(sheet, lastColumn, 3, 0);

        const int n = static_cast<int>(list.size());
        std::vector<int> valueColumns;
        for (int i = 0; i < n; ++i) {
            const int row = i + 4;
            const auto &[code, data] = list[static_cast<size_t>(i)];
            text(sheet, row, 1, code);
            for (int b = 0; b < kBlockCount; ++b) {
                const int c0 = 3 + 7 * b;
                for (int side = 0; side < 2; ++side) { // debit, credit
                    const int position = 2 * b + side;
                    const int c = c0 + 3 * side;
                    amount(sheet, row, c, data.t.at(static_cast<size_t>(position)));
                    amount(sheet, row, c + 1, data.o.at(static_cast<size_t>(position)));
                    amount(sheet, row, c + 2, data.difference(position));
                }
            }
        }
        for (int b = 0; b < kBlockCount; ++b)
            for (int k = 0; k < 6; ++k)
                valueColumns.push_back(3 + 7 * b + k);
        totalsRow(sheet, n + 4, n, valueColumns);
        finishSheet(sheet, lastColumn, n + 4);
    }

    // The rule-check sheet: three blocks of five columns, every key listed.
    void fillRuleSheet(const Sheet &sheet, const TRetDataItems &items)
    {
        static const char *const titles[] = {"Бюджетна дейност", "Извънбюджетна дейност", "Други дейности"};
        constexpr int lastColumn = 19; // S
        accountTitle(sheet);
        for (int b = 0; b < 3; ++b) {
            const int c0 = 3 + 6 * b;
            merge(sheet, c0, 1, c0 + 4, 1);
            text(sheet, 1, c0, QString::fromUtf8(titles[b]));
            text(sheet, 1, c0 + 5, QString::fromUtf8(m_info.spacerText));
        }
        headerRow(sheet, lastColumn, 1, 5);
        for (int b = 0; b < 3; ++b) {
            const int c0 = 3 + 6 * b;
            merge(sheet, c0, 2, c0 + 1, 2);
            text(sheet, 2, c0, msg::kDebit);
            merge(sheet, c0 + 2, 2, c0 + 3, 2);
            text(sheet, 2, c0 + 2, msg::kCredit);
            merge(sheet, c0 + 4, 2, c0 + 4, 3);
            text(sheet, 2, c0 + 4, msg::kDifference);
        }
        headerRow(sheet, lastColumn, 2, 3);
        const QString retain = QString::fromUtf8(m_info.retainCaption);
        for (int b = 0; b < 3; ++b) {
            const int c0 = 3 + 6 * b;
            const QString captions[] = {retain, QStringLiteral("КС"), retain, QStringLiteral("КС"), msg::kDifference};
            for (int k = 0; k < 5; ++k)
                text(sheet, 3, c0 + k, captions[k]);
        }
        headerRow(sheet, lastColumn, 3, 0);

        int row = 4;
        for (const auto &[key, item] : items.items) {
            text(sheet, row, 1, key);
            for (int b = 0; b < 3; ++b) {
                const int c0 = 3 + 6 * b;
                const TValuePair &debit = item.pairs.at(static_cast<size_t>(2 * b));
                const TValuePair &credit = item.pairs.at(static_cast<size_t>(2 * b + 1));
                amount(sheet, row, c0, debit.ret);
                amount(sheet, row, c0 + 1, debit.ks);
                amount(sheet, row, c0 + 2, credit.ret);
                amount(sheet, row, c0 + 3, credit.ks);
                if (m_info.ruleDifferenceAsFormula)
                    Api::setFormula(sheet.Cells(row, c0 + 4), QStringLiteral("=(RC[-4] - RC[-3]) - (RC[-2] - RC[-1])"),
                                    true);
                else
                    amount(sheet, row, c0 + 4, item.activityDifference(b));
            }
            ++row;
        }
        const int n = row - 4;
        std::vector<int> valueColumns;
        for (int b = 0; b < 3; ++b)
            for (int k = 0; k < 5; ++k)
                valueColumns.push_back(3 + 6 * b + k);
        totalsRow(sheet, n + 4, n, valueColumns);
        finishSheet(sheet, lastColumn, n + 4);
    }

    const TCompareReports &m_reports;
    ResultKind m_kind;
    const BackendInfo &m_info;
    Api m_api;
};

} // namespace

xl::SaveWarnings writeResultWorkbook(const TCompareReports &reports, ResultKind kind, const QString &fileName,
                                     const std::function<void(int)> &progress, const std::function<void()> &beforeCommit)
{
    if (reports.backend() == Backend::Excel)
        return Writer<ExcelApi>(reports, kind).write(fileName, progress, beforeCommit);
    return Writer<NativeApi>(reports, kind).write(fileName, progress, beforeCommit);
}

} // namespace compare
