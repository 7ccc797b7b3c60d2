#pragma once
// The list of report periods: section [DataFolders] of TarselX.ini in the program
// folder, one line per period, the period's name as key and its folder (directly under
// the program folder) as value.

#include "model/textfile.h"

#include <QString>
#include <QVector>

namespace model {

struct PeriodEntry {
    QString name;
    QString dir;
    bool operator==(const PeriodEntry &) const = default;
};

class PeriodList final {
public:
    // The entries in file order; a missing file gives none. A name given twice shows
    // twice, both with the folder of the first (the way the private-profile reads go).
    static PeriodList load(const QString &iniFile);
    // Replaces section [DataFolders] by the entries in list order, keeping every other
    // line of the file. Throws model::Error when the file cannot be written.
    void save(const QString &iniFile) const;

    QVector<PeriodEntry> entries;
    // The file's encoding, in which it is written back: a name or folder holding a
    // character it lacks would come back as "?".
    TextEncoding encoding = TextEncoding::Windows1251;

    // Why `name` cannot name a period ("" when it can): empty, already in the list
    // (without regard to letter case; `ownIndex` is the entry being renamed), or
    // unusable as a key of the ini file or in its encoding.
    QString nameProblem(const QString &name, int ownIndex = -1) const;
    // The folder of entry `index` may go to the trash with it only when it is a plain
    // folder name directly under the program folder that no other entry uses.
    bool folderIsOwnedBy(int index) const;

private:
    static PeriodList loadExisting(const QString &iniFile);
};

} // namespace model
