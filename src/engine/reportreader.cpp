#include "engine/reportreader.h"

#include "model/cellfindings.h"
#include "model/cellhelpers.h"
#include "model/layout.h"
#include "model/reportworkbook.h"
#include "model/textfile.h"
#include "xl/core/error.h"
#include "xl/facade/io.h"
#include "xl/facade/reportcells.h"
#include "xl/formula/formula.h"

#include <algorithm>

namespace engine {

using model::SheetKind;
using xl::Money;
using xl::automation::Variant;

SettlementPlan settlementPlan(const model::PeriodSettings &settings, const OutputKind &kind,
                              const TSelection<model::TSmItem> &selection)
{
    SettlementPlan plan;
    plan.sheet = settings.sheet(*kind.sheet);
    plan.codeColumn = kind.codeColumn();
    for (const auto &code : selection.codes) {
        plan.codes.push_back(code.entry ? std::optional<QString>(code.code) : std::nullopt);
        plan.on = plan.on || code.entry != nullptr;
    }
    return plan;
}

std::vector<std::unique_ptr<model::TSmItem>> readSettlementItems(const xl::Workbook &report, const QString &fileName,
                                                                 const QString &org, const SettlementPlan &plan,
                                                                 std::vector<ReportFinding> *findings)
{
    return readSettlementItems(xl::automation::ReportCellReader(report), fileName, org, plan, findings);
}

std::vector<std::unique_ptr<model::TSmItem>> readSettlementItems(const xl::automation::ReportCellReader &report,
                                                                 const QString &fileName, const QString &org,
                                                                 const SettlementPlan &plan,
                                                                 std::vector<ReportFinding> *findings)
{
    const model::SheetRange &block = plan.sheet.range;
    const int32_t sheet = report.sheetIndex(plan.sheet.name);
    // Text, errors, dates and empty cells give 0. A number beyond the money type gives 0
    // too, but is reported: it is an amount the report meant, not a blank.
    const auto amountAt = [&](int row, int column) {
        const xl::CellAddr at{row - 1, column - 1};
        const xl::automation::ReportCellReader::Amount a = report.amount(sheet, at);
        if (a.outOfRange && findings)
            findings->push_back({{ReadStep::Part::Reader, -1},
                                 plan.sheet.name,
                                 model::outOfRangeMessage(QString::fromStdString(xl::formatA1(at, true)), *a.outOfRange)});
        return a.amount;
    };

    std::vector<std::unique_ptr<model::TSmItem>> items(plan.codes.size());
    for (size_t i = 0; i < plan.codes.size(); ++i) {
        if (!plan.codes[i])
            continue;
        items[i] = std::make_unique<model::TSmItem>();
        items[i]->Org = org;
        items[i]->Filename = fileName;
    }
    if (sheet < 0 || block.BY < block.TY || block.BX - block.TX < 3)
        return items;
    for (int row = block.TY; row <= block.BY; ++row) {
        const QString code =
            model::trimCodeText(model::ExcelCellText(report.value(sheet, {row - 1, plan.codeColumn - 1})));
        if (code.isEmpty())
            continue;
        std::optional<std::array<Money, 4>> rowAmounts;
        for (size_t i = 0; i < plan.codes.size(); ++i) {
            if (!items[i] || plan.codes[i]->compare(code, Qt::CaseInsensitive) != 0)
                continue;
            // read once, however many selected codes the row answers
            const std::array<int, 4> columns{block.TX, block.TX + 1, block.BX - 1, block.BX};
            if (!rowAmounts)
                rowAmounts = {amountAt(row, columns[0]), amountAt(row, columns[1]), amountAt(row, columns[2]),
                              amountAt(row, columns[3])};
            // a code on several rows adds up
            model::arOB &amounts = items[i]->BD;
            constexpr std::array<model::TObEnum, 4> targets{model::nsDT, model::nsKT, model::ksDT, model::ksKT};
            for (size_t k = 0; k < targets.size(); ++k) {
                Money &total = amounts[targets[k]];
                if (const std::optional<Money> sum = total.plus((*rowAmounts)[k])) {
                    total = *sum;
                } else if (findings) {
                    const QString what = model::errorText(
                        model::Fault::AmountsSumOfCodeWithCell,
                        {*plan.codes[i], QString::fromStdString(xl::formatA1({row - 1, columns[k] - 1}, true)),
                         QString::fromStdString(total.toString()), QString::fromStdString((*rowAmounts)[k].toString())});
                    findings->push_back({{ReadStep::Part::Reader, -1},
                                         plan.sheet.name,
                                         model::amountsOutOfRangeMessage(
                                             what, model::errorText(model::Fault::OutcomeRowValueNotAdded))});
                }
            }
        }
    }
    return items;
}

namespace {

using xl::automation::ReportCellReader;

QString absoluteAddress(xl::CellAddr at) { return QString::fromStdString(xl::formatA1(at, true)); }

// The native library names a cell without dollar signs: "O14".
QString plainAddress(xl::CellAddr at) { return QString::fromStdString(xl::formatA1(at, false)); }

ReportCellReader::Rule amountRule(bool native)
{
    return native ? ReportCellReader::Rule::native : ReportCellReader::Rule::automation;
}

class Reader {
public:
    Reader(xl::Workbook &workbook, const ReadPlan &plan, ReportData &data, ReadProgress *progress)
        : m_workbook(workbook), m_book(workbook), m_plan(plan), m_data(data), m_progress(progress)
    {
    }

