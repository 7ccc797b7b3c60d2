#include "model/archive.h"

#include "model/sevenzipheader.h"
#include "model/textfile.h"
#include "xl/core/atomic_save.h"
#include "xl/core/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <memory>
#include <optional>
#include <map>
#include <utility>
#include <vector>

namespace model {

namespace {

using ArchivePtr = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

// libarchive's own account of the failure; some failures (a cut archive) come without one.
QString archiveError(struct archive *a)
{
    const char *text = archive_error_string(a);
    return text && *text ? QString::fromUtf8(text) : errorText(Fault::ArchiveDataCut);
}

QString nativeName(const QString &file)
{
    return QDir::toNativeSeparators(file);
}

// The system's code behind a failure of the library (no memory, a disk that failed), by
// its code or by its words; 0 when the archive itself is at fault.
int systemCodeOf(struct archive *a)
{
    const int code = archive_errno(a);
    if (code > 0 && xl::systemReason(code) != xl::SystemReason::Other)
        return code;
    const char *text = archive_error_string(a);
    return text ? xl::systemCodeInText(text) : 0;
}

// `fault` tells the archive's own failure; a failure of the system is told as such, the
// archive not blamed for it.
[[noreturn]] void libraryFailed(const QString &archiveFile, struct archive *a, Fault fault)
{
    if (const int code = systemCodeOf(a))
        throw Error(Fault::ArchiveNotExtracted, {systemReasonText(code), archiveError(a)},
                    {.file = nativeName(archiveFile)});
    throw Error(fault, {archiveError(a)}, {.file = nativeName(archiveFile)});
}

// The decoder reads no archive protected with a password; what it says then (its English
// words, or a failed allocation for a list of names it cannot decrypt) is no reason a
// user can act on.
[[noreturn]] void passwordProtected(const QString &archiveFile)
{
    throw Error(Fault::ArchiveEncrypted, {}, {.file = nativeName(archiveFile)});
}

bool encryptionMet(struct archive *a)
{
    // Asked only once the 7-Zip reader took the file: the library has nothing to answer with before.
    return archive_format(a) == ARCHIVE_FORMAT_7ZIP && archive_read_has_encrypted_entries(a) > 0;
}

// An archive being read, and the file it is read from (the library leaves a descriptor it
// is given open).
struct OpenArchive {
    QFile file;
    ArchivePtr a{nullptr, &archive_read_free};
    struct archive *get() const { return a.get(); }
};

[[noreturn]] void tooManyEntries(const QString &archiveFile, const ArchiveLimits &limits)
{
    throw Error(Fault::ArchiveTooManyEntries, {QString::number(limits.maxEntries)}, {.file = nativeName(archiveFile)});
}

// A period archive's entry takes some tens of bytes of the archive's list (its name, times,
// size); a KB each lies far above that and bounds what reading the list may cost.
qint64 maxListBytes(const ArchiveLimits &limits)
{
    return qint64(limits.maxEntries) * 1024 + (64 << 10);
}

// The library builds the whole list of entries when it opens it: the list is counted
// first, and one over the limit is refused before the library spends memory on it.
void checkListing(const QString &archiveFile, QFile &file, const ArchiveLimits &limits)
{
    const ArchiveListing listing = readArchiveListing(file, maxListBytes(limits));
    if (listing.kind == ArchiveListing::NotSevenZip)
        throw Error(Fault::ArchiveNotSevenZip, {}, {.file = nativeName(archiveFile)});
    if (listing.kind == ArchiveListing::TooLong
        || (listing.kind == ArchiveListing::Counted && listing.entries > quint64(limits.maxEntries)))
        tooManyEntries(archiveFile, limits);
}

void openArchive(const QString &archiveFile, OpenArchive &opened, const ArchiveLimits &limits)
{
    opened.file.setFileName(archiveFile);
    openForReading(opened.file);
    checkListing(archiveFile, opened.file, limits);
    opened.a.reset(archive_read_new());
    struct archive *a = opened.get();
    archive_read_support_format_7zip(a);
    if (archive_read_open_fd(a, opened.file.handle(), 64 * 1024) != ARCHIVE_OK) {
        if (encryptionMet(a))
            passwordProtected(archiveFile);
        libraryFailed(archiveFile, a, Fault::ArchiveNotOpened);
    }
}

// `fault` names what is wrong with the entry `name`, the `position`th of the archive
// (from 1); an entry without a name is named by its place.
[[noreturn]] void damaged(const QString &archiveFile, Fault fault, const QString &name, qsizetype position)
{
    const QString entry = name.isEmpty() ? errorText(Fault::ArchiveEntryUnnamed, {QString::number(position)})
                                         : errorText(Fault::ArchiveEntryNamed, {name});
    throw Error(fault, {entry}, {.file = nativeName(archiveFile)});
}

// A failure of the decoder (a bad checksum, cut data): our words first, its own after.
[[noreturn]] void unreadable(const QString &archiveFile, struct archive *a)
{
    if (encryptionMet(a))
        passwordProtected(archiveFile);
    libraryFailed(archiveFile, a, Fault::ArchiveUnreadable);
}

QString megabytes(qint64 bytes, int decimals = 1)
{
    return QString::number(double(bytes) / (1 << 20), 'f', decimals);
}

// Two sizes in MB with as many decimals as they need to read apart (a byte is a millionth
// of a MB): "0.3 MB needed, 0.3 MB free" tells nothing.
std::pair<QString, QString> megabytesApart(qint64 first, qint64 second)
{
    int decimals = 1;
    while (decimals < 8 && megabytes(first, decimals) == megabytes(second, decimals))
        ++decimals;
    return {megabytes(first, decimals), megabytes(second, decimals)};
}

// Why writing `path` failed, said in Bulgarian; a full disk is named as such.
[[noreturn]] void cannotWrite(const QString &path, int error)
{
    if (error == ENOSPC || error == EDQUOT)
        throw Error(Fault::FileNotWrittenDiskFull, {}, {.file = nativeName(path)});
    throw Error(Fault::FileNotWrittenBecause, {systemReasonText(error)}, {.file = nativeName(path)});
}

[[noreturn]] void cannotCreateFolder(const QString &path, int error)
{
    const bool diskFull = error == ENOSPC || error == EDQUOT;
    throw Error(diskFull ? Fault::FolderNotCreatedDiskFull : Fault::FolderNotCreated, {}, {.file = nativeName(path)});
}

// A folder below the target, opened without following a link: a name that stands there
// already (a link to a folder elsewhere) must not take the entries out of the target.
class EntryFolder {
public:
    // Opens the target itself, where the caller named it.
    explicit EntryFolder(const QString &targetDir) : m_path(QDir::cleanPath(targetDir))
    {
        m_fd = ::open(QFile::encodeName(targetDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            cannotCreateFolder(targetDir, errno);
    }
    // Opens (creating each missing one) the folders of `relative` below `target`.
    EntryFolder(const EntryFolder &target, const QString &relative) : m_path(target.m_path)
    {
        m_fd = ::dup(target.m_fd);
        if (m_fd < 0)
            cannotCreateFolder(m_path, errno);
        for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
            m_path += u'/' + part;
            const QByteArray name = QFile::encodeName(part);
            if (::mkdirat(m_fd, name.constData(), 0755) != 0 && errno != EEXIST)
                cannotCreateFolder(m_path, errno);
            const int next = ::openat(m_fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0)
                cannotCreateFolder(m_path, errno);
            ::close(m_fd);
            m_fd = next;
        }
    }
    ~EntryFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    EntryFolder(const EntryFolder &) = delete;
    EntryFolder &operator=(const EntryFolder &) = delete;

    int fd() const { return m_fd; }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};

// One file of the archive, saved whole into its folder (xl::AtomicSave): whatever stands
// under its name already (a named pipe, a link to a file elsewhere) is replaced, never
// opened or followed, and a failed entry leaves nothing behind.
class OutputFile {
public:
    OutputFile(const EntryFolder &folder, const QString &name)
        : m_path(folder.path() + u'/' + name), m_save(QFile::encodeName(name).toStdString(), folder.fd())
    {
        if (const int code = m_save.open())
            cannotWrite(m_path, code);
    }

