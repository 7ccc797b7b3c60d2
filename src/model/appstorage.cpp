#include "model/appstorage.h"

#include "model/xmltext.h"
#include "model/textfile.h"

#include <QFile>
#include <QStringList>

#include <pugixml.hpp>

#include <cstring>
#include <sstream>

namespace model {

namespace {

const char *const kRoot = "Configuration";

QStringList splitPath(const QString &path)
{
    QStringList parts = path.split(u'\\', Qt::SkipEmptyParts);
    for (QString &p : parts)
        p = AppStorage::elementName(p);
    return parts;
}

bool isNameStart(QChar ch)
{
    return ch.isLetter() || ch == u'_';
}

bool isNameChar(QChar ch)
{
    return ch.isLetterOrNumber() || ch == u'_' || ch == u'-' || ch == u'.';
}

} // namespace

struct AppStorage::Doc {
    pugi::xml_document xml;
    pugi::xml_node root()
    {
        pugi::xml_node r = xml.child(kRoot);
        return r ? r : xml.append_child(kRoot);
    }
    pugi::xml_node find(const QStringList &parts) const
    {
        pugi::xml_node node = xml.child(kRoot);
        for (const QString &p : parts)
            node = node.child(p.toUtf8().constData());
        return node;
    }
};

AppStorage::AppStorage() : m_doc(std::make_unique<Doc>()) {}
AppStorage::~AppStorage() = default;

QString AppStorage::elementName(const QString &part)
{
    QString name = part;
    for (int i = 0; i < name.size(); ++i)
        if (!(i == 0 ? isNameStart(name.at(i)) : isNameChar(name.at(i))))
            name[i] = u'_';
    return name.isEmpty() ? QStringLiteral("_") : name;
}

QString AppStorage::load(const QString &fileName)
{
    m_fileName = fileName;
    m_unreadable = false;
    m_doc->xml.reset();
    QFile file(fileName);
    if (!file.exists())
        return {};
    QString problem;
    ErrorPlace place{.file = fileName};
    try {
        const pugi::xml_parse_result parsed = loadingFile(fileName, [&] {
            const QByteArray utf8 = xmlToUtf8(readFileBytes(fileName));
            return m_doc->xml.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), pugi::parse_default,
                                          pugi::encoding_utf8);
        });
        if (!parsed) {
            problem = xmlParseProblem(parsed);
            place.offset = parsed.offset;
        } else if (!m_doc->xml.child(kRoot)) {
            problem = errorText(Fault::XmlRootNotExpected, {QLatin1String(kRoot)});
        }
    } catch (const Error &e) {
        problem = e.message();
    }
    if (!problem.isEmpty()) {
        m_doc->xml.reset();
        m_unreadable = true;
        return errorText(Fault::FileNotReadBecause, {problem}, place);
    }
    return {};
}

void AppStorage::save()
{
    if (m_fileName.isEmpty() || m_unreadable)
        return;
    if (m_doc->xml.first_child().type() != pugi::node_declaration) {
        pugi::xml_node decl = m_doc->xml.prepend_child(pugi::node_declaration);
        decl.append_attribute("version").set_value("1.0");
        decl.append_attribute("encoding").set_value("UTF-8");
    } else {
        pugi::xml_node decl = m_doc->xml.first_child();
        decl.remove_attribute("encoding");
        decl.append_attribute("encoding").set_value("UTF-8");
    }
    std::ostringstream out;
    m_doc->xml.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    const std::string text = out.str();
    if (!saveFileWhole(m_fileName, QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))))
        throw Error(Fault::FileNotWritten, {}, {.file = m_fileName});
    m_changed = false;
}

void AppStorage::saveIfChanged()
{
    if (m_changed)
        save();
}

bool AppStorage::hasValue(const QString &path) const
{
    return !m_doc->find(splitPath(path)).empty();
}

QString AppStorage::readString(const QString &path, const QString &defaultValue) const
{
    const pugi::xml_node node = m_doc->find(splitPath(path));
    return node ? QString::fromUtf8(node.text().get()) : defaultValue;
}

int AppStorage::readInteger(const QString &path, int defaultValue) const
{
    bool ok = false;
    const int value = readString(path, QString()).trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

bool AppStorage::readBool(const QString &path, bool defaultValue) const
{
    const QString text = readString(path, QString()).trimmed().toUpper();
    if (text == u"TRUE" || text == u"YES" || text == u"Y")
        return true;
    if (text == u"FALSE" || text == u"NO" || text == u"N")
        return false;
    return defaultValue;
}

void AppStorage::writeString(const QString &path, const QString &value)
{
    const QStringList parts = splitPath(path);
    if (parts.isEmpty())
        return;
    pugi::xml_node node = m_doc->root();
    for (const QString &p : parts) {
        const QByteArray name = p.toUtf8();
        pugi::xml_node child = node.child(name.constData());
        node = child ? child : node.append_child(name.constData());
    }
    const QByteArray text = value.toUtf8();
    if (std::strcmp(node.text().get(), text.constData()) == 0)
        return;
    node.text().set(text.constData());
    m_changed = true;
}

void AppStorage::writeInteger(const QString &path, int value)
{
    writeString(path, QString::number(value));
}

void AppStorage::writeBool(const QString &path, bool value)
{
    writeString(path, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

} // namespace model
