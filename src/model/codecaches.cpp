#include "model/codecaches.h"

#include "model/cachestamps.h"
#include "model/cellhelpers.h"
#include "model/filehelpers.h"
#include "model/textfile.h"
#include "xl/facade/native.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


namespace model {

namespace {

QString cacheFileName(SheetKind kind)
{
    return QString::fromLatin1(sheetKindInfo(kind).codeCacheFile);
}

// What a kind's cache was built from: the template and where its codes stand.
QString stampOf(const QString &templateMd5, const PeriodSettings &settings, SheetKind kind)
{
    const auto [first, last] = codeRows(settings, kind);
    return QStringLiteral("%1=%2;%3;%4;%5")
        .arg(cacheFileName(kind), templateMd5, settings.sheet(kind).name)
        .arg(first)
        .arg(last);
}

QStringList cacheFileOrder()
{
    QStringList files;
    for (SheetKind kind : codeCacheKinds())
        files.append(cacheFileName(kind));
    return files;
}

QStringList buildCacheLines(const xl::native::NativeWorkbook &book, const PeriodSettings &settings, SheetKind kind)
{
    QStringList lines;
    const int32_t index = book.Sheets().IndexOf(settings.sheet(kind).name);
    if (index == 0)
        return lines;
    const xl::native::NativeWorksheet sheet = book.Sheets().Item(index);
    const SheetKindInfo &info = sheetKindInfo(kind);
    const auto [first, last] = codeRows(settings, kind);
    // A code standing on several rows gives one line per row: the cache mirrors the
    // template, the pickers drop repeats of their own.
    for (int row = first; row <= last; ++row) {
        const auto code = codeOfText(model::NativeCellText(sheet.Cells(row, info.codeColumn)), info.codeForm);
        if (!code)
            continue;
        lines.append(*code + u'=' + trimCodeText(model::NativeCellText(sheet.Cells(row, info.nameColumn))));
    }
    return lines;
}

} // namespace

const std::vector<SheetKind> &codeCacheKinds()
{
    static const std::vector<SheetKind> kinds = {
        SheetKind::TrialBalance, SheetKind::RetainEarnings, SheetKind::NFTB,
        SheetKind::RATB,         SheetKind::DESTB,          SheetKind::DMPTB,
        SheetKind::IntraBalances, SheetKind::MunicipalityBalances, SheetKind::BalanceLV,
        SheetKind::IncomeLV,
    };
    return kinds;
}

namespace {

// The caches of the template `dataDir` names, kept in `cacheDir`.
bool refreshCaches(const PeriodSettings &settings, const QString &dataDir, const QString &cacheDir, BusyIndicator *busy)
{
    const QString templateFile = ResolveDataFileName(settings.TemplateFileName, dataDir);
    if (templateFile.isEmpty() || isAbsent(templateFile))
        return false;
    if (const std::optional<Error> problem = TemplateProblem(settings.TemplateFileName, dataDir))
        throw *problem;
    const BusyScope busyScope(busy);

    const QString md5 = FileMD5(templateFile);
    const QString stampPath = FileInFolder(cacheDir, kTemplateCacheStampFile);
    const CacheStamps old = readCacheStamps(stampPath);

    CacheStamps updated = old;
    updated.templateMd5 = md5;
    std::vector<SheetKind> stale;
    for (SheetKind kind : codeCacheKinds()) {
        if (!settings.sheet(kind).use)
            continue;
        const QString stamp = stampOf(md5, settings, kind);
        const auto it = old.byFile.find(cacheFileName(kind));
        const bool usable = old.templateMd5 == md5 && it != old.byFile.end() && it->second == stamp
                            && QFileInfo::exists(FileInFolder(cacheDir, cacheFileName(kind)));
        if (!usable)
            stale.push_back(kind);
        updated.byFile[cacheFileName(kind)] = stamp;
    }
    // A disabled kind keeps its stamp only while it still names this template.
    for (SheetKind kind : codeCacheKinds()) {
        const auto it = updated.byFile.find(cacheFileName(kind));
        if (!settings.sheet(kind).use && it != updated.byFile.end() && !it->second.contains(u'=' + md5 + u';'))
            updated.byFile.erase(it);
    }

    if (!stale.empty()) {
        xl::native::NativeWorkbook book;
        if (book.Open(templateFile) != 0)
            throw Error(Fault::TemplateNotOpened, {book.LastError()}, {.file = templateFile});
        for (SheetKind kind : stale) {
            const QStringList lines = buildCacheLines(book, settings, kind);
            writeTextLines(FileInFolder(cacheDir, cacheFileName(kind)), lines, encodingHolding(lines));
        }
        book.Close();
    }
    const QStringList order = cacheFileOrder();
    if (!old.exists || cacheStampLines(updated, order) != cacheStampLines(old, order))
        writeCacheStamps(stampPath, updated, order);
    return true;
}

bool isWriteFailure(Fault fault)
{
    return fault == Fault::FileNotWritten || fault == Fault::FileNotWrittenBecause
        || fault == Fault::FileNotWrittenDiskFull;
}

} // namespace

bool RefreshTemplateCellMaps(const PeriodSettings &settings, const QString &dataDir, BusyIndicator *busy)
{
    return refreshCaches(settings, dataDir, dataDir, busy);
}

PickerCaches RefreshCachesForPicker(const PeriodSettings &settings, const QString &dataDir,
                                    const QString &scratchFolder, BusyIndicator *busy)
{
    try {
        return {.found = refreshCaches(settings, dataDir, dataDir, busy), .folder = dataDir};
    } catch (const Error &e) {
        if (!isWriteFailure(e.fault()))
            throw;
        return {.found = refreshCaches(settings, dataDir, scratchFolder, busy), .folder = scratchFolder,
                .notSaved = e.message()};
    }
}

void DropTemplateCacheStamps(const QString &dataDir)
{
    // The stamps of the alternative engines' indexes, of the code caches and of the
    // main engine's index; a stamp that cannot be removed stays, without a message.
    for (const QString &stamp : {QStringLiteral("template_nh.md5"), QStringLiteral("template_nx.md5"),
                                 kTemplateCacheStampFile, QStringLiteral("template.md5")})
        dropCacheStamps(FileInFolder(dataDir, stamp));
}

std::vector<CodeEntry> LoadCodeCache(const QString &fileName)
{
    std::vector<CodeEntry> entries;
    if (!QFileInfo::exists(fileName))
        return entries;
    for (const QString &line : readTextLines(fileName).lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            entries.push_back({line, QString()});
        else
            entries.push_back({line.left(eq), line.mid(eq + 1)});
    }
    return entries;
}

} // namespace model
