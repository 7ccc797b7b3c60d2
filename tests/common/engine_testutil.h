#pragma once
// Small report sets for the consolidation tests: a template and reports in the test
// layout below, written by openpyxl, xlwt and LibreOffice (write_workbooks.py), and a
// run that keeps what it hands to the report writers.
//
// Test layout (1-based): trial balance rows 14-19 with the input blocks 15-20, 22-27 and
// 29-34 (V19 locked) (codes 1011-1016 in column 1), totals O20/P20 and the control cell E5; R & E rows
// 14-16, inputs 15, 16, 18, 19, 21, 22; NF fund rows 14-16, inputs 15-20; balance sheet
// in leva rows 13-15 with codes in column 2. The other kinds are switched off.

#include "common/workbook_plan.h"
#include "engine/convertthread.h"
#include "model/sinks.h"

#include <QJsonValue>
#include <QString>
#include <QTemporaryDir>

#include <deque>
#include <map>
#include <tuple>
#include <optional>
#include <vector>

namespace enginetest {

inline const QString kTB = QStringLiteral("TRIAL-BALANCE");
inline const QString kRE = QStringLiteral("R & E data-2014");
inline const QString kNF = QStringLiteral("NF-KSF-TRIAL-BAL-2015");
inline const QString kBal = QStringLiteral("BALANCE-SHEET-2015-leva");

using testpeers::BookPlan;
using testpeers::SheetPlan;
using testpeers::writeWorkbooks;

// The template of the test layout; `extra` is applied to it before writing.
BookPlan templatePlan(const QString &path);
// A report of the test layout with its organisation in E2 and every sheet present.
BookPlan reportPlan(const QString &path, const QString &format, const QString &org);

model::PeriodSettings testSettings();

// The input cells of the test layout, as (sheet, row, column), 1-based.
struct InputCell {
    QString sheet;
    int row;
    int col;
    bool operator==(const InputCell &) const = default;
    bool operator<(const InputCell &o) const
    {
        return std::tie(sheet, row, col) < std::tie(o.sheet, o.row, o.col);
    }
};
std::vector<InputCell> inputCells();

// Every cell of the named sheets of a workbook as /usr/bin/python3 reads it (xlrd for
// .xls, openpyxl with cached values for .xlsx): numbers as numbers, the rest as text.
// When the reader fails, the current test ends there.
std::map<InputCell, QJsonValue> peerCells(const QString &workbook, const QStringList &sheets,
                                          const precondition::Where &where = precondition::Where::current());

// A run whose writing step keeps the lists it would hand to the report writers.
class CapturingRun final {
public:
    CapturingRun(engine::ConvertOptions options, model::IFindingsSink &findings);
    void Execute() { m_run.Execute(); }
    void RequestCancel() { m_run.RequestCancel(); }
    const QString &errorMessage() const { return m_run.errorMessage(); }
    bool outputSaved() const { return m_run.outputSaved(); }
    const engine::ConvertOptions &Options() const { return m_run.Options(); }

    std::vector<model::TControlData> controlData;
    std::optional<model::TControlData> outControl;
    engine::TSelection<model::TSmItem> smetki;
    engine::TSelection<model::TBalItem> balData;
    std::vector<std::pair<QString, std::map<int, xl::automation::Variant>>> zadb; // org, check values

private:
    engine::TConvertThread m_run;
};

engine::ConvertOptions baseOptions(const QString &dir, const QStringList &reports);

// A period folder of the test layout in a temporary directory: the template at
// template.xlsx and the reports under reports/, described first and written together.
struct TestPeriod {
    TestPeriod();
    TestPeriod(const TestPeriod &) = delete;
    TestPeriod &operator=(const TestPeriod &) = delete;

    // A report of the test layout at reports/`name`; the reference stays valid.
    BookPlan &addReport(const QString &name, const QString &format, const QString &org);
    QStringList reportPaths() const;
    // Writes the template and every report; when the peers cannot, the test ends there.
    void write(const precondition::Where &where = precondition::Where::current()) const;
    // The run of the template and every report, with the test settings.
    engine::ConvertOptions options() const { return baseOptions(dir, reportPaths()); }

    QTemporaryDir tmp;
    const QString dir = tmp.path();
    BookPlan templ;
    std::deque<BookPlan> reports;
};

// The AddError entries of a recorder.
std::vector<model::FindingsRecorder::Error> errorsOf(const model::FindingsRecorder &recorder);
// The bulleted lines under the line `heading` of a recorder; all its lines' texts.
QStringList linesUnder(const model::FindingsRecorder &recorder, const QString &heading);
QStringList plainLines(const model::FindingsRecorder &recorder);

} // namespace enginetest

namespace model {
inline void PrintTo(const FindingsRecorder::Error &e, std::ostream *os)
{
    *os << "{" << e.reportFile.toStdString() << " | " << e.orgName.toStdString() << " | " << e.subCat.toStdString()
        << " | " << e.message.toStdString() << "}";
}
} // namespace model