    void run()
    {
        readOrganisation();
        if (m_plan.useControl)
            createControlData();
        // Sheet by sheet: a summed sheet's input cells and control values, then the items
        // of the summaries read from that sheet; the settlement summaries last.
        for (SheetKind sheetKind : model::kAllSheetKinds) {
            const int k = summedKindIndex(sheetKind);
            if (k >= 0) {
                readSummedKind(k);
                if (sheetKind == SheetKind::TrialBalance)
                    m_data.trialBalanceFindings = m_data.findings.size();
                continue;
            }
            for (const OutputKind &kind : outputKinds()) {
                if (kind.sheet == sheetKind && readerOn(kind) && kind.items != ItemShape::Settlement)
                    readItems(kind, takeSheet(sheetKind));
            }
        }
        for (const OutputKind &kind : outputKinds()) {
            const SettlementPlan &plan = m_plan.settlements[outputIndex(kind.output)];
            if (kind.items == ItemShape::Settlement && plan.on) {
                beginStep(plan.sheet.name, QString(), 1);
                m_data.items[outputIndex(kind.output)] =
                    readSettlementItems(m_book, m_data.fileName, m_data.org, plan, &m_data.findings);
                advanced(1, 1, 1);
            }
        }
        // last, so that the off-balance formulas evaluated above have had their say
        for (const QString &limit : model::recalculationLimitFindings(m_workbook))
            addFinding({ReadStep::Part::Org, -1}, model::recalculationFindingsHeading(), limit);
    }

private:
    // The status window is told of a step's progress every `every` things done and at its
    // end: often enough to move, seldom enough to cost nothing against the reading.
    void beginStep(const QString &sheet, const QString &text, size_t count)
    {
        if (m_progress)
            m_progress->step(sheet, text, static_cast<int>(count));
    }
    void advanced(size_t done, size_t count, size_t every)
    {
        if (m_progress && (done % every == 0 || done == count))
            m_progress->done(static_cast<int>(done));
    }

    void addFinding(ReadStep step, const QString &category, const QString &message)
    {
        m_data.findings.push_back({step, category, message});
    }

    // An error value or a number beyond the money type counts 0 and is reported; true then.
    bool reportUnreadable(const ReportCellReader::Amount &a, ReadStep step, const QString &category,
                          const QString &address, bool native)
    {
        const std::optional<QString> finding =
            model::amountFinding(a, address, native ? model::ErrorTexts::Native : model::ErrorTexts::Automation);
        if (finding)
            addFinding(step, category, *finding);
        return finding.has_value();
    }

    int takeSheet(SheetKind kind)
    {
        const int index = m_book.sheetIndex(m_plan.sheetName(kind));
        if (index < 0)
            throw model::Error(model::Fault::SheetMissing, {m_plan.sheetName(kind)}, {.file = m_data.fileName});
        return index;
    }

    // The organisation names every output's rows, so it is read from the trial-balance
    // sheet whether or not that sheet is summed.
    void readOrganisation()
    {
        const QString &sheetName = m_plan.sheetName(SheetKind::TrialBalance);
        const ReadStep step{ReadStep::Part::Org, -1};
        const int sheet = m_book.sheetIndex(sheetName);
        if (sheet < 0) {
            addFinding(step, sheetName, model::errorText(model::Fault::OrganisationSheetMissing, {sheetName}));
            return;
        }
        const auto cell = xl::parseA1(m_plan.orgCell.toStdString());
        if (!cell)
            throw model::Error(model::Fault::CellAddressInvalid, {m_plan.orgCell});
        m_data.org = model::ExcelCellText(m_book.value(sheet, *cell));
    }

    void createControlData()
    {
        m_data.control.filename = m_data.fileName;
        m_data.control.OrgName = m_data.org;
        const auto &kinds = summedKinds();
        for (size_t k = 0; k < kinds.size(); ++k)
            (m_data.control.*(kinds[k].control)).assign(static_cast<size_t>(m_plan.sumLists[k].size()), Money());
    }

