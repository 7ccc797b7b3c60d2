#include "model/presets.h"

#include "model/xmltext.h"
#include "model/textfile.h"

#include <QFile>

#include <pugixml.hpp>

#include <cstring>
#include <sstream>

namespace model {

namespace {

// A real profiles file holds some profiles in a few KB.
constexpr qint64 kMaxPresetsFileBytes = 16 << 20;
// The longest value each field takes: a path as long as the system allows one, a name
// that can stand as one folder's name in a path (through "<Профил>"), and a list of codes
// that could name every code of the template many times over. A longer value is no
// user's: it would freeze the window that shows it.
constexpr qsizetype kMaxPathChars = 4096;
constexpr qsizetype kMaxNameChars = 255;
constexpr qsizetype kMaxCodeListChars = 65536;

using P = TPresetItem;

// One element of a profile: a text kept in an attribute of the element, a text kept as
// the element's text, or a flag kept as "1" or "0".
struct Field {
    const char *element;
    const char *attribute = nullptr; // null: the element's text holds the value
    QString TPresetItem::*text = nullptr;
    bool TPresetItem::*flag = nullptr;
};

// Every element of a profile, in the order other copies of the program write them.
const Field kFields[] = {
    {.element = "OutputFile", .attribute = "FileName", .text = &P::OutputFile},
    {.element = "ControlFile", .attribute = "FileName", .text = &P::ControlFile},
    {.element = "SalFile", .attribute = "FileName", .text = &P::SalFile},
    {.element = "BalFile", .attribute = "FileName", .text = &P::BalFile},
    {.element = "RetFile", .attribute = "FileName", .text = &P::RetFile},
    {.element = "ZadbFile", .attribute = "FileName", .text = &P::ZadBFile},
    {.element = "IncomeFile", .attribute = "FileName", .text = &P::IncomeFile},
    {.element = "IntraFile", .attribute = "FileName", .text = &P::IntraFile},
    {.element = "MunicipalityFile", .attribute = "FileName", .text = &P::MunicipalityFile},
    {.element = "RaFile", .attribute = "FileName", .text = &P::RaFile},
    {.element = "NfFile", .attribute = "FileName", .text = &P::NfFile},
    {.element = "DesFile", .attribute = "FileName", .text = &P::DESFile},
    {.element = "Dmpile", .attribute = "FileName", .text = &P::DMPFile},
    {.element = "SalSepFiles", .flag = &P::SmSepFiles},
    {.element = "BalSepFiles", .flag = &P::BalSepFiles},
    {.element = "RetSepFiles", .flag = &P::RetSepFiles},
    {.element = "RaSepFiles", .flag = &P::RaSepFiles},
    {.element = "NfSepFiles", .flag = &P::NfSepFiles},
    {.element = "DesSepFiles", .flag = &P::DESSepFiles},
    {.element = "DmpSepFiles", .flag = &P::dMPSepFiles},
    {.element = "IncomeSepFiles", .flag = &P::IncomeSepFiles},
    {.element = "IntraSepFiles", .flag = &P::IntraSepFiles},
    {.element = "MunicipalitySepFiles", .flag = &P::MunicipalitySepFiles},
    {.element = "DataFolder", .attribute = "Folder", .text = &P::DataFolder},
    {.element = "CreateControlFile", .flag = &P::CreateControlFile},
    {.element = "CreateZadBFile", .flag = &P::CreateZadBFile},
    {.element = "CreateIncomeFile", .flag = &P::CreateIncomeFile},
    {.element = "CreateIntraFile", .flag = &P::CreateIntraFile},
    {.element = "CreateMunicipalityFile", .flag = &P::CreateMunicipalityFile},
    {.element = "CreateSaldaFile", .flag = &P::CreateSaldaFile},
    {.element = "CreateSprBalFile", .flag = &P::CreateSprBalFile},
    {.element = "CreateSprRetFile", .flag = &P::CreateRetFile},
    {.element = "CreateSprRaFile", .flag = &P::CreateSprRaFile},
    {.element = "CreateSprNfFile", .flag = &P::CreateSprNfFile},
    {.element = "CreateSprDesFile", .flag = &P::CreateSprDESFile},
    {.element = "CreateSprDmpFile", .flag = &P::CreateSprDMPFile},
    {.element = "CheckForProblems", .flag = &P::CheckForProblems},
    {.element = "DeepCheck", .flag = &P::DeepCheck},
    {.element = "CreateOutputFile", .flag = &P::CreateOutputFile},
    {.element = "Smetki", .text = &P::Smetki},
    {.element = "BalShif", .text = &P::BalShif},
    {.element = "RetShif", .text = &P::RetShif},
    {.element = "RaShif", .text = &P::RaShif},
    {.element = "NfShif", .text = &P::NFShif},
    {.element = "DesShif", .text = &P::DESShif},
    {.element = "DmpShif", .text = &P::DMPShif},
    {.element = "IncomeShif", .text = &P::IncomeShif},
    {.element = "IntraShif", .text = &P::IntraShif},
    {.element = "MunicipalityShif", .text = &P::MunicipalityShif},
};

QString text(const pugi::xml_node &node)
{
    return QString::fromUtf8(node.text().get());
}

QString attribute(const pugi::xml_node &node, const char *name)
{
    return QString::fromUtf8(node.attribute(name).value());
}

void setAttribute(pugi::xml_node node, const char *name, const QString &value)
{
    node.append_attribute(name).set_value(value.toUtf8().constData());
}

void setText(pugi::xml_node node, const QString &value)
{
    node.text().set(value.toUtf8().constData());
}

QString tooLong(const QString &profile, const char *field, qsizetype length, qsizetype limit)
{
    return errorText(Fault::PresetFieldTooLong,
                     {profile, QString::fromLatin1(field), QString::number(length), QString::number(limit)});
}

// The profile, or why it is refused: a field longer than it may be, named.
std::unique_ptr<TPresetItem> readPreset(const pugi::xml_node &preset, QString &problem)
{
    auto item = std::make_unique<TPresetItem>();
    item->Name = attribute(preset, "Name");
    if (item->Name.size() > kMaxNameChars) {
        problem = tooLong(item->Name, "Name", item->Name.size(), kMaxNameChars);
        return nullptr;
    }
    for (const Field &f : kFields) {
        const pugi::xml_node node = preset.child(f.element);
        if (f.flag) {
            // A flag is set only by the integer 1; "true" or "2" leave it clear.
            bool ok = false;
            item.get()->*f.flag = text(node).trimmed().toInt(&ok) == 1 && ok;
            continue;
        }
        QString &value = item.get()->*f.text;
        value = f.attribute ? attribute(node, f.attribute) : text(node);
        const qsizetype limit = f.attribute ? kMaxPathChars : kMaxCodeListChars;
        if (value.size() > limit) {
            problem = tooLong(item->Name, f.element, value.size(), limit);
            return nullptr;
        }
    }
    return item;
}

} // namespace

TPresetItem &TPresets::Add(const TPresetItem &item)
{
    m_items.push_back(std::make_unique<TPresetItem>(item));
    return *m_items.back();
}

void TPresets::Remove(int index)
{
    m_items.erase(m_items.begin() + index);
}

QString TPresets::Load(const QString &fileName, PresetOptions &options, const TPresetItem &defaultPreset)
{
    m_fileUnread = false;
    QString problem;
    ErrorPlace place{.file = fileName};
    if (!isAbsent(fileName)) {
        pugi::xml_document doc;
        try {
            const pugi::xml_parse_result parsed = loadingFile(fileName, [&] {
                const QByteArray utf8 = xmlToUtf8(readFileBytes(fileName, kMaxPresetsFileBytes));
                return doc.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), pugi::parse_default,
                                       pugi::encoding_utf8);
            });
            if (!parsed) {
                problem = xmlParseProblem(parsed);
                place.offset = parsed.offset;
            }
        } catch (const Error &e) {
            problem = e.message();
        }
        const pugi::xml_node root = doc.document_element();
        if (problem.isEmpty() && std::strcmp(root.name(), "Tarsel") != 0)
            problem = errorText(Fault::XmlRootNotExpected, {QStringLiteral("Tarsel")});
        PresetOptions read = options;
        if (problem.isEmpty()) {
            if (const pugi::xml_node opts = root.child("Options")) {
                const pugi::xml_node reader = opts.child("DataReader");
                // A name none of the three back-ends carries falls back to Excel, the
                // back-end every file names when it names none.
                read.DataReader = reader ? dataReaderFromName(text(reader).trimmed())
                                               .value_or(TTxDataReader::drExcel)
                                         : TTxDataReader::drExcel;
                const pugi::xml_attribute templ = opts.child("Template").attribute("FileName");
                const QString templateName = QString::fromUtf8(templ.value());
                if (templateName.size() > kMaxPathChars)
                    problem = errorText(Fault::PresetOptionTooLong, {QStringLiteral("Template"),
                                                                     QString::number(templateName.size()),
                                                                     QString::number(kMaxPathChars)});
                else if (templ)
                    read.TemplateFileName = templateName;
            }
            const pugi::xml_node presets = problem.isEmpty() ? root.child("Presets") : pugi::xml_node();
            if (presets) {
                if (!presets.first_child() || !presets.find_child([](const pugi::xml_node &n) {
                        return n.type() == pugi::node_element;
                    }))
                    Add(defaultPreset);
                else
                    for (const pugi::xml_node &p : presets.children("Preset")) {
                        std::unique_ptr<TPresetItem> item = readPreset(p, problem);
                        if (!item)
                            break;
                        m_items.push_back(std::move(item));
                    }
            }
        }
        if (problem.isEmpty()) {
            options = read;
        } else {
            // Nothing of a file refused in part is used, and the file stays as it is.
            m_fileUnread = true;
            m_items.clear();
        }
    }
    if (m_items.empty())
        Add(defaultPreset);
    if (problem.isEmpty())
        return {};
    return errorText(Fault::PresetsNotRead, {problem}, place);
}

