// Columns of the summaries are wide enough for what their cells show once the totals
// are computed: a large total must never come out as "###". The saved workbook is read
// back, recalculated, and every cell's shown text measured against its column.
#include "engine/output_frame.h"
#include "engine/output_summary.h"
#include "engine/output_writers.h"
#include "model/settings.h"
#include "xl/core/format_edit.h"
#include "xl/facade/io.h"
#include "xl/formula/formula.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace engine;

namespace {

constexpr double kLarge = 123456789012.34;

// Every shown number outside merged areas fits its column: a column's width counts the
// default font's digits, so each character but a space needs at least one unit.
void expectShownTextsFit(const QString &file, const QString &sheetName)
{
    SCOPED_TRACE(file.toStdString() + " " + sheetName.toStdString());
    std::unique_ptr<xl::Workbook> wb = xl::loadWorkbook(file.toStdString());
    ASSERT_TRUE(wb);
    xl::recalculate(*wb);
    const int32_t si = wb->sheetIndex(sheetName.toStdString());
    ASSERT_GE(si, 0);
    const xl::Sheet &sheet = wb->sheet(si);
    int measured = 0;
    for (int32_t r = 0; r < sheet.rowCount(); ++r) {
        for (const xl::Cell &c : sheet.row(r)) {
            const bool merged = std::any_of(sheet.merges.begin(), sheet.merges.end(), [&](const xl::CellRange &m) {
                return !m.isSingle() && r >= m.first.row && r <= m.last.row && c.col >= m.first.col &&
                       c.col <= m.last.col;
            });
            // only numbers turn into "###"; a longer text runs over into its neighbour
            if (merged || wb->cellValue(c).kind != xl::CellKind::Number)
                continue;
            const QString shown = QString::fromStdString(xl::displayText(*wb, c));
            if (shown.isEmpty())
                continue;
            ++measured;
            EXPECT_GE(sheet.columnWidth(c.col), shown.size() - shown.count(u' '))
                << "row " << r + 1 << " column " << c.col + 1 << ": \"" << shown.toStdString() << '"';
        }
    }
    EXPECT_GT(measured, 0);
}

TEST(SummaryColumnWidths, LargeTotalsFitTheirColumns)
{
    QTemporaryDir dir;
    const QString forms = dir.path() + u'/';
    model::PeriodSettings settings;
    KeptReportStatus status;
    model::FindingsRecorder findings;
    const OutputContext ctx{xl::automation::ExcelApplication(), settings, forms, status, findings};

    // account summary in one file: its contents sheet shows each account's totals
    TSelection<model::TSmItem> accounts;
    for (const QString &code : {QStringLiteral("6010"), QStringLiteral("6020")}) {
        TSelection<model::TSmItem>::Code entry{code, std::make_unique<model::TIndexEntry<model::TSmItem>>()};
        entry.entry->name = QStringLiteral("Сметка ") + code;
        for (int r = 0; r < 3; ++r) {
            auto item = std::make_unique<model::TSmItem>();
            item->Org = QStringLiteral("Орг");
            item->Filename = forms + QStringLiteral("r.xls");
            for (model::arOB *block : {&item->BD, &item->ID, &item->DD})
                for (xl::Money &m : *block)
                    m = *xl::Money::fromDouble(kLarge);
            entry.entry->items.push_back(std::move(item));
        }
        accounts.codes.push_back(std::move(entry));
    }

    // off-balance reconciliation with large check values
    model::TZadBData zadb(forms);
    {
        model::IXMLSecGroupType group = zadb.Checks.add();
        group.setName(QStringLiteral("Г"));
        group.add().setName(QStringLiteral("П1"));
        group.add().setName(QStringLiteral("П2"));
    }
    for (double value : {kLarge, -kLarge}) {
        auto item = std::make_unique<model::TZadBItem>(&zadb);
        item->org = QStringLiteral("Орг");
        item->filename = forms + QStringLiteral("r.xls");
        item->CheckValues[0] = xl::automation::Variant(value);
        item->CheckValues[1] = xl::automation::Variant(value * 3);
        zadb.Reports.push_back(std::move(item));
    }

    for (const QString &ext : {QStringLiteral("xls"), QStringLiteral("xlsx")}) {
        const QString salda = forms + QStringLiteral("salda.") + ext;
        writeSummary(ctx, Output::Salda, accounts, {salda, false});
        expectShownTextsFit(salda, QStringLiteral("Сметки"));
        expectShownTextsFit(salda, QStringLiteral("Сметка 6010"));
        const QString offBalance = forms + QStringLiteral("zadb.") + ext;
        WriteZadBReport(ctx, zadb, offBalance);
        expectShownTextsFit(offBalance, QStringLiteral("Отчети"));
    }
}

} // namespace
