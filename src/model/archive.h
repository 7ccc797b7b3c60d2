#pragma once
// Extraction of a period settings archive (7-Zip) into a period folder. Only plain
// files and folders below the target are written: an entry that would land anywhere
// else (an absolute path, "..", a link) makes the whole archive count as damaged.

#include <QString>

namespace model {

// Extracts every entry of `archiveFile` into `targetDir` (which must exist), creating
// the archive's sub-folders. Throws Error when the file is no readable 7-Zip archive,
// when an entry is refused (nothing is written then) or when a file cannot be written
// (what was written until then stays; the caller decides what to clean up).
void ExtractSettingsArchive(const QString &archiveFile, const QString &targetDir);

} // namespace model
