#pragma once
// The number of entries a 7-Zip archive lists, read from its header before the archive
// library sees it. The library builds every entry of the list when it opens the header:
// eight million entries, a few MB of archive, cost it most of a GB before any count of
// ours can stop. The list (packed, as 7-Zip writers keep it, or plain) is read here
// within a bound on its size, and only its number of entries is taken.

#include <QtGlobal>

class QFileDevice;

namespace model {

struct ArchiveListing {
    enum Kind {
        NotSevenZip, // the file does not begin as a 7-Zip archive does
        Counted,     // `entries` is the number the header states
        TooLong,     // the list, packed or unpacked, is over the bound: no period archive's is
        Unreadable   // not read here (damaged, cut, protected by a password, packed by a method
                     // not known here): the library says what it makes of it
    } kind = Unreadable;
    quint64 entries = 0;
};

// Reads the list of the open `file` at its offsets (its position is not moved), at most
// `maxListBytes` of it, packed or unpacked.
ArchiveListing readArchiveListing(QFileDevice &file, qint64 maxListBytes);

} // namespace model
