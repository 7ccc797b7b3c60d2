#include "model/zadbcheck.h"

#include "model/textfile.h"
#include "model/xmltext.h"
#include "xl/formula/formula_syntax.h"

#include "model/filehelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

namespace model {

namespace {

const char *const kRoot = "zadbcheck";
const char *const kGroup = "group";
const char *const kCheck = "check";

QString attribute(const pugi::xml_node &node, const char *name)
{
    return QString::fromUtf8(node.attribute(name).value());
}

void setAttribute(pugi::xml_node &node, const char *name, const QString &value)
{
    pugi::xml_attribute a = node.attribute(name);
    if (!a)
        a = node.append_attribute(name);
    a.set_value(value.toUtf8().constData());
}

int countChildren(const pugi::xml_node &parent, const char *name)
{
    int n = 0;
    for (pugi::xml_node c = parent.child(name); c; c = c.next_sibling(name))
        ++n;
    return n;
}

pugi::xml_node nthChild(const pugi::xml_node &parent, const char *name, int index)
{
    int i = 0;
    for (pugi::xml_node c = parent.child(name); c; c = c.next_sibling(name), ++i)
        if (i == index)
            return c;
    // A guard against a programming error: callers index within count(), and insert
    // appends past it.
    throw std::out_of_range("zadbcheck: index out of range");
}

pugi::xml_node insertChild(pugi::xml_node &parent, const char *name, int index)
{
    if (index >= countChildren(parent, name))
        return parent.append_child(name);
    return parent.insert_child_before(name, nthChild(parent, name, index));
}

bool isValidUtf8(const QByteArray &bytes)
{
    QString decoded = QString::fromUtf8(bytes);
    return !decoded.contains(QChar::ReplacementCharacter);
}

} // namespace

QByteArray toUtf8Xml(const QByteArray &bytes, const QString &fileName)
{
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return decodeText(bytes).text.toUtf8();
    static const QRegularExpression declaration(QStringLiteral(R"(^\s*<\?xml[^>]*encoding\s*=\s*["']([^"']+)["'])"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = declaration.match(QString::fromLatin1(bytes.left(200)));
    if (m.hasMatch()) {
        const QString encoding = m.captured(1).toLower();
        if (encoding == u"utf-8" || encoding == u"utf8") {
            if (!isValidUtf8(bytes))
                throw Error(Fault::XmlNotInDeclaredUtf8, {}, {.file = fileName});
            return bytes;
        }
        if (encoding == u"windows-1251" || encoding == u"cp1251")
            return fromWindows1251(bytes).toUtf8();
        throw Error(Fault::XmlEncodingUnknown, {m.captured(1)}, {.file = fileName});
    }
    return isValidUtf8(bytes) ? bytes : fromWindows1251(bytes).toUtf8();
}

QString IXMLSecCheckType::name() const { return attribute(m_node, "name"); }
void IXMLSecCheckType::setName(const QString &value) { setAttribute(m_node, "name", value); }
QString IXMLSecCheckType::description() const { return attribute(m_node, "description"); }
qint64 IXMLSecCheckType::offset() const { return m_node.offset_debug(); }
QString IXMLSecCheckType::formula() const { return attribute(m_node, "formula"); }
void IXMLSecCheckType::setFormula(const QString &value) { setAttribute(m_node, "formula", value); }

QString IXMLSecGroupType::name() const { return attribute(m_node, "name"); }
void IXMLSecGroupType::setName(const QString &value) { setAttribute(m_node, "name", value); }
int IXMLSecGroupType::count() const { return countChildren(m_node, kCheck); }
IXMLSecCheckType IXMLSecGroupType::check(int index) const { return {m_doc, nthChild(m_node, kCheck, index)}; }
std::vector<IXMLSecCheckType> IXMLSecGroupType::checks() const
{
    std::vector<IXMLSecCheckType> all;
    for (pugi::xml_node c = m_node.child(kCheck); c; c = c.next_sibling(kCheck))
        all.push_back({m_doc, c});
    return all;
}
IXMLSecCheckType IXMLSecGroupType::add() { return {m_doc, m_node.append_child(kCheck)}; }
IXMLSecCheckType IXMLSecGroupType::insert(int index) { return {m_doc, insertChild(m_node, kCheck, index)}; }

IXMLSecZadbcheckType::IXMLSecZadbcheckType(std::shared_ptr<pugi::xml_document> doc) : m_doc(std::move(doc)) {}

int IXMLSecZadbcheckType::count() const
{
    return countChildren(m_doc->child(kRoot), kGroup);
}

IXMLSecGroupType IXMLSecZadbcheckType::group(int index) const
{
    return {m_doc, nthChild(m_doc->child(kRoot), kGroup, index)};
}

std::vector<IXMLSecGroupType> IXMLSecZadbcheckType::groups() const
{
    std::vector<IXMLSecGroupType> all;
    const pugi::xml_node root = m_doc->child(kRoot);
    for (pugi::xml_node g = root.child(kGroup); g; g = g.next_sibling(kGroup))
        all.push_back({m_doc, g});
    return all;
}

IXMLSecGroupType IXMLSecZadbcheckType::add()
{
    return {m_doc, m_doc->child(kRoot).append_child(kGroup)};
}

IXMLSecGroupType IXMLSecZadbcheckType::insert(int index)
{
    pugi::xml_node root = m_doc->child(kRoot);
    return {m_doc, insertChild(root, kGroup, index)};
}

std::vector<IXMLSecCheckType> IXMLSecZadbcheckType::allChecks() const
{
    std::vector<IXMLSecCheckType> checks;
    for (const IXMLSecGroupType &group : groups())
        for (IXMLSecCheckType &check : group.checks())
            checks.push_back(std::move(check));
    return checks;
}

QByteArray IXMLSecZadbcheckType::toXml() const
{
    struct Writer : pugi::xml_writer {
        QByteArray out;
        void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), static_cast<qsizetype>(size)); }
    } writer;
    m_doc->save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    return writer.out;
}

