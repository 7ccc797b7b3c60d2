// Reading .xlsx/.xlsm packages into the workbook model.

#include "xl/error.h"
#include "xl/formula.h"
#include "xl/io.h"
#include "xl/xlsx_extras.h"
#include "xl/xlsx_schema.h"
#include "xl/xlsx_styles.h"
#include "xl/xlsx_xml.h"
#include "xl/xlsx_zip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

namespace xl {

namespace {

using namespace xlsx;

[[noreturn]] void corrupt(const std::string &what)
{
    throw Error(Error::Kind::Corrupt, "повреден .xlsx файл: " + what);
}

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// "AB12" -> column 27 (0-based), row 11; false when the text is not a cell reference.
bool parseCellRef(const char *s, int32_t &row, int32_t &col)
{
    int32_t c = 0;
    int letters = 0;
    while ((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z')) {
        c = c * 26 + ((*s & ~0x20) - 'A' + 1);
        if (++letters > 3)
            return false;
        ++s;
    }
    int64_t r = 0;
    int digits = 0;
    while (*s >= '0' && *s <= '9') {
        r = r * 10 + (*s - '0');
        if (++digits > 7)
            return false;
        ++s;
    }
    if (*s || letters == 0 || digits == 0 || c > kMaxCols || r < 1 || r > kMaxRows)
        return false;
    row = static_cast<int32_t>(r - 1);
    col = c - 1;
    return true;
}

// Days since 1899-12-30 (or 1904-01-01) of an ISO 8601 date/time written with t="d".
bool isoToSerial(std::string_view s, bool date1904, double &out)
{
    int y = 0, m = 0, d = 0, hh = 0, mm = 0;
    double ss = 0;
    if (std::sscanf(std::string(s).c_str(), "%d-%d-%d", &y, &m, &d) != 3)
        return false;
    if (const auto t = s.find('T'); t != std::string_view::npos)
        std::sscanf(std::string(s.substr(t + 1)).c_str(), "%d:%d:%lf", &hh, &mm, &ss);
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    // days from civil (proleptic Gregorian)
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = static_cast<long>(era) * 146097 + doe - 719468; // since 1970-01-01
    double serial = static_cast<double>(days) + (date1904 ? -24107 : 25569);
    if (!date1904 && serial < 61)
        serial -= 1; // before Excel's phantom 1900-02-29
    out = serial + (hh * 3600 + mm * 60 + ss) / 86400.0;
    return true;
}

ErrorCode errorFromText(std::string_view text)
{
    ErrorCode e = ErrorCode::Value;
    if (!parseErrorText(text, e))
        e = ErrorCode::NA; // newer error kinds (#GETTING_DATA, #SPILL!) have no BIFF code
    return e;
}

// Text of a shared or inline string: <t> directly, or the runs of rich text.
std::string stringItemText(pugi::xml_node si)
{
    std::string out;
    for (pugi::xml_node n = si.first_child(); n; n = n.next_sibling()) {
        const std::string_view name = localName(n.name());
        if (name == "t") {
            out += n.child_value();
        } else if (name == "r") {
            if (pugi::xml_node t = child(n, "t"))
                out += t.child_value();
        }
    }
    return decodeEscapedText(out);
}

class PackageReader {
public:
    explicit PackageReader(std::string_view bytes)
    {
        m_entries = zipReadAll(bytes);
        for (size_t i = 0; i < m_entries.size(); ++i)
            m_byName.emplace(lower(m_entries[i].name), i);
    }

    std::unique_ptr<Workbook> read();

private:
    const ZipEntry *find(std::string_view path) const
    {
        auto it = m_byName.find(lower(path));
        return it == m_byName.end() ? nullptr : &m_entries[it->second];
    }
    void consume(std::string_view path) { m_consumed.insert(lower(path)); }
    // Parses a part in place (its bytes are ours); an empty document when absent.
    pugi::xml_node parse(std::string_view path, pugi::xml_document &doc, bool required);
    std::vector<XlsxRelationship> readRels(std::string_view sourcePart);
    void readContentTypes();
    void readSharedStrings(std::string_view path);
    void readWorkbookXml(pugi::xml_node root, const std::vector<XlsxRelationship> &workbookRels);
    void readSheet(Sheet &sheet, const std::string &path);
    void readSheetData(Sheet &sheet, pugi::xml_node sheetData, const std::string &path);

    std::vector<ZipEntry> m_entries;
    std::unordered_map<std::string, size_t> m_byName;
    std::set<std::string> m_consumed;
    std::map<std::string, std::string> m_overrides; // lower-case path -> content type
    std::unique_ptr<Workbook> m_wb;
    std::shared_ptr<XlsxWorkbookExtras> m_extras;
    std::vector<uint32_t> m_sharedStrings; // index in the file -> workbook string
    // Writers such as openpyxl store formulas without results; a spreadsheet program
    // computes them on opening, and so must we before anyone reads such a cell.
    bool m_formulaWithoutResult = false;
};

pugi::xml_node PackageReader::parse(std::string_view path, pugi::xml_document &doc, bool required)
{
    ZipEntry *entry = const_cast<ZipEntry *>(find(path));
    if (!entry) {
        if (required)
            corrupt("липсва частта " + std::string(path));
        return {};
    }
    const pugi::xml_parse_result r =
        doc.load_buffer_inplace(entry->data.data(), entry->data.size(), kParseOptions, pugi::encoding_auto);
    if (!r)
        corrupt("частта " + std::string(path) + " не е валиден XML (" + r.description() + ", байт " +
                std::to_string(r.offset) + ")");
    pugi::xml_node root = doc.document_element();
    if (!root)
        corrupt("частта " + std::string(path) + " е празна");
    return root;
}

std::vector<XlsxRelationship> PackageReader::readRels(std::string_view sourcePart)
{
    const std::string path = relsPathOf(sourcePart);
    std::vector<XlsxRelationship> out;
    if (!find(path))
        return out;
    consume(path);
    pugi::xml_document doc;
    const pugi::xml_node root = parse(path, doc, true);
    const std::string dir = directoryOf(sourcePart);
    for (pugi::xml_node r : root.children()) {
        if (localName(r.name()) != "Relationship")
            continue;
        XlsxRelationship rel;
        rel.id = r.attribute("Id").as_string();
        rel.type = r.attribute("Type").as_string();
        rel.target = r.attribute("Target").as_string();
        rel.external = std::string_view(r.attribute("TargetMode").as_string()) == "External";
        if (!rel.external)
            rel.resolved = resolveTarget(dir, rel.target);
        out.push_back(std::move(rel));
    }
    return out;
}

void PackageReader::readContentTypes()
{
    pugi::xml_document doc;
    pugi::xml_node types = parse("[Content_Types].xml", doc, false);
    consume("[Content_Types].xml");
    for (pugi::xml_node n : types.children()) {
        const std::string_view name = localName(n.name());
        if (name == "Default") {
            m_extras->defaultContentTypes.emplace_back(lower(n.attribute("Extension").as_string()),
                                                       n.attribute("ContentType").as_string());
        } else if (name == "Override") {
            std::string part = n.attribute("PartName").as_string();
            if (part.starts_with('/'))
                part.erase(0, 1);
            m_overrides[lower(percentDecoded(part))] = n.attribute("ContentType").as_string();
        }
    }
}

void PackageReader::readSharedStrings(std::string_view path)
{
    consume(path);
    pugi::xml_document doc;
    pugi::xml_node sst = parse(path, doc, false);
    for (pugi::xml_node si = sst.first_child(); si; si = si.next_sibling()) {
        if (localName(si.name()) == "si")
            m_sharedStrings.push_back(m_wb->addString(stringItemText(si)));
    }
}

std::unique_ptr<Workbook> PackageReader::read()
{
    m_wb = std::make_unique<Workbook>();
    m_extras = std::make_shared<XlsxWorkbookExtras>();
    readContentTypes();

    std::string workbookPath;
    for (auto &rel : readRels("")) {
        if (relTypeSuffix(rel.type) == "officeDocument" && workbookPath.empty() && !rel.external)
            workbookPath = rel.resolved;
        else
            m_extras->packageRelationships.push_back(std::move(rel));
    }
    if (workbookPath.empty() && find("xl/workbook.xml"))
        workbookPath = "xl/workbook.xml";
    if (workbookPath.empty() || !find(workbookPath))
        throw Error(Error::Kind::NotAWorkbook, "пакетът не съдържа работна книга на Excel (xl/workbook.xml)");
    consume(workbookPath);

    const std::vector<XlsxRelationship> workbookRels = readRels(workbookPath);
    for (XlsxRelationship rel : workbookRels) {
        const std::string_view kind = relTypeSuffix(rel.type);
        if (kind == "worksheet" || kind == "calcChain")
            continue; // sheets are read by their <sheet> entries; the chain is rebuilt by Excel
        if (kind == "chartsheet" || kind == "dialogsheet" || kind == "xlMacrosheet" || kind == "xlIntlMacrosheet") {
            // Sheets the model has no place for: kept without their <sheet> entry they
            // would make the package inconsistent, so they are left out.
            consume(rel.resolved);
            consume(relsPathOf(rel.resolved));
            continue;
        }
        if (kind == "styles" && !rel.external) {
            consume(rel.resolved);
            pugi::xml_document doc;
            if (pugi::xml_node styles = parse(rel.resolved, doc, false))
                readStyles(styles, *m_wb, *m_extras);
            continue;
        }
        if (kind == "sharedStrings" && !rel.external) {
            readSharedStrings(rel.resolved);
            continue;
        }
        m_extras->workbookRelationships.push_back(std::move(rel));
    }
    if (const ZipEntry *chain = find(directoryOf(workbookPath) + "calcChain.xml"))
        consume(chain->name);

    pugi::xml_document doc;
    readWorkbookXml(parse(workbookPath, doc, true), workbookRels);

    // Everything not regenerated on writing is kept as it was.
    for (ZipEntry &e : m_entries) {
        const std::string key = lower(e.name);
        if (m_consumed.count(key))
            continue;
        XlsxPart part;
        part.path = e.name;
        if (auto it = m_overrides.find(key); it != m_overrides.end())
            part.contentType = it->second;
        part.data = std::move(e.data);
        m_extras->parts.push_back(std::move(part));
    }
    m_wb->extras = m_extras;
    m_wb->needsRecalc = m_formulaWithoutResult;
    return std::move(m_wb);
}

void PackageReader::readWorkbookXml(pugi::xml_node root, const std::vector<XlsxRelationship> &rels)
{
    XlsxWorkbookExtras &x = *m_extras;
    x.workbookRootAttributes = rawAttributes(root);
    std::map<std::string, const XlsxRelationship *> relById;
    for (const auto &rel : rels)
        relById.emplace(rel.id, &rel);

    int lastRank = 0;
    pugi::xml_node sheets, names, bookViews;
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        const std::string_view name = localName(n.name());
        const int rank = workbookChildRank(name);
        if (rank >= 0)
            lastRank = rank;
        if (name == "sheets") {
            sheets = n;
        } else if (name == "definedNames") {
            names = n;
        } else if (name == "workbookPr") {
            x.workbookPr = rawXml(n);
            m_wb->date1904 = parseBool(n.attribute("date1904").value());
        } else if (name == "bookViews") {
            x.bookViews = rawXml(n);
            bookViews = n;
        } else if (name == "calcPr") {
            x.calcPr = rawXml(n);
        } else {
            x.workbookElements.push_back({lastRank, rawXml(n)});
        }
    }

    // Positions in <sheets> (which may name chart sheets the model has no place for)
    // to model sheet indices.
    std::vector<int32_t> modelIndex;
    for (pugi::xml_node s : sheets.children()) {
        if (localName(s.name()) != "sheet")
            continue;
        modelIndex.push_back(-1);
        const auto rel = relById.find(attribute(s, "id").as_string());
        if (rel == relById.end() || relTypeSuffix(rel->second->type) != "worksheet" || rel->second->external)
            continue;
        std::string name = s.attribute("name").as_string();
        if (name.empty() || m_wb->sheetIndex(name) >= 0)
            corrupt("невалидно или повторено име на лист \"" + name + "\"");
        Sheet &sheet = m_wb->addSheet(name);
        const std::string_view state = s.attribute("state").as_string();
        sheet.visibility = state == "hidden"       ? Sheet::Visibility::Hidden
                           : state == "veryHidden" ? Sheet::Visibility::VeryHidden
                                                   : Sheet::Visibility::Visible;
        modelIndex.back() = m_wb->sheetCount() - 1;
        readSheet(sheet, rel->second->resolved);
    }
    if (m_wb->sheetCount() == 0)
        corrupt("работната книга няма нито един лист");

    auto toModel = [&](int64_t filePosition) -> int32_t {
        if (filePosition < 0 || static_cast<size_t>(filePosition) >= modelIndex.size())
            return -1;
        return modelIndex[static_cast<size_t>(filePosition)];
    };
    if (pugi::xml_node view = child(bookViews, "workbookView")) {
        m_wb->activeSheet = std::max(0, toModel(parseInt(view.attribute("activeTab").value(), 0)));
        m_wb->firstVisibleTab = std::max(0, toModel(parseInt(view.attribute("firstSheet").value(), 0)));
    }
    for (pugi::xml_node n : names.children()) {
        if (localName(n.name()) != "definedName")
            continue;
        DefinedName d;
        d.name = n.attribute("name").as_string();
        d.builtin = d.name.starts_with("_xlnm."); // the name keeps its prefix, as in .xls files
        d.formula = decodeEscapedText(n.child_value());
        if (d.formula.starts_with('='))
            d.formula.erase(0, 1);
        d.hidden = parseBool(n.attribute("hidden").value());
        if (pugi::xml_attribute local = n.attribute("localSheetId")) {
            d.localSheet = toModel(parseInt(local.value(), -1));
            if (d.localSheet < 0)
                continue; // scoped to a sheet we do not keep
        }
        m_wb->names.push_back(std::move(d));
    }
}

void PackageReader::readSheet(Sheet &sheet, const std::string &path)
{
    consume(path);
    auto extras = std::make_shared<XlsxSheetExtras>();
    std::map<std::string, XlsxRelationship> relById;
    for (auto &rel : readRels(path))
        relById.emplace(rel.id, std::move(rel));

    pugi::xml_document doc;
    pugi::xml_node root = parse(path, doc, true);
    extras->rootAttributes = rawAttributes(root);
    std::set<std::string> keptRelIds;
    int lastRank = 0;
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        const std::string_view name = localName(n.name());
        const int rank = worksheetChildRank(name);
        if (rank >= 0)
            lastRank = rank;
        if (name == "dimension") {
            continue;
        } else if (name == "sheetData") {
            readSheetData(sheet, n, path);
        } else if (name == "sheetViews") {
            extras->sheetViews = rawXml(n);
            pugi::xml_node view = child(n, "sheetView");
            sheet.selected = parseBool(view.attribute("tabSelected").value());
            const std::string_view activePane = child(view, "pane").attribute("activePane").as_string();
            pugi::xml_node chosen;
            for (pugi::xml_node sel : view.children()) {
                if (localName(sel.name()) != "selection")
                    continue;
                const std::string_view pane = sel.attribute("pane").as_string();
                if (!chosen || pane == activePane)
                    chosen = sel;
            }
            if (auto a = parseA1(chosen.attribute("activeCell").as_string()))
                sheet.activeCell = *a;
            extras->activeCellAsRead = formatA1(sheet.activeCell);
        } else if (name == "sheetFormatPr") {
            extras->sheetFormatPr = rawXml(n);
            if (auto w = n.attribute("defaultColWidth"))
                sheet.defaultColumnWidth = fileWidthToChars(parseDouble(w.value(), 0));
            if (auto h = n.attribute("defaultRowHeight"))
                sheet.defaultRowHeight = parseDouble(h.value(), -1);
        } else if (name == "cols") {
            for (pugi::xml_node c : n.children()) {
                if (localName(c.name()) != "col")
                    continue;
                ColumnInfo ci;
                ci.first = static_cast<int32_t>(std::clamp<int64_t>(parseInt(c.attribute("min").value(), 1), 1, kMaxCols)) - 1;
                ci.last = static_cast<int32_t>(std::clamp<int64_t>(parseInt(c.attribute("max").value(), ci.first + 1), 1, kMaxCols)) - 1;
                if (ci.last < ci.first)
                    continue;
                if (auto w = c.attribute("width"))
                    ci.width = fileWidthToChars(parseDouble(w.value(), 0));
                ci.customWidth = parseBool(c.attribute("customWidth").value());
                ci.hidden = parseBool(c.attribute("hidden").value());
                const int64_t style = parseInt(c.attribute("style").value(), -1);
                ci.format = style >= 0 && static_cast<size_t>(style) < m_wb->formats.size() ? static_cast<int32_t>(style) : -1;
                ci.outlineLevel = static_cast<uint8_t>(std::clamp<int64_t>(parseInt(c.attribute("outlineLevel").value()), 0, 7));
                if (!sheet.columns.empty() && ci.first <= sheet.columns.back().last) {
                    if (ci.first < sheet.columns.back().first)
                        continue; // out of order: damaged, keep the first word
                    ci.first = sheet.columns.back().last + 1;
                    if (ci.first > ci.last)
                        continue;
                }
                sheet.columns.push_back(ci);
            }
        } else if (name == "sheetProtection") {
            for (pugi::xml_attribute a : n.attributes()) {
                const std::string_view an = a.name();
                if (an == "sheet")
                    sheet.protection.enabled = parseBool(a.value());
                else if (an == "password")
                    sheet.protection.passwordHash = a.value();
                else
                    sheet.protection.options[a.name()] = a.value();
            }
        } else if (name == "mergeCells") {
            for (pugi::xml_node m : n.children()) {
                if (auto r = parseA1Range(m.attribute("ref").as_string()); r && localName(m.name()) == "mergeCell")
                    sheet.merges.push_back(*r);
            }
        } else if (name == "hyperlinks") {
            for (pugi::xml_node h : n.children()) {
                auto r = parseA1Range(h.attribute("ref").as_string());
                if (!r || localName(h.name()) != "hyperlink")
                    continue;
                Hyperlink link;
                link.range = *r;
                if (auto id = attribute(h, "id")) {
                    auto rel = relById.find(id.value());
                    if (rel != relById.end()) {
                        link.target = rel->second.target;
                        consume(rel->second.resolved);
                        relById.erase(rel);
                    }
                }
                link.location = h.attribute("location").as_string();
                link.tooltip = h.attribute("tooltip").as_string();
                link.display = h.attribute("display").as_string();
                sheet.hyperlinks.push_back(std::move(link));
            }
        } else {
            extras->elements.push_back({lastRank, rawXml(n)});
        }
    }
    for (auto &[id, rel] : relById) {
        if (relTypeSuffix(rel.type) != "hyperlink")
            extras->relationships.push_back(std::move(rel));
    }
    sheet.extras = std::move(extras);
}

void PackageReader::readSheetData(Sheet &sheet, pugi::xml_node sheetData, const std::string &path)
{
    struct SharedFormula {
        std::string text;
        int32_t row, col;
    };
    std::unordered_map<int64_t, SharedFormula> shared;
    const size_t formatCount = m_wb->formats.size();
    int32_t rowIndex = -1;
    std::vector<Cell> *cells = nullptr;
    size_t lastRowWidth = 0; // rows of a report are alike: reserve as much as the last one held
    for (pugi::xml_node rowNode = sheetData.first_child(); rowNode; rowNode = rowNode.next_sibling()) {
        if (!hasLocalName(rowNode.name(), "row"))
            continue;
        if (pugi::xml_attribute r = rowNode.attribute("r")) {
            const int64_t v = parseInt(r.value(), 0);
            if (v < 1 || v > kMaxRows)
                corrupt(path + ": невалиден номер на ред " + r.value());
            rowIndex = static_cast<int32_t>(v - 1);
        } else {
            ++rowIndex;
        }
        if (rowIndex >= kMaxRows)
            corrupt(path + ": твърде много редове");
        RowInfo info;
        bool hasInfo = false;
        for (pugi::xml_attribute a = rowNode.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view an = a.name();
            if (an == "ht") {
                info.height = parseDouble(a.value(), -1);
                hasInfo = true;
            } else if (an == "customHeight") {
                info.customHeight = parseBool(a.value());
                hasInfo |= info.customHeight;
            } else if (an == "hidden") {
                info.hidden = parseBool(a.value());
                hasInfo |= info.hidden;
            } else if (an == "outlineLevel") {
                info.outlineLevel = static_cast<uint8_t>(std::clamp<int64_t>(parseInt(a.value()), 0, 7));
                hasInfo |= info.outlineLevel != 0;
            }
        }
        if (parseBool(rowNode.attribute("customFormat").value())) {
            const int64_t s = parseInt(rowNode.attribute("s").value(), -1);
            if (s >= 0 && static_cast<size_t>(s) < formatCount) {
                info.format = static_cast<int32_t>(s);
                hasInfo = true;
            }
        }
        if (hasInfo)
            sheet.rowInfo[rowIndex] = info;

        if (cells)
            lastRowWidth = cells->size();
        cells = nullptr;
        int32_t colIndex = -1;
        for (pugi::xml_node c = rowNode.first_child(); c; c = c.next_sibling()) {
            if (!hasLocalName(c.name(), "c"))
                continue;
            const char *type = "";
            int64_t style = 0;
            bool haveRef = false;
            for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
                const char *an = a.name();
                if (an[0] == 'r' && an[1] == 0) {
                    int32_t r = 0, col = 0;
                    if (!parseCellRef(a.value(), r, col) || r != rowIndex)
                        corrupt(path + ": невалиден адрес на клетка " + a.value());
                    colIndex = col;
                    haveRef = true;
                } else if (an[0] == 's' && an[1] == 0) {
                    style = parseInt(a.value(), 0);
                } else if (an[0] == 't' && an[1] == 0) {
                    type = a.value();
                }
            }
            if (!haveRef)
                ++colIndex;
            if (colIndex >= kMaxCols)
                corrupt(path + ": твърде много колони");
            if (!cells) {
                cells = &sheet.row(rowIndex);
                cells->reserve(cells->size() + lastRowWidth);
            }
            Cell *cell;
            if (cells->empty() || cells->back().col < colIndex) {
                cells->emplace_back();
                cell = &cells->back();
                cell->col = colIndex;
            } else {
                cell = &sheet.at(rowIndex, colIndex); // out of order or repeated: still one cell
            }
            cell->format = style >= 0 && static_cast<size_t>(style) < formatCount ? static_cast<uint32_t>(style) : 0;

            pugi::xml_node v, f, is;
            for (pugi::xml_node k = c.first_child(); k; k = k.next_sibling()) {
                const char *kn = k.name();
                if (hasLocalName(kn, "v"))
                    v = k;
                else if (hasLocalName(kn, "f"))
                    f = k;
                else if (hasLocalName(kn, "is"))
                    is = k;
            }
            if (f) {
                const std::string_view ft = f.attribute("t").as_string();
                std::string text = decodeEscapedText(f.child_value());
                Formula formula;
                bool keep = true;
                if (ft == "shared") {
                    const int64_t si = parseInt(f.attribute("si").value(), -1);
                    if (!text.empty()) {
                        shared[si] = {text, rowIndex, colIndex};
                    } else if (auto it = shared.find(si); it != shared.end()) {
                        text = shiftFormula(it->second.text, rowIndex - it->second.row, colIndex - it->second.col);
                    } else {
                        keep = false;
                    }
                } else if (ft == "array") {
                    formula.array = true;
                    auto range = parseA1Range(f.attribute("ref").as_string());
                    formula.arrayRange = range ? *range : CellRange{{rowIndex, colIndex}, {rowIndex, colIndex}};
                } else if (ft == "dataTable") {
                    keep = false; // what-if tables: the cached values stay, the table is not modelled
                }
                if (keep && !text.empty()) {
                    if (text.front() == '=')
                        text.erase(0, 1);
                    formula.text = std::move(text);
                    // openpyxl writes an empty <v/>; only a text result may be empty
                    if (!v || (*v.child_value() == 0 && std::string_view(type) != "str"))
                        m_formulaWithoutResult = true;
                    cell->formula = static_cast<int32_t>(sheet.formulas.size());
                    sheet.formulas.push_back(std::move(formula));
                }
            }

            const char *vText = v.child_value();
            switch (type[0]) {
            case 's':
                if (type[1] == 0) { // "s": shared string
                    if (v) {
                        const int64_t idx = parseInt(vText, -1);
                        if (idx < 0 || static_cast<size_t>(idx) >= m_sharedStrings.size())
                            corrupt(path + ": препратка към несъществуващ низ " + vText);
                        cell->kind = CellKind::Text;
                        cell->text = m_sharedStrings[static_cast<size_t>(idx)];
                    }
                } else { // "str": the text result of a formula
                    cell->kind = CellKind::Text;
                    cell->text = m_wb->addString(decodeEscapedText(vText));
                }
                break;
            case 'i': // inlineStr
                cell->kind = CellKind::Text;
                cell->text = m_wb->addString(is ? stringItemText(is) : decodeEscapedText(vText));
                break;
            case 'b':
                if (v) {
                    cell->kind = CellKind::Bool;
                    cell->number = parseBool(vText) ? 1 : 0;
                }
                break;
            case 'e':
                if (v) {
                    cell->kind = CellKind::Error;
                    cell->error = errorFromText(vText);
                }
                break;
            case 'd':
                if (double serial = 0; v && isoToSerial(vText, m_wb->date1904, serial)) {
                    cell->kind = CellKind::Number;
                    cell->number = serial;
                }
                break;
            default:
                if (v && *vText) {
                    cell->kind = CellKind::Number;
                    cell->number = parseDouble(vText, std::nan(""));
                    if (std::isnan(cell->number)) {
                        cell->kind = CellKind::Error;
                        cell->error = ErrorCode::Num;
                        cell->number = 0;
                    }
                }
                break;
            }
        }
    }
}

} // namespace

std::unique_ptr<Workbook> readXlsx(std::string_view bytes)
{
    PackageReader reader(bytes);
    return reader.read();
}

} // namespace xl
