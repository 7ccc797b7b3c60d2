#pragma once
// The program's own outputs among the files named like reports: never read as reports,
// whatever their path or name. A scan (F5) leaves out every output of the profile, a
// consolidation (F9) the files it will write; both ask this one definition.

#include <QSet>
#include <QString>
#include <QStringList>

#include <set>
#include <utility>

namespace model {

class OwnOutputs {
public:
    OwnOutputs() = default;
    explicit OwnOutputs(const QStringList &files);

    // Whether `file` is one of the outputs: the same file (by device and inode, so a hard
    // link or another path to it counts; by its path while it does not exist), or what a
    // save of one left behind under a temporary name.
    bool contains(const QString &file) const;

private:
    QSet<QString> m_paths;                           // as SameFileKey gives them
    std::set<std::pair<quint64, quint64>> m_files;   // device and inode of those that exist
};

} // namespace model
