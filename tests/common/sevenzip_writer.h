#pragma once
// Writes 7-Zip archives for the tests with libarchive, hostile entries included
// ("..", absolute paths, links), which no ordinary archiver would produce on purpose.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <clocale>
#include <locale.h>
#include <vector>

namespace testarchive {

struct Entry {
    QString path;
    QByteArray data;
    enum Kind { File, Folder, Symlink } kind = File; // 7-Zip has no hard links
    QString linkTarget; // for a symlink
};

// True when the archive was written.
inline bool write7z(const QString &fileName, const std::vector<Entry> &entries)
{
    // libarchive converts names through the thread's character set.
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    const locale_t previous = uselocale(utf8);
    struct Restore {
        locale_t previous, utf8;
        ~Restore()
        {
            uselocale(previous);
            freelocale(utf8);
        }
    } restore{previous, utf8};
    struct archive *a = archive_write_new();
    archive_write_set_format_7zip(a);
    if (archive_write_open_filename(a, QFile::encodeName(fileName).constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    bool ok = true;
    for (const Entry &e : entries) {
        struct archive_entry *entry = archive_entry_new();
        archive_entry_copy_pathname_w(entry, e.path.toStdWString().c_str());
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (e.kind) {
        case Entry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, e.data.size());
            break;
        case Entry::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case Entry::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_copy_symlink_w(entry, e.linkTarget.toStdWString().c_str());
            break;
        }
        ok = archive_write_header(a, entry) == ARCHIVE_OK && ok;
        if (e.kind == Entry::File && !e.data.isEmpty())
            ok = archive_write_data(a, e.data.constData(), size_t(e.data.size())) == e.data.size() && ok;
        archive_entry_free(entry);
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

} // namespace testarchive