    // Sparse entries leave holes; the offset says where each block goes.
    void write(const char *data, size_t size, qint64 offset)
    {
        if (const int code = m_save.writeAt(data, size, offset))
            cannotWrite(m_path, code);
    }
    // Puts the whole file in place of whatever had its name.
    void commit()
    {
        if (const int code = m_save.commit())
            cannotWrite(m_path, code);
    }

private:
    QString m_path;
    xl::AtomicSave m_save;
};

QString entryName(struct archive_entry *entry)
{
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char *local = archive_entry_pathname(entry))
        return QFile::decodeName(local);
    return {};
}

// The entry's path below the target, '/'-separated ("" for the target itself, as "./"
// names it); nullopt when it would leave the target. Archives made on Windows may
// separate folders with '\'.
std::optional<QString> safeRelativePath(QString name)
{
    name.replace(u'\\', u'/');
    // A drive ("C:", "C:/...") names another place on Windows; a colon anywhere else is
    // part of a plain Linux name ("a:b.txt").
    const bool drive = name.size() >= 2 && name.at(0).isLetter() && name.at(0).unicode() < 128 && name.at(1) == u':'
                       && (name.size() == 2 || name.at(2) == u'/');
    if (name.startsWith(u'/') || drive)
        return std::nullopt;
    QStringList parts;
    for (const QString &part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..")
            return std::nullopt;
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
    QString path; // "" for the target folder itself
    bool folder = false;
};

struct Plan {
    std::vector<PlannedEntry> entries;
    qint64 bytes = 0;
    bool sizesKnown = true; // every file's header says its size
};

[[noreturn]] void tooLarge(const QString &archiveFile, const ArchiveLimits &limits);

// Reads every header, so that a refused entry or a passed limit stops the extraction
// before anything is written. The count stops at the limit too, for a list the library
// reads that was not counted before (one packed by a method known to the library only).
Plan readPlan(const QString &archiveFile, const ArchiveLimits &limits)
{
    Plan plan;
    std::map<QString, QString> names; // case-folded: the period's files are found without regard to case
    OpenArchive a;
    openArchive(archiveFile, a, limits);
    struct archive_entry *entry = nullptr;
    int r;
    while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        if (int(plan.entries.size()) >= limits.maxEntries)
            tooManyEntries(archiveFile, limits);
        if (archive_entry_is_encrypted(entry))
            passwordProtected(archiveFile);
        const QString name = entryName(entry);
        const qsizetype position = qsizetype(plan.entries.size()) + 1;
        const std::optional<QString> path = safeRelativePath(name);
        const auto type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
            damaged(archiveFile, Fault::ArchiveEntryIsLink, name, position);
        if (!path || (path->isEmpty() && type != AE_IFDIR))
            damaged(archiveFile, Fault::ArchiveEntryOutside, name, position);
        // a second entry of one name would overwrite the first without a word; one whose
        // name differs only in case (TSCheck.dat, tscheck.dat) is the same file to the
        // program, which finds the period's files as Windows does, and to Windows
        if (!path->isEmpty()) {
            const auto [seen, added] = names.emplace(path->toCaseFolded(), *path);
            if (!added && seen->second == *path)
                damaged(archiveFile, Fault::ArchiveEntryTwice, name, position);
            if (!added)
                throw Error(Fault::ArchiveEntriesDifferInCase, {seen->second, *path}, {.file = nativeName(archiveFile)});
        }
        // Against the room left, not the sum: a size a header states near the top of the
        // range would wrap the sum round to a small number.
        if (type == AE_IFREG && archive_entry_size_is_set(entry)) {
            const qint64 size = std::max<la_int64_t>(0, archive_entry_size(entry));
            if (size > limits.maxBytes - plan.bytes)
                tooLarge(archiveFile, limits);
            plan.bytes += size;
        } else if (type == AE_IFREG) {
            plan.sizesKnown = false;
        }
        plan.entries.push_back({*path, type == AE_IFDIR});
    }
    if (r != ARCHIVE_EOF)
        unreadable(archiveFile, a.get());
    return plan;
}

[[noreturn]] void tooLarge(const QString &archiveFile, const ArchiveLimits &limits)
{
    throw Error(Fault::ArchiveTooLarge, {megabytes(limits.maxBytes)}, {.file = nativeName(archiveFile)});
}

// The space the files take on the disk: each a whole number of blocks at least.
qint64 spaceNeeded(const Plan &plan)
{
    constexpr qint64 kBlock = 4096;
    return plan.bytes + qint64(plan.entries.size()) * kBlock;
}

} // namespace

void ExtractSettingsArchive(const QString &archiveFile, const QString &targetDir, const ExtractProgress &progress,
                            const ArchiveLimits &limits)
{
    const Utf8LocaleScope utf8;
    const Plan plan = readPlan(archiveFile, limits);
    const QStorageInfo disk(targetDir);
    if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < spaceNeeded(plan)) {
        const auto [needed, free] = megabytesApart(spaceNeeded(plan), disk.bytesAvailable());
        throw Error(Fault::ArchiveNoRoom, {needed, free}, {.file = nativeName(archiveFile)});
    }

