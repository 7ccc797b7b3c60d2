#include "compare/retcheck.h"

#include "model/textfile.h"
#include "model/zadbcheck.h"

#include <QFileInfo>

#include <pugixml.hpp>

#include <algorithm>

namespace compare {

namespace {

QString childText(const pugi::xml_node &activity, const char *name)
{
    return QString::fromUtf8(activity.child(name).text().get()).trimmed();
}

} // namespace

TRetCheckData::TRetCheckData(const QString &xmlFile)
{
    const QByteArray utf8 = model::toUtf8Xml(model::readFileBytes(xmlFile), xmlFile);
    pugi::xml_document doc;
    const pugi::xml_parse_result result =
        doc.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!result)
        throw model::Error(model::Fault::XmlInvalid, {QString::fromUtf8(result.description())},
                           {.file = xmlFile, .offset = result.offset});
    const pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "retcheck")
        throw model::Error(model::Fault::ComparisonRulesNotRules, {}, {.file = xmlFile});
    for (const pugi::xml_node &ret : root.children("ret")) {
        const pugi::xml_attribute shifAttribute = ret.attribute("shif");
        if (!shifAttribute)
            continue;
        bool ok = false;
        const QString shifText = QString::fromUtf8(shifAttribute.value()).trimmed();
        const int shif = shifText.toInt(&ok);
        if (!ok)
            throw model::Error(model::Fault::ComparisonRuleCodeNotNumber, {shifText}, {.file = xmlFile});
        if (shif == 0)
            continue;
        RetRule rule;
        rule.shif = shif;
        const char *activities[] = {"bd", "id", "dd"};
        for (int a = 0; a < 3; ++a) {
            const pugi::xml_node activity = ret.child(activities[a]);
            rule.formulas.at(static_cast<size_t>(2 * a)) = childText(activity, "dt");
            rule.formulas.at(static_cast<size_t>(2 * a + 1)) = childText(activity, "kt");
        }
        m_rules.push_back(std::move(rule));
    }
}

QStringList LoadRetCheckSkip(const QString &fileName)
{
    if (!QFileInfo(fileName).isFile())
        return {};
    const QByteArray bytes = model::readFileBytes(fileName);
    const bool marked =
        bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    const QString text = marked ? model::decodeText(bytes).text : QString::fromUtf8(bytes);
    QStringList lines;
    for (const QString &line : model::splitLines(text))
        if (!line.isEmpty())
            lines.append(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace compare
