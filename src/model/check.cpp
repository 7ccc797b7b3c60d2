#include "model/check.h"

#include "model/error.h"
#include "model/cellfindings.h"
#include "model/cellhelpers.h"
#include "model/check_cells.h"
#include "model/ownoutputs.h"
#include "model/reportworkbook.h"
#include "xl/facade/automation.h"
#include "xl/formula/formula.h"
#include "xl/facade/io.h"
#include "xl/core/error.h"
#include "xl/core/money.h"
#include "xl/facade/reportcells.h"
#include "xl/core/workbook.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <vector>

namespace model {

namespace {

// The order in which missing sheets are named. Income comes before IncomeLV here.
constexpr std::array<SheetKind, 13> kRequiredOrder = {
    SheetKind::TrialBalance, SheetKind::IntraBalances, SheetKind::MunicipalityBalances, SheetKind::Provisions,
    SheetKind::RetainEarnings, SheetKind::BalanceLV, SheetKind::Balance, SheetKind::Income,
    SheetKind::IncomeLV, SheetKind::NFTB, SheetKind::RATB, SheetKind::DESTB, SheetKind::DMPTB,
};

// The kinds whose control cells are read, in this order. Balance and Income have none.
constexpr std::array<SheetKind, 11> kCheckedOrder = {
    SheetKind::TrialBalance, SheetKind::IntraBalances, SheetKind::MunicipalityBalances, SheetKind::Provisions,
    SheetKind::RetainEarnings, SheetKind::BalanceLV, SheetKind::IncomeLV, SheetKind::NFTB,
    SheetKind::RATB, SheetKind::DESTB, SheetKind::DMPTB,
};

const QString kSubCatClosing = QStringLiteral("Крайни салда");
const QString kSubCatAccounts = QStringLiteral("Сметки");


using xl::automation::Variant;

struct ClosingBlock {
    QString label;
    int firstColumn; // 1-based
};

class ReportCheck {
public:
    ReportCheck(xl::Workbook &wb, const QString &fileName, const PeriodSettings &settings,
                const CheckOptions &options, IFindingsSink &findings)
        : m_workbook(wb), m_fileName(fileName), m_settings(settings), m_options(options), m_findings(findings), m_cells(wb)
    {
    }

    CheckOutcome run()
    {
        CheckOutcome outcome;
        const QString missing = missingSheets();
        if (!missing.isEmpty()) {
            AddFileFinding(m_findings, m_fileName, errorText(Fault::ReportSheetsMissing, {missing}));
            return outcome;
        }
        if (m_options.checkForProblems) {
            for (SheetKind kind : kCheckedOrder) {
                if (m_settings.sheet(kind).use)
                    checkKind(kind, outcome);
            }
        }
        outcome.status = m_fileHeading ? TReportStatus::rsErrors : TReportStatus::rsOK;
        return outcome;
    }

private:
    QString missingSheets() const
    {
        QString missing;
        for (SheetKind kind : kRequiredOrder) {
            const SheetSettings &s = m_settings.sheet(kind);
            if (s.use && m_workbook.sheetIndex(s.name.toStdString()) < 0)
                missing += s.name + QLatin1Char(';');
        }
        return missing;
    }

    void checkKind(SheetKind kind, CheckOutcome &outcome)
    {
        const SheetSettings &s = m_settings.sheet(kind);
        const int sheet = m_workbook.sheetIndex(s.name.toStdString());
        if (kind == SheetKind::TrialBalance) {
            m_orgName = model::ExcelCellText(readRange(sheet, m_settings.tsOrgName));
            outcome.orgName = m_orgName;
        }
        if (const auto list = sheetKindInfo(kind).checkList) {
            for (const QString &line : m_settings.lines(*list)) {
                const QString address = cellListAddress(line).trimmed();
                if (address.isEmpty())
                    continue;
                checkControlCell(s.name, cellListDescription(line), address, readRange(sheet, address));
            }
        }
        m_sheetHeading = false;
        if (m_options.deepCheck) {
            for (const ClosingBlock &block : closingBlocks(kind))
                checkClosingBalanceRows(sheet, block, s.range.TY, s.range.BY);
            m_sheetHeading = false;
        }
    }

