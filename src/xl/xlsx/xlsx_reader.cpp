// Reading .xlsx/.xlsm packages into the workbook model.

#include "xl/core/error.h"
#include "xl/formula/formula.h" // kMaxArrayBytes
#include "xl/formula/formula_syntax.h"
#include "xl/facade/io.h"
#include "xl/xlsx/xlsx_external.h"
#include "xl/xlsx/xlsx_extras.h"
#include "xl/xlsx/xlsx_properties.h"
#include "xl/xlsx/xlsx_schema.h"
#include "xl/xlsx/xlsx_styles.h"
#include "xl/xlsx/xlsx_xml.h"
#include "xl/xlsx/xlsx_zip.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

namespace xl {

namespace {

using namespace xlsx;


std::string lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The cell reference ("AB12" -> column 27 (0-based), row 11) at the start of [s, end),
// and the position after it; nullptr when there is none.
const char *parseCellRefPrefix(const char *s, const char *end, int32_t &row, int32_t &col)
{
    int32_t c = 0;
    int letters = 0;
    // (c & ~0x20) - 'A' below 26: a letter of either case, and nothing else
    while (s != end && static_cast<unsigned>((*s & ~0x20) - 'A') < 26) {
        c = c * 26 + ((*s & ~0x20) - 'A' + 1);
        if (++letters > 3)
            return nullptr;
        ++s;
    }
    int64_t r = 0;
    int digits = 0;
    while (s != end && static_cast<unsigned>(*s - '0') < 10) {
        r = r * 10 + (*s - '0');
        if (++digits > 7)
            return nullptr;
        ++s;
    }
    if (letters == 0 || digits == 0 || c > kMaxCols || r < 1 || r > kMaxRows)
        return nullptr;
    row = static_cast<int32_t>(r - 1);
    col = c - 1;
    return s;
}

bool parseCellRef(std::string_view text, int32_t &row, int32_t &col)
{
    const char *const end = text.data() + text.size();
    const char *stop = parseCellRefPrefix(text.data(), end, row, col);
    return stop && stop == end;
}

// The fraction of a day of "hh:mm[:ss[.fff]]".
bool isoTimeToFraction(std::string_view s, double &out)
{
    int hh = 0, mm = 0;
    double ss = 0;
    if (std::sscanf(std::string(s).c_str(), "%d:%d:%lf", &hh, &mm, &ss) < 2 || hh < 0 || mm < 0 || ss < 0)
        return false;
    out = (hh * 3600 + mm * 60 + ss) / 86400.0;
    return true;
}

// Days since 1899-12-30 (or 1904-01-01) of an ISO 8601 date/time written with t="d". A
// time alone ("12:30:15", as openpyxl writes a time of day, or "T12:30:15") is that
// fraction of a day, as Excel stores a time.
bool isoToSerial(std::string_view s, bool date1904, double &out)
{
    if (s.starts_with('T'))
        s.remove_prefix(1);
    if (s.size() > 2 && s[2] == ':')
        return isoTimeToFraction(s, out);
    int y = 0, m = 0, d = 0;
    if (std::sscanf(std::string(s).c_str(), "%d-%d-%d", &y, &m, &d) != 3)
        return false;
    double time = 0;
    if (const auto t = s.find('T'); t != std::string_view::npos)
        isoTimeToFraction(s.substr(t + 1), time);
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
    out = serial + time;
    return true;
}

// After the start tag of a shared or inline string (<si>, <is>): its text, from <t>
// directly or from the runs of rich text (phonetic hints left out), up to its end tag.
bool readStringItem(XmlCursor &xml, std::string &out, std::string &scratch)
{
    out.clear();
    if (xml.selfClosing())
        return true;
    std::string_view text;
    for (;;) {
        switch (xml.next()) {
        case XmlCursor::Token::EndTag: return true;
        case XmlCursor::Token::Text: continue;
        case XmlCursor::Token::StartTag: break;
        default: return false;
        }
        const std::string_view name = xml.localName();
        if (equalsLiteral(name, "t")) {
            if (!xml.readText(text, scratch))
                return false;
            out += text;
        } else if (equalsLiteral(name, "r") && !xml.selfClosing()) {
            bool taken = false; // a run's first <t> is its text
            for (;;) {
                const XmlCursor::Token t = xml.next();
                if (t == XmlCursor::Token::EndTag)
                    break;
                if (t == XmlCursor::Token::Text)
                    continue;
                if (t != XmlCursor::Token::StartTag)
                    return false;
                if (!taken && equalsLiteral(xml.localName(), "t")) {
                    if (!xml.readText(text, scratch))
                        return false;
                    out += text;
                    taken = true;
                } else if (!xml.skipElement()) {
                    return false;
                }
            }
        } else if (!xml.skipElement()) {
            return false;
        }
    }
}

// Cell text into the workbook's strings, its escapes decoded (rare: no copy otherwise).
uint32_t addCellText(Workbook &wb, std::string_view text)
{
    if (text.find("_x") == std::string_view::npos)
        return wb.addString(text);
    return wb.addString(decodeEscapedText(text));
}

// Parts are read as UTF-8; pugixml converts the rare part in another encoding (UTF-16,
// or Latin-1 declared as such).
bool isPlainUtf8(std::string_view xml)
{
    if (xml.starts_with("\xEF\xBB\xBF"))
        xml.remove_prefix(3);
    for (size_t i = 0; i < std::min<size_t>(4, xml.size()); ++i) {
        if (xml[i] == 0 || static_cast<unsigned char>(xml[i]) >= 0xFE)
            return false;
    }
    if (!xml.starts_with("<?xml"))
        return true;
    const std::string_view declaration = xml.substr(0, xml.find("?>"));
    const size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return true;
    const std::string encoding = lower(declaration.substr(at + 8, 12));
    return encoding.find("utf-8") != std::string::npos || encoding.find("utf8") != std::string::npos;
}

class PackageReader {
public:
    explicit PackageReader(std::string_view bytes)
    {
        m_package = zipUnpackAll(bytes);
        for (size_t i = 0; i < m_package.parts.size(); ++i)
            m_byName.emplace(lower(m_package.parts[i].name), i);
    }

