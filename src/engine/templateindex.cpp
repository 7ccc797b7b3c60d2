#include "engine/templateindex.h"

#include "model/cachestamps.h"
#include "model/cellhelpers.h"
#include "model/filehelpers.h"
#include "model/textfile.h"
#include "xl/core/format_edit.h"

#include <QFileInfo>

#include <algorithm>
#include <numeric>

namespace engine {

QString indexCacheFile(const char *mainName, const IndexCache &cache)
{
    QString name = QString::fromLatin1(mainName);
    const qsizetype dot = name.lastIndexOf(u'.');
    name.insert(dot < 0 ? name.size() : dot, QString::fromLatin1(cache.suffix));
    return name;
}

bool hasIndexList(const SummedKind &kind, const IndexCache &cache)
{
    return cache.settlementSheets || !kind.settlement;
}

std::vector<uint32_t> inRowOrder(const IndexList &list)
{
    std::vector<uint32_t> order(list.size());
    std::iota(order.begin(), order.end(), 0U);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const xl::CellAddr &x = list[a].cell, &y = list[b].cell;
        return x.row != y.row ? x.row < y.row : x.col < y.col;
    });
    return order;
}

namespace {

// "bal_nx.idx=<sheet>;TY;TX;BY;BX": the settings a list was scanned with.
QString stampOf(const QString &file, const model::SheetSettings &sheet)
{
    return QStringLiteral("%1=%2;%3;%4;%5;%6")
        .arg(file, sheet.name)
        .arg(sheet.range.TY)
        .arg(sheet.range.TX)
        .arg(sheet.range.BY)
        .arg(sheet.range.BX);
}

// Entries of a list from address texts; an address that is no cell reference throws model::Error.
IndexList listFromAddresses(const QStringList &addresses, const QString &source)
{
    IndexList list;
    list.reserve(static_cast<size_t>(addresses.size()));
    for (const QString &line : addresses) {
        const QString address = line.trimmed();
        if (address.isEmpty())
            continue;
        const auto cell = xl::parseA1(address.toStdString());
        if (!cell)
            throw model::Error(model::Fault::CellAddressInvalid, {address}, {.file = source});
        list.push_back({address, *cell});
    }
    return list;
}

QStringList addressesOf(const IndexList &list)
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(list.size()));
    for (const IndexEntry &entry : list)
        lines.append(entry.address);
    return lines;
}

// The unlocked cells of the kind's block, column by column; a true `stop()` before a
// cell abandons the scan (`stopped` set).
IndexList scanSheet(const xl::Workbook &book, const model::SheetSettings &settings, const IndexCache &cache,
                    ReportStatus &status, const std::function<bool()> &stop, bool &stopped)
{
    const int32_t at = book.sheetIndex(settings.name.toStdString());
    if (at < 0)
        throw model::Error(model::Fault::TemplateSheetMissing, {settings.name});
    const xl::Sheet &sheet = book.sheet(at);
    const model::SheetRange &block = settings.range;
    const int rows = block.BY - block.TY + 1;
    IndexList list;
    for (int col = block.TX; col <= block.BX; ++col) {
        for (int row = block.TY; row <= block.BY; ++row) {
            if (stop()) {
                stopped = true;
                return {};
            }
            const xl::CellAddr cell{row - 1, col - 1};
            if (!xl::effectiveCellFormat(book, sheet, cell.row, cell.col).locked)
                list.push_back({QString::fromStdString(xl::formatA1(cell, cache.dollarAddresses)), cell});
            const int position = model::ProgressPosition(col - block.TX, row - block.TY, rows);
            status.Update([&](model::LargeStatus &s) { s.subProgress = position; });
        }
    }
    return list;
}

class CacheFolder {
public:
    CacheFolder(const IndexRequest &request, const IndexCache &cache)
        : m_request(request), m_cache(cache),
          m_digestPath(model::FileInFolder(request.dataDir, indexCacheFile("template.md5", cache))),
          m_md5(model::FileMD5(request.templateFile)), m_old(model::readCacheStamps(m_digestPath))
    {
        m_current = m_old;
        if (!current()) {
            m_current.byFile.clear();
            m_current.templateMd5 = m_md5;
        }
    }

