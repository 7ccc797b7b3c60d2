// Writing the workbook model as an .xlsx/.xlsm package.

#include "xl/core/error.h"
#include "xl/facade/io.h"
#include "xl/formula/function_table.h"
#include "xl/xlsx/xlsx_extras.h"
#include "xl/xlsx/xlsx_schema.h"
#include "xl/xlsx/xlsx_styles.h"
#include "xl/xlsx/xlsx_xml.h"
#include "xl/xlsx/xlsx_properties.h"
#include "xl/xlsx/xlsx_zip.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>

namespace xl {

namespace {

using namespace xlsx;

constexpr std::string_view kXmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr size_t kMaxCellChars = 32767; // UTF-16 units, Excel's limit for one cell

// The longest prefix of `s` Excel keeps in a cell, cut at a character boundary.
std::string_view cellTextLimit(std::string_view s)
{
    if (s.size() <= kMaxCellChars)
        return s;
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        const size_t u = len == 4 ? 2 : 1;
        if (units + u > kMaxCellChars)
            return s.substr(0, i);
        units += u;
        i += len;
    }
    return s;
}

bool needsPreserve(std::string_view s)
{
    if (s.empty())
        return false;
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return ws(s.front()) || ws(s.back());
}

void appendInt(std::string &out, int64_t v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void appendAttr(std::string &out, std::string_view name, std::string_view value)
{
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value, true);
    out += '"';
}

std::string_view cachedErrorText(ErrorCode e)
{
    return e == ErrorCode::Circular ? std::string_view("#VALUE!") : errorText(e);
}

// Relationship ids for new relationships that do not collide with kept ones.
class RelIds {
public:
    explicit RelIds(const std::vector<XlsxRelationship> *kept)
    {
        if (kept) {
            for (const auto &r : *kept)
                m_used.insert(r.id);
        }
    }
    std::string next()
    {
        for (;;) {
            std::string id = "rId" + std::to_string(++m_counter);
            if (m_used.insert(id).second)
                return id;
        }
    }

private:
    std::set<std::string> m_used;
    int m_counter = 0;
};

struct RelOut {
    std::string id, type, target;
    bool external = false;
};

std::string relsXml(const std::vector<RelOut> &rels)
{
    std::string out(kXmlHeader);
    out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto &r : rels) {
        out += "<Relationship";
        appendAttr(out, "Id", r.id);
        appendAttr(out, "Type", r.type);
        appendAttr(out, "Target", r.target);
        if (r.external)
            out += " TargetMode=\"External\"";
        out += "/>";
    }
    out += "</Relationships>";
    return out;
}

// A kept relationship written from a part that may live in another folder than its
// original source: the original target when it still points to the same part.
RelOut keptRel(const XlsxRelationship &r, std::string_view newSourceDir)
{
    RelOut out{r.id, r.type, r.target, r.external};
    if (!r.external && resolveTarget(newSourceDir, r.target) != r.resolved)
        out.target = "/" + r.resolved;
    return out;
}

// Sets or removes an attribute of a parsed raw element.
void setAttr(pugi::xml_node n, const char *name, const std::string &value)
{
    pugi::xml_attribute a = n.attribute(name);
    if (!a)
        a = n.append_attribute(name);
    a.set_value(value.c_str());
}