    std::unique_ptr<Workbook> read();

private:
    using Part = ZipContents::Part;
    const Part *find(std::string_view path) const
    {
        auto it = m_byName.find(lower(path));
        return it == m_byName.end() ? nullptr : &m_package.parts[it->second];
    }
    Part *find(std::string_view path) { return const_cast<Part *>(std::as_const(*this).find(path)); }
    void consume(std::string_view path) { m_consumed.insert(lower(path)); }
    // Parses a part in place (its bytes are ours); an empty document when absent.
    pugi::xml_node parse(std::string_view path, pugi::xml_document &doc, bool required);
    std::vector<XlsxRelationship> readRels(std::string_view sourcePart);
    void readContentTypes();
    void readSharedStrings(std::string_view path);
    void readWorkbookXml(pugi::xml_node root, const std::vector<XlsxRelationship> &workbookRels);
    void readSheet(Sheet &sheet, const std::string &path);
    void readColumns(Sheet &sheet, pugi::xml_node cols) const;
    void readHyperlinks(Sheet &sheet, pugi::xml_node links, std::map<std::string, XlsxRelationship> &relById);
    void readCells(Sheet &sheet, Part &part);
    void addArrayFormulaCells(Sheet &sheet);
    void readTable(int32_t sheetIndex, const std::string &path);
    void readCellMetadata(const std::string &path);
    std::string_view utf8Xml(Part &part);

    ZipContents m_package;
    std::deque<std::string> m_converted; // parts in another encoding, as UTF-8
    std::unordered_map<std::string, size_t> m_byName;
    std::set<std::string> m_consumed;
    std::set<std::string> m_parsed; // parts parsed in place, by lower-case name
    std::map<std::string, std::string> m_overrides; // lower-case path -> content type
    std::unique_ptr<Workbook> m_workbook;
    std::shared_ptr<XlsxWorkbookExtras> m_extras;
    // By a cell's metadata index (its cm attribute, from 1): whether it marks the
    // formula of the cell as a dynamic-array formula.
    std::vector<bool> m_dynamicCellMetadata;
    std::vector<uint32_t> m_sharedStrings; // index in the file -> workbook string
    // Writers such as openpyxl store formulas without results; a spreadsheet program
    // computes them on opening, and so must we before anyone reads such a cell.
    bool m_formulaWithoutResult = false;
    size_t m_formulaBytes = 0; // the formula text of the sheets read so far
    size_t m_arrayCellsLeft = kMaxArrayBytes / sizeof(Value); // cells addArrayFormulaCells may make
};

[[noreturn]] void fail(Problem problem, std::string_view path, int64_t offset = -1, std::string detail = {})
{
    throw Error(problem, std::move(detail), {.part = std::string(path), .offset = offset});
}

// The place is where the faulty token starts (the cursor itself has moved to the end).
// Without an error of its own the cursor met the end where the reader wanted more: an
// element was left open.
[[noreturn]] void xmlError(std::string_view path, const XmlCursor &xml)
{
    if (const auto problem = xml.error())
        fail(*problem, path, static_cast<int64_t>(xml.tokenStart()));
    fail(Problem::XmlUnclosedElement, path, static_cast<int64_t>(xml.offset()));
}

// A part the XML parser gave up on. Running out of memory is a part holding more elements
// than the machine can hold (a few hundred MB of empty elements from a small file), not
// a broken one.
[[noreturn]] void xmlParseFailure(std::string_view path, const pugi::xml_parse_result &r)
{
    fail(r.status == pugi::status_out_of_memory ? Problem::XmlPartOutOfMemory : Problem::XmlMalformed, path,
         static_cast<int64_t>(r.offset), r.description());
}

std::string_view PackageReader::utf8Xml(Part &part)
{
    if (isPlainUtf8(part.bytes()))
        return part.bytes();
    pugi::xml_document doc;
    const pugi::xml_parse_result r = doc.load_buffer(part.data, part.size, kParseOptions, pugi::encoding_auto);
    if (!r)
        xmlParseFailure(part.name, r);
    std::string utf8;
    struct Writer final : pugi::xml_writer {
        std::string &out;
        explicit Writer(std::string &o) : out(o) {}
        void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
    } writer(utf8);
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    // the part now reads as its text in UTF-8
    m_converted.push_back(std::move(utf8));
    part.data = m_converted.back().data();
    part.size = m_converted.back().size();
    return part.bytes();
}

pugi::xml_node PackageReader::parse(std::string_view path, pugi::xml_document &doc, bool required)
{
    Part *entry = find(path);
    if (!entry) {
        if (required)
            fail(Problem::PartMissing, path);
        return {};
    }
    // parsing in place leaves the bytes unreadable: a second reading would call the part
    // broken, when what is wrong is the package naming it twice
    if (!m_parsed.insert(lower(path)).second)
        fail(Problem::PartUsedTwice, path);
    const pugi::xml_parse_result r =
        doc.load_buffer_inplace(entry->data, entry->size, kParseOptions, pugi::encoding_auto);
    if (!r)
        xmlParseFailure(path, r);
    pugi::xml_node root = doc.document_element();
    if (!root)
        fail(Problem::PartEmpty, path);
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
    Part *part = find(path);
    if (!part)
        return;
    XmlCursor xml(utf8Xml(*part));
    std::string text, scratch;
    bool rootSeen = false;
    for (;;) {
        const size_t level = xml.depth();
        const XmlCursor::Token t = xml.next();
        if (t == XmlCursor::Token::End)
            break;
        if (t == XmlCursor::Token::Error)
            xmlError(path, xml);
        if (t != XmlCursor::Token::StartTag)
            continue;
        if (level == 0) {
            rootSeen = true;
        } else if (level == 1 && equalsLiteral(xml.localName(), "si")) {
            if (!readStringItem(xml, text, scratch))
                xmlError(path, xml);
            m_sharedStrings.push_back(addCellText(*m_workbook, text));
        } else if (!xml.skipElement()) {
            xmlError(path, xml);
        }
    }
    if (!rootSeen)
        fail(Problem::PartEmpty, path);
}

std::unique_ptr<Workbook> PackageReader::read()
{
    m_workbook = std::make_unique<Workbook>();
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
    if (workbookPath.empty() && find("xl/workbook.bin"))
        workbookPath = "xl/workbook.bin";
    // A binary workbook is a package too, with records instead of XML in its parts.
    if (lower(workbookPath).ends_with(".bin"))
        throw Error(Problem::BinaryWorkbook, {}, {.part = workbookPath});
    if (workbookPath.empty() || !find(workbookPath))
        throw Error(Problem::NoWorkbookPart);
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
                readStyles(styles, *m_workbook, *m_extras);
            continue;
        }
        if (kind == "sharedStrings" && !rel.external) {
            readSharedStrings(rel.resolved);
            continue;
        }
        if (kind == "sheetMetadata" && !rel.external)
            readCellMetadata(rel.resolved); // and the part is kept as it is
        m_extras->workbookRelationships.push_back(std::move(rel));
    }
    if (const Part *chain = find(directoryOf(workbookPath) + "calcChain.xml"))
        consume(chain->name);

    pugi::xml_document doc;
    readWorkbookXml(parse(workbookPath, doc, true), workbookRels);

