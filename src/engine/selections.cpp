#include "engine/selections.h"

#include "model/cellhelpers.h"
#include "model/commatext.h"
#include "model/filehelpers.h"

#include <QSet>

namespace engine {

std::pair<int, int> selectionRows(const model::PeriodSettings &settings, const OutputKind &kind)
{
    return model::codeRows(settings, *kind.sheet);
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

QString templateRowCode(const xl::automation::ExcelWorksheet &sheet, int row, const OutputKind &kind)
{
    const QString code = model::trimCodeText(model::ExcelCellText(sheet.Cells(row, kind.codeColumn()).Value()));
    return kind.paddedCodes ? model::PadLeftStr(code, 4, u'0') : code;
}

QString templateRowName(const xl::automation::ExcelWorksheet &sheet, int row, const OutputKind &kind)
{
    const QString name = model::ExcelCellText(sheet.Cells(row, kind.nameColumn()).Value());
    if (kind.nameWithColumnBefore)
        return (model::ExcelCellText(sheet.Cells(row, kind.nameColumn() - 1).Value()) + name).trimmed();
    return name;
}

} // namespace engine