    static int summedKindIndex(SheetKind sheet)
    {
        const auto &kinds = summedKinds();
        for (size_t k = 0; k < kinds.size(); ++k)
            if (kinds[k].kind == sheet)
                return static_cast<int>(k);
        return -1;
    }

    bool readerOn(const OutputKind &kind) const { return m_plan.readerOn[outputIndex(kind.output)]; }

    void readSummedKind(int k)
    {
        const SummedKind &kind = summedKinds()[static_cast<size_t>(k)];
        if (!m_plan.uses(kind.kind))
            return;
        if (kind.readOnlyForOutputs && !m_plan.createOutputFile && !m_plan.useControl)
            return;
        const int sheet = takeSheet(kind.kind);
        if (m_plan.createOutputFile && m_plan.index)
            sumInputCells(k, sheet);
        if (m_plan.useControl)
            readControlValues(k, sheet);
        for (const OutputKind &other : outputKinds()) {
            if (other.sheet == kind.kind && readerOn(other) && other.items != ItemShape::Settlement)
                readItems(other, sheet);
        }
        // The off-balance checks are formulas over the whole sheet, not items of code rows,
        // so they have a step of their own on the sheet the table gives their output.
        if (kind.kind == outputKind(Output::ZadB).sheet && m_plan.useZadB)
            readZadB(sheet);
    }

    void sumInputCells(int k, int sheet)
    {
        const IndexList &list = (*m_plan.index)[static_cast<size_t>(k)];
        const QString &sheetName = m_plan.sheetName(summedKinds()[static_cast<size_t>(k)].kind);
        const bool native = m_plan.dialect.nativeSums;
        // The list goes down columns, while a sheet keeps its cells row by row: the cells
        // are taken in the sheet's order, so that each row's cells are passed over once
        // while they are at hand, and handed on in the list's order, findings included.
        std::vector<Money> taken(list.size());
        std::vector<std::pair<uint32_t, QString>> unreadable;
        const SummedKind &kind = summedKinds()[static_cast<size_t>(k)];
        beginStep(sheetName, kind.setsReadingStatus ? kReadingData : QString(), list.size());
        size_t done = 0;
        for (const uint32_t i : m_plan.indexInRowOrder[static_cast<size_t>(k)]) {
            const ReportCellReader::Amount a = m_book.amount(sheet, list[i].cell, amountRule(native));
            if (std::optional<QString> finding = model::amountFinding(
                    a, list[i].address, native ? model::ErrorTexts::Native : model::ErrorTexts::Automation))
                unreadable.emplace_back(i, std::move(*finding));
            else if (!a.amount.isZeroToCent())
                taken[i] = a.amount;
            advanced(++done, list.size(), kCellsPerUpdate);
        }
        std::sort(unreadable.begin(), unreadable.end(),
                  [](const auto &x, const auto &y) { return x.first < y.first; });
        for (const auto &[i, finding] : unreadable)
            addFinding({ReadStep::Part::Sum, k}, sheetName, finding);
        auto &amounts = m_data.amounts[static_cast<size_t>(k)];
        for (size_t i = 0; i < taken.size(); ++i) {
            if (!taken[i].isZero())
                amounts.emplace_back(static_cast<uint32_t>(i), taken[i]);
        }
    }

    void readControlValues(int k, int sheet)
    {
        const SummedKind &kind = summedKinds()[static_cast<size_t>(k)];
        const QString &sheetName = m_plan.sheetName(kind.kind);
        const QStringList &lines = m_plan.sumLists[static_cast<size_t>(k)];
        std::vector<Money> &values = m_data.control.*(kind.control);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString address = model::cellListAddress(lines[i]).trimmed();
            const auto cell = xl::parseA1(address.toStdString());
            if (!cell)
                throw model::Error(model::Fault::CellAddressInvalid, {address}, {.sheet = sheetName});
            const bool native = m_plan.dialect.nativeControlAndItems;
            const ReportCellReader::Amount a = m_book.amount(sheet, *cell, amountRule(native));
            reportUnreadable(a, {ReadStep::Part::Control, k}, sheetName, native ? plainAddress(*cell) : address, native);
            values[static_cast<size_t>(i)] = a.amount;
        }
    }

