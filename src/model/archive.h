#pragma once
// Extraction of a period settings archive (7-Zip) into a period folder. Only plain
// files and folders below the target are written: an entry that would land anywhere
// else (an absolute or drive path, "..", a link) makes the whole archive count as
// damaged. An archive is bounded before anything is written: its entries, the bytes
// they unpack to, and the free space of the disk. A name that stands in the target
// already is replaced by the entry, never written through (a pipe, a link).

#include "model/error.h"

#include <QString>

#include <functional>

namespace model {

// A real period archive holds a template, the settings and the lists: some tens of
// files and a few MB. These limits lie far above that and far below what fills a disk.
struct ArchiveLimits {
    qint64 maxBytes = qint64(512) << 20;
    int maxEntries = 10'000;
};

// Called with the bytes written so far and the bytes the archive unpacks to; returning
// false stops the extraction (which then throws Fault::ExtractionStopped).
using ExtractProgress = std::function<bool(qint64 written, qint64 total)>;

// Extracts every entry of `archiveFile` into `targetDir` (which must exist), creating
// the archive's sub-folders. Throws Error with a message saying what happened when the
// file is no readable 7-Zip archive, an entry is refused or a limit is passed (nothing
// is written then), or a file cannot be written, a full disk included (what was
// written until then stays; the caller decides what to clean up).
void ExtractSettingsArchive(const QString &archiveFile, const QString &targetDir,
                            const ExtractProgress &progress = nullptr, const ArchiveLimits &limits = {});

} // namespace model
