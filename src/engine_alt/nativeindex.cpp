#include "engine_alt/nativeindex.h"

#include "model/cachestamps.h"
#include "model/cellhelpers.h"
#include "model/filehelpers.h"
#include "model/textfile.h"

#include <QDir>
#include <QFileInfo>

namespace engine_alt {

using engine::IndexList;
using engine::SummedKind;
using model::SheetKind;

bool hasAltList(const SummedKind &kind)
{
    return kind.kind != SheetKind::IntraBalances && kind.kind != SheetKind::MunicipalityBalances;
}

QString altIndexFile(const SummedKind &kind, const AltVariant &variant)
{
    return altCacheFile(kind.cacheFile, variant);
}

QString altStampFile(const AltVariant &variant)
{
    return altCacheFile("template.md5", variant);
}

namespace {

// The main engine's stamp of the kind, under the variant's file name.
QString altStamp(const SummedKind &kind, const model::PeriodSettings &settings, const AltVariant &variant)
{
    QString stamp = engine::indexStampOf(kind, settings);
    stamp.replace(0, static_cast<qsizetype>(qstrlen(kind.cacheFile)), altIndexFile(kind, variant));
    return stamp;
}

IndexList scanSheet(const xl::native::NativeWorkbook &book, const model::PeriodSettings &settings,
                    const SummedKind &kind, engine::ReportStatus &status, const std::function<bool()> &stop,
                    bool &stopped)
{
    const model::SheetSettings &sheetSettings = settings.sheet(kind.kind);
    const int32_t at = book.Sheets().IndexOf(sheetSettings.name);
    if (at == 0)
        throw model::Error(QStringLiteral("В бланката липсва лист \"%1\".").arg(sheetSettings.name));
    const xl::native::NativeWorksheet sheet = book.Sheets().Item(at);
    const model::SheetRange &block = sheetSettings.range;
    const int rows = block.BY - block.TY + 1;
    IndexList list;
    for (int col = block.TX; col <= block.BX; ++col) {
        for (int row = block.TY; row <= block.BY; ++row) {
            if (stop()) {
                stopped = true;
                return {};
            }
            if (!sheet.Cells(row, col).Locked())
                list.push_back({tx::ColumnLetters(col) + QString::number(row), xl::CellAddr{row - 1, col - 1},
                                std::nullopt});
            const int position = model::ProgressPosition(col - block.TX, row - block.TY, rows);
            status.Update([&](model::LargeStatus &s) { s.subProgress = position; });
        }
    }
    return list;
}

} // namespace

AltIndexResult indexTemplateAlt(const xl::native::NativeWorkbook &templateBook, const AltIndexRequest &request,
                                const AltVariant &variant, engine::ReportStatus &status,
                                const std::function<bool()> &stop)
{
    AltIndexResult result;
    if (!request.createOutputFile)
        return result;
    const model::PeriodSettings &settings = request.settings;
    const QString stampPath = model::FileInFolder(request.dataDir, altStampFile(variant));
    const QString md5 = model::FileMD5(request.templateFile);
    const model::CacheStamps old = model::readCacheStamps(stampPath);
    const bool stale = !old.exists || old.templateMd5.trimmed() != md5.trimmed();

    auto lists = std::make_unique<engine::IndexLists>();
    status.Update([&](model::LargeStatus &s) {
        s.statusTop = request.templateFile;
        s.progressMax = request.progressMax;
        s.progress = 0;
        s.statusBottom = QStringLiteral("Индексиране");
    });
    model::CacheStamps updated = old;
    if (stale) {
        updated.byFile.clear();
        updated.templateMd5 = md5;
    }
    bool rebuilt = false;
    for (size_t k = 0; k < engine::kSummedKindCount; ++k) {
        const SummedKind &kind = engine::summedKinds()[k];
        if (!hasAltList(kind) || !settings.sheet(kind.kind).use)
            continue;
        const model::SheetRange &block = settings.sheet(kind.kind).range;
        status.Update([&](model::LargeStatus &s) {
            s.progress += 1;
            s.subProgress = 0;
            s.subProgressMax = (block.BX - block.TX + 1) * (block.BY - block.TY + 1);
            s.statusMiddle = settings.sheet(kind.kind).name;
        });
        status.Refresh();
        const QString file = altIndexFile(kind, variant);
        const QString path = model::FileInFolder(request.dataDir, file);
        const QString stamp = altStamp(kind, settings, variant);
        const auto known = old.byFile.find(file);
        IndexList &list = (*lists)[k];
        if (!stale && QFileInfo::exists(path) && known != old.byFile.end() && known->second == stamp) {
            list = engine::indexListFromAddresses(model::readTextLines(path).lines, path);
            continue;
        }
        bool stopped = false;
        list = scanSheet(templateBook, settings, kind, status, stop, stopped);
        if (stopped) {
            result.stopped = true;
            return result;
        }
        model::writeTextLines(path, engine::indexListAddresses(list), model::TextEncoding::Windows1251);
        updated.byFile[file] = stamp;
        result.scanned[k] = true;
        rebuilt = true;
    }
    status.Update([](model::LargeStatus &s) { s.progress += 1; });
    if (variant.indexRefreshesAtEnd)
        status.Refresh();
    if (rebuilt) {
        QStringList order;
        for (const SummedKind &kind : engine::summedKinds())
            if (hasAltList(kind))
                order.append(altIndexFile(kind, variant));
        model::writeCacheStamps(stampPath, updated, order);
    }
    result.lists = std::move(lists);
    return result;
}

} // namespace engine_alt