void TPresets::Save(const QString &fileName, const PresetOptions &options) const
{
    if (m_fileUnread)
        return;
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("Windows-1251");
    pugi::xml_node root = doc.append_child("Tarsel");
    pugi::xml_node opts = root.append_child("Options");
    setText(opts.append_child("DataReader"), dataReaderName(options.DataReader));
    setAttribute(opts.append_child("Template"), "FileName", options.TemplateFileName);
    pugi::xml_node presets = root.append_child("Presets");
    for (const auto &item : m_items) {
        pugi::xml_node p = presets.append_child("Preset");
        setAttribute(p, "Name", item->Name);
        for (const Field &f : kFields) {
            const pugi::xml_node node = p.append_child(f.element);
            if (f.flag)
                setText(node, item.get()->*f.flag ? QStringLiteral("1") : QStringLiteral("0"));
            else if (f.attribute)
                setAttribute(node, f.attribute, item.get()->*f.text);
            else
                setText(node, item.get()->*f.text);
        }
    }
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    const std::string utf8 = out.str();
    const QByteArray bytes = xmlFromUtf8(QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())), "Windows-1251");
    if (!saveFileWhole(fileName, bytes))
        throw Error(Fault::FileNotWritten, {}, {.file = fileName});
}

} // namespace model
