#pragma once
// Writes 7-Zip archives for the tests with libarchive, hostile entries included
// ("..", absolute paths, links), which no ordinary archiver would produce on purpose;
// and byte by byte, for lists of entries no archiver writes.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <clocale>
#include <locale.h>
#include <optional>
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

namespace bytes {

inline QByteArray littleEndian(quint64 value, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

inline quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A number of the format: one byte below 0x80, else 0xFF and eight bytes.
inline QByteArray number(quint64 value)
{
    return value < 0x80 ? QByteArray(1, char(value)) : QByteArray(1, char(0xFF)) + littleEndian(value, 8);
}

// The archive: the start header, the packed streams, then the list of entries.
inline QByteArray archiveBytes(const QByteArray &packed, const QByteArray &list)
{
    const QByteArray start = littleEndian(quint64(packed.size()), 8) + littleEndian(quint64(list.size()), 8)
                             + littleEndian(crc32(list), 4);
    return QByteArray("7z\xBC\xAF\x27\x1C\x00\x04", 8) + littleEndian(crc32(start), 4) + start + packed + list;
}

// An archive whose list of entries is packed, as 7-Zip writers keep it: `packedList` is
// the list packed by the coder `method` (with `properties`), `listSize` what it unpacks to.
inline QByteArray archiveWithPackedList(const QByteArray &method, const QByteArray &properties,
                                        const QByteArray &packedList, quint64 listSize,
                                        std::optional<quint32> listCrc = std::nullopt)
{
    QByteArray list;
    list += '\x17';                                                                          // a packed list
    list += '\x06' + number(0) + number(1) + '\x09' + number(quint64(packedList.size())) + '\0'; // in one stream
    list += '\x07' + QByteArray("\x0B") + number(1) + '\0';                                  // one folder, inline
    list += number(1) + char(method.size() | (properties.isEmpty() ? 0 : 0x20)) + method;     // of one coder
    if (!properties.isEmpty())
        list += number(quint64(properties.size())) + properties;
    list += '\x0C' + number(listSize);                                                       // its unpacked size
    if (listCrc)
        list += '\x0A' + QByteArray(1, '\1') + littleEndian(*listCrc, 4);
    list += '\0';
    list += '\0';
    return archiveBytes(packedList, list);
}

} // namespace bytes

} // namespace testarchive
