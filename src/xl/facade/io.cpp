#include "xl/facade/io.h"

#include "xl/core/atomic_save.h"
#include "xl/core/error.h"
#include "xl/formula/formula.h"

#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xl {

namespace {

constexpr std::string_view kZipMagic("PK\x03\x04", 4);
constexpr std::string_view kEmptyZipMagic("PK\x05\x06", 4);
constexpr std::string_view kCompoundMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

std::string fileNameOnly(const std::string &path)
{
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

Place fileOnly(const std::string &file) { return {.file = file}; }

// Excel and LibreOffice leave "~$Name.xlsx" and ".~lock.Name.xlsx#" owner files beside
// open workbooks; they match "*.xls*" but hold only the name of whoever has the file open.
bool isOwnerFile(const std::string &path)
{
    const std::string name = fileNameOnly(path);
    return name.starts_with("~$") || name.starts_with(".~lock.");
}

std::string folderOf(const std::string &path)
{
    return QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
}

enum class Access { Reading, Saving };

// The system's reasons an accountant can act on, in the catalogue's words; any other
// keeps the system's own text as the detail, for logs only.
Problem systemProblem(int code, Access access, Problem otherwise)
{
    const bool saving = access == Access::Saving;
    switch (systemReason(code)) {
    case SystemReason::Missing: return saving ? Problem::FolderMissing : Problem::FileNotFound;
    case SystemReason::Denied: return saving ? Problem::WriteDenied : Problem::ReadDenied;
    case SystemReason::IsFolder: return saving ? Problem::SaveTargetIsFolder : Problem::FileIsFolder;
    case SystemReason::ReadOnlyDisk: return saving ? Problem::ReadOnlyDisk : otherwise;
    case SystemReason::DiskFull: return saving ? Problem::DiskFull : otherwise;
    case SystemReason::FileTooLarge: return saving ? Problem::FileTooLarge : otherwise;
    case SystemReason::TooManyOpenFiles: return Problem::TooManyOpenFiles;
    case SystemReason::NameTooLong: return Problem::PathTooLong;
    case SystemReason::LinkLoop: return Problem::LinkLoop;
    case SystemReason::OutOfMemory: return saving ? otherwise : Problem::TooLargeForMemory;
    case SystemReason::DeviceError: return Problem::DeviceError;
    case SystemReason::Busy:
    case SystemReason::Other: return otherwise;
    }
    return otherwise;
}

Error systemError(int code, const std::string &path, Access access, Problem otherwise)
{
    const Problem problem = systemProblem(code, access, otherwise);
    std::string detail;
    if (problem == Problem::FolderMissing || problem == Problem::WriteDenied)
        detail = folderOf(path);
    else if (problem == otherwise)
        detail = "errno " + std::to_string(code) + ": " + std::error_code(code, std::generic_category()).message();
    return Error(problem, std::move(detail), fileOnly(path));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The names of `path` in Windows-1251 where the UTF-8 name is not there: the folder
// listing shows a name that is not UTF-8 decoded as Windows-1251 (as an archive unpacked
// from Windows leaves it), and the file is found again by those bytes.
std::optional<std::string> windowsNamedPath(const std::string &path)
{
    const std::unique_ptr<void, int (*)(iconv_t)> toWindows(::iconv_open("CP1251", "UTF-8"), &::iconv_close);
    if (toWindows.get() == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string found = path.starts_with('/') ? "/" : "";
    size_t start = found.size();
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        struct stat st {};
        std::string candidate = found + name;
        if (::lstat(candidate.c_str(), &st) != 0) {
            std::string in = name;
            std::string out(name.size(), '\0');
            char *inPointer = in.data();
            char *outPointer = out.data();
            size_t inLeft = in.size();
            size_t outLeft = out.size();
            ::iconv(toWindows.get(), nullptr, nullptr, nullptr, nullptr);
            if (::iconv(toWindows.get(), &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1))
                return std::nullopt;
            out.resize(out.size() - outLeft);
            candidate = found + out;
            if (::lstat(candidate.c_str(), &st) != 0)
                return std::nullopt;
        }
        found = candidate + (end < path.size() ? "/" : "");
    }
    return found;
}

int openNonBlocking(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    const int missing = errno;
    if (const std::optional<std::string> windowsPath = windowsNamedPath(path))
        return ::open(windowsPath->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    errno = missing;
    return fd;
}

// Opened with the system's own calls, not Qt's, because only they keep the code of a
// refusal (Qt gives its English text alone).
FileDescriptor openForReading(const std::string &path)
{
    const RegularFileOpening opened = openRegularFile(path);
    switch (opened.refusal) {
    case RegularFileOpening::Refusal::None: break;
    case RegularFileOpening::Refusal::System:
        throw systemError(opened.systemCode, path, Access::Reading, Problem::FileCannotOpen);
    case RegularFileOpening::Refusal::Folder: throw Error(Problem::FileIsFolder, {}, fileOnly(path));
    case RegularFileOpening::Refusal::NotRegular: throw Error(Problem::NotRegularFile, {}, fileOnly(path));
    }
    return FileDescriptor(opened.fd);
}

// A file's bytes in a buffer that is not cleared first: a report is read in full right
// away, and filling it with zeros beforehand was a noticeable part of reading an .xls.
class FileBytes {
public:
    std::string_view view() const { return {m_data.get(), m_size}; }

    // Room for at least `size` bytes, keeping the first `keep`.
    void grow(size_t size, size_t keep)
    {
        std::unique_ptr<char[]> grown(new char[size]);
        if (keep > 0)
            std::memcpy(grown.get(), m_data.get(), keep);
        m_data = std::move(grown);
        m_capacity = size;
    }
    char *data() { return m_data.get(); }
    size_t capacity() const { return m_capacity; }
    void setSize(size_t size) { m_size = size; }

private:
    std::unique_ptr<char[]> m_data;
    size_t m_capacity = 0;
    size_t m_size = 0;
};

FileBytes readAll(const FileDescriptor &fd, const std::string &path)
{
    FileBytes bytes;
    try {
        struct stat st {};
        const size_t expected = ::fstat(fd.get(), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
        bytes.grow(expected + 1, 0); // one byte more sees the end, or a file grown meanwhile
        size_t have = 0;
        for (;;) {
            if (have == bytes.capacity())
                bytes.grow(bytes.capacity() * 2, have);
            const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.capacity() - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw systemError(errno, path, Access::Reading, Problem::FileCannotRead);
            if (n == 0)
                break;
            have += static_cast<size_t>(n);
        }
        bytes.setSize(have);
    } catch (const std::bad_alloc &) {
        throw Error(Problem::TooLargeForMemory, {}, fileOnly(path));
    }
    return bytes;
}

// A file is read whole: one of gigabytes named like a workbook would take that much
// memory and a long time before it could be refused. What it begins with and how large it
// is are judged first: no workbook signature, or more than half of the machine's memory.
void judgeBeforeReading(const FileDescriptor &fd, const std::string &path)
{
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || st.st_size <= 0)
        return; // an empty file is refused as such by the reader
    char head[kCompoundMagic.size()];
    ssize_t got = -1;
    do
        got = ::pread(fd.get(), head, sizeof head, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        throw systemError(errno, path, Access::Reading, Problem::FileCannotRead);
    const std::string_view start(head, static_cast<size_t>(got));
    if (!start.starts_with(kZipMagic) && !start.starts_with(kEmptyZipMagic) && !start.starts_with(kCompoundMagic))
        throw Error(Problem::UnknownFormat, {}, fileOnly(path));
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const unsigned long long memory = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
    if (pages > 0 && pageSize > 0 && static_cast<unsigned long long>(st.st_size) > memory / 2)
        throw Error(Problem::TooLargeForMemory, {}, fileOnly(path));
}

// Every reader error reaches the user as one line: name the file, keep the reader's
// own account of what is wrong and where.
[[noreturn]] void rethrowNamed(const std::string &name)
{
    try {
        throw;
    } catch (const Error &e) {
        throw e.inFile(name);
    } catch (const std::bad_alloc &) {
        throw Error(Problem::TooLargeForMemory, {}, fileOnly(name));
    } catch (const std::exception &e) {
        throw Error(Problem::ReadUnexpected, e.what(), fileOnly(name));
    }
}

} // namespace

RegularFileOpening openRegularFile(const std::string &path)
{
    using Refusal = RegularFileOpening::Refusal;
    FileDescriptor fd(openNonBlocking(path));
    if (fd.get() < 0) {
        const int code = errno;
        // A socket cannot be opened at all; the system's "no such device" would blame the disk.
        struct stat st {};
        if (code == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return {.refusal = Refusal::NotRegular};
        return {.refusal = Refusal::System, .systemCode = code};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return {.refusal = Refusal::System, .systemCode = errno};
    if (S_ISDIR(st.st_mode))
        return {.refusal = Refusal::Folder};
    if (!S_ISREG(st.st_mode))
        return {.refusal = Refusal::NotRegular};
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return {.fd = fd.release()};
}

std::unique_ptr<Workbook> loadWorkbookFromBytes(std::string_view bytes, const std::string &nameForMessages)
{
    const std::string &name = nameForMessages;
    if (isOwnerFile(name))
        throw Error(Problem::OwnerFile, {}, fileOnly(name));
    if (bytes.empty())
        throw Error(Problem::FileEmpty, {}, fileOnly(name));
    std::unique_ptr<Workbook> wb;
    try {
        if (bytes.starts_with(kZipMagic) || bytes.starts_with(kEmptyZipMagic))
            wb = readXlsx(bytes);
        else if (bytes.starts_with(kCompoundMagic))
            wb = readBiff8(bytes);
    } catch (...) {
        rethrowNamed(name);
    }
    if (wb)
        return wb;
    throw Error(Problem::UnknownFormat, {}, fileOnly(name));
}

std::unique_ptr<Workbook> loadWorkbook(const std::string &path)
{
    const FileDescriptor fd = openForReading(path);
    if (isOwnerFile(path))
        return loadWorkbookFromBytes({}, path); // refused by name, without reading someone's lock
    judgeBeforeReading(fd, path);
    const FileBytes bytes = readAll(fd, path);
    return loadWorkbookFromBytes(bytes.view(), path);
}

namespace {

FileFormat formatFromExtension(const std::string &path)
{
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    if (suffix == u"xls")
        return FileFormat::Biff8;
    if (suffix == u"xlsm")
        return FileFormat::Xlsm;
    return FileFormat::Xlsx; // the default format of a current spreadsheet program
}

} // namespace

SaveWarnings saveWorkbook(Workbook &wb, const std::string &path, FileFormat format, const BeforeCommit &beforeCommit)
{
    if (format == FileFormat::FromExtension)
        format = formatFromExtension(path);
    std::string bytes;
    SaveWarnings warnings;
    try {
        recalculateIfNeeded(wb);
        bytes = format == FileFormat::Biff8 ? writeBiff8(wb, &warnings) : writeXlsx(wb, format == FileFormat::Xlsm);
    } catch (const Error &e) {
        throw e.savingTo(path);
    } catch (const std::exception &e) {
        throw Error(Problem::SaveUnexpected, e.what()).savingTo(path);
    }

    AtomicSave file(path);
    if (const int code = file.open()) {
        if (file.targetReadOnly())
            throw Error(Problem::FileReadOnly, {}, fileOnly(path));
        if (code == EISDIR)
            throw Error(Problem::SaveTargetIsFolder, {}, fileOnly(path));
        throw systemError(code, path, Access::Saving, Problem::FileCannotWrite);
    }
    if (const int code = file.write(bytes.data(), bytes.size()))
        throw systemError(code, path, Access::Saving, Problem::FileCannotWrite);
    if (beforeCommit)
        beforeCommit(); // a throw discards the new content with the save
    if (const int code = file.commit())
        throw systemError(code, path, Access::Saving, Problem::FileCannotWrite);
    return warnings;
}

} // namespace xl