    // Everything not regenerated on writing is kept as it was.
    for (const Part &e : m_package.parts) {
        const std::string key = lower(e.name);
        if (m_consumed.count(key))
            continue;
        XlsxPart part;
        part.path = e.name;
        if (auto it = m_overrides.find(key); it != m_overrides.end())
            part.contentType = it->second;
        part.data = std::string(e.bytes());
        m_extras->parts.push_back(std::move(part));
    }
    readExternalLinks(*m_workbook, *m_extras);
    for (const XlsxRelationship &rel : m_extras->packageRelationships) {
        const Part *custom = rel.external || relTypeSuffix(rel.type) != "custom-properties" ? nullptr : find(rel.resolved);
        if (custom)
            m_workbook->textProperties = readCustomProperties(custom->bytes());
    }
    m_workbook->extras = m_extras;
    m_workbook->needsRecalc = m_formulaWithoutResult;
    return std::move(m_workbook);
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
            m_workbook->date1904 = parseBool(n.attribute("date1904").value());
        } else if (name == "bookViews") {
            x.bookViews = rawXml(n);
            bookViews = n;
        } else if (name == "calcPr") {
            x.calcPr = rawXml(n);
            m_workbook->calculateOnLoad = parseBool(n.attribute("fullCalcOnLoad").value());
            m_workbook->iteration.enabled = parseBool(n.attribute("iterate").value());
            m_workbook->iteration.maxIterations = static_cast<int>(
                std::clamp<int64_t>(parseInt(n.attribute("iterateCount").value(), 100), 1, Workbook::Iteration::kMaxIterations));
            m_workbook->iteration.maxChange = parseDouble(n.attribute("iterateDelta").value(), 0.001);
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
        if (name.empty() || m_workbook->sheetIndex(name) >= 0)
            throw Error(Problem::SheetNameInvalid, name);
        Sheet &sheet = m_workbook->addSheet(name);
        const std::string_view state = s.attribute("state").as_string();
        sheet.visibility = state == "hidden"       ? Sheet::Visibility::Hidden
                           : state == "veryHidden" ? Sheet::Visibility::VeryHidden
                                                   : Sheet::Visibility::Visible;
        modelIndex.back() = m_workbook->sheetCount() - 1;
        readSheet(sheet, rel->second->resolved);
    }
    if (m_workbook->sheetCount() == 0)
        throw Error(Problem::NoSheets);

    auto toModel = [&](int64_t filePosition) -> int32_t {
        if (filePosition < 0 || static_cast<size_t>(filePosition) >= modelIndex.size())
            return -1;
        return modelIndex[static_cast<size_t>(filePosition)];
    };
    if (pugi::xml_node view = child(bookViews, "workbookView")) {
        m_workbook->activeSheet = std::max(0, toModel(parseInt(view.attribute("activeTab").value(), 0)));
        m_workbook->firstVisibleTab = std::max(0, toModel(parseInt(view.attribute("firstSheet").value(), 0)));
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
        m_workbook->names.push_back(std::move(d));
    }
}

namespace {

// The selected tab and the active cell of the pane that has the focus.
void readSheetView(Sheet &sheet, XlsxSheetExtras &extras, pugi::xml_node views)
{
    extras.sheetViews = rawXml(views);
    pugi::xml_node view = child(views, "sheetView");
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
    extras.activeCellAsRead = formatA1(sheet.activeCell);
}

void readSheetFormat(Sheet &sheet, XlsxSheetExtras &extras, pugi::xml_node format)
{
    extras.sheetFormatPr = rawXml(format);
    if (auto w = format.attribute("defaultColWidth"))
        sheet.defaultColumnWidth = fileWidthToChars(parseDouble(w.value(), 0));
    if (auto h = format.attribute("defaultRowHeight"))
        sheet.defaultRowHeight = parseDouble(h.value(), -1);
}

void readSheetProtection(Sheet &sheet, pugi::xml_node protection)
{
    for (pugi::xml_attribute a : protection.attributes()) {
        const std::string_view an = a.name();
        if (an == "sheet")
            sheet.protection.enabled = parseBool(a.value());
        else if (an == "password")
            sheet.protection.passwordHash = a.value();
        else
            sheet.protection.options[a.name()] = a.value();
    }
}

void readMerges(Sheet &sheet, pugi::xml_node merges)
{
    for (pugi::xml_node m : merges.children()) {
        if (auto r = parseA1Range(m.attribute("ref").as_string()); r && localName(m.name()) == "mergeCell")
            sheet.merges.push_back(*r);
    }
}

// An AutoFilter of the sheet or of a table: when it filters (a column has criteria, or the
// sheet says it is filtered), the rows the file hides below its header row are hidden by it.
void readAutoFilter(Sheet &sheet, pugi::xml_node filter, bool sheetFiltered)
{
    const auto range = parseA1Range(filter.attribute("ref").as_string());
    if (!range)
        return;
    bool filters = sheetFiltered;
    for (pugi::xml_node column : filter.children()) {
        if (localName(column.name()) == "filterColumn" && column.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }))
            filters = true;
    }
    if (filters)
        sheet.markFilteredRows(*range);
}

} // namespace

void PackageReader::readSheet(Sheet &sheet, const std::string &path)
{
    consume(path);
    auto extras = std::make_shared<XlsxSheetExtras>();
    std::map<std::string, XlsxRelationship> relById;
    for (auto &rel : readRels(path))
        relById.emplace(rel.id, std::move(rel));

    Part *part = find(path);
    if (!part)
        fail(Problem::PartMissing, path);
    readCells(sheet, *part);
    if (!m_dynamicCellMetadata.empty())
        sheet.markSpilledCells();
    pugi::xml_document doc;
    pugi::xml_node root = parse(path, doc, true);
    extras->rootAttributes = rawAttributes(root);
    int lastRank = 0;
    bool filterMode = false;
    pugi::xml_node autoFilter;
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        const std::string_view name = localName(n.name());
        const int rank = worksheetChildRank(name);
        if (rank >= 0)
            lastRank = rank;
        if (name == "dimension" || name == "sheetData")
            continue; // the cells were read by readCells
        if (name == "sheetViews")
            readSheetView(sheet, *extras, n);
        else if (name == "sheetFormatPr")
            readSheetFormat(sheet, *extras, n);
        else if (name == "cols")
            readColumns(sheet, n);
        else if (name == "sheetProtection")
            readSheetProtection(sheet, n);
        else if (name == "mergeCells")
            readMerges(sheet, n);
        else if (name == "hyperlinks")
            readHyperlinks(sheet, n, relById);
        else
            extras->elements.push_back({lastRank, rawXml(n)});
        if (name == "sheetPr")
            filterMode = parseBool(n.attribute("filterMode").value());
        else if (name == "autoFilter")
            autoFilter = n;
    }
    if (autoFilter)
        readAutoFilter(sheet, autoFilter, filterMode);
    for (auto &[id, rel] : relById) {
        if (relTypeSuffix(rel.type) == "table" && !rel.external)
            readTable(m_workbook->sheetIndex(sheet.name()), rel.resolved);
        if (relTypeSuffix(rel.type) != "hyperlink")
            extras->relationships.push_back(std::move(rel));
    }
    sheet.extras = std::move(extras);
}

