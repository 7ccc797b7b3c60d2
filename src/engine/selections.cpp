#include "engine/selections.h"

#include "model/cellhelpers.h"
#include "model/commatext.h"
#include "model/filehelpers.h"

#include <QSet>

namespace engine {

using model::SheetKind;

std::pair<int, int> selectionRows(const model::PeriodSettings &settings, const ReportKind &kind)
{
    if (kind.output == Output::Income)
        return {model::IncomeLvFirstRow, model::IncomeLvLastRow};
    const model::SheetRange &range = settings.sheet(*kind.sheet).range;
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

QString templateRowCode(const xl::automation::ExcelWorksheet &sheet, int row, const ReportKind &kind)
{
    const QString code = model::trimCodeText(tx::ExcelCellText(sheet.Cells(row, kind.codeColumn).Value()));
    return kind.paddedCodes ? model::PadLeftStr(code, 4, u'0') : code;
}

QString templateRowName(const xl::automation::ExcelWorksheet &sheet, int row, const ReportKind &kind)
{
    if (kind.output == Output::Municipality)
        return (tx::ExcelCellText(sheet.Cells(row, 1).Value()) + tx::ExcelCellText(sheet.Cells(row, 2).Value()))
            .trimmed();
    const int nameColumn = kind.paddedCodes ? 1 : 2;
    return tx::ExcelCellText(sheet.Cells(row, nameColumn).Value());
}

} // namespace engine
