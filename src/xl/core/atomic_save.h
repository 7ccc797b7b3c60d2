#pragma once
// One file written whole or not at all, through the system's own calls so that a failure
// keeps its code. The new content goes into a file of its own in the target's folder
// (unnamed where the file system allows, else under a hidden name no report mask
// matches) and takes the target's name only once it is all on the disk: a save that
// fails or is killed leaves the old file as it was and nothing beside it that could be
// taken for a workbook. Whatever stands under the name (a file, a link, a named pipe) is
// replaced, never opened or followed: nothing is written through a link, nothing waits
// on a pipe.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fcntl.h>

namespace xl {

class AtomicSave {
public:
    // `name` in the folder `folderFd`; with AT_FDCWD (the default) `name` is a path.
    explicit AtomicSave(std::string name, int folderFd = AT_FDCWD);
    ~AtomicSave(); // a save never committed leaves nothing behind
    AtomicSave(const AtomicSave &) = delete;
    AtomicSave &operator=(const AtomicSave &) = delete;

    // 0 once the new content may be written; otherwise the system's code: EISDIR when
    // the name is a folder's, EACCES with targetReadOnly() for a file marked read-only.
    int open();
    bool targetReadOnly() const { return m_targetReadOnly; }
    // 0 when every byte went out; the system's code otherwise (ENOSPC for a write the
    // disk cut short). Written at `offset` when it is given (a sparse file's blocks).
    int write(const char *data, size_t size);
    int writeAt(const char *data, size_t size, int64_t offset);
    // Puts the new content in place of whatever had the name, once it is on the disk. 0
    // or the system's code, the old file then as it was.
    int commit();

    // A name the named temporary files of a save take (".tarselx-….part"): no mask of
    // reports ("*.xls*") matches it.
    static bool isTemporaryName(std::string_view fileName);

private:
    std::string temporaryName();

    std::string m_name;
    int m_folderFd;
    std::string m_folder;    // the folder part of a path name ("" in `m_folderFd` itself)
    std::string m_temporary; // the named temporary file, empty while the file is unnamed
    int m_fd = -1;
    int64_t m_end = 0;
    bool m_unnamed = false;
    bool m_committed = false;
    bool m_targetReadOnly = false;
};

} // namespace xl
