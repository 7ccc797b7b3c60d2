#include "model/ownoutputs.h"

#include "model/filehelpers.h"
#include "xl/core/atomic_save.h"
#include "xl/core/workbook.h"

#include <QDir>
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

namespace {

const std::string kMarkName = "TarselX";

QString folderKey(const QString &folder)
{
    QString key = SameFileKey(folder);
    while (key.size() > 1 && key.endsWith(u'/'))
        key.chop(1);
    return key;
}

} // namespace

void MarkOutput(xl::Workbook &workbook, const QString &reportFolder)
{
    auto &properties = workbook.textProperties;
    std::erase_if(properties, [](const auto &property) { return property.first == kMarkName; });
    const QString folder = reportFolder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(reportFolder).absoluteFilePath());
    properties.emplace_back(kMarkName, folder.toStdString());
}

std::optional<QString> OutputMadeFrom(const xl::Workbook &workbook)
{
    for (const auto &[name, value] : workbook.textProperties)
        if (name == kMarkName)
            return QString::fromStdString(value);
    return std::nullopt;
}

OwnOutputs::OwnOutputs(const QStringList &files, const QString &reportFolder)
    : m_reportFolder(reportFolder.isEmpty() ? QString() : folderKey(reportFolder))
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

bool OwnOutputs::madeHere(const std::optional<QString> &madeFrom) const
{
    return madeFrom && !madeFrom->isEmpty() && !m_reportFolder.isEmpty() && folderKey(*madeFrom) == m_reportFolder;
}

} // namespace model
