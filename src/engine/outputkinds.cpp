/*
 * Holds the table of every output the run can produce and the lookups over it. Each row gives the
 * output's name, the sheet kind it depends on, its settings group, the result member holding its
 * code list, the item shape, the summary layout and the writer. The ten summaries share one writer
 * and differ only in their layout, which the three helpers below build for outputs of a common
 * form. outputsToWrite combines the outputs the user asked for with the sheets switched on in the
 * period settings to decide what the run writes.
 */
#include "engine/outputkinds.h"

#include "engine/convertoptions.h"
#include "engine/output_summary.h"
#include "engine/summedkinds.h"

namespace engine {

using model::GroupName;
using model::SheetKind;
using R = ConsolidationResult;
using O = ConvertOptions;
using C = OutputContext;

// Both fields come from the options' entry for this output: its file name and whether each code
// gets a file of its own.
SummaryOutput summaryOutput(const O &o, Output output)
{
    return {o.output(output).file, o.output(output).separateFiles};
}

namespace {

// Sheet-name patterns shared by the account-based layouts; %1 takes the account, and the second
// pattern names the sheet of an account the template does not have.
const QString kAccountPattern = QStringLiteral("Сметка %1");
const QString kMissingAccount = QStringLiteral("Грешна сметка - %1");

// Balance-sheet and income-statement codes: current and previous year of four blocks.
SummaryLayout codeLayout(const QString &statusCaption, const QString &sheetPattern)
{
    // Four blocks of two amount columns each (3–4, 6–7, 9–10, 12–13), with the single empty
    // columns 5, 8 and 11 between them, so the last column is 13; items start at row 5, below
    // three header rows.
    return {.statusCaption = statusCaption,
            .sheetPattern = sheetPattern,
            .missingPattern = QStringLiteral("Грешен шифър - %1"),
            .headerRows = 3,
            .firstItemRow = 5,
            .lastColumn = 13,
            .amountColumns = {3, 4, 6, 7, 9, 10, 12, 13},
            .blocks = {{3, QStringLiteral("БД"), 2},
                       {6, QStringLiteral("ИД"), 2},
                       {9, QStringLiteral("ДСД"), 2},
                       {12, QStringLiteral("Общо"), 2}},
            .blockRows = BlockRows::Years,
            .blockCaptionGrowth = 1,
            .spacerColumns = {5, 8, 11}};
}

// Internal and municipal settlements: opening and closing debit and credit.
SummaryLayout settlementLayout(const QString &statusCaption)
{
    // Two blocks of two amount columns (3–4 and 6–7) split by spacer column 5; with three header
    // rows, items start at row 4.
    return {.statusCaption = statusCaption,
            .sheetPattern = kAccountPattern,
            .missingPattern = kMissingAccount,
            .headerRows = 3,
            .firstItemRow = 4,
            .lastColumn = 7,
            .amountColumns = {3, 4, 6, 7},
            .blocks = {{3, QStringLiteral("Начални салда"), 2}, {6, QStringLiteral("Крайни салда"), 2}},
            .blockRows = BlockRows::Sides,
            .spacerColumns = {5}};
}

// A fund's own trial balance: opening balance, turnover and closing balance.
SummaryLayout fundLayout(const QString &statusCaption, const QString &fundCaption, int boldLastColumn = 0)
{
    // One block of six adjacent amount columns (3 to 8) and no spacer columns; boldLastColumn
    // defaults to 0, and only the RA row passes 10.
    return {.statusCaption = statusCaption,
            .sheetPattern = kAccountPattern,
            .missingPattern = kMissingAccount,
            .headerRows = 4,
            .firstItemRow = 5,
            .lastColumn = 8,
            .amountColumns = {3, 4, 5, 6, 7, 8},
            .blocks = {{3, fundCaption, 6}},
            .blockRows = BlockRows::BalancesAndSides,
            .blockCaptionGrowth = 5,
            .boldLastColumn = boldLastColumn,
            .moreVerticalCentres = {QStringLiteral("J2")}};
}

} // namespace

// outputKind looks a row up by outputIndex(output), so each row must sit at the position
// outputIndex gives its output. The function-local static is built once, on first call, and C++
// makes that initialisation safe even though outputs are written side by side on several threads.
const std::array<OutputKind, kOutputCount> &outputKinds()
{
    // Consolidated has neither a sheet nor a writer, so it only takes part through sheetOn, which
    // falls back to "any summed sheet is used". Salda's eighteen amount columns form three blocks
    // of six, split by spacers 9 and 16. Salda is also the only row with a contents sheet. Bal and
    // Income share codeLayout and pad their codes; Intra and Municipality share settlementLayout.
    // NF, RA, DES and DMP share fundLayout.
    static const std::array<OutputKind, kOutputCount> kinds = {{
        {.output = Output::Consolidated, .name = "consolidated", .sheet = std::nullopt, .group = GroupName::grpOut},
        {.output = Output::Control,
         .name = "control",
         .sheet = std::nullopt,
         .group = GroupName::grpCheck,
         .write =
             [](const C &c, Output, const R &r, const O &o) {
                 // Without control data in the result, the control document is silently skipped
                 // rather than failing. Its outputFile argument is the consolidated file's name
                 // taken from the options.
                 if (r.OutControl)
                     WriteControlFile(c, r.ControlData, *r.OutControl, o.output(Output::Consolidated).file,
                                      o.output(Output::Control).file);
             }},
        {.output = Output::Salda,
         .name = "salda",
         .sheet = SheetKind::TrialBalance,
         .group = GroupName::grpSalda,
         .selection = &R::Smetki,
         .items = ItemShape::Accounts,
         .findingCategory = "Сметки",
         .readingStatus = "Салда на сметки",
         .layout = SummaryLayout{.statusCaption = QStringLiteral("Попълване на салда"),
                                 .sheetPattern = kAccountPattern,
                                 .missingPattern = kMissingAccount,
                                 .headerRows = 4,
                                 .firstItemRow = 5,
                                 .lastColumn = 22,
                                 .amountColumns = {3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22},
                                 .blocks = {{3, QStringLiteral("Бюджетна дейност"), 6},
                                            {10, QStringLiteral("Извънбюджетна дейност"), 6},
                                            {17, QStringLiteral("Други сметки и дейности"), 6}},
                                 .blockRows = BlockRows::BalancesAndSides,
                                 .blockCaptionGrowth = 5,
                                 .spacerColumns = {9, 16},
                                 .titleInB = true,
                                 .contentsSheet = QStringLiteral("Сметки"),
                                 .contentsTitle = QStringLiteral("Салда по сметки"),
                                 .contentsCaption = QStringLiteral("Сметка")},
         .write = WriteSaldaReport},
        {.output = Output::Retain,
         .name = "retain",
         .sheet = SheetKind::RetainEarnings,
         .group = GroupName::grpRetain,
         .selection = &R::RetData,
         .items = ItemShape::Retained,
         .findingCategory = "Крайни салда",
         .readingStatus = "Крайни салда предишна година",
         .layout = SummaryLayout{.statusCaption = QStringLiteral("Крайни салда предишна година"),
                                 .sheetPattern = kAccountPattern,
                                 .missingPattern = kMissingAccount,
                                 .headerRows = 3,
                                 .firstItemRow = 4,
                                 .lastColumn = 10,
                                 .amountColumns = {3, 4, 6, 7, 9, 10},
                                 .blocks = {{3, QStringLiteral("БД"), 2},
                                            {6, QStringLiteral("ИД"), 2},
                                            {9, QStringLiteral("ДсД"), 2}},
                                 .blockRows = BlockRows::Sides,
                                 .spacerColumns = {5, 8}},
         .write = WriteRetReport},
        {.output = Output::Bal,
         .name = "balance",
         .sheet = SheetKind::BalanceLV,
         .group = GroupName::grpBal,
         .selection = &R::BalData,
         .paddedCodes = true,
         .items = ItemShape::Balance,
         .findingCategory = "Баланс",
         .readingStatus = "Шифри от баланс",
         .layout = codeLayout(QStringLiteral("Попълване на справка: Баланс"), QStringLiteral("Баланс шиф. %1")),
         .write = WriteBalanceReport},
        {.output = Output::Income,
         .name = "income",
         .sheet = SheetKind::IncomeLV,
         .group = GroupName::grpIncome,
         .selection = &R::IncomeData,
         .paddedCodes = true,
         .items = ItemShape::Balance,
         .findingCategory = "Баланс",
         .readingStatus = "Шифри от ОПР",
         .layout = codeLayout(QStringLiteral("Попълване на справка: Отчет за приходите и разходите"),
                              QStringLiteral("ОПР шиф. %1")),
         .write = WriteIncomeReport},
        {.output = Output::Intra,
         .name = "intra",
         .sheet = SheetKind::IntraBalances,
         .group = GroupName::grpIntra,
         .selection = &R::IBData,
         .items = ItemShape::Settlement,
         .layout = settlementLayout(QStringLiteral("Вътрешни насрещни салда по разчети")),
         .write = WriteIntraReport},
        {.output = Output::Municipality,
         .name = "municipal",
         .sheet = SheetKind::MunicipalityBalances,
         .group = GroupName::grpMunicipality,
         .selection = &R::MBData,
         .nameWithColumnBefore = true,
         .items = ItemShape::Settlement,
         .layout = settlementLayout(QStringLiteral("Годишна справка за разчетни сметки на общините")),
         .write = WriteMunicipalityReport},
        {.output = Output::NF,
         .name = "nf",
         .sheet = SheetKind::NFTB,
         .group = GroupName::grpNFKSF,
         .selection = &R::NfData,
         .items = ItemShape::Fund,
         .findingCategory = "Сметки",
         .readingStatus = "Салда НФ КСФ",
         .layout = fundLayout(QStringLiteral("Попълване на НФ - КСФ"), QStringLiteral("НФ - Кохезионен и структурни фондове")),
         .write = WriteNfReport},
        {.output = Output::RA,
         .name = "ra",
         .sheet = SheetKind::RATB,
         .group = GroupName::grpRA,
         .selection = &R::RaData,
         .items = ItemShape::Fund,
         .findingCategory = "Сметки",
         .readingStatus = "Салда РА",
         .layout = fundLayout(QStringLiteral("Попълване на РА"), QStringLiteral("Разплащателна агенция"), 10),
         .write = WriteRaReport},
        {.output = Output::DES,
         .name = "des",
         .sheet = SheetKind::DESTB,
         .group = GroupName::grpDES,
         .selection = &R::DESData,
         .items = ItemShape::Fund,
         .findingCategory = "Сметки",
         .readingStatus = "Салда ДЕС",
         .layout = fundLayout(QStringLiteral("Попълване на други средства ЕС"), QStringLiteral("Други средства ЕС")),
         .write = WriteDESReport},
        {.output = Output::DMP,
         .name = "dmp",
         .sheet = SheetKind::DMPTB,
         .group = GroupName::grpDMP,
         .selection = &R::DMPData,
         .items = ItemShape::Fund,
         .findingCategory = "Сметки",
         .readingStatus = "Салда ДМП",
         .layout = fundLayout(QStringLiteral("Попълване на други средства МП"), QStringLiteral("Други средства МП")),
         .write = WriteDMPReport},
        {.output = Output::ZadB,
         .name = "zadb",
         .sheet = SheetKind::TrialBalance,
         .group = GroupName::grpZadB,
         .readingStatus = "Задбалансови сметки",
         .write =
             [](const C &c, Output, const R &r, const O &o) {
                 // The off-balance reconciliation depends on the TrialBalance sheet like Salda,
                 // and it is written only when the result holds its data.
                 if (r.ZadBData)
                     WriteZadBReport(c, *r.ZadBData, o.output(Output::ZadB).file);
             }},
    }};
    // The reference stays valid for the life of the program, because it refers to the static
    // table.
    return kinds;
}

// std::array::at throws std::out_of_range if outputIndex gives an index at or beyond kOutputCount.
const OutputKind &outputKind(Output output)
{
    return outputKinds().at(outputIndex(output));
}

const SummaryLayout &summaryLayout(Output output)
{
    // Rows without a layout (Consolidated, Control, ZadB) make value() throw
    // std::bad_optional_access, so this may be called only for the ten summaries.
    return outputKind(output).layout.value();
}

bool anySummedSheetOn(const model::PeriodSettings &settings)
{
    // Stops at the first summed kind whose sheet is in use; it returns false when no summed sheet
    // is switched on.
    for (const SummedKind &kind : summedKinds())
        if (settings.sheet(kind.kind).use)
            return true;
    return false;
}

bool anySheetToProcess(const model::PeriodSettings &settings)
{
    // Also true when only the balance-sheet or income-statement sheet is used and no summed sheet
    // is.
    return anySummedSheetOn(settings) || settings.sheet(SheetKind::BalanceLV).use
           || settings.sheet(SheetKind::IncomeLV).use;
}

bool sheetOn(const OutputKind &kind, const model::PeriodSettings &settings)
{
    // A row with no sheet of its own (Consolidated, Control) counts as on whenever any summed
    // sheet is used.
    return kind.sheet ? settings.sheet(*kind.sheet).use : anySummedSheetOn(settings);
}

std::array<bool, kOutputCount> outputsToWrite(const model::PeriodSettings &settings,
                                              const std::array<bool, kOutputCount> &asked)
{
    // Value-initialised, so every output starts as not written.
    std::array<bool, kOutputCount> writes{};
    // An output is written only if it was asked for and its sheet is on. For example, Bal asked
    // for while the BalanceLV sheet is not in use gives false at Bal's index.
    for (const OutputKind &kind : outputKinds())
        writes[outputIndex(kind.output)] = asked[outputIndex(kind.output)] && sheetOn(kind, settings);
    return writes;
}

} // namespace engine
