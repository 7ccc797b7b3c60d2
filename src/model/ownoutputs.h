#pragma once
// The program's own outputs among the files named like reports: never read as reports,
// whatever their path or name. A scan (F5) leaves out every output of the profile, a
// consolidation (F9) the files it will write; both ask this one definition.

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <utility>

namespace xl {
class Workbook;
}

namespace model {

// Marks a workbook the program writes, so that it is known for what it is under any name:
// a text property of the document named after the program, whose value is the report
// folder the workbook was made from (empty for one made from no report folder). No time
// in it: the same run writes the same bytes.
void MarkOutput(xl::Workbook &workbook, const QString &reportFolder);
// The report folder a workbook the program wrote was made from; none for any other.
std::optional<QString> OutputMadeFrom(const xl::Workbook &workbook);

class OwnOutputs {
public:
    OwnOutputs() = default;
    // `reportFolder`: the folder whose reports are read (none: no workbook is judged by its mark).
    explicit OwnOutputs(const QStringList &files, const QString &reportFolder = {});

    // Whether `file` is one of the outputs: the same file (by device and inode, so a hard
    // link or another path to it counts; by its path while it does not exist), or what a
    // save of one left behind under a temporary name.
    bool contains(const QString &file) const;
    // Whether a workbook made from `madeFrom` (OutputMadeFrom) was made from the report
    // folder: the program's output, where a consolidated report made from another folder
    // (sent up for a consolidation of a higher level) is a report like any other.
    bool madeHere(const std::optional<QString> &madeFrom) const;

private:
    QString m_reportFolder; // as SameFileKey gives it
    QSet<QString> m_paths;                           // as SameFileKey gives them
    std::set<std::pair<quint64, quint64>> m_files;   // device and inode of those that exist
};

} // namespace model
