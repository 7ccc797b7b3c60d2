#include "xl/core/atomic_save.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xl {

namespace {

constexpr std::string_view kTemporaryPrefix = ".tarselx-";
constexpr std::string_view kTemporarySuffix = ".part";

} // namespace

AtomicSave::AtomicSave(std::string name, int folderFd) : m_name(std::move(name)), m_folderFd(folderFd)
{
    const size_t slash = m_name.rfind('/');
    if (slash != std::string::npos)
        m_folder = m_name.substr(0, slash + 1);
}

AtomicSave::~AtomicSave()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_temporary.empty())
        ::unlinkat(m_folderFd, m_temporary.c_str(), 0);
}

bool AtomicSave::isTemporaryName(std::string_view fileName)
{
    return fileName.starts_with(kTemporaryPrefix) && fileName.ends_with(kTemporarySuffix);
}

std::string AtomicSave::temporaryName()
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = m_folder + std::string(kTemporaryPrefix);
    for (uint64_t bits = random(), i = 0; i < 16; ++i, bits >>= 4)
        name += kHex[bits & 15];
    return name + std::string(kTemporarySuffix);
}

int AtomicSave::open()
{
    struct stat target {};
    const bool exists = ::fstatat(m_folderFd, m_name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(target.st_mode))
        return EISDIR;
    // A file marked read-only (or unchangeable) is the user's word that it stays; the
    // folder would let it be replaced.
    if (exists && S_ISREG(target.st_mode) && ::faccessat(m_folderFd, m_name.c_str(), W_OK, AT_EACCESS) != 0
        && (errno == EACCES || errno == EPERM)) {
        m_targetReadOnly = true;
        return EACCES;
    }
    const std::string folder = m_folder.empty() ? std::string(".") : m_folder;
    m_fd = ::openat(m_folderFd, folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    m_unnamed = m_fd >= 0;
    for (int attempt = 0; m_fd < 0; ++attempt) {
        m_temporary = temporaryName();
        m_fd = ::openat(m_folderFd, m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            const int code = errno;
            m_temporary.clear();
            if (code != EEXIST || attempt == 100)
                return code;
        }
    }
    // the replacement keeps the permissions the old file had
    if (exists && S_ISREG(target.st_mode))
        ::fchmod(m_fd, target.st_mode & 07777);
    return 0;
}

int AtomicSave::write(const char *data, size_t size)
{
    return writeAt(data, size, m_end);
}

int AtomicSave::writeAt(const char *data, size_t size, int64_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(m_fd, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        data += n;
        size -= size_t(n);
        offset += n;
    }
    m_end = std::max(m_end, offset);
    return 0;
}

int AtomicSave::commit()
{
    // A full disk or a failed network share may show only when the data goes out, and
    // the rename would still put the cut file in place of the old one.
    if (::fdatasync(m_fd) != 0 && errno != EINVAL)
        return errno;
    if (m_unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        for (int attempt = 0;; ++attempt) {
            m_temporary = temporaryName();
            if (::linkat(AT_FDCWD, self.c_str(), m_folderFd, m_temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
                break;
            const int code = errno;
            m_temporary.clear();
            if (code != EEXIST || attempt == 100)
                return code;
        }
    }
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        return errno;
    if (::renameat(m_folderFd, m_temporary.c_str(), m_folderFd, m_name.c_str()) != 0)
        return errno;
    m_committed = true;
    return 0;
}

} // namespace xl