namespace {

// The formula of every check is one a spreadsheet takes: a longer one would give #NAME?
// in every report without a word of why.
void checkFormulaLengths(const IXMLSecZadbcheckType &checks, const QByteArray &utf8, const QString &fileName)
{
    for (const IXMLSecCheckType &check : checks.allChecks()) {
        const qsizetype length = check.formula().size();
        if (size_t(length) <= xl::kMaxFormulaCharacters)
            continue;
        throw Error(Fault::XmlFormulaTooLong, {QString::number(length), QString::number(xl::kMaxFormulaCharacters)},
                    {.file = fileName, .line = xmlLineAndColumn(utf8, check.offset()).line});
    }
}

} // namespace

IXMLSecZadbcheckType LoadZadbcheck(const QString &fileName)
{
    return loadingFile(fileName, [&] {
        const QByteArray utf8 = toUtf8Xml(readFileBytes(fileName, kMaxOffBalanceChecksFileBytes), fileName);
        auto doc = std::make_shared<pugi::xml_document>();
        const pugi::xml_parse_result result =
            doc->load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), pugi::parse_default | pugi::parse_declaration,
                             pugi::encoding_utf8);
        if (!result)
            throw Error(Fault::XmlInvalid, {xmlParseProblem(result)},
                        {.file = fileName, .offset = result.offset});
        if (std::string_view(doc->document_element().name()) != kRoot)
            throw Error(Fault::OffBalanceChecksNotChecks, {}, {.file = fileName});
        IXMLSecZadbcheckType checks(std::move(doc));
        qint64 columns = 0;
        for (const IXMLSecGroupType &group : checks.groups())
            columns += 1 + group.count();
        if (columns > kMaxOffBalanceColumns)
            throw Error(Fault::OffBalanceChecksTooMany, {QString::number(columns), QString::number(kMaxOffBalanceColumns)},
                        {.file = fileName});
        checkFormulaLengths(checks, utf8, fileName);
        return checks;
    });
}

IXMLSecZadbcheckType NewZadbcheck()
{
    auto doc = std::make_shared<pugi::xml_document>();
    pugi::xml_node decl = doc->append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    doc->append_child(kRoot);
    return IXMLSecZadbcheckType(std::move(doc));
}

bool TZadBItem::IsValid() const
{
    using xl::automation::Variant;
    bool valid = true;
    for (const auto &[number, value] : CheckValues) {
        const Variant::Type t = value.type();
        const bool numeric = t == Variant::Type::Number || t == Variant::Type::Currency || t == Variant::Type::Bool;
        if (!numeric || value.toDouble() != 0)
            valid = false;
    }
    return valid;
}

TZadBData::TZadBData(const QString &dataDir)
    : Checks([&] {
          const QString path = FileInFolder(dataDir, QStringLiteral("zadbcheck.xml"));
          return isAbsent(path) ? NewZadbcheck() : LoadZadbcheck(path);
      }())
{
}

} // namespace model
