#include "engine/templateindex.h"

#include "model/filehelpers.h"
#include "model/textfile.h"

#include <QDir>

namespace engine {

IndexStamps readIndexStamps(const QString &dataDir)
{
    return model::readCacheStamps(model::FileInFolder(dataDir, kTemplateIndexStampFile));
}

void writeIndexStamps(const QString &dataDir, const IndexStamps &stamps)
{
    QStringList order;
    for (const SummedKind &kind : summedKinds())
        order.append(QString::fromLatin1(kind.cacheFile));
    model::writeCacheStamps(model::FileInFolder(dataDir, kTemplateIndexStampFile), stamps, order);
}

QString indexStampOf(const SummedKind &kind, const model::PeriodSettings &settings)
{
    const model::SheetSettings &sheet = settings.sheet(kind.kind);
    return QStringLiteral("%1=%2;%3;%4;%5;%6")
        .arg(QString::fromLatin1(kind.cacheFile), sheet.name)
        .arg(sheet.range.TY)
        .arg(sheet.range.TX)
        .arg(sheet.range.BY)
        .arg(sheet.range.BX);
}

IndexList indexListFromAddresses(const QStringList &addresses, const QString &source)
{
    IndexList list;
    list.reserve(static_cast<size_t>(addresses.size()));
    for (const QString &line : addresses) {
        const QString address = line.trimmed();
        if (address.isEmpty())
            continue;
        const auto cell = xl::parseA1(address.toStdString());
        if (!cell)
            throw model::Error(QStringLiteral("Невалиден адрес на клетка \"%1\" във файл %2").arg(address, source));
        list.push_back({address, *cell, std::nullopt});
    }
    return list;
}

QStringList indexListAddresses(const IndexList &list)
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(list.size()));
    for (const IndexEntry &entry : list)
        lines.append(entry.address);
    return lines;
}

IndexList scanIndexList(const xl::automation::ExcelWorkbook &book, const model::PeriodSettings &settings,
                        const SummedKind &kind, const std::function<void(int)> &progress,
                        const std::function<bool()> &stop, bool &stopped)
{
    stopped = false;
    const model::SheetRange &block = settings.sheet(kind.kind).range;
    xl::automation::ExcelWorksheet sheet = book.Worksheets()(settings.sheet(kind.kind).name);
    sheet.Activate();
    IndexList list;
    const int rows = block.BY - block.TY + 1;
    for (int col = block.TX; col <= block.BX; ++col) {
        for (int row = block.TY; row <= block.BY; ++row) {
            if (stop()) {
                stopped = true;
                return {};
            }
            const xl::automation::ExcelRange cell = sheet.Cells(row, col);
            if (!cell.Locked())
                list.push_back({cell.Address(), xl::CellAddr{row - 1, col - 1}, std::nullopt});
            progress(model::ProgressPosition(col - block.TX, row - block.TY, rows));
        }
    }
    return list;
}

} // namespace engine
