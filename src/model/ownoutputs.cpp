#include "model/ownoutputs.h"

#include "model/filehelpers.h"
#include "xl/core/atomic_save.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

#include <sys/stat.h>

namespace model {

namespace {

std::optional<std::pair<quint64, quint64>> fileId(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return std::pair<quint64, quint64>(st.st_dev, st.st_ino);
}

// The name an earlier version's save (through the file library, where the file system
// has no unnamed files) gave its temporary file: the output's name and six more
// characters. A killed save left it, and it matches the mask of reports.
QString savedFrom(const QString &key)
{
    static const QRegularExpression temporary(QStringLiteral("^(.+)\\.[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch match = temporary.match(key);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

OwnOutputs::OwnOutputs(const QStringList &files)
{
    for (const QString &file : files) {
        if (file.isEmpty())
            continue;
        m_paths.insert(SameFileKey(file));
        if (const auto id = fileId(file))
            m_files.insert(*id);
    }
}

bool OwnOutputs::contains(const QString &file) const
{
    if (xl::AtomicSave::isTemporaryName(QFileInfo(file).fileName().toStdString()))
        return true;
    const QString key = SameFileKey(file);
    if (m_paths.contains(key))
        return true;
    if (const auto id = fileId(file); id && m_files.contains(*id))
        return true;
    const QString saved = savedFrom(key);
    return !saved.isEmpty() && m_paths.contains(saved);
}

} // namespace model
