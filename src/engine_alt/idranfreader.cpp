#include "engine_alt/idranfreader.h"

#include "engine_alt/nativecells.h"
#include "model/cellhelpers.h"
#include "model/layout.h"

#include <algorithm>
#include <map>

namespace engine_alt {

using model::SheetKind;
using model::TIDActivity;

namespace {

const QString kCategory = QStringLiteral("ИД = НФ + РА + ДЕС + ДМП");
// the RA sheet's total row is reported under the rule's first, shorter name
const QString kRATotalCategory = QStringLiteral("ИД = НФ + РА");

struct Fund {
    SheetKind kind;
    TIDActivity activity;
    int model::TIDRANFRows::*row;
};
const Fund kFunds[] = {
    {SheetKind::NFTB, TIDActivity::idaNF, &model::TIDRANFRows::rowNF},
    {SheetKind::RATB, TIDActivity::idaRA, &model::TIDRANFRows::rowRA},
    {SheetKind::DESTB, TIDActivity::idaDES, &model::TIDRANFRows::rowDES},
    {SheetKind::DMPTB, TIDActivity::idaDMP, &model::TIDRANFRows::rowDMP},
};

const int kExtraBudgetaryColumn = model::trialBalanceBlockColumn(model::TrialBalanceBlock::ID);

// `reportFile` names the report; none: the book is the template.
int32_t takeSheet(const xl::native::NativeWorkbook &book, const QString &name, const QString &reportFile)
{
    const int32_t at = book.Sheets().IndexOf(name);
    if (at == 0 && reportFile.isEmpty())
        throw model::Error(model::Fault::TemplateSheetMissing, {name});
    if (at == 0)
        throw model::Error(model::Fault::SheetMissing, {name}, {.file = reportFile});
    return at;
}

std::optional<QString> accountOf(const xl::native::NativeWorksheet &sheet, int row)
{
    return model::codeOfText(model::NativeCellText(sheet.Cells(row, 1)), model::CodeForm::Account);
}

} // namespace

bool idranfIndexed(const model::PeriodSettings &settings)
{
    return settings.sheet(SheetKind::TrialBalance).use && settings.sheet(SheetKind::NFTB).use
           && settings.sheet(SheetKind::RATB).use;
}

bool anyFundSheetOn(const model::PeriodSettings &settings)
{
    return std::any_of(std::begin(kFunds), std::end(kFunds),
                       [&](const Fund &fund) { return settings.sheet(fund.kind).use; });
}

std::vector<model::TIDRANFAddress> indexIDRANF(const xl::native::NativeWorkbook &templateBook,
                                               const model::PeriodSettings &settings)
{
    std::map<SheetKind, std::map<QString, int>> fundRows; // the first row of each account
    for (const Fund &fund : kFunds) {
        const model::SheetSettings &s = settings.sheet(fund.kind);
        if (!s.use)
            continue;
        const auto sheet = templateBook.Sheets().Item(takeSheet(templateBook, s.name, {}));
        auto &rows = fundRows[fund.kind];
        for (int row = s.range.TY; row <= s.range.BY; ++row)
            if (const auto code = accountOf(sheet, row))
                rows.emplace(*code, row);
    }
    const model::SheetSettings &tb = settings.sheet(SheetKind::TrialBalance);
    const auto sheet = templateBook.Sheets().Item(takeSheet(templateBook, tb.name, {}));
    std::vector<model::TIDRANFAddress> addresses;
    for (int row = tb.range.TY; row <= tb.range.BY; ++row) {
        const auto code = accountOf(sheet, row);
        if (!code)
            continue;
        model::TIDRANFAddress address{*code, {}};
        address.rows.name = model::NativeCellText(sheet.Cells(row, 2));
        address.rows.rowID = row;
        for (const Fund &fund : kFunds) {
            const auto &rows = fundRows[fund.kind];
            const auto found = rows.find(*code);
            address.rows.*(fund.row) = found == rows.end() ? -1 : found->second;
        }
        addresses.push_back(std::move(address));
    }
    return addresses;
}

std::unique_ptr<model::TIDRANFItem> readIDRANFItem(const xl::native::NativeWorkbook &report, const QString &org,
                                                   const QString &fileName, const model::PeriodSettings &settings,
                                                   const model::TIDRANFData &data,
                                                   std::vector<engine::ReportFinding> &findings)
{
    auto item = std::make_unique<model::TIDRANFItem>(&data);
    item->org = org;
    item->filename = fileName;
    const NativeCells cells(report);
    const auto readBlock = [&](int32_t sheet, int row, int firstColumn, model::arOB &amounts,
                               const QString &category) {
        for (int k = 0; k < 6; ++k) {
            NativeCells::Amount a = cells.amount(sheet, row, firstColumn + k);
            if (a.finding)
                findings.push_back({{engine::ReadStep::Part::Reader, -1}, category, *a.finding});
            amounts[static_cast<size_t>(k)] = a.amount;
        }
    };
    const int32_t tb = takeSheet(report, settings.sheet(SheetKind::TrialBalance).name, fileName);
    // The sum rows of all four funds are compared whatever the settings say; an account
    // row only on the funds in use.
    std::array<int32_t, 4> fundSheets{};
    for (size_t f = 0; f < 4; ++f)
        fundSheets[f] = takeSheet(report, settings.sheet(kFunds[f].kind).name, fileName);

    readBlock(tb, kIDRANFSumRow, kExtraBudgetaryColumn, item->SumRow.ID, kCategory);
    for (size_t f = 0; f < 4; ++f)
        readBlock(fundSheets[f], kIDRANFSumRow, model::kFundBlockColumn, item->SumRow.activity(kFunds[f].activity),
                  kFunds[f].kind == SheetKind::RATB ? kRATotalCategory : kCategory);

    item->values.resize(data.Addresses.size());
    for (size_t i = 0; i < data.Addresses.size(); ++i) {
        const model::TIDRANFRows &rows = data.Addresses[i].rows;
        model::TIDRANFItemRow &values = item->values[i];
        readBlock(tb, rows.rowID, kExtraBudgetaryColumn, values.ID, kCategory);
        for (size_t f = 0; f < 4; ++f) {
            const int row = rows.*(kFunds[f].row);
            if (settings.sheet(kFunds[f].kind).use && row > 0)
                readBlock(fundSheets[f], row, model::kFundBlockColumn, values.activity(kFunds[f].activity),
                          kCategory);
        }
    }
    return item;
}

} // namespace engine_alt