// Ranges of columns in order; an overlap keeps the first word on each column.
void PackageReader::readColumns(Sheet &sheet, pugi::xml_node cols) const
{
    for (pugi::xml_node c : cols.children()) {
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
        ci.format = style >= 0 && static_cast<size_t>(style) < m_workbook->formats.size() ? static_cast<int32_t>(style) : -1;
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
}

// A link's target is in the sheet's relationships; those it takes are not kept again.
void PackageReader::readHyperlinks(Sheet &sheet, pugi::xml_node links, std::map<std::string, XlsxRelationship> &relById)
{
    for (pugi::xml_node h : links.children()) {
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
}

// The cell metadata part: which of its cell metadata records (the cm attribute of a cell
// names one) mark a dynamic-array formula, the XLDAPR type's records with fDynamic set.
// The part itself stays in the package, kept as it was.
void PackageReader::readCellMetadata(const std::string &path)
{
    const Part *part = find(path);
    pugi::xml_document doc;
    if (!part || !doc.load_buffer(part->data, part->size, kParseOptions, pugi::encoding_auto))
        return; // a damaged part costs the formulas their spilling, not the workbook
    const pugi::xml_node root = doc.document_element();
    std::vector<std::string> types;
    std::vector<bool> dynamicRecords; // of the XLDAPR future metadata, by position
    for (pugi::xml_node n : root.children()) {
        const std::string_view name = localName(n.name());
        if (name == "metadataTypes") {
            for (pugi::xml_node t : n.children())
                types.emplace_back(t.attribute("name").as_string());
        } else if (name == "futureMetadata" && std::string_view(n.attribute("name").as_string()) == "XLDAPR") {
            for (pugi::xml_node bk : n.children()) {
                bool dynamic = false;
                for (pugi::xml_node ext : bk.first_child().children()) {
                    for (pugi::xml_node props : ext.children()) {
                        if (localName(props.name()) == "dynamicArrayProperties")
                            dynamic = props.attribute("fDynamic").as_bool();
                    }
                }
                dynamicRecords.push_back(dynamic);
            }
        } else if (name == "cellMetadata") {
            for (pugi::xml_node bk : n.children()) {
                const pugi::xml_node rc = bk.child("rc");
                const size_t type = rc.attribute("t").as_uint();
                const size_t record = rc.attribute("v").as_uint();
                const bool dynamic = type >= 1 && type <= types.size() && types[type - 1] == "XLDAPR" &&
                                     record < dynamicRecords.size() && dynamicRecords[record];
                if (m_dynamicCellMetadata.empty())
                    m_dynamicCellMetadata.push_back(false); // cm counts from 1
                m_dynamicCellMetadata.push_back(dynamic);
                if (dynamic && m_extras->dynamicArrayCellMetadata == 0)
                    m_extras->dynamicArrayCellMetadata = static_cast<uint32_t>(m_dynamicCellMetadata.size() - 1);
            }
        }
    }
}

// A table part: what formulas need to find its cells (its name, place, header and totals
// rows, column names). The part itself stays unread in the package, kept as it was.
void PackageReader::readTable(int32_t sheetIndex, const std::string &path)
{
    const Part *part = find(path);
    if (!part)
        return;
    pugi::xml_document doc;
    if (!doc.load_buffer(part->data, part->size, kParseOptions, pugi::encoding_auto))
        return; // a damaged table costs its references, not the workbook
    const pugi::xml_node root = doc.document_element();
    const auto range = parseA1Range(root.attribute("ref").as_string());
    if (localName(root.name()) != "table" || !range)
        return;
    Table t;
    t.name = root.attribute("displayName").as_string();
    if (t.name.empty())
        t.name = root.attribute("name").as_string();
    t.sheet = sheetIndex;
    t.range = *range;
    t.headerRows = parseInt(root.attribute("headerRowCount").as_string(), 1) > 0 ? 1 : 0;
    t.totalsRows = parseInt(root.attribute("totalsRowCount").as_string(), 0) > 0 ? 1 : 0;
    for (pugi::xml_node c : child(root, "tableColumns").children()) {
        if (localName(c.name()) == "tableColumn")
            t.columns.push_back(decodeEscapedText(c.attribute("name").as_string()));
    }
    if (t.name.empty() || sheetIndex < 0)
        return;
    if (pugi::xml_node filter = child(root, "autoFilter"))
        readAutoFilter(m_workbook->sheet(sheetIndex), filter, false);
    m_workbook->tables.push_back(std::move(t));
}

namespace {

enum class CellType : uint8_t { Number, SharedString, FormulaText, InlineString, Bool, Error, Date };

CellType cellType(std::string_view t)
{
    if (t.empty())
        return CellType::Number;
    switch (t[0]) {
    case 's': return t.size() == 1 ? CellType::SharedString : CellType::FormulaText;
    case 'i': return CellType::InlineString;
    case 'b': return CellType::Bool;
    case 'e': return CellType::Error;
    case 'd': return CellType::Date;
    default: return CellType::Number;
    }
}

// The number a number cell's text states, read to its end (spaces around it are the
// XML's); NaN when the text is not wholly one finite number ("1,5", "0x10"), so that the
// cell is an invalid value and never the number its text begins with.
double wholeCellNumber(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

// A <c> element as written: attribute values and texts decoded, views into the part or
// into scratch strings that live as long as the record; each valid when its flag is set
// (flags rather than std::optional or emptied views: clearing those per cell costs a
// store-forwarding stall in the hottest loop).
struct CellRecord {
    std::string_view ref, type;
    int64_t style = 0;
    std::string_view value;   // <v>
    std::string_view formula; // <f>
    std::string_view formulaType, sharedIndex, arrayRef; // of <f>, empty when absent
    int32_t refRow = 0, refCol = 0; // `ref` read, when refRead
    uint32_t cellMetadata = 0;      // cm, 0 when absent
    double number = 0;              // `value` read, when numberRead
    bool hasRef = false, refRead = false, hasType = false, hasValue = false, numberRead = false, hasFormula = false;
    bool inlineString = false; // <is>, its text in `inlineText`
    std::string inlineText;

    void clear()
    {
        style = 0;
        cellMetadata = 0;
        hasRef = refRead = hasType = hasValue = numberRead = hasFormula = inlineString = false;
    }
};

bool isXmlSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The attributes of a start tag at p (just after its name), written name="value" with
// nothing to decode, each given to `take`; the position after the tag, or nullptr when
// it is written in any other way.
template <class Take>
const char *scanPlainAttributes(const char *p, bool &selfClosing, Take take)
{
    for (;;) {
        while (*p == ' ')
            ++p;
        if (*p == '>') {
            selfClosing = false;
            return p + 1;
        }
        if (*p == '/') {
            selfClosing = true;
            return p[1] == '>' ? p + 2 : nullptr;
        }
        const char *name = p;
        while (!hasXmlClass(*p, kNameEnd))
            ++p;
        if (*p != '=' || p == name || p[1] != '"')
            return nullptr;
        const char *value = p + 2;
        const char *end = value;
        while (!hasXmlClass(*end, kValueStop))
            ++end;
        if (*end != '"')
            return nullptr; // something to decode, or a quote of the other kind
        take(std::string_view(name, static_cast<size_t>(p - name)), std::string_view(value, static_cast<size_t>(end - value)));
        p = end + 1;
    }
}

// The end of the text of a simple element at p (just after its start tag), where
// "</name>" follows; nullptr when the text holds anything to decode or something else follows.
const char *plainTextEnd(const char *p, char name)
{
    while (!hasXmlClass(*p, kTextStop))
        ++p;
    return p[0] == '<' && p[1] == '/' && p[2] == name && p[3] == '>' ? p : nullptr;
}

// The row a cell reference names, when it is the row being read: its number as written
// in the row's own reference, compared rather than read again for every cell.
struct RowNumberText {
    int32_t index = -1;
    char digits[8] = {}; // of index + 1, ending with a zero
};

// A reference ("AB12") to a column of the row at s, as parseCellRefPrefix would read
// it, and the position after it; nullptr when it is written otherwise (another row,
// leading zeros), for parseCellRefPrefix to read. Each look ahead only past a character
// that is not the final zero.
const char *scanRefInRow(const char *s, const RowNumberText &row, int32_t &refRow, int32_t &refCol)
{
    int32_t c = 0;
    int letters = 0;
    while (static_cast<unsigned>((*s & ~0x20) - 'A') < 26) {
        c = c * 26 + ((*s & ~0x20) - 'A' + 1);
        if (++letters > 3)
            return nullptr;
        ++s;
    }
    if (letters == 0 || c > kMaxCols || row.digits[0] == 0)
        return nullptr;
    for (const char *d = row.digits; *d; ++d, ++s) {
        if (*s != *d)
            return nullptr;
    }
    if (static_cast<unsigned>(*s - '0') < 10)
        return nullptr;
    refRow = row.index;
    refCol = c - 1;
    return s;
}

// The form nearly every writer gives a cell, read without the general cursor:
// <c ...> with <f ...>..</f> and <v>..</v>, or <c .../>, attributes in double quotes,
// nothing to decode, no namespace prefix. The reference, the style and a number are
// read on the way. The position after the cell, or nullptr when it is written in any
// other way (the cursor then reads it). `end` is where the input ends.
const char *scanPlainCell(const char *p, const char *end, const RowNumberText &row, CellRecord &cell)
{
    while (isXmlSpace(*p))
        ++p;
    if (p[0] != '<' || p[1] != 'c' || (p[2] != ' ' && p[2] != '>' && p[2] != '/'))
        return nullptr;
    cell.clear();
    p += 2;
    for (;;) {
        while (*p == ' ')
            ++p;
        if (*p == '>') {
            ++p;
            break;
        }
        if (*p == '/')
            return p[1] == '>' ? p + 2 : nullptr;
        // Each look ahead only past a character that is not the final zero.
        const char *value = p + 3;
        if (*p == 'r' && p[1] == '=' && p[2] == '"') {
            const char *stop = scanRefInRow(value, row, cell.refRow, cell.refCol);
            if (!stop)
                stop = parseCellRefPrefix(value, end, cell.refRow, cell.refCol);
            if (!stop || *stop != '"')
                return nullptr;
            cell.ref = std::string_view(value, static_cast<size_t>(stop - value));
            cell.hasRef = cell.refRead = true;
            p = stop + 1;
        } else if (*p == 's' && p[1] == '=' && p[2] == '"') {
            const char *stop = value;
            int64_t style = 0;
            while (static_cast<unsigned>(*stop - '0') < 10 && stop - value < 9)
                style = style * 10 + (*stop++ - '0');
            if (*stop != '"' || stop == value)
                return nullptr;
            cell.style = style;
            p = stop + 1;
        } else if (*p == 't' && p[1] == '=' && p[2] == '"') {
            const char *stop = value;
            while (*stop >= 'a' && *stop <= 'z')
                ++stop;
            if (*stop != '"')
                return nullptr;
            cell.type = std::string_view(value, static_cast<size_t>(stop - value));
            cell.hasType = true;
            p = stop + 1;
        } else if (*p == 'c' && p[1] == 'm' && p[2] == '=' && p[3] == '"') {
            const char *stop = p + 4;
            uint32_t cm = 0;
            while (static_cast<unsigned>(*stop - '0') < 10 && stop - p < 12)
                cm = cm * 10 + static_cast<uint32_t>(*stop++ - '0');
            if (*stop != '"')
                return nullptr;
            cell.cellMetadata = cm;
            p = stop + 1;
        } else {
            // another attribute (vm, ph, or a prefixed one): not kept
            const char *name = p;
            while (!hasXmlClass(*p, kNameEnd))
                ++p;
            if (*p != '=' || p == name || p[1] != '"')
                return nullptr;
            p += 2;
            while (!hasXmlClass(*p, kValueStop))
                ++p;
            if (*p != '"')
                return nullptr;
            ++p;
        }
    }
    if (p[0] == '<' && p[1] == 'f' && (p[2] == ' ' || p[2] == '>' || p[2] == '/')) {
        cell.formulaType = cell.sharedIndex = cell.arrayRef = {};
        bool selfClosing = false;
        p = scanPlainAttributes(p + 2, selfClosing, [&](std::string_view name, std::string_view value) {
            if (equalsLiteral(name, "t"))
                cell.formulaType = value;
            else if (equalsLiteral(name, "si"))
                cell.sharedIndex = value;
            else if (equalsLiteral(name, "ref"))
                cell.arrayRef = value;
        });
        if (!p)
            return nullptr;
        cell.hasFormula = true;
        cell.formula = {};
        if (!selfClosing) {
            const char *textEnd = plainTextEnd(p, 'f');
            if (!textEnd)
                return nullptr;
            cell.formula = std::string_view(p, static_cast<size_t>(textEnd - p));
            p = textEnd + 4;
        }
    }
    if (p[0] == '<' && p[1] == 'v' && p[2] == '>') {
        p += 3;
        const char *textEnd = nullptr;
        if (!cell.hasType || equalsLiteral(cell.type, "n")) {
            textEnd = parsePlainDecimal(p, end, cell.number);
            cell.numberRead = textEnd && textEnd[0] == '<' && textEnd[1] == '/' && textEnd[2] == 'v' && textEnd[3] == '>';
        }
        if (!cell.numberRead)
            textEnd = plainTextEnd(p, 'v');
        if (!textEnd)
            return nullptr;
        cell.value = std::string_view(p, static_cast<size_t>(textEnd - p));
        cell.hasValue = true;
        p = textEnd + 4;
    }
    if (p[0] != '<' || p[1] != '/' || p[2] != 'c' || p[3] != '>')
        return nullptr;
    return p + 4;
}

// The rows and cells of one <sheetData>, read top-down: a row's start tag, then its cells,
// each cell's element into a record, the record into the model (its place, its formula,
// its value). Most of a report's bytes pass through here, so the common shapes of rows
// and cells are scanned without the cursor (scanPlainAttributes, scanPlainCell).
class SheetDataReader {
public:
    // formulaBytes: the formula text of the workbook read so far, kept across its sheets
    SheetDataReader(Workbook &wb, const std::vector<uint32_t> &sharedStrings, Sheet &sheet, XmlCursor &xml,
                    const std::string &path, size_t &formulaBytes, const std::vector<bool> &dynamicCellMetadata)
        : m_workbook(wb), m_sharedStrings(sharedStrings), m_sheet(sheet), m_xml(xml), m_path(path),
          m_formatCount(wb.formats.size()), m_formulaBytes(formulaBytes), m_dynamicCellMetadata(dynamicCellMetadata)
    {
    }

    void read()
    {
        while (nextRow()) {
            startRow();
            if (m_row.empty)
                continue;
            m_colIndex = -1;
            m_rowText.index = m_rowIndex;
            *std::to_chars(m_rowText.digits, m_rowText.digits + 7, m_rowIndex + 1).ptr = 0; // rows < 10^7
            for (;;) {
                if (const char *after = scanPlainCell(m_xml.position(), m_xml.inputEnd(), m_rowText, m_record)) {
                    m_xml.skipTo(after);
                    addCell();
                    continue;
                }
                if (nextTag() != Token::StartTag)
                    break; // </row>
                if (!equalsLiteral(m_xml.localName(), "c")) {
                    skip();
                    continue;
                }
                readCellElement();
                addCell();
            }
        }
        finishRow();
    }

    // Writers such as openpyxl store formulas without results.
    bool formulaWithoutResult() const { return m_formulaWithoutResult; }

private:
    using Token = XmlCursor::Token;

    struct RowStart {
        bool numbered = false;
        int32_t index = 0;
        RowInfo info;
        bool hasInfo = false;
        bool customFormat = false;
        int64_t format = -1;
        bool empty = false; // <row/>: no cells, no end tag
    };
    // The master of a shared formula, parsed once: each cell sharing it prints it moved.
    struct SharedFormula {
        std::string text;
        int32_t row, col;
        FormulaPtr parsed; // null when the master does not parse: its text is copied
    };

    // ---- rows

    // The start tag of the next <row> read, by the fast lane or the cursor: false at
    // the end of <sheetData>.
    bool nextRow()
    {
        const auto take = [this](std::string_view an, std::string_view value) { rowAttribute(an, value); };
        for (;;) {
            m_row = RowStart();
            const char *p = m_xml.position();
            while (isXmlSpace(*p))
                ++p;
            if (p[0] == '<' && p[1] == 'r' && p[2] == 'o' && p[3] == 'w' && (p[4] == ' ' || p[4] == '>' || p[4] == '/')) {
                bool selfClosing = false;
                if (const char *after = scanPlainAttributes(p + 4, selfClosing, take)) {
                    m_xml.skipTo(after);
                    m_row.empty = selfClosing;
                    if (!selfClosing)
                        m_xml.enter(std::string_view(p + 1, 3));
                    return true;
                }
                m_row = RowStart();
            }
            if (nextTag() != Token::StartTag)
                return false;
            if (!equalsLiteral(m_xml.localName(), "row")) {
                skip();
                continue;
            }
            for (const XmlCursor::Attribute &a : m_xml.attributes())
                rowAttribute(a.name, a.value(m_scratch));
            m_row.empty = m_xml.selfClosing();
            return true;
        }
    }

    void rowAttribute(std::string_view an, std::string_view value)
    {
        if (equalsLiteral(an, "r")) {
            const int64_t v = parseInt(value, 0);
            if (v < 1 || v > kMaxRows)
                fail(Problem::RowNumberInvalid, m_path, static_cast<int64_t>(m_xml.offset()), std::string(value));
            m_row.index = static_cast<int32_t>(v - 1);
            m_row.numbered = true;
        } else if (equalsLiteral(an, "ht")) {
            m_row.info.height = parseDouble(value, -1);
            m_row.hasInfo = true;
        } else if (equalsLiteral(an, "customHeight")) {
            m_row.info.customHeight = parseBool(value);
            m_row.hasInfo |= m_row.info.customHeight;
        } else if (equalsLiteral(an, "hidden")) {
            m_row.info.hidden = parseBool(value);
            m_row.hasInfo |= m_row.info.hidden;
        } else if (equalsLiteral(an, "outlineLevel")) {
            m_row.info.outlineLevel = static_cast<uint8_t>(std::clamp<int64_t>(parseInt(value), 0, 7));
            m_row.hasInfo |= m_row.info.outlineLevel != 0;
        } else if (equalsLiteral(an, "customFormat")) {
            m_row.customFormat = parseBool(value);
        } else if (equalsLiteral(an, "s")) {
            m_row.format = parseInt(value, -1);
        }
    }

    // The row just started: its number and its row-level settings into the model.
    void startRow()
    {
        if (m_row.numbered)
            m_rowIndex = m_row.index;
        else
            ++m_rowIndex;
        if (m_rowIndex >= kMaxRows)
            fail(Problem::TooManyRows, m_path, static_cast<int64_t>(m_xml.offset()));
        if (m_row.customFormat && m_row.format >= 0 && static_cast<size_t>(m_row.format) < m_formatCount) {
            m_row.info.format = static_cast<int32_t>(m_row.format);
            m_row.hasInfo = true;
        }
        if (m_row.hasInfo)
            m_sheet.rowInfo[m_rowIndex] = m_row.info;
        finishRow();
        if (m_cells)
            m_lastRowWidth = m_cells->size();
        m_cells = nullptr;
    }

    // A row whose cells come out of column order has them appended as they come, the
    // place of each column kept for a cell written twice, and is sorted once it ends.
    void startUnsortedRow()
    {
        if (m_columnSlot.empty())
            m_columnSlot.assign(kMaxCols, -1);
        for (size_t i = 0; i < m_cells->size(); ++i)
            m_columnSlot[static_cast<size_t>((*m_cells)[i].col)] = static_cast<int32_t>(i);
        m_rowUnsorted = true;
    }

    Cell &unsortedRowCell()
    {
        int32_t &slot = m_columnSlot[static_cast<size_t>(m_colIndex)];
        if (slot < 0) {
            slot = static_cast<int32_t>(m_cells->size());
            Cell cell;
            cell.col = m_colIndex;
            m_cells->push_back(cell);
        }
        return (*m_cells)[static_cast<size_t>(slot)];
    }

    void finishRow()
    {
        if (!m_rowUnsorted)
            return;
        for (const Cell &c : *m_cells)
            m_columnSlot[static_cast<size_t>(c.col)] = -1;
        sortRowCells(*m_cells);
        m_rowUnsorted = false;
    }

    // ---- cells

    // After the start tag of <c>: the rest of the cell into the record.
    void readCellElement()
    {
        CellRecord &record = m_record;
        record.clear();
        for (const XmlCursor::Attribute &a : m_xml.attributes()) {
            const std::string_view an = a.name;
            if (equalsLiteral(an, "r")) {
                record.ref = a.value(m_refScratch);
                record.hasRef = true;
            } else if (equalsLiteral(an, "s")) {
                record.style = parseInt(a.value(m_scratch), 0);
            } else if (equalsLiteral(an, "t")) {
                record.type = a.value(m_typeScratch);
                record.hasType = true;
            } else if (equalsLiteral(an, "cm")) {
                record.cellMetadata = static_cast<uint32_t>(std::max<int64_t>(parseInt(a.value(m_scratch), 0), 0));
            }
        }
        if (m_xml.selfClosing())
            return;
        while (nextTag() == Token::StartTag) {
            const std::string_view name = m_xml.localName();
            if (equalsLiteral(name, "v")) {
                std::string_view text;
                if (!m_xml.readText(text, m_valueScratch))
                    xmlError(m_path, m_xml);
                record.value = text;
                record.hasValue = true;
            } else if (equalsLiteral(name, "f")) {
                record.formulaType = record.sharedIndex = record.arrayRef = {};
                for (const XmlCursor::Attribute &a : m_xml.attributes()) {
                    if (equalsLiteral(a.name, "t"))
                        record.formulaType = a.value(m_formulaTypeScratch);
                    else if (equalsLiteral(a.name, "si"))
                        record.sharedIndex = a.value(m_sharedIndexScratch);
                    else if (equalsLiteral(a.name, "ref"))
                        record.arrayRef = a.value(m_arrayRefScratch);
                }
                std::string_view text;
                if (!m_xml.readText(text, m_formulaScratch))
                    xmlError(m_path, m_xml);
                record.formula = text;
                record.hasFormula = true;
            } else if (equalsLiteral(name, "is")) {
                record.inlineString = true;
                if (!readStringItem(m_xml, record.inlineText, m_scratch))
                    xmlError(m_path, m_xml);
            } else {
                skip();
            }
        }
    }

    // The record into the model.
    void addCell()
    {
        Cell &cell = placeCell();
        if (m_record.hasFormula)
            addFormula(cell);
        storeValue(cell);
    }

    // The cell the record names (or the next one), with its format.
    Cell &placeCell()
    {
        const CellRecord &record = m_record;
        if (record.hasRef) {
            if (!record.refRead && !parseCellRef(record.ref, m_record.refRow, m_record.refCol))
                fail(Problem::CellReferenceInvalid, m_path, static_cast<int64_t>(m_xml.offset()), std::string(record.ref));
            if (record.refRow != m_rowIndex)
                fail(Problem::CellReferenceInvalid, m_path, static_cast<int64_t>(m_xml.offset()), std::string(record.ref));
            m_colIndex = record.refCol;
        } else {
            ++m_colIndex;
        }
        if (m_colIndex >= kMaxCols)
            fail(Problem::TooManyColumns, m_path, static_cast<int64_t>(m_xml.offset()));
        if (!m_cells) {
            m_cells = &m_sheet.row(m_rowIndex);
            m_cells->reserve(m_cells->size() + m_lastRowWidth);
        }
        Cell *cell;
        if (m_rowUnsorted) {
            cell = &unsortedRowCell();
        } else if (m_cells->empty() || m_cells->back().col < m_colIndex) {
            m_cells->emplace_back();
            cell = &m_cells->back();
            cell->col = m_colIndex;
        } else {
            const auto it = std::lower_bound(m_cells->begin(), m_cells->end(), m_colIndex,
                                             [](const Cell &c, int32_t col) { return c.col < col; });
            if (it != m_cells->end() && it->col == m_colIndex) {
                cell = &*it; // repeated: still one cell
            } else {
                startUnsortedRow();
                cell = &unsortedRowCell();
            }
        }
        const int64_t style = record.style;
        cell->format = style >= 0 && static_cast<size_t>(style) < m_formatCount ? static_cast<uint32_t>(style) : 0;
        return *cell;
    }

    void addFormula(Cell &cell)
    {
        const CellRecord &record = m_record;
        std::string text = decodeEscapedText(record.formula);
        Formula formula;
        bool keep = true;
        const std::string_view ft = record.formulaType;
        // (no text has more characters than bytes: most need no counting)
        if (text.size() > kMaxFormulaCharacters && formulaCharacters(text) > kMaxFormulaCharacters)
            fail(Problem::FormulaTooLong, m_path, static_cast<int64_t>(m_xml.offset()),
                 cellName(m_sheet, m_rowIndex, m_colIndex));
        if (equalsLiteral(ft, "shared")) {
            const int64_t si = parseInt(record.sharedIndex, -1);
            if (!text.empty()) {
                m_shared[si] = {text, m_rowIndex, m_colIndex, parseFormula(text).node};
            } else if (auto it = m_shared.find(si); it != m_shared.end()) {
                const SharedFormula &master = it->second;
                text = master.parsed ? formulaToText(*master.parsed, m_rowIndex - master.row, m_colIndex - master.col)
                                     : master.text;
            } else {
                keep = false;
            }
        } else if (equalsLiteral(ft, "array")) {
            formula.array = true;
            const auto range = parseA1Range(record.arrayRef);
            formula.arrayRange = range ? *range : CellRange{{m_rowIndex, m_colIndex}, {m_rowIndex, m_colIndex}};
            formula.dynamic = record.cellMetadata < m_dynamicCellMetadata.size() && m_dynamicCellMetadata[record.cellMetadata];
            if (formula.dynamic && formula.arrayRange.first != CellAddr{m_rowIndex, m_colIndex})
                formula.arrayRange = {{m_rowIndex, m_colIndex}, {m_rowIndex, m_colIndex}};
        } else if (equalsLiteral(ft, "dataTable")) {
            keep = false; // what-if tables: the cached values stay, the table is not modelled
        }
        if (!keep || text.empty())
            return;
        if (text.front() == '=')
            text.erase(0, 1);
        formula.text = std::move(text);
        // openpyxl writes an empty <v/>; only a text result may be empty
        const std::string_view typeText = record.hasType ? record.type : std::string_view();
        if (!record.hasValue || (record.value.empty() && !equalsLiteral(typeText, "str")))
            m_formulaWithoutResult = true;
        if ((m_formulaBytes += formula.text.size()) > kMaxWorkbookFormulaBytes)
            fail(Problem::FormulasTooLarge, m_path, static_cast<int64_t>(m_xml.offset()),
                 std::to_string(kMaxWorkbookFormulaBytes >> 20));
        cell.formula = static_cast<int32_t>(m_sheet.formulas.size());
        m_sheet.formulas.push_back(std::move(formula));
    }

    // The cached or constant value, by the cell's type.
    void storeValue(Cell &cell)
    {
        const CellRecord &record = m_record;
        const bool haveValue = record.hasValue;
        const std::string_view valueText = haveValue ? record.value : std::string_view();
        switch (cellType(record.hasType ? record.type : std::string_view())) {
        case CellType::SharedString:
            // <v/> refers to no string: an empty cell, as other readers take it
            if (haveValue && !valueText.empty()) {
                const int64_t idx = parseInt(valueText, -1);
                if (idx < 0 || static_cast<size_t>(idx) >= m_sharedStrings.size())
                    fail(Problem::SharedStringMissing, m_path, static_cast<int64_t>(m_xml.offset()), std::string(valueText));
                cell.kind = CellKind::Text;
                cell.text = m_sharedStrings[static_cast<size_t>(idx)];
            }
            break;
        case CellType::FormulaText:
            cell.kind = CellKind::Text;
            cell.text = addCellText(m_workbook, valueText);
            break;
        case CellType::InlineString:
            // neither <is> nor a value (openpyxl's ""): an empty cell, as other readers take it
            if (record.inlineString || !valueText.empty()) {
                cell.kind = CellKind::Text;
                cell.text = addCellText(m_workbook, record.inlineString ? std::string_view(record.inlineText) : valueText);
            }
            break;
        case CellType::Bool:
            if (haveValue) {
                cell.kind = CellKind::Bool;
                cell.number = parseBool(valueText) ? 1 : 0;
            }
            break;
        case CellType::Error:
            if (haveValue) {
                cell.kind = CellKind::Error;
                cell.error = storedErrorFromText(valueText);
            }
            break;
        case CellType::Date:
            if (double serial = 0; haveValue && isoToSerial(valueText, m_workbook.date1904, serial)) {
                cell.kind = CellKind::Number;
                cell.number = serial;
            }
            break;
        case CellType::Number:
            if (haveValue && !valueText.empty()) {
                cell.kind = CellKind::Number;
                cell.number = record.numberRead ? record.number : wholeCellNumber(valueText);
                if (std::isnan(cell.number)) {
                    cell.kind = CellKind::Error;
                    cell.error = ErrorCode::Num;
                    cell.unreadableNumber = true;
                    cell.number = 0;
                }
            }
            break;
        }
    }

    // ---- the cursor

    Token nextTag()
    {
        for (;;) {
            const Token t = m_xml.next();
            if (t == Token::Text)
                continue;
            if (t != Token::StartTag && t != Token::EndTag)
                xmlError(m_path, m_xml);
            return t;
        }
    }
    void skip()
    {
        if (!m_xml.skipElement())
            xmlError(m_path, m_xml);
    }

    Workbook &m_workbook;
    const std::vector<uint32_t> &m_sharedStrings;
    Sheet &m_sheet;
    XmlCursor &m_xml;
    const std::string &m_path;
    const size_t m_formatCount;

    RowStart m_row;
    int32_t m_rowIndex = -1;
    RowNumberText m_rowText; // of m_rowIndex
    int32_t m_colIndex = -1;
    std::vector<Cell> *m_cells = nullptr; // of the current row, once it has a cell
    bool m_rowUnsorted = false;
    std::vector<int32_t> m_columnSlot;    // of an unsorted row: each column's place in it, -1 when none
    size_t m_lastRowWidth = 0;            // rows of a report are alike: reserve as much as the last one held
    CellRecord m_record;
    std::unordered_map<int64_t, SharedFormula> m_shared;
    bool m_formulaWithoutResult = false;
    size_t &m_formulaBytes;
    const std::vector<bool> &m_dynamicCellMetadata;
    std::string m_scratch;
    // one per field of a record read by the cursor, so that its decoded views coexist
    std::string m_refScratch, m_typeScratch, m_valueScratch, m_formulaScratch, m_formulaTypeScratch,
        m_sharedIndexScratch, m_arrayRefScratch;
};

} // namespace

// The cells of an array formula's range other than its anchor hold its results; openpyxl
// writes the anchor alone. The missing cells are made, empty, for the results to go in,
// as many as the largest array a formula computes, over the whole workbook.
void PackageReader::addArrayFormulaCells(Sheet &sheet)
{
    for (const Formula &f : sheet.formulas) {
        if (!f.array || f.dynamic || f.arrayRange.isSingle())
            continue;
        const CellRange range = f.arrayRange;
        const size_t cells = static_cast<size_t>(range.last.row - range.first.row + 1) *
                             static_cast<size_t>(range.last.col - range.first.col + 1);
        if (cells > m_arrayCellsLeft)
            continue;
        m_arrayCellsLeft -= cells;
        for (int32_t r = range.first.row; r <= range.last.row; ++r)
            for (int32_t c = range.first.col; c <= range.last.col; ++c)
                sheet.at(r, c);
    }
}

// The cells of a worksheet are most of a report's bytes, so <sheetData> is read by a
// cursor straight into the model and then cut out of the part, leaving the small rest
// for the document tree.
void PackageReader::readCells(Sheet &sheet, Part &part)
{
    XmlCursor xml(utf8Xml(part));
    for (;;) {
        const size_t level = xml.depth();
        const XmlCursor::Token t = xml.next();
        if (t == XmlCursor::Token::End)
            return; // no cells; what else is wrong the tree will tell
        if (t == XmlCursor::Token::Error)
            xmlError(part.name, xml);
        if (t != XmlCursor::Token::StartTag || level == 0)
            continue;
        if (level == 1 && equalsLiteral(xml.localName(), "sheetData")) {
            if (xml.selfClosing())
                return;
            const size_t contentStart = xml.offset();
            SheetDataReader cells(*m_workbook, m_sharedStrings, sheet, xml, part.name, m_formulaBytes, m_dynamicCellMetadata);
            cells.read();
            m_formulaWithoutResult |= cells.formulaWithoutResult();
            addArrayFormulaCells(sheet);
            const size_t contentEnd = xml.tokenStart();
            std::memmove(part.data + contentStart, part.data + contentEnd, part.size - contentEnd + 1); // and the zero
            part.size -= contentEnd - contentStart;
            return;
        }
        if (!xml.skipElement())
            xmlError(part.name, xml);
    }
}

} // namespace

std::unique_ptr<Workbook> readXlsx(std::string_view bytes)
{
    PackageReader reader(bytes);
    return reader.read();
}

} // namespace xl
