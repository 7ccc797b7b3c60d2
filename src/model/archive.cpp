#include "model/archive.h"

#include "model/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <locale.h>

#include <memory>
#include <vector>

namespace model {

namespace {

using ArchivePtr = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

// libarchive's own account of the failure; some failures (a cut archive) come without one.
QString archiveError(struct archive *a)
{
    const char *text = archive_error_string(a);
    return text && *text ? QString::fromUtf8(text) : QStringLiteral("данните му не могат да бъдат прочетени докрай.");
}

ArchivePtr openArchive(const QString &archiveFile)
{
    ArchivePtr a(archive_read_new(), &archive_read_free);
    archive_read_support_format_7zip(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(archiveFile).constData(), 64 * 1024) != ARCHIVE_OK)
        throw Error(QStringLiteral("Архивът %1 не може да бъде отворен: %2")
                        .arg(QDir::toNativeSeparators(archiveFile), archiveError(a.get())));
    return a;
}

[[noreturn]] void damaged(const QString &archiveFile, const QString &detail)
{
    throw Error(QStringLiteral("Архивът %1 е повреден: %2").arg(QDir::toNativeSeparators(archiveFile), detail));
}

QString entryName(struct archive_entry *entry)
{
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char *local = archive_entry_pathname(entry))
        return QFile::decodeName(local);
    return {};
}

// The entry's path below the target, '/'-separated; "" when it would leave the target.
// Archives made on Windows may separate folders with '\'.
QString safeRelativePath(QString name)
{
    name.replace(u'\\', u'/');
    if (name.startsWith(u'/') || (name.size() >= 2 && name.at(1) == u':'))
        return {};
    QStringList parts;
    for (const QString &part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..")
            return {};
        if (part != u".")
            parts << part;
    }
    return parts.join(u'/');
}

// libarchive converts entry names through the character set of the thread's locale;
// a UTF-8 locale for the time of the extraction keeps every name whatever the
// process's own locale is.
class Utf8LocaleScope {
public:
    Utf8LocaleScope() : m_utf8(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0)))
    {
        if (m_utf8)
            m_previous = uselocale(m_utf8);
    }
    ~Utf8LocaleScope()
    {
        if (m_utf8) {
            uselocale(m_previous);
            freelocale(m_utf8);
        }
    }
    Utf8LocaleScope(const Utf8LocaleScope &) = delete;
    Utf8LocaleScope &operator=(const Utf8LocaleScope &) = delete;

private:
    locale_t m_utf8;
    locale_t m_previous = LC_GLOBAL_LOCALE;
};

struct PlannedEntry {
    QString path;
    bool folder = false;
};

} // namespace

void ExtractSettingsArchive(const QString &archiveFile, const QString &targetDir)
{
    const Utf8LocaleScope utf8;
    // A first pass reads every header, so that a refused entry stops the extraction
    // before anything is written.
    std::vector<PlannedEntry> plan;
    {
        ArchivePtr a = openArchive(archiveFile);
        struct archive_entry *entry = nullptr;
        int r;
        while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
            const QString name = entryName(entry);
            const QString path = safeRelativePath(name);
            const auto type = archive_entry_filetype(entry);
            if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
                damaged(archiveFile, QStringLiteral("записът „%1“ е връзка или специален файл.").arg(name));
            if (path.isEmpty())
                damaged(archiveFile, QStringLiteral("записът „%1“ излиза извън папката на отчета.").arg(name));
            plan.push_back({path, type == AE_IFDIR});
        }
        if (r != ARCHIVE_EOF)
            damaged(archiveFile, archiveError(a.get()));
    }

    const QDir target(targetDir);
    ArchivePtr a = openArchive(archiveFile);
    struct archive_entry *entry = nullptr;
    for (const PlannedEntry &planned : plan) {
        if (archive_read_next_header(a.get(), &entry) != ARCHIVE_OK)
            damaged(archiveFile, archiveError(a.get()));
        const QString destination = target.filePath(planned.path);
        if (planned.folder) {
            if (!target.mkpath(planned.path))
                throw Error(QStringLiteral("Папката %1 не може да бъде създадена.").arg(QDir::toNativeSeparators(destination)));
            continue;
        }
        const QString parent = QFileInfo(planned.path).path();
        if (parent != u"." && !target.mkpath(parent))
            throw Error(QStringLiteral("Папката %1 не може да бъде създадена.")
                            .arg(QDir::toNativeSeparators(target.filePath(parent))));
        QFile out(destination);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Error(QStringLiteral("Файлът %1 не може да бъде записан: %2")
                            .arg(QDir::toNativeSeparators(destination), out.errorString()));
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int r;
        while ((r = archive_read_data_block(a.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            // Sparse entries leave holes; the offsets say where each block goes.
            if (out.pos() != offset)
                out.seek(offset);
            if (out.write(static_cast<const char *>(block), qint64(size)) != qint64(size))
                throw Error(QStringLiteral("Файлът %1 не може да бъде записан: %2")
                                .arg(QDir::toNativeSeparators(destination), out.errorString()));
        }
        if (r != ARCHIVE_EOF)
            damaged(archiveFile, archiveError(a.get()));
        if (!out.flush())
            throw Error(QStringLiteral("Файлът %1 не може да бъде записан: %2")
                            .arg(QDir::toNativeSeparators(destination), out.errorString()));
    }
}

} // namespace model