    QString fileOf(const SummedKind &kind) const { return indexCacheFile(kind.cacheFile, m_cache); }
    QString pathOf(const SummedKind &kind) const { return model::FileInFolder(m_request.dataDir, fileOf(kind)); }
    QString stampOf(const SummedKind &kind) const
    {
        return engine::stampOf(fileOf(kind), m_request.settings.sheet(kind.kind));
    }

    bool reusable(const SummedKind &kind) const
    {
        const auto known = m_old.byFile.find(fileOf(kind));
        return current() && QFileInfo::exists(pathOf(kind)) && known != m_old.byFile.end()
               && known->second == stampOf(kind);
    }

    // Saves a rebuilt list. Its stamp goes (and a digest of another template with all
    // the stamps) before the file is touched, and comes back once the file is whole.
    // The caches only spare the next run a scan: once a file of them cannot be written
    // (a read-only folder, a full disk), the run goes on from the lists in memory and
    // writes none of them again. Whichever step failed, no stamp claims a list it was
    // not built with.
    void save(const SummedKind &kind, const IndexList &list)
    {
        if (m_notWritten)
            return;
        try {
            m_current.byFile.erase(fileOf(kind));
            if (m_current != m_written)
                write();
            model::writeTextLines(pathOf(kind), addressesOf(list), model::TextEncoding::Windows1251);
            m_current.byFile[fileOf(kind)] = stampOf(kind);
            write();
        } catch (const model::Error &e) {
            m_notWritten = e.message();
        }
    }
    const std::optional<QString> &notWritten() const { return m_notWritten; }

private:
    bool current() const { return m_old.exists && m_old.templateMd5 == m_md5; }
    void write()
    {
        QStringList order;
        for (const SummedKind &kind : summedKinds())
            if (hasIndexList(kind, m_cache))
                order.append(fileOf(kind));
        model::writeCacheStamps(m_digestPath, m_current, order);
        m_written = m_current;
    }

    const IndexRequest &m_request;
    const IndexCache &m_cache;
    QString m_digestPath;
    QString m_md5;
    model::CacheStamps m_old;
    model::CacheStamps m_current; // what the files on disk may claim
    model::CacheStamps m_written = m_old;
    std::optional<QString> m_notWritten;
};

} // namespace

IndexResult indexTemplate(const xl::Workbook &templateBook, const IndexRequest &request, const IndexCache &cache,
                          ReportStatus &status, const std::function<bool()> &stop)
{
    IndexResult result;
    const model::PeriodSettings &settings = request.settings;
    CacheFolder folder(request, cache);
    auto lists = std::make_unique<IndexLists>();
    status.Update([&](model::LargeStatus &s) {
        s.statusTop = request.templateFile;
        s.progressMax = request.progressMax;
        s.progress = 0;
        s.statusBottom = QStringLiteral("Индексиране");
    });
    for (size_t k = 0; k < kSummedKindCount; ++k) {
        const SummedKind &kind = summedKinds()[k];
        if (!hasIndexList(kind, cache) || !settings.sheet(kind.kind).use)
            continue;
        const model::SheetRange &block = settings.sheet(kind.kind).range;
        model::checkDataBlockSize(settings.sheet(kind.kind).name, block);
        status.Update([&](model::LargeStatus &s) {
            s.subProgress = 0;
            s.progress += 1;
            s.subProgressMax = static_cast<int>(model::dataBlockCellCount(block));
            s.statusMiddle = settings.sheet(kind.kind).name;
        });
        status.Refresh();
        IndexList &list = (*lists)[k];
        if (folder.reusable(kind)) {
            list = listFromAddresses(model::readTextLines(folder.pathOf(kind)).lines, folder.pathOf(kind));
            continue;
        }
        list = scanSheet(templateBook, settings.sheet(kind.kind), cache, status, stop, result.stopped);
        if (result.stopped)
            return result;
        folder.save(kind, list);
        result.scanned[k] = true;
    }
    result.cachesNotWritten = folder.notWritten();
    status.Update([](model::LargeStatus &s) { s.progress += 1; });
    if (request.refreshAtEnd)
        status.Refresh();
    result.lists = std::move(lists);
    return result;
}

} // namespace engine
