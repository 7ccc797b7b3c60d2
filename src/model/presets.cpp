#include "model/presets.h"

#include "model/xmltext.h"
#include "model/textfile.h"

#include <QFile>
#include <QSaveFile>

#include <pugixml.hpp>

#include <cstring>
#include <sstream>

namespace model {

namespace {

template <class T>
struct Field {
    const char *element;
    T TPresetItem::*member;
};

// Each table is in the order the elements are written.
const Field<QString> kFileFields[] = {
    {"OutputFile", &TPresetItem::OutputFile},   {"ControlFile", &TPresetItem::ControlFile},
    {"SalFile", &TPresetItem::SalFile},         {"BalFile", &TPresetItem::BalFile},
    {"RetFile", &TPresetItem::RetFile},         {"ZadbFile", &TPresetItem::ZadBFile},
    {"IncomeFile", &TPresetItem::IncomeFile},   {"IntraFile", &TPresetItem::IntraFile},
    {"MunicipalityFile", &TPresetItem::MunicipalityFile}, {"RaFile", &TPresetItem::RaFile},
    {"NfFile", &TPresetItem::NfFile},           {"DesFile", &TPresetItem::DESFile},
    {"Dmpile", &TPresetItem::DMPFile},
};
const Field<bool> kSeparateFields[] = {
    {"SalSepFiles", &TPresetItem::SmSepFiles},     {"BalSepFiles", &TPresetItem::BalSepFiles},
    {"RetSepFiles", &TPresetItem::RetSepFiles},    {"RaSepFiles", &TPresetItem::RaSepFiles},
    {"NfSepFiles", &TPresetItem::NfSepFiles},      {"DesSepFiles", &TPresetItem::DESSepFiles},
    {"DmpSepFiles", &TPresetItem::dMPSepFiles},    {"IncomeSepFiles", &TPresetItem::IncomeSepFiles},
    {"IntraSepFiles", &TPresetItem::IntraSepFiles}, {"MunicipalitySepFiles", &TPresetItem::MunicipalitySepFiles},
};
const Field<bool> kCreateFields[] = {
    {"CreateControlFile", &TPresetItem::CreateControlFile},
    {"CreateZadBFile", &TPresetItem::CreateZadBFile},
    {"CreateIncomeFile", &TPresetItem::CreateIncomeFile},
    {"CreateIntraFile", &TPresetItem::CreateIntraFile},
    {"CreateMunicipalityFile", &TPresetItem::CreateMunicipalityFile},
    {"CreateSaldaFile", &TPresetItem::CreateSaldaFile},
    {"CreateSprBalFile", &TPresetItem::CreateSprBalFile},
    {"CreateSprRetFile", &TPresetItem::CreateRetFile},
    {"CreateSprRaFile", &TPresetItem::CreateSprRaFile},
    {"CreateSprNfFile", &TPresetItem::CreateSprNfFile},
    {"CreateSprDesFile", &TPresetItem::CreateSprDESFile},
    {"CreateSprDmpFile", &TPresetItem::CreateSprDMPFile},
    {"CheckForProblems", &TPresetItem::CheckForProblems},
    {"DeepCheck", &TPresetItem::DeepCheck},
    {"CreateOutputFile", &TPresetItem::CreateOutputFile},
};
const Field<QString> kCodeFields[] = {
    {"Smetki", &TPresetItem::Smetki},         {"BalShif", &TPresetItem::BalShif},
    {"RetShif", &TPresetItem::RetShif},       {"RaShif", &TPresetItem::RaShif},
    {"NfShif", &TPresetItem::NFShif},         {"DesShif", &TPresetItem::DESShif},
    {"DmpShif", &TPresetItem::DMPShif},       {"IncomeShif", &TPresetItem::IncomeShif},
    {"IntraShif", &TPresetItem::IntraShif},   {"MunicipalityShif", &TPresetItem::MunicipalityShif},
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

std::unique_ptr<TPresetItem> readPreset(const pugi::xml_node &preset)
{
    auto item = std::make_unique<TPresetItem>();
    item->Name = attribute(preset, "Name");
    for (const auto &f : kFileFields)
        item.get()->*f.member = attribute(preset.child(f.element), "FileName");
    item->DataFolder = attribute(preset.child("DataFolder"), "Folder");
    // A flag is set only by the integer 1; "true" or "2" leave it clear.
    const auto flag = [&](const char *element) {
        bool ok = false;
        return text(preset.child(element)).trimmed().toInt(&ok) == 1 && ok;
    };
    for (const auto &f : kSeparateFields)
        item.get()->*f.member = flag(f.element);
    for (const auto &f : kCreateFields)
        item.get()->*f.member = flag(f.element);
    for (const auto &f : kCodeFields)
        item.get()->*f.member = text(preset.child(f.element));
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
    if (QFile::exists(fileName)) {
        pugi::xml_document doc;
        try {
            const QByteArray utf8 = xmlToUtf8(readFileBytes(fileName));
            const pugi::xml_parse_result parsed = doc.load_buffer(
                utf8.constData(), static_cast<size_t>(utf8.size()), pugi::parse_default, pugi::encoding_utf8);
            if (!parsed)
                problem = QStringLiteral("%1 (позиция %2)").arg(QString::fromUtf8(parsed.description())).arg(parsed.offset);
        } catch (const Error &e) {
            problem = e.message();
        }
        const pugi::xml_node root = doc.document_element();
        if (problem.isEmpty() && std::strcmp(root.name(), "Tarsel") != 0)
            problem = QStringLiteral("основният елемент не е Tarsel");
        if (problem.isEmpty()) {
            if (const pugi::xml_node opts = root.child("Options")) {
                const pugi::xml_node reader = opts.child("DataReader");
                // A name none of the three back-ends carries falls back to Excel, the
                // back-end every file names when it names none.
                options.DataReader = reader ? dataReaderFromName(text(reader).trimmed())
                                                  .value_or(TTxDataReader::drExcel)
                                            : TTxDataReader::drExcel;
                const pugi::xml_attribute templ = opts.child("Template").attribute("FileName");
                if (templ)
                    options.TemplateFileName = QString::fromUtf8(templ.value());
            }
            if (const pugi::xml_node presets = root.child("Presets")) {
                if (!presets.first_child() || !presets.find_child([](const pugi::xml_node &n) {
                        return n.type() == pugi::node_element;
                    }))
                    Add(defaultPreset);
                else
                    for (const pugi::xml_node &p : presets.children("Preset"))
                        m_items.push_back(readPreset(p));
            }
        } else {
            m_fileUnread = true;
        }
    }
    if (m_items.empty())
        Add(defaultPreset);
    if (problem.isEmpty())
        return {};
    return QStringLiteral("Файлът %1 не може да бъде прочетен: %2. Профилите няма да бъдат записани в него.")
        .arg(fileName, problem);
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
        for (const auto &f : kFileFields)
            setAttribute(p.append_child(f.element), "FileName", item.get()->*f.member);
        for (const auto &f : kSeparateFields)
            setText(p.append_child(f.element), item.get()->*f.member ? QStringLiteral("1") : QStringLiteral("0"));
        setAttribute(p.append_child("DataFolder"), "Folder", item->DataFolder);
        for (const auto &f : kCreateFields)
            setText(p.append_child(f.element), item.get()->*f.member ? QStringLiteral("1") : QStringLiteral("0"));
        for (const auto &f : kCodeFields)
            setText(p.append_child(f.element), item.get()->*f.member);
    }
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    const std::string utf8 = out.str();
    const QByteArray bytes = xmlFromUtf8(QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())), "Windows-1251");
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit())
        throw Error(QStringLiteral("Файлът %1 не може да бъде записан.").arg(fileName));
}

} // namespace model