    const EntryFolder target(targetDir);
    OpenArchive a;
    openArchive(archiveFile, a, limits);
    struct archive_entry *entry = nullptr;
    qint64 written = 0;
    const auto goOn = [&] {
        if (progress && !progress(written, plan.bytes))
            throw Error(Fault::ExtractionStopped);
    };
    for (qsizetype index = 0; index < qsizetype(plan.entries.size()); ++index) {
        const PlannedEntry &planned = plan.entries[size_t(index)];
        goOn();
        if (archive_read_next_header(a.get(), &entry) != ARCHIVE_OK)
            unreadable(archiveFile, a.get());
        if (planned.folder) {
            const EntryFolder made(target, planned.path);
            continue;
        }
        const QFileInfo place(planned.path);
        const EntryFolder folder(target, place.path() == u"." ? QString() : place.path());
        OutputFile out(folder, place.fileName());
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int r;
        while ((r = archive_read_data_block(a.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            // The sizes in the headers were checked; data past them is refused all the same.
            written += qint64(size);
            if (!plan.sizesKnown && written > limits.maxBytes)
                tooLarge(archiveFile, limits);
            if (plan.sizesKnown && written > plan.bytes)
                damaged(archiveFile, Fault::ArchiveEntryTooLong, planned.path, index + 1);
            out.write(static_cast<const char *>(block), size, offset);
            goOn();
        }
        if (r != ARCHIVE_EOF)
            unreadable(archiveFile, a.get());
        out.commit();
    }
    goOn();
}

} // namespace model