    std::vector<ClosingBlock> closingBlocks(SheetKind kind) const
    {
        switch (kind) {
        case SheetKind::TrialBalance:
            return {{trialBalanceBlockLabel(TrialBalanceBlock::BD), m_settings.sheet(kind).range.TX},
                    {trialBalanceBlockLabel(TrialBalanceBlock::ID), trialBalanceBlockColumn(TrialBalanceBlock::ID)},
                    {trialBalanceBlockLabel(TrialBalanceBlock::DD), trialBalanceBlockColumn(TrialBalanceBlock::DD)},
                    {trialBalanceBlockLabel(TrialBalanceBlock::Total),
                     trialBalanceBlockColumn(TrialBalanceBlock::Total)}};
        // Each fund sheet's six value columns begin at its own left column (the RA
        // sheet's further right than the others').
        case SheetKind::NFTB: return {{QStringLiteral("НФ-КСФ"), m_settings.sheet(kind).range.TX}};
        case SheetKind::RATB: return {{QStringLiteral("РА"), m_settings.sheet(kind).range.TX}};
        case SheetKind::DESTB: return {{QStringLiteral("ДЕС"), m_settings.sheet(kind).range.TX}};
        case SheetKind::DMPTB: return {{QStringLiteral("ДМП"), m_settings.sheet(kind).range.TX}};
        default: return {};
        }
    }

    Variant readRange(int sheet, const QString &address) const
    {
        const std::string a1 = address.trimmed().toStdString();
        std::optional<xl::CellAddr> cell = xl::parseA1(a1);
        if (!cell) {
            if (const auto range = xl::parseA1Range(a1))
                cell = range->first;
        }
        if (!cell)
            throw Error(Fault::CellAddressInvalid, {address});
        return readCell(sheet, cell->row, cell->col);
    }

    Variant readCell(int sheet, int row0, int col0) const { return m_cells.value(sheet, {row0, col0}); }

    void checkControlCell(const QString &sheetName, const QString &description, const QString &cellText,
                          const Variant &value)
    {
        QString problem;
        if (model::IsExcelErrorValue(value)) {
            problem = badValueMessage(cellText, model::ExcelErrorText(value));
        } else {
            const QString text = TrimControl(model::ExcelCellText(value));
            const bool bad = text == m_settings.cvNerawnenie || text == m_settings.cvError
                             || (!text.isEmpty() && text != m_settings.cvOK);
            if (!bad)
                return;
            problem = description;
        }
        if (!m_fileHeading) {
            m_findings.AddLine(QString());
            m_findings.AddLine(m_orgName, {.bold = true, .sizeDelta = 4});
            // The name as it is: on Linux "A.xlsx" and "a.xlsx" are two files.
            m_findings.AddLine(QStringLiteral("(%1)").arg(m_fileName),
                               {.italic = true, .sizeDelta = 2});
            m_fileHeading = true;
        }
        if (!m_sheetHeading) {
            m_findings.AddLine(sheetName, {.bold = true, .underline = true, .sizeDelta = 1});
            m_sheetHeading = true;
        }
        m_findings.AddLine(problem, kBulletLine);
    }

    void checkClosingBalanceRows(int sheet, const ClosingBlock &block, int firstRow, int lastRow)
    {
        if (block.firstColumn < 1)
            return;
        for (int row = std::max(firstRow, 1); row <= lastRow; ++row) {
            std::array<xl::Money, 6> a;
            for (int i = 0; i < 6; ++i)
                a[static_cast<size_t>(i)] = readCheckAmount(sheet, row - 1, block.firstColumn - 1 + i);
            // exact whatever the amounts: four 64-bit terms cannot leave 128 bits
            const auto wide = [&](size_t i) { return a[i].wideRaw(); };
            if (wide(4) - wide(5) != wide(0) - wide(1) + wide(2) - wide(3)) {
                m_findings.AddError(m_fileName, m_orgName, kSubCatClosing,
                                    errorText(Fault::ClosingBalanceProblem,
                                              {block.label, model::ExcelCellText(readCell(sheet, row - 1, 0))}));
            }
        }
    }

    xl::Money readCheckAmount(int sheet, int row0, int col0)
    {
        const xl::automation::ReportCellReader::Amount a = m_cells.amount(sheet, {row0, col0});
        // The consolidation reports the same cell in the same words: a user who sees it in
        // one must find it in the other.
        if (const std::optional<QString> finding = amountFinding(a, xl::CellAddr{row0, col0}))
            m_findings.AddError(m_fileName, m_orgName, kSubCatAccounts, *finding);
        return a.amount;
    }

