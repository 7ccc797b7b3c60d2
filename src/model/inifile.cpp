#include "model/inifile.h"

#include <QFileInfo>

namespace model {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

std::optional<int> parseIniInteger(const QString &text)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.startsWith(u'-');
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(u'$')) {
        base = 16;
        t.remove(0, 1);
    } else if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) {
        base = 16;
        t.remove(0, 2);
    }
    if (t.isEmpty())
        return std::nullopt;
    for (QChar c : t) {
        const bool ok = base == 10 ? (c >= u'0' && c <= u'9') : QStringLiteral("0123456789abcdefABCDEF").contains(c);
        if (!ok)
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong magnitude = t.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    const qlonglong value = negative ? -magnitude : magnitude;
    if (base == 16 && !negative && magnitude <= 0xFFFFFFFFLL && magnitude > 0x7FFFFFFFLL)
        return static_cast<int>(static_cast<quint32>(magnitude)); // hex spells the bit pattern
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

IniFile IniFile::load(const QString &path, const FileLimits &limits)
{
    if (isAbsent(path))
        return {};
    return loadingFile(path, [&] {
        const DecodedText decoded = decodeTextFile(readFileBytes(path, limits.maxBytes), path);
        IniFile ini = fromText(decoded.text, decoded.encoding);
        for (size_t i = 0; i < ini.m_lines.size(); ++i)
            checkLineLength(ini.m_lines[i].text, qsizetype(i), limits.maxLineLength, path);
        return ini;
    });
}

int IniFile::lineOf(const QString &section, const QString &key) const
{
    const int line = find(section, key).keyLine;
    return line < 0 ? -1 : line + 1;
}

IniFile IniFile::fromText(const QString &text, TextEncoding encoding)
{
    IniFile ini;
    ini.m_encoding = encoding;
    ini.m_lines = splitLinesWithEnds(text);
    return ini;
}

std::optional<QString> IniFile::sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed();
}

std::optional<QString> IniFile::keyName(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    const QString key = line.left(eq).trimmed();
    if (key.startsWith(u';'))
        return std::nullopt;
    return key;
}

IniFile::Found IniFile::find(const QString &section, const QString &key) const
{
    Found found;
    const int count = static_cast<int>(m_lines.size());
    for (int i = 0; i < count; ++i) {
        const auto name = sectionName(m_lines[static_cast<size_t>(i)].text);
        if (name && name->compare(section, Qt::CaseInsensitive) == 0) {
            found.sectionLine = i;
            break;
        }
    }
    if (found.sectionLine < 0)
        return found;
    found.lastContentLine = found.sectionLine;
    for (int i = found.sectionLine + 1; i < count; ++i) {
        const QString &text = m_lines[static_cast<size_t>(i)].text;
        if (sectionName(text))
            break;
        if (!isBlank(text))
            found.lastContentLine = i;
        if (found.keyLine < 0) {
            const auto name = keyName(text);
            if (name && name->compare(key, Qt::CaseInsensitive) == 0)
                found.keyLine = i;
        }
    }
    return found;
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const Found found = find(section, key);
    if (found.keyLine < 0)
        return std::nullopt;
    const QString &line = m_lines[static_cast<size_t>(found.keyLine)].text;
    QString v = line.mid(line.indexOf(u'=') + 1).trimmed();
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return value(section, key).value_or(defaultValue);
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const auto text = value(section, key);
    if (!text)
        return defaultValue;
    return parseIniInteger(*text).value_or(defaultValue);
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString line = key + u'=' + value;
    const Found found = find(section, key);
    if (found.keyLine >= 0) {
        // A value that reads back the same keeps its line, spelling and spacing included.
        if (this->value(section, key) == value)
            return;
        TextLine &target = m_lines[static_cast<size_t>(found.keyLine)];
        target.text = line;
        if (target.eol.isEmpty())
            target.eol = kCrLf;
        return;
    }
    if (!m_lines.empty() && m_lines.back().eol.isEmpty())
        m_lines.back().eol = kCrLf;
    if (found.sectionLine < 0) {
        m_lines.push_back({u'[' + section + u']', kCrLf});
        m_lines.push_back({line, kCrLf});
        return;
    }
    TextLine &last = m_lines[static_cast<size_t>(found.lastContentLine)];
    if (last.eol.isEmpty())
        last.eol = kCrLf;
    m_lines.insert(m_lines.begin() + found.lastContentLine + 1, TextLine{line, kCrLf});
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray IniFile::toBytes() const
{
    QString text;
    for (const TextLine &line : m_lines) {
        text += line.text;
        text += line.eol;
    }
    return encodeText(text, m_encoding);
}

void IniFile::save(const QString &path) const
{
    for (const TextLine &line : m_lines)
        checkEncodable(line.text, m_encoding, path);
    try {
        writeFileBytes(path, toBytes());
    } catch (const Error &) {
        throw Error(Fault::SettingsNotWritten, {}, {.file = path});
    }
}

} // namespace model
