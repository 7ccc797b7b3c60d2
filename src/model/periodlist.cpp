#include "model/periodlist.h"

#include "model/textfile.h"

#include <QFile>
#include <QHash>

namespace model {

namespace {

const QString kSection = QStringLiteral("DataFolders");

// A line is a period's name and its folder; a list of a hundred thousand periods takes
// a few MB.
constexpr FileLimits kPeriodListLimits{.maxBytes = 64 << 20, .maxLineLength = 8192};

QStringList readListLines(const QString &iniFile, TextEncoding *encoding = nullptr)
{
    TextLines text = readTextLines(iniFile, kPeriodListLimits);
    if (encoding)
        *encoding = text.encoding;
    return text.lines;
}

bool isSectionHeader(const QString &line, QString *name = nullptr)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return false;
    const int end = t.indexOf(u']');
    if (end < 0)
        return false;
    if (name)
        *name = t.mid(1, end - 1).trimmed();
    return true;
}

} // namespace

PeriodList PeriodList::load(const QString &iniFile)
{
    if (!QFile::exists(iniFile))
        return {};
    return loadingFile(iniFile, [&] { return loadExisting(iniFile); });
}

PeriodList PeriodList::loadExisting(const QString &iniFile)
{
    PeriodList list;
    const QStringList lines = readListLines(iniFile, &list.encoding);
    bool inSection = false;
    QVector<PeriodEntry> raw;
    for (const QString &line : lines) {
        QString section;
        if (isSectionHeader(line, &section)) {
            inSection = section.compare(kSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        const QString t = line.trimmed();
        if (!inSection || t.isEmpty() || t.startsWith(u';'))
            continue;
        const int eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        raw.push_back({line.left(eq).trimmed(), value});
    }
    // One pass with the first folder of every name: a list of many thousand periods
    // loads as fast as a short one.
    QHash<QString, QString> firstDir;
    firstDir.reserve(raw.size());
    for (const PeriodEntry &e : raw) {
        const QString key = e.name.toCaseFolded();
        if (!firstDir.contains(key))
            firstDir.insert(key, e.dir);
    }
    list.entries.reserve(raw.size());
    for (const PeriodEntry &e : raw)
        list.entries.push_back({e.name, firstDir.value(e.name.toCaseFolded())});
    return list;
}

void PeriodList::save(const QString &iniFile) const
{
    QStringList lines;
    TextEncoding encoding = TextEncoding::Windows1251;
    if (QFile::exists(iniFile))
        lines = readListLines(iniFile, &encoding);
    QStringList body;
    for (const PeriodEntry &e : entries)
        body << e.name + u'=' + e.dir;
    QStringList out;
    bool inSection = false;
    bool written = false;
    for (const QString &line : lines) {
        QString section;
        if (isSectionHeader(line, &section)) {
            const bool ours = section.compare(kSection, Qt::CaseInsensitive) == 0;
            if (ours && written) { // a second copy of the section goes away too
                inSection = true;
                continue;
            }
            inSection = ours;
            out << line;
            if (ours) {
                out << body;
                written = true;
            }
            continue;
        }
        if (!inSection)
            out << line;
    }
    if (!written) {
        if (!out.isEmpty() && !out.back().trimmed().isEmpty())
            out << QString();
        out << u'[' + kSection + u']';
        out << body;
    }
    writeTextLines(iniFile, out, encoding);
}

QString PeriodList::nameProblem(const QString &name, int ownIndex) const
{
    const QString t = name.trimmed();
    if (t.isEmpty())
        return errorText(Fault::PeriodNameMissing);
    if (t.contains(u'=') || t.startsWith(u'[') || t.startsWith(u';'))
        return errorText(Fault::PeriodNameInvalid);
    if (const QString character = characterNotEncodable(t, encoding); !character.isEmpty())
        return errorText(Fault::CharacterNotInCodePage, {QStringLiteral("Наименование"), character});
    for (int i = 0; i < entries.size(); ++i)
        if (i != ownIndex && entries.at(i).name.compare(t, Qt::CaseInsensitive) == 0)
            return errorText(Fault::PeriodNameTaken);
    return {};
}

bool PeriodList::folderIsOwnedBy(int index) const
{
    const QString dir = entries.at(index).dir;
    if (dir.trimmed().isEmpty() || dir != dir.trimmed() || dir == u"." || dir == u".." || dir.contains(u'/')
        || dir.contains(u'\\') || dir.contains(u':'))
        return false;
    for (int i = 0; i < entries.size(); ++i)
        if (i != index && entries.at(i).dir == dir)
            return false;
    return true;
}

} // namespace model
