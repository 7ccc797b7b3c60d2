#include "engine/selections.h"

#include "model/cellhelpers.h"
#include "model/commatext.h"
#include "model/filehelpers.h"

#include <QSet>

namespace engine {

using model::SheetKind;

const SelectionKindInfo &selectionKindInfo(SelectionKind kind)
{
    static const std::array<SelectionKindInfo, kSelectionKindCount> kinds = {{
        {SelectionKind::Smetki, SheetKind::TrialBalance, 1, false},
        {SelectionKind::Bal, SheetKind::BalanceLV, 2, true},
        {SelectionKind::Ret, SheetKind::RetainEarnings, 1, false},
        {SelectionKind::Ra, SheetKind::RATB, 1, false},
        {SelectionKind::Nf, SheetKind::NFTB, 1, false},
        {SelectionKind::DES, SheetKind::DESTB, 1, false},
        {SelectionKind::DMP, SheetKind::DMPTB, 1, false},
        {SelectionKind::IB, SheetKind::IntraBalances, 1, false},
        {SelectionKind::MB, SheetKind::MunicipalityBalances, 14, false},
        {SelectionKind::Income, SheetKind::IncomeLV, 2, true},
    }};
    return kinds.at(static_cast<size_t>(kind));
}

std::pair<int, int> selectionRows(const model::PeriodSettings &settings, SelectionKind kind)
{
    if (kind == SelectionKind::Income)
        return {model::IncomeLvFirstRow, model::IncomeLvLastRow};
    const model::SheetRange &range = settings.sheet(selectionKindInfo(kind).sheet).range;
    return {range.TY, range.BY};
}

QStringList selectionCodes(const QString &commaText)
{
    QStringList codes;
    QSet<QString> seen;
    for (const QString &code : model::parseCommaText(commaText)) {
        const QString key = code.toUpper();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        codes.append(code);
    }
    return codes;
}

QString templateRowCode(const xl::automation::ExcelWorksheet &sheet, int row, const SelectionKindInfo &info)
{
    const QString code = model::trimCodeText(tx::ExcelCellText(sheet.Cells(row, info.codeColumn).Value()));
    return info.padded ? model::PadLeftStr(code, 4, u'0') : code;
}

QString templateRowName(const xl::automation::ExcelWorksheet &sheet, int row, SelectionKind kind)
{
    if (kind == SelectionKind::MB)
        return (tx::ExcelCellText(sheet.Cells(row, 1).Value()) + tx::ExcelCellText(sheet.Cells(row, 2).Value()))
            .trimmed();
    const int nameColumn = selectionKindInfo(kind).padded ? 1 : 2;
    return tx::ExcelCellText(sheet.Cells(row, nameColumn).Value());
}

} // namespace engine