std::string prefixOf(pugi::xml_node n)
{
    const std::string_view name = n.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

std::string numberText(double v)
{
    std::string s;
    appendNumber(s, v);
    return s;
}

class PackageWriter {
public:
    PackageWriter(const Workbook &wb, bool macroEnabled)
        : m_workbook(wb), m_macro(macroEnabled), m_extras(dynamic_cast<const XlsxWorkbookExtras *>(wb.extras.get()))
    {
    }
    std::string write();

private:
    bool keepPart(const XlsxPart &p) const;
    bool keepRel(const XlsxRelationship &r) const;
    void collectStrings();
    std::string sheetXml(int32_t index, std::vector<RelOut> &rels);
    // The custom properties part with the workbook's text properties: the package's own
    // part where it carried one, else a new part with its content type and relationship.
    std::pair<std::string, std::string> customProperties(std::vector<std::pair<std::string, std::string>> &overrides,
                                                         std::vector<RelOut> &packageRels) const;
    void appendSheetViews(std::string &out, const Sheet &s, const XlsxSheetExtras *x);
    void appendSheetFormat(std::string &out, const Sheet &s, const XlsxSheetExtras *x);
    void appendCols(std::string &out, const Sheet &s);
    void appendSheetData(std::string &out, const Sheet &s);
    void appendRowAttributes(std::string &out, const RowInfo &info);
    void appendCell(std::string &out, const Sheet &s, const Cell &c, std::string_view rowText);
    void appendCellValue(std::string &out, const Cell &c, bool isFormula);
    void appendProtection(std::string &out, const Sheet &s);
    void appendHyperlinks(std::string &out, const Sheet &s, RelIds &ids, std::vector<RelOut> &rels);
    std::string workbookXml(const std::vector<std::string> &sheetRelIds);
    std::string sharedStringsXml() const;
    uint32_t xfIndex(uint32_t format) const
    {
        return format < m_styles.formatIndex.size() ? m_styles.formatIndex[format] : 0;
    }
    const std::string &columnLetters(int32_t col);

    const Workbook &m_workbook;
    bool m_macro;
    const XlsxWorkbookExtras *m_extras;
    StylesOutput m_styles;
    std::vector<int32_t> m_sstIndex; // workbook string -> shared string, -1 when unused
    std::vector<uint32_t> m_sstOrder;
    size_t m_sstRefs = 0;
    std::vector<std::string> m_columnLetters;
    // The cell metadata record a dynamic-array formula's cell names (cm); 0 writes none.
    uint32_t m_dynamicArrayMetadata = 0;
    bool chooseDynamicArrayMetadata();
};

// The cell metadata part Excel 365 writes for dynamic-array formulas: one XLDAPR record
// with fDynamic set, cell metadata record 1 pointing to it.
constexpr std::string_view kDynamicArrayMetadataXml =
    "<metadata xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\">"
    "<metadataTypes count=\"1\"><metadataType name=\"XLDAPR\" minSupportedVersion=\"120000\" copy=\"1\" "
    "pasteAll=\"1\" pasteValues=\"1\" merge=\"1\" splitFirst=\"1\" rowColShift=\"1\" clearFormats=\"1\" "
    "clearComments=\"1\" assign=\"1\" coerce=\"1\" cellMeta=\"1\"/></metadataTypes>"
    "<futureMetadata name=\"XLDAPR\" count=\"1\"><bk><extLst><ext uri=\"{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}\">"
    "<xda:dynamicArrayProperties fDynamic=\"1\" fCollapsed=\"0\"/></ext></extLst></bk></futureMetadata>"
    "<cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata></metadata>";

// Which cell metadata marks the dynamic-array formulas: the record the kept metadata part
// has for them, else (no part kept) record 1 of a part written anew; true when the part
// is to be written.
bool PackageWriter::chooseDynamicArrayMetadata()
{
    if (m_extras) {
        for (const auto &r : m_extras->workbookRelationships) {
            if (r.type == kRelSheetMetadata && keepRel(r)) {
                m_dynamicArrayMetadata = m_extras->dynamicArrayCellMetadata;
                return false;
            }
        }
    }
    for (int32_t i = 0; i < m_workbook.sheetCount(); ++i) {
        for (const Formula &f : m_workbook.sheet(i).formulas) {
            if (f.array && f.dynamic) {
                m_dynamicArrayMetadata = 1;
                return true;
            }
        }
    }
    return false;
}

bool PackageWriter::keepPart(const XlsxPart &p) const
{
    if (m_macro)
        return true;
    // A macro-free package must not carry a VBA project (Excel refuses to open it).
    if (p.contentType.starts_with(kTypeVbaProject))
        return false;
    const std::string_view path = p.path;
    return !(path.ends_with("vbaProject.bin") || path.ends_with("vbaProject.bin.rels") ||
             path.find("vbaProjectSignature") != std::string_view::npos);
}

bool PackageWriter::keepRel(const XlsxRelationship &r) const
{
    const std::string_view kind = relTypeSuffix(r.type);
    return m_macro || (kind != "vbaProject" && kind != "vbaProjectSignature");
}

const std::string &PackageWriter::columnLetters(int32_t col)
{
    while (static_cast<int32_t>(m_columnLetters.size()) <= col)
        m_columnLetters.push_back(xl::columnLetters(static_cast<int32_t>(m_columnLetters.size()) + 1));
    return m_columnLetters[static_cast<size_t>(col)];
}

void PackageWriter::collectStrings()
{
    m_sstIndex.assign(m_workbook.stringCount(), -1);
    for (int32_t si = 0; si < m_workbook.sheetCount(); ++si) {
        const Sheet &s = m_workbook.sheet(si);
        for (int32_t r = 0; r < s.rowCount(); ++r) {
            for (const Cell &c : s.row(r)) {
                if (c.kind != CellKind::Text || (c.formula >= 0 && static_cast<size_t>(c.formula) < s.formulas.size()))
                    continue;
                if (c.text >= m_sstIndex.size())
                    continue;
                ++m_sstRefs;
                int32_t &idx = m_sstIndex[c.text];
                if (idx < 0) {
                    idx = static_cast<int32_t>(m_sstOrder.size());
                    m_sstOrder.push_back(c.text);
                }
            }
        }
    }
}

std::string PackageWriter::sharedStringsXml() const
{
    std::string out(kXmlHeader);
    out += "<sst xmlns=\"";
    out += kNsMain;
    out += "\" count=\"" + std::to_string(m_sstRefs) + "\" uniqueCount=\"" + std::to_string(m_sstOrder.size()) + "\">";
    for (uint32_t idx : m_sstOrder) {
        const std::string_view text = cellTextLimit(m_workbook.string(idx));
        out += needsPreserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
        appendEscaped(out, text);
        out += "</t></si>";
    }
    out += "</sst>";
    return out;
}

void PackageWriter::appendSheetViews(std::string &out, const Sheet &s, const XlsxSheetExtras *x)
{
    const std::string active = formatA1(s.activeCell);
    if (x && !x->sheetViews.empty()) {
        pugi::xml_document doc;
        pugi::xml_node views = parseFragment(doc, x->sheetViews);
        if (pugi::xml_node view = child(views, "sheetView")) {
            if (s.selected)
                setAttr(view, "tabSelected", "1");
            else
                view.remove_attribute("tabSelected");
            if (active != x->activeCellAsRead) {
                const std::string activePane = child(view, "pane").attribute("activePane").as_string();
                pugi::xml_node chosen;
                for (pugi::xml_node sel : view.children()) {
                    if (localName(sel.name()) == "selection" &&
                        (!chosen || activePane == sel.attribute("pane").as_string()))
                        chosen = sel;
                }
                if (!chosen) {
                    chosen = view.append_child((prefixOf(view) + "selection").c_str());
                    if (!activePane.empty())
                        setAttr(chosen, "pane", activePane);
                }
                setAttr(chosen, "activeCell", active);
                setAttr(chosen, "sqref", active);
                chosen.remove_attribute("activeCellId");
            }
            out += rawXml(views);
            return;
        }
    }
    out += "<sheetViews><sheetView";
    if (s.selected)
        out += " tabSelected=\"1\"";
    out += " workbookViewId=\"0\"";
    if (s.activeCell == CellAddr{}) {
        out += "/></sheetViews>";
    } else {
        out += "><selection activeCell=\"" + active + "\" sqref=\"" + active + "\"/></sheetView></sheetViews>";
    }
}

void PackageWriter::appendSheetFormat(std::string &out, const Sheet &s, const XlsxSheetExtras *x)
{
    const double fontSize = m_workbook.fonts.empty() ? 10 : m_workbook.fonts[0].size;
    const double rowHeight = s.defaultRowHeight > 0 ? s.defaultRowHeight : fontSize <= 10 ? 12.75 : 15;
    if (x && !x->sheetFormatPr.empty()) {
        pugi::xml_document doc;
        if (pugi::xml_node n = parseFragment(doc, x->sheetFormatPr)) {
            setAttr(n, "defaultRowHeight", numberText(rowHeight));
            if (s.defaultColumnWidth >= 0)
                setAttr(n, "defaultColWidth", numberText(charsToFileWidth(s.defaultColumnWidth)));
            else
                n.remove_attribute("defaultColWidth");
            out += rawXml(n);
            return;
        }
    }
    out += "<sheetFormatPr";
    if (s.defaultColumnWidth >= 0)
        appendAttr(out, "defaultColWidth", numberText(charsToFileWidth(s.defaultColumnWidth)));
    appendAttr(out, "defaultRowHeight", numberText(rowHeight));
    out += "/>";
}

void PackageWriter::appendCols(std::string &out, const Sheet &s)
{
    if (s.columns.empty())
        return;
    const double standard = s.defaultColumnWidth >= 0 ? s.defaultColumnWidth : 8.43;
    out += "<cols>";
    for (const ColumnInfo &c : s.columns) {
        if (c.first < 0 || c.last < c.first || c.first >= kMaxCols)
            continue;
        out += "<col min=\"";
        appendInt(out, c.first + 1);
        out += "\" max=\"";
        appendInt(out, std::min(c.last, kMaxCols - 1) + 1);
        out += "\" width=\"";
        appendNumber(out, charsToFileWidth(c.width >= 0 ? c.width : standard));
        out += '"';
        if (c.format >= 0) {
            out += " style=\"";
            appendInt(out, xfIndex(static_cast<uint32_t>(c.format)));
            out += '"';
        }
        if (c.hidden)
            out += " hidden=\"1\"";
        if (c.customWidth || c.width >= 0)
            out += " customWidth=\"1\"";
        if (c.outlineLevel)
            out += " outlineLevel=\"" + std::to_string(c.outlineLevel) + '"';
        out += "/>";
    }
    out += "</cols>";
}

void PackageWriter::appendSheetData(std::string &out, const Sheet &s)
{
    out += "<sheetData>";
    const int32_t rows = s.rowCount();
    char rowNumber[16];
    // The next row with properties of its own is sought only once the last one is
    // written: the search passes over every page of rows up to it, which for each row
    // of cells made a sheet with a row formatted at its very end take seconds.
    int32_t withInfo = -1;
    for (int32_t r = 0;; ++r) {
        // the next row that has cells or properties of its own
        int32_t withCells = r;
        while (withCells < rows && s.row(withCells).empty())
            ++withCells;
        if (withInfo < r)
            withInfo = s.rowInfo.next(r);
        r = std::min(withCells < rows ? withCells : kMaxRows, withInfo);
        if (r >= kMaxRows)
            break;
        const auto rn = std::to_chars(rowNumber, rowNumber + sizeof rowNumber, static_cast<int64_t>(r) + 1);
        const std::string_view rowText(rowNumber, static_cast<size_t>(rn.ptr - rowNumber));
        out += "<row r=\"";
        out += rowText;
        out += '"';
        if (const RowInfo *ri = withInfo == r ? s.rowInfo.find(r) : nullptr)
            appendRowAttributes(out, *ri);
        const auto &cells = s.row(r);
        if (cells.empty()) {
            out += "/>";
            continue;
        }
        out += '>';
        for (const Cell &c : cells) {
            if (c.col >= 0 && c.col < kMaxCols)
                appendCell(out, s, c, rowText);
        }
        out += "</row>";
    }
    out += "</sheetData>";
}

void PackageWriter::appendRowAttributes(std::string &out, const RowInfo &info)
{
    if (info.format >= 0) {
        out += " s=\"";
        appendInt(out, xfIndex(static_cast<uint32_t>(info.format)));
        out += "\" customFormat=\"1\"";
    }
    if (info.height >= 0) {
        out += " ht=\"";
        appendNumber(out, info.height);
        out += '"';
    }
    if (info.hidden)
        out += " hidden=\"1\"";
    if (info.customHeight)
        out += " customHeight=\"1\"";
    if (info.outlineLevel)
        out += " outlineLevel=\"" + std::to_string(info.outlineLevel) + '"';
}

void PackageWriter::appendCell(std::string &out, const Sheet &s, const Cell &c, std::string_view rowText)
{
    out += "<c r=\"";
    out += columnLetters(c.col);
    out += rowText;
    out += '"';
    if (const uint32_t xf = xfIndex(c.format); xf != 0) {
        out += " s=\"";
        appendInt(out, xf);
        out += '"';
    }
    const Formula *f =
        c.formula >= 0 && static_cast<size_t>(c.formula) < s.formulas.size() ? &s.formulas[static_cast<size_t>(c.formula)] : nullptr;
    switch (c.kind) {
    case CellKind::Text: out += f ? " t=\"str\"" : " t=\"s\""; break;
    case CellKind::Bool: out += " t=\"b\""; break;
    case CellKind::Error: out += " t=\"e\""; break;
    case CellKind::Number:
        if (!std::isfinite(c.number))
            out += " t=\"e\"";
        break;
    case CellKind::Empty: break;
    }
    if (f && f->array && f->dynamic && m_dynamicArrayMetadata) {
        out += " cm=\"";
        appendInt(out, m_dynamicArrayMetadata);
        out += '"';
    }
    if (!f && c.kind == CellKind::Empty) {
        out += "/>";
        return;
    }
    out += '>';
    if (f) {
        const std::string formula = f->text.str();
        std::string_view text = formula;
        if (text.starts_with('='))
            text.remove_prefix(1);
        if (f->array) {
            out += "<f t=\"array\" ref=\"";
            out += formatA1Range(f->arrayRange);
            out += "\">";
        } else {
            out += "<f>";
        }
        appendEscaped(out, biff::withFilePrefixes(text));
        out += "</f>";
    }
    appendCellValue(out, c, f != nullptr);
    out += "</c>";
}

// A formula's text result is written in the cell; other text goes through the shared strings.
void PackageWriter::appendCellValue(std::string &out, const Cell &c, bool isFormula)
{
    switch (c.kind) {
    case CellKind::Empty: break;
    case CellKind::Number:
        out += "<v>";
        if (std::isfinite(c.number))
            appendNumber(out, c.number);
        else
            out += "#NUM!";
        out += "</v>";
        break;
    case CellKind::Text:
        out += "<v>";
        if (isFormula)
            appendEscaped(out, c.text < m_workbook.stringCount() ? cellTextLimit(m_workbook.string(c.text)) : "");
        else
            appendInt(out, c.text < m_sstIndex.size() ? std::max(0, m_sstIndex[c.text]) : 0);
        out += "</v>";
        break;
    case CellKind::Bool: out += c.number != 0 ? "<v>1</v>" : "<v>0</v>"; break;
    case CellKind::Error:
        out += "<v>";
        out += cachedErrorText(c.error);
        out += "</v>";
        break;
    }
}

void PackageWriter::appendProtection(std::string &out, const Sheet &s)
{
    const SheetProtection &p = s.protection;
    if (!p.enabled && p.passwordHash.empty() && p.options.empty())
        return;
    out += "<sheetProtection";
    if (!p.passwordHash.empty())
        appendAttr(out, "password", p.passwordHash);
    for (const auto &[name, value] : p.options) {
        if (name != "sheet" && name != "password")
            appendAttr(out, name, value);
    }
    if (p.enabled)
        out += " sheet=\"1\"";
    out += "/>";
}

void PackageWriter::appendHyperlinks(std::string &out, const Sheet &s, RelIds &ids, std::vector<RelOut> &rels)
{
    if (s.hyperlinks.empty())
        return;
    out += "<hyperlinks>";
    for (const Hyperlink &h : s.hyperlinks) {
        out += "<hyperlink";
        appendAttr(out, "ref", formatA1Range(h.range));
        if (!h.target.empty()) {
            RelOut rel{ids.next(), std::string(kRelHyperlink), h.target, true};
            appendAttr(out, "r:id", rel.id);
            rels.push_back(std::move(rel));
        }
        if (!h.location.empty())
            appendAttr(out, "location", h.location);
        if (!h.tooltip.empty())
            appendAttr(out, "tooltip", h.tooltip);
        if (!h.display.empty())
            appendAttr(out, "display", h.display);
        out += "/>";
    }
    out += "</hyperlinks>";
}

std::string PackageWriter::sheetXml(int32_t index, std::vector<RelOut> &rels)
{
    const Sheet &s = m_workbook.sheet(index);
    const auto *x = dynamic_cast<const XlsxSheetExtras *>(s.extras.get());
    RelIds ids(x ? &x->relationships : nullptr);
    if (x) {
        for (const auto &r : x->relationships)
            rels.push_back(keptRel(r, "xl/worksheets/"));
    }

    std::string out;
    size_t cellCount = 0;
    for (int32_t r = 0; r < s.rowCount(); ++r)
        cellCount += s.row(r).size();
    out.reserve(1024 + cellCount * 40);
    out += kXmlHeader;
    out += "<worksheet";
    out += rootAttributes(x ? x->rootAttributes : std::string(), true);
    out += '>';

    static const int rankOf[] = {
        worksheetChildRank("dimension"), worksheetChildRank("sheetViews"), worksheetChildRank("sheetFormatPr"),
        worksheetChildRank("cols"), worksheetChildRank("sheetData"), worksheetChildRank("sheetProtection"),
        worksheetChildRank("mergeCells"), worksheetChildRank("hyperlinks"),
    };
    size_t kept = 0;
    const size_t keptCount = x ? x->elements.size() : 0;
    auto keptUpTo = [&](int rank) { // kept elements that come before the given rank
        while (kept < keptCount && x->elements[kept].rank < rank)
            out += x->elements[kept++].xml;
    };
    for (size_t step = 0; step < std::size(rankOf); ++step) {
        keptUpTo(rankOf[step]);
        switch (step) {
        case 0:
            if (auto used = s.usedRange())
                out += "<dimension ref=\"" + formatA1Range(*used) + "\"/>";
            else
                out += "<dimension ref=\"A1\"/>";
            break;
        case 1: appendSheetViews(out, s, x); break;
        case 2: appendSheetFormat(out, s, x); break;
        case 3: appendCols(out, s); break;
        case 4: appendSheetData(out, s); break;
        case 5: appendProtection(out, s); break;
        case 6:
            if (!s.merges.empty()) {
                out += "<mergeCells count=\"" + std::to_string(s.merges.size()) + "\">";
                for (const CellRange &m : s.merges)
                    out += "<mergeCell ref=\"" + formatA1Range(m) + "\"/>";
                out += "</mergeCells>";
            }
            break;
        case 7: appendHyperlinks(out, s, ids, rels); break;
        }
        // Kept elements of the same rank (extension wrappers after it) follow it.
        while (kept < keptCount && x->elements[kept].rank == rankOf[step])
            out += x->elements[kept++].xml;
    }
    keptUpTo(1 << 20);
    out += "</worksheet>";
    return out;
}

std::string PackageWriter::workbookXml(const std::vector<std::string> &sheetRelIds)
{
    const XlsxWorkbookExtras *x = m_extras;
    std::string out(kXmlHeader);
    out += "<workbook";
    out += rootAttributes(x ? x->workbookRootAttributes : std::string(), true);
    out += '>';
    size_t kept = 0;
    const size_t keptCount = x ? x->workbookElements.size() : 0;
    auto keptUpTo = [&](int rank, bool inclusive) {
        while (kept < keptCount &&
               (x->workbookElements[kept].rank < rank || (inclusive && x->workbookElements[kept].rank == rank)))
            out += x->workbookElements[kept++].xml;
    };
    const int rWorkbookPr = workbookChildRank("workbookPr");
    const int rBookViews = workbookChildRank("bookViews");
    const int rSheets = workbookChildRank("sheets");
    const int rNames = workbookChildRank("definedNames");
    const int rCalc = workbookChildRank("calcPr");

    keptUpTo(rWorkbookPr, false);
    {
        pugi::xml_document doc;
        pugi::xml_node pr = x ? parseFragment(doc, x->workbookPr) : pugi::xml_node();
        if (pr) {
            if (m_workbook.date1904)
                setAttr(pr, "date1904", "1");
            else
                pr.remove_attribute("date1904");
            out += rawXml(pr);
        } else {
            out += m_workbook.date1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>";
        }
    }
    keptUpTo(rBookViews, false); // workbookProtection and what follows workbookPr
    {
        const int32_t last = std::max(0, m_workbook.sheetCount() - 1);
        const std::string activeTab = std::to_string(std::clamp(m_workbook.activeSheet, 0, last));
        const std::string firstSheet = std::to_string(std::clamp(m_workbook.firstVisibleTab, 0, last));
        pugi::xml_document doc;
        pugi::xml_node views = x ? parseFragment(doc, x->bookViews) : pugi::xml_node();
        if (pugi::xml_node view = child(views, "workbookView")) {
            setAttr(view, "activeTab", activeTab);
            setAttr(view, "firstSheet", firstSheet);
            out += rawXml(views);
        } else {
            out += "<bookViews><workbookView activeTab=\"" + activeTab + "\" firstSheet=\"" + firstSheet +
                   "\"/></bookViews>";
        }
    }
    keptUpTo(rBookViews, true);
    keptUpTo(rSheets, false);
    out += "<sheets>";
    for (int32_t i = 0; i < m_workbook.sheetCount(); ++i) {
        const Sheet &s = m_workbook.sheet(i);
        out += "<sheet";
        appendAttr(out, "name", s.name());
        out += " sheetId=\"" + std::to_string(i + 1) + '"';
        if (s.visibility == Sheet::Visibility::Hidden)
            out += " state=\"hidden\"";
        else if (s.visibility == Sheet::Visibility::VeryHidden)
            out += " state=\"veryHidden\"";
        appendAttr(out, "r:id", sheetRelIds[static_cast<size_t>(i)]);
        out += "/>";
    }
    out += "</sheets>";
    keptUpTo(rSheets, true);
    keptUpTo(rNames, false);
    if (!m_workbook.names.empty()) {
        out += "<definedNames>";
        for (const DefinedName &d : m_workbook.names) {
            if (d.localSheet >= m_workbook.sheetCount())
                continue;
            out += "<definedName";
            appendAttr(out, "name", d.builtin && !d.name.starts_with("_xlnm.") ? "_xlnm." + d.name : d.name);
            if (d.localSheet >= 0)
                out += " localSheetId=\"" + std::to_string(d.localSheet) + '"';
            if (d.hidden)
                out += " hidden=\"1\"";
            out += '>';
            appendEscaped(out, biff::withFilePrefixes(d.formula.starts_with('=') ? std::string_view(d.formula).substr(1) : d.formula));
            out += "</definedName>";
        }
        out += "</definedNames>";
    }
    keptUpTo(rNames, true);
    keptUpTo(rCalc, false);
    {
        // The cached results are ours; Excel and LibreOffice are asked to compute anew.
        pugi::xml_document doc;
        pugi::xml_node calc = x ? parseFragment(doc, x->calcPr) : pugi::xml_node();
        if (calc) {
            setAttr(calc, "fullCalcOnLoad", "1");
            out += rawXml(calc);
        } else {
            out += "<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/>";
        }
    }
    keptUpTo(1 << 20, true);
    out += "</workbook>";
    return out;
}

std::pair<std::string, std::string>
PackageWriter::customProperties(std::vector<std::pair<std::string, std::string>> &overrides,
                                std::vector<RelOut> &packageRels) const
{
    if (m_extras) {
        for (const RelOut &r : packageRels) {
            if (r.external || r.type != kRelCustomProperties)
                continue;
            for (const XlsxPart &p : m_extras->parts)
                if ("/" + p.path == r.target || p.path == r.target)
                    return {p.path, writeCustomProperties(p.data, m_workbook.textProperties)};
        }
    }
    std::string path = "docProps/custom.xml";
    std::string id = "rIdCustomProperties";
    const auto taken = [&](const std::string &name) {
        return m_extras && std::any_of(m_extras->parts.begin(), m_extras->parts.end(),
                                       [&](const XlsxPart &p) { return p.path == name; });
    };
    for (int n = 2; taken(path); ++n)
        path = "docProps/custom" + std::to_string(n) + ".xml";
    for (int n = 2; std::any_of(packageRels.begin(), packageRels.end(), [&](const RelOut &r) { return r.id == id; }); ++n)
        id = "rIdCustomProperties" + std::to_string(n);
    overrides.emplace_back(path, std::string(kTypeCustomProperties));
    packageRels.push_back({id, std::string(kRelCustomProperties), path, false});
    return {path, writeCustomProperties({}, m_workbook.textProperties)};
}

std::string PackageWriter::write()
{
    if (m_workbook.sheetCount() == 0)
        throw Error(Problem::WorkbookWithoutSheets);
    m_styles = writeStyles(m_workbook, m_extras);
    collectStrings();

    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::pair<std::string, std::string>> overrides; // part, content type
    std::set<std::string> keptPaths;
    if (m_extras) {
        for (const XlsxPart &p : m_extras->parts) {
            if (keepPart(p))
                keptPaths.insert(p.path);
        }
    }

    const bool metadataPart = chooseDynamicArrayMetadata();

    // Worksheets
    std::vector<RelOut> workbookRels;
    RelIds workbookIds(m_extras ? &m_extras->workbookRelationships : nullptr);
    std::vector<std::string> sheetRelIds;
    std::vector<std::pair<std::string, std::string>> sheetEntries;
    int fileNumber = 0;
    for (int32_t i = 0; i < m_workbook.sheetCount(); ++i) {
        std::string path;
        do {
            path = "xl/worksheets/sheet" + std::to_string(++fileNumber) + ".xml";
        } while (keptPaths.count(path) || keptPaths.count(relsPathOf(path)));
        std::vector<RelOut> rels;
        sheetEntries.emplace_back(path, sheetXml(i, rels));
        if (!rels.empty())
            sheetEntries.emplace_back(relsPathOf(path), relsXml(rels));
        overrides.emplace_back(path, std::string(kTypeWorksheet));
        sheetRelIds.push_back(workbookIds.next());
        workbookRels.push_back({sheetRelIds.back(), std::string(kRelWorksheet), path.substr(3), false});
    }
    workbookRels.push_back({workbookIds.next(), std::string(kRelStyles), "styles.xml", false});
    overrides.emplace_back("xl/styles.xml", std::string(kTypeStyles));
    if (!m_sstOrder.empty()) {
        workbookRels.push_back({workbookIds.next(), std::string(kRelSharedStrings), "sharedStrings.xml", false});
        overrides.emplace_back("xl/sharedStrings.xml", std::string(kTypeSharedStrings));
    }
    std::string metadataPath = "xl/metadata.xml";
    for (int n = 2; keptPaths.count(metadataPath); ++n)
        metadataPath = "xl/metadata" + std::to_string(n) + ".xml";
    if (metadataPart) {
        workbookRels.push_back({workbookIds.next(), std::string(kRelSheetMetadata), metadataPath.substr(3), false});
        overrides.emplace_back(metadataPath, std::string(kTypeSheetMetadata));
    }
    if (m_extras) {
        for (const auto &r : m_extras->workbookRelationships) {
            if (keepRel(r))
                workbookRels.push_back(keptRel(r, "xl/"));
        }
    }
    overrides.emplace_back("xl/workbook.xml", std::string(m_macro ? kTypeWorkbookMacro : kTypeWorkbook));

    std::vector<RelOut> packageRels{{"rIdWorkbook", std::string(kRelOfficeDocument), "xl/workbook.xml", false}};
    if (m_extras) {
        for (const auto &r : m_extras->packageRelationships) {
            if (r.id != "rIdWorkbook")
                packageRels.push_back(keptRel(r, ""));
        }
    }
    std::optional<std::pair<std::string, std::string>> customPart;
    if (!m_workbook.textProperties.empty())
        customPart = customProperties(overrides, packageRels);

    // [Content_Types].xml
    std::string types(kXmlHeader);
    types += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    types += "<Default Extension=\"rels\" ContentType=\"";
    types += kTypeRelationships;
    types += "\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    if (m_extras) {
        for (const auto &[ext, type] : m_extras->defaultContentTypes) {
            if (ext == "rels" || ext == "xml" || ext.empty())
                continue;
            types += "<Default";
            appendAttr(types, "Extension", ext);
            appendAttr(types, "ContentType", type);
            types += "/>";
        }
        for (const XlsxPart &p : m_extras->parts) {
            if (!p.contentType.empty() && keepPart(p))
                overrides.emplace_back(p.path, p.contentType);
        }
    }
    for (const auto &[part, type] : overrides) {
        types += "<Override";
        appendAttr(types, "PartName", "/" + part);
        appendAttr(types, "ContentType", type);
        types += "/>";
    }
    types += "</Types>";

    entries.emplace_back("[Content_Types].xml", std::move(types));
    entries.emplace_back("_rels/.rels", relsXml(packageRels));
    entries.emplace_back("xl/workbook.xml", workbookXml(sheetRelIds));
    entries.emplace_back("xl/_rels/workbook.xml.rels", relsXml(workbookRels));
    entries.emplace_back("xl/styles.xml", std::move(m_styles.xml));
    if (!m_sstOrder.empty())
        entries.emplace_back("xl/sharedStrings.xml", sharedStringsXml());
    for (auto &e : sheetEntries)
        entries.push_back(std::move(e));
    if (metadataPart)
        entries.emplace_back(metadataPath, std::string(kXmlHeader) + std::string(kDynamicArrayMetadataXml));
    if (customPart)
        entries.push_back(std::move(*customPart));
    if (m_extras) {
        std::set<std::string> written;
        for (const auto &e : entries)
            written.insert(e.first);
        for (const XlsxPart &p : m_extras->parts) {
            if (keepPart(p) && !written.count(p.path))
                entries.emplace_back(p.path, p.data);
        }
    }
    return zipWriteAll(entries);
}

} // namespace

std::string writeXlsx(const Workbook &wb, bool macroEnabled)
{
    PackageWriter writer(wb, macroEnabled);
    return writer.write();
}

} // namespace xl