    xl::Workbook &m_workbook;
    const QString &m_fileName;
    const PeriodSettings &m_settings;
    const CheckOptions &m_options;
    IFindingsSink &m_findings;
    xl::automation::ReportCellReader m_cells;
    QString m_orgName;
    bool m_fileHeading = false;
    bool m_sheetHeading = false;
};

} // namespace

std::optional<Error> CheckListProblem(const PeriodSettings &settings)
{
    if (std::optional<Error> problem = SettingsProblem(settings))
        return problem;
    for (const SheetKind kind : kAllSheetKinds) {
        const auto list = sheetKindInfo(kind).checkList;
        if (!list || !settings.sheet(kind).use)
            continue;
        if (std::optional<Error> problem = UnreadFileProblem(settings, list))
            return problem;
        const QStringList &lines = settings.lines(*list);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString address = cellListAddress(lines[i]).trimmed();
            if (!address.isEmpty() && !isCheckListAddress(address))
                return invalidCellListLine(*list, i, lines[i]);
        }
    }
    return std::nullopt;
}

bool AnyControlCellSet(const PeriodSettings &settings)
{
    for (const SheetKind kind : kCheckedOrder) {
        const auto list = sheetKindInfo(kind).checkList;
        if (!list || !settings.sheet(kind).use)
            continue;
        for (const QString &line : settings.lines(*list))
            if (!cellListAddress(line).trimmed().isEmpty())
                return true;
    }
    return false;
}

CheckOutcome CheckReportWorkbookData(xl::Workbook &workbook, const QString &fileName,
                                     const PeriodSettings &settings, const CheckOptions &options,
                                     IFindingsSink &findings)
{
    // The findings of a file that fails half way are kept back: the file is rejected
    // as unreadable instead of showing half of its check.
    FindingsRecorder recorder;
    try {
        completeReportWorkbook(workbook);
        CheckOutcome outcome = ReportCheck(workbook, fileName, settings, options, recorder).run();
        outcome.madeFrom = OutputMadeFrom(workbook);
        for (const QString &found : staleResultFindings(workbook) + recalculationLimitFindings(workbook))
            recorder.AddError(fileName, outcome.orgName, recalculationFindingsHeading(), found);
        recorder.replay(findings);
        return outcome;
    } catch (const std::exception &) {
        AddFileFinding(findings, fileName, errorText(Fault::ReportUnreadable, {exceptionText()}));
    }
    return {};
}

CheckOutcome CheckReportFile(const QString &fileName, const PeriodSettings &settings, const CheckOptions &options,
                             IFindingsSink &findings, const AcceptedWorkbook &accepted)
{
    std::unique_ptr<xl::Workbook> workbook;
    try {
        workbook = openReportWorkbook(fileName);
    } catch (const std::exception &e) {
        AddFileFinding(findings, fileName, errorText(Fault::ReportUnreadable, {exceptionText()}));
        const auto *error = dynamic_cast<const xl::Error *>(&e);
        return {.checkedWith = options, .missing = error && error->problem() == xl::Problem::FileNotFound};
    }
    CheckOutcome outcome = CheckReportWorkbookData(*workbook, fileName, settings, options, findings);
    outcome.checkedWith = options;
    if (accepted && outcome.status != TReportStatus::rsInvalid)
        accepted(*workbook, outcome);
    return outcome;
}

void AddCheckedFile(TReportFiles &files, const QString &fileName, const CheckOutcome &outcome)
{
    TReportFile &item = files.AddFile(fileName);
    item.ReportStatus = outcome.status;
    item.OrgName = outcome.orgName;
    item.CheckedWith = outcome.checkedWith;
    item.setActive(outcome.active());
}

bool CheckReportWorkbook(TReportFiles &files, const QString &fileName, const PeriodSettings &settings,
                         const CheckOptions &options, IFindingsSink &findings, IStatusSink *status)
{
    const CheckOutcome outcome = CheckReportFile(fileName, settings, options, findings);
    AddCheckedFile(files, fileName, outcome);
    if (status)
        status->SetStatusFoot(reportStatusWord(outcome.status));
    return outcome.status == TReportStatus::rsOK;
}

} // namespace model