    template <class Item, class Fill>
    void readItemsInto(const OutputKind &kind, int sheet, Fill fill)
    {
        const QString &otherCategory = m_plan.dialect.itemCategories[outputIndex(kind.output)];
        const QString category = otherCategory.isEmpty() ? QString::fromUtf8(kind.findingCategory) : otherCategory;
        const bool native = m_plan.dialect.nativeControlAndItems;
        const std::vector<int> &rows = m_plan.readerRows[outputIndex(kind.output)];
        auto &items = m_data.items[outputIndex(kind.output)].template emplace<ItemList<Item>>();
        items.reserve(rows.size());
        beginStep(m_plan.sheetName(*kind.sheet), m_plan.readingTexts[outputIndex(kind.output)], rows.size());
        for (int row : rows) {
            // the codes gone through so far, those the template lacks included
            advanced(items.size(), rows.size(), kRowsPerUpdate);
            if (row <= 0) {
                items.push_back(nullptr);
                continue;
            }
            auto item = std::make_unique<Item>();
            item->Org = m_data.org;
            item->Filename = m_data.fileName;
            auto read = [&](int column) {
                const xl::CellAddr at{row - 1, column - 1};
                const ReportCellReader::Amount a = m_book.amount(sheet, at, amountRule(native));
                reportUnreadable(a, {ReadStep::Part::Reader, -1}, category, native ? plainAddress(at) : absoluteAddress(at),
                                 native);
                return a.amount;
            };
            fill(*item, read);
            items.push_back(std::move(item));
        }
        advanced(rows.size(), rows.size(), 1);
    }

    void readItems(const OutputKind &kind, int sheet)
    {
        const auto activity = [](model::arOB &amounts, int firstColumn, auto &read) {
            for (int k = 0; k < 6; ++k)
                amounts[static_cast<size_t>(k)] = read(firstColumn + k);
        };
        const auto pair = [](std::array<Money, 2> &amounts, int firstColumn, auto &read) {
            amounts[0] = read(firstColumn);
            amounts[1] = read(firstColumn + 1);
        };
        const auto balance = [&](model::TBalItem &item, auto &read) {
            pair(item.BD, 4, read);
            pair(item.ID, 7, read);
            pair(item.DSD, 10, read);
            pair(item.TOTAL, 13, read);
        };
        const auto fund = [&](model::TActItem &item, auto &read) { activity(item.Act, 15, read); };
        switch (kind.items) {
        case ItemShape::Accounts:
            readItemsInto<model::TSmItem>(kind, sheet, [&](model::TSmItem &item, auto &read) {
                activity(item.BD, 15, read);
                activity(item.ID, 22, read);
                activity(item.DD, 29, read);
            });
            break;
        case ItemShape::Retained:
            readItemsInto<model::TRetItem>(kind, sheet, [&](model::TRetItem &item, auto &read) {
                pair(item.BD, 15, read);
                pair(item.ID, 18, read);
                pair(item.DD, 21, read);
            });
            break;
        case ItemShape::Balance: readItemsInto<model::TBalItem>(kind, sheet, balance); break;
        case ItemShape::Fund: readItemsInto<model::TActItem>(kind, sheet, fund); break;
        case ItemShape::None:
        case ItemShape::Settlement: break;
        }
    }

    void readZadB(int sheet)
    {
        m_data.zadbRead = true;
        xl::Workbook &wb = m_workbook;
        wb.activeSheet = sheet;
        const auto count = static_cast<size_t>(m_plan.zadbFormulas.size());
        beginStep(m_plan.sheetName(SheetKind::TrialBalance), m_plan.readingTexts[outputIndex(Output::ZadB)], count);
        for (size_t k = 0; k < count; ++k) {
            const xl::Value v = xl::evaluateFormula(wb, sheet, m_plan.zadbFormulas[static_cast<qsizetype>(k)].toStdString(),
                                                    {}, xl::FormulaLocale::bulgarian());
            m_data.zadbValues[static_cast<int>(k)] = Variant::fromValue(v);
            advanced(k + 1, count, 1);
        }
    }

    xl::Workbook &m_workbook; // the off-balance checks evaluate formulas on it
    ReportCellReader m_book;
    const ReadPlan &m_plan;
    ReportData &m_data;
    ReadProgress *m_progress;
    static constexpr size_t kCellsPerUpdate = 64;
    static constexpr size_t kRowsPerUpdate = 16;
};

} // namespace

ReportData readReportWorkbook(xl::Workbook &workbook, const QString &fileName, const ReadPlan &plan,
                              ReadProgress *progress)
{
    ReportData data;
    data.fileName = fileName;
    try {
        Reader(workbook, plan, data, progress).run();
    } catch (...) {
        data.failure = std::current_exception();
    }
    return data;
}

std::exception_ptr reportOpenFailure(const QString &fileName, const QString &reason)
{
    return std::make_exception_ptr(model::Error(model::Fault::FileNotOpened, {reason}, {.file = fileName}));
}

ReportData readReport(const QString &fileName, const ReadPlan &plan, ReadProgress *progress)
{
    std::unique_ptr<xl::Workbook> workbook;
    try {
        workbook = model::openReportWorkbook(fileName);
    } catch (...) {
        ReportData data;
        data.fileName = fileName;
        data.failure = reportOpenFailure(fileName, model::exceptionText());
        return data;
    }
    return readReportWorkbook(*workbook, fileName, plan, progress);
}

} // namespace engine
