#include "xl/xlsx/xlsx_styles.h"

#include "xl/xlsx/xlsx_schema.h"
#include "xl/xlsx/xlsx_xml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <map>

namespace xl::xlsx {

namespace {

constexpr std::array<std::string_view, 14> kBorderStyles = {
    "none", "thin", "medium", "dashed", "dotted", "thick", "double", "hair",
    "mediumDashed", "dashDot", "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot",
};

constexpr std::array<std::string_view, 19> kPatterns = {
    "none", "solid", "mediumGray", "darkGray", "lightGray", "darkHorizontal", "darkVertical",
    "darkDown", "darkUp", "darkGrid", "darkTrellis", "lightHorizontal", "lightVertical",
    "lightDown", "lightUp", "lightGrid", "lightTrellis", "gray125", "gray0625",
};

constexpr std::array<std::string_view, 8> kHAligns = {
    "general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed",
};

constexpr std::array<std::string_view, 5> kVAligns = {"top", "center", "bottom", "justify", "distributed"};

template <size_t N>
int indexOf(const std::array<std::string_view, N> &names, std::string_view name)
{
    for (size_t i = 0; i < N; ++i) {
        if (names[i] == name)
            return static_cast<int>(i);
    }
    return -1;
}

Color readColor(pugi::xml_node n)
{
    Color c;
    if (!n)
        return c;
    if (auto a = n.attribute("rgb")) {
        std::string_view hex = a.value();
        uint32_t v = 0;
        std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
        if (hex.size() <= 6)
            v |= 0xFF000000u;
        c = Color::rgb(v);
    } else if (auto t = n.attribute("theme")) {
        c.kind = Color::Kind::Theme;
        c.value = static_cast<uint32_t>(std::max<int64_t>(0, parseInt(t.value())));
    } else if (auto i = n.attribute("indexed")) {
        c = Color::indexed(static_cast<uint32_t>(std::max<int64_t>(0, parseInt(i.value()))));
    }
    c.tint = parseDouble(n.attribute("tint").value(), 0);
    return c;
}

void writeColor(std::string &out, std::string_view element, const Color &c, bool writeAuto = false)
{
    char buf[16];
    switch (c.kind) {
    case Color::Kind::Auto:
        if (writeAuto) {
            out += '<';
            out += element;
            out += " auto=\"1\"/>";
        }
        return;
    case Color::Kind::Indexed:
        out += '<';
        out += element;
        out += " indexed=\"" + std::to_string(c.value) + '"';
        break;
    case Color::Kind::Rgb: {
        const auto r = std::to_chars(buf, buf + sizeof buf, c.value, 16);
        std::string hex(buf, r.ptr);
        std::transform(hex.begin(), hex.end(), hex.begin(), ::toupper);
        hex.insert(0, 8 - std::min<size_t>(8, hex.size()), '0');
        out += '<';
        out += element;
        out += " rgb=\"" + hex + '"';
        break;
    }
    case Color::Kind::Theme:
        out += '<';
        out += element;
        out += " theme=\"" + std::to_string(c.value) + '"';
        break;
    }
    if (c.tint != 0) {
        out += " tint=\"";
        appendNumber(out, c.tint);
        out += '"';
    }
    out += "/>";
}

// ------------------------------------------------------------------ reading

Font readFont(pugi::xml_node n)
{
    Font f;
    f.name = child(n, "name").attribute("val").as_string(child(n, "rFont").attribute("val").as_string("Arial"));
    f.size = parseDouble(child(n, "sz").attribute("val").value(), 11);
    auto flag = [&](std::string_view name) {
        pugi::xml_node e = child(n, name);
        return e && parseBool(e.attribute("val").value(), true);
    };
    f.bold = flag("b");
    f.italic = flag("i");
    f.strike = flag("strike");
    if (pugi::xml_node u = child(n, "u")) {
        const std::string_view v = u.attribute("val").as_string("single");
        f.underline = v == "single" ? 1 : v == "double" ? 2 : v == "singleAccounting" ? 0x21
                    : v == "doubleAccounting" ? 0x22 : 0;
    }
    f.family = static_cast<uint8_t>(parseInt(child(n, "family").attribute("val").value()));
    f.charset = static_cast<uint8_t>(parseInt(child(n, "charset").attribute("val").value()));
    const std::string_view va = child(n, "vertAlign").attribute("val").as_string();
    f.script = va == "superscript" ? 1 : va == "subscript" ? 2 : 0;
    f.color = readColor(child(n, "color"));
    return f;
}

BorderLine readBorderLine(pugi::xml_node n)
{
    BorderLine line;
    if (!n)
        return line;
    const int s = indexOf(kBorderStyles, n.attribute("style").as_string("none"));
    line.style = static_cast<uint8_t>(std::max(0, s));
    line.color = readColor(child(n, "color"));
    return line;
}

Border readBorder(pugi::xml_node n)
{
    Border b;
    b.left = readBorderLine(child(n, "left") ? child(n, "left") : child(n, "start"));
    b.right = readBorderLine(child(n, "right") ? child(n, "right") : child(n, "end"));
    b.top = readBorderLine(child(n, "top"));
    b.bottom = readBorderLine(child(n, "bottom"));
    b.diagonal = readBorderLine(child(n, "diagonal"));
    b.diagonalUp = parseBool(n.attribute("diagonalUp").value());
    b.diagonalDown = parseBool(n.attribute("diagonalDown").value());
    return b;
}

Fill readFill(pugi::xml_node n)
{
    Fill f;
    pugi::xml_node p = child(n, "patternFill");
    if (!p)
        return f; // gradient fills are not modelled
    f.pattern = static_cast<uint8_t>(std::max(0, indexOf(kPatterns, p.attribute("patternType").as_string("none"))));
    f.fg = readColor(child(p, "fgColor"));
    f.bg = readColor(child(p, "bgColor"));
    return f;
}

CellFormat readXf(pugi::xml_node n, const Workbook &wb, size_t styleCount)
{
    auto index = [&](const char *attr, size_t limit) -> uint32_t {
        const int64_t v = parseInt(n.attribute(attr).value(), 0);
        return v >= 0 && static_cast<size_t>(v) < limit ? static_cast<uint32_t>(v) : 0;
    };
    CellFormat f;
    const int64_t numFmt = parseInt(n.attribute("numFmtId").value(), 0);
    f.numFmt = numFmt >= 0 && numFmt < 0x10000 ? static_cast<uint32_t>(numFmt) : 0;
    f.font = index("fontId", wb.fonts.size());
    f.fill = index("fillId", wb.fills.size());
    f.border = index("borderId", wb.borders.size());
    f.parentStyle = index("xfId", styleCount);
    if (pugi::xml_node a = child(n, "alignment")) {
        f.hAlign = static_cast<HAlign>(std::max(0, indexOf(kHAligns, a.attribute("horizontal").as_string("general"))));
        const int v = indexOf(kVAligns, a.attribute("vertical").as_string("bottom"));
        f.vAlign = v < 0 ? VAlign::Bottom : static_cast<VAlign>(v);
        f.wrap = parseBool(a.attribute("wrapText").value());
        f.shrink = parseBool(a.attribute("shrinkToFit").value());
        f.indent = static_cast<uint8_t>(std::clamp<int64_t>(parseInt(a.attribute("indent").value()), 0, 255));
        f.rotation = static_cast<uint8_t>(std::clamp<int64_t>(parseInt(a.attribute("textRotation").value()), 0, 255));
    }
    if (pugi::xml_node p = child(n, "protection")) {
        f.locked = parseBool(p.attribute("locked").value(), true);
        f.hidden = parseBool(p.attribute("hidden").value(), false);
    }
    return f;
}

// ------------------------------------------------------------------ writing

std::string fontXml(const Font &f)
{
    std::string out = "<font>";
    if (f.bold)
        out += "<b/>";
    if (f.italic)
        out += "<i/>";
    if (f.strike)
        out += "<strike/>";
    switch (f.underline) {
    case 1: out += "<u/>"; break;
    case 2: out += "<u val=\"double\"/>"; break;
    case 0x21: out += "<u val=\"singleAccounting\"/>"; break;
    case 0x22: out += "<u val=\"doubleAccounting\"/>"; break;
    default: break;
    }
    if (f.script == 1)
        out += "<vertAlign val=\"superscript\"/>";
    else if (f.script == 2)
        out += "<vertAlign val=\"subscript\"/>";
    out += "<sz val=\"";
    appendNumber(out, f.size > 0 ? f.size : 10);
    out += "\"/>";
    writeColor(out, "color", f.color);
    out += "<name val=\"";
    appendEscaped(out, f.name.empty() ? std::string_view("Arial") : std::string_view(f.name), true);
    out += "\"/>";
    if (f.family)
        out += "<family val=\"" + std::to_string(f.family) + "\"/>";
    if (f.charset)
        out += "<charset val=\"" + std::to_string(f.charset) + "\"/>";
    out += "</font>";
    return out;
}

std::string fillXml(const Fill &f)
{
    const std::string_view pattern = f.pattern < kPatterns.size() ? kPatterns[f.pattern] : "none";
    std::string out = "<fill><patternFill patternType=\"";
    out += pattern;
    out += '"';
    std::string colors;
    writeColor(colors, "fgColor", f.fg);
    writeColor(colors, "bgColor", f.bg);
    if (colors.empty()) {
        out += "/></fill>";
    } else {
        out += '>';
        out += colors;
        out += "</patternFill></fill>";
    }
    return out;
}

void borderLineXml(std::string &out, std::string_view element, const BorderLine &line)
{
    out += '<';
    out += element;
    if (line.style == 0 || line.style >= kBorderStyles.size()) {
        out += "/>";
        return;
    }
    out += " style=\"";
    out += kBorderStyles[line.style];
    out += "\">";
    writeColor(out, "color", line.color, true);
    out += "</";
    out += element;
    out += '>';
}

std::string borderXml(const Border &b)
{
    std::string out = "<border";
    if (b.diagonalUp)
        out += " diagonalUp=\"1\"";
    if (b.diagonalDown)
        out += " diagonalDown=\"1\"";
    out += '>';
    borderLineXml(out, "left", b.left);
    borderLineXml(out, "right", b.right);
    borderLineXml(out, "top", b.top);
    borderLineXml(out, "bottom", b.bottom);
    borderLineXml(out, "diagonal", b.diagonal);
    out += "</border>";
    return out;
}

std::string xfXml(const CellFormat &f, bool cellXf)
{
    std::string out = "<xf numFmtId=\"" + std::to_string(f.numFmt) + "\" fontId=\"" + std::to_string(f.font) +
                      "\" fillId=\"" + std::to_string(f.fill) + "\" borderId=\"" + std::to_string(f.border) + '"';
    if (cellXf)
        out += " xfId=\"" + std::to_string(f.parentStyle) + '"';
    if (f.numFmt != 0)
        out += " applyNumberFormat=\"1\"";
    if (f.font != 0)
        out += " applyFont=\"1\"";
    if (f.fill != 0)
        out += " applyFill=\"1\"";
    if (f.border != 0)
        out += " applyBorder=\"1\"";
    const bool alignment = f.hAlign != HAlign::General || f.vAlign != VAlign::Bottom || f.wrap || f.shrink ||
                           f.indent != 0 || f.rotation != 0;
    const bool protection = !f.locked || f.hidden;
    if (alignment)
        out += " applyAlignment=\"1\"";
    if (protection)
        out += " applyProtection=\"1\"";
    if (!alignment && !protection)
        return out + "/>";
    out += '>';
    if (alignment) {
        out += "<alignment";
        if (f.hAlign != HAlign::General && static_cast<size_t>(f.hAlign) < kHAligns.size()) {
            out += " horizontal=\"";
            out += kHAligns[static_cast<size_t>(f.hAlign)];
            out += '"';
        }
        if (f.vAlign != VAlign::Bottom && static_cast<size_t>(f.vAlign) < kVAligns.size()) {
            out += " vertical=\"";
            out += kVAligns[static_cast<size_t>(f.vAlign)];
            out += '"';
        }
        if (f.rotation)
            out += " textRotation=\"" + std::to_string(f.rotation) + '"';
        if (f.wrap)
            out += " wrapText=\"1\"";
        if (f.indent)
            out += " indent=\"" + std::to_string(f.indent) + '"';
        if (f.shrink)
            out += " shrinkToFit=\"1\"";
        out += "/>";
    }
    if (protection) {
        out += "<protection";
        if (!f.locked)
            out += " locked=\"0\"";
        if (f.hidden)
            out += " hidden=\"1\"";
        out += "/>";
    }
    out += "</xf>";
    return out;
}

// Collects distinct XML items in order of first appearance.
struct Distinct {
    std::vector<std::string> items;
    std::map<std::string, uint32_t, std::less<>> index;
    uint32_t add(std::string xml)
    {
        auto it = index.find(xml);
        if (it != index.end())
            return it->second;
        const auto i = static_cast<uint32_t>(items.size());
        index.emplace(xml, i);
        items.push_back(std::move(xml));
        return i;
    }
    void appendTo(std::string &out, std::string_view element) const
    {
        out += '<';
        out += element;
        out += " count=\"" + std::to_string(items.size()) + "\">";
        for (const auto &x : items)
            out += x;
        out += "</";
        out += element;
        out += '>';
    }
};

void appendRaw(std::string &out, const XlsxWorkbookExtras *extras, int fromRank, int toRank)
{
    if (!extras)
        return;
    for (const auto &e : extras->styleElements) {
        if (e.rank >= fromRank && e.rank < toRank)
            out += e.xml;
    }
}

} // namespace

void readStyles(pugi::xml_node sheet, Workbook &wb, XlsxWorkbookExtras &extras)
{
    extras.stylesRootAttributes = rawAttributes(sheet);
    for (pugi::xml_node f : child(sheet, "numFmts").children()) {
        if (localName(f.name()) != "numFmt")
            continue;
        const int64_t id = parseInt(f.attribute("numFmtId").value(), -1);
        if (id < 0 || id >= 0x10000)
            continue;
        const std::string code = f.attribute("formatCode").as_string();
        const std::string_view builtin = builtinNumFmt(static_cast<uint32_t>(id));
        if (id >= 164 || builtin.empty() || builtin != code)
            wb.numFmts[static_cast<uint32_t>(id)] = code;
    }
    auto readList = [&](std::string_view listName, std::string_view itemName, auto &target, auto readItem) {
        pugi::xml_node list = child(sheet, listName);
        if (!list)
            return;
        std::remove_reference_t<decltype(target)> items;
        for (pugi::xml_node n : list.children()) {
            if (localName(n.name()) == itemName)
                items.push_back(readItem(n));
        }
        if (!items.empty())
            target = std::move(items);
    };
    readList("fonts", "font", wb.fonts, readFont);
    readList("fills", "fill", wb.fills, readFill);
    readList("borders", "border", wb.borders, readBorder);
    readList("cellStyleXfs", "xf", wb.cellStyleFormats,
             [&](pugi::xml_node n) { return readXf(n, wb, 1); });
    const size_t styleCount = wb.cellStyleFormats.size();
    readList("cellXfs", "xf", wb.formats, [&](pugi::xml_node n) { return readXf(n, wb, styleCount); });

    if (pugi::xml_node colors = child(child(sheet, "colors"), "indexedColors")) {
        std::vector<uint32_t> all;
        for (pugi::xml_node c : colors.children()) {
            if (localName(c.name()) == "rgbColor")
                all.push_back(readColor(c).value);
        }
        if (all.size() > 8) {
            all.erase(all.begin(), all.begin() + 8); // the eight fixed colours come first
            all.resize(56, 0xFF000000u);
            wb.palette = std::move(all);
        }
    }
    int lastRank = 0;
    for (pugi::xml_node n = sheet.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        const std::string_view name = localName(n.name());
        const int rank = stylesChildRank(name);
        if (rank >= 0)
            lastRank = rank;
        if (name == "cellStyles")
            extras.cellStyles = rawXml(n);
        else if (rank < 0 || name == "dxfs" || name == "tableStyles" || name == "extLst")
            extras.styleElements.push_back({lastRank, rawXml(n)});
    }
}

StylesOutput writeStyles(const Workbook &wb, const XlsxWorkbookExtras *extras)
{
    StylesOutput result;

    // Number formats: one id per distinct code.
    std::map<uint32_t, uint32_t> numFmtMap;
    std::map<std::string, uint32_t, std::less<>> idOfCode;
    std::string numFmts;
    size_t numFmtCount = 0;
    for (const auto &[id, code] : wb.numFmts) {
        auto it = idOfCode.find(code);
        if (it != idOfCode.end()) {
            numFmtMap[id] = it->second;
            continue;
        }
        idOfCode.emplace(code, id);
        numFmtMap[id] = id;
        numFmts += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"";
        appendEscaped(numFmts, code, true);
        numFmts += "\"/>";
        ++numFmtCount;
    }

    Distinct fonts, fills, borders, styleXfs, cellXfs;
    std::vector<uint32_t> fontMap, fillMap, borderMap;
    for (const Font &f : wb.fonts)
        fontMap.push_back(fonts.add(fontXml(f)));
    if (fonts.items.empty())
        fontMap.push_back(fonts.add(fontXml(Font{})));
    // The schema's readers expect "none" and "gray125" as the first two fills.
    Fill gray;
    gray.pattern = 17;
    fills.add(fillXml(Fill{}));
    fills.add(fillXml(gray));
    for (const Fill &f : wb.fills)
        fillMap.push_back(fills.add(fillXml(f)));
    borders.add(borderXml(Border{}));
    for (const Border &b : wb.borders)
        borderMap.push_back(borders.add(borderXml(b)));

    auto remap = [&](CellFormat f, size_t styleCount) {
        f.font = f.font < fontMap.size() ? fontMap[f.font] : 0;
        f.fill = f.fill < fillMap.size() ? fillMap[f.fill] : 0;
        f.border = f.border < borderMap.size() ? borderMap[f.border] : 0;
        if (auto it = numFmtMap.find(f.numFmt); it != numFmtMap.end())
            f.numFmt = it->second;
        else if (f.numFmt >= 164 || builtinNumFmt(f.numFmt).empty())
            f.numFmt = 0; // a format id nobody defined shows as General
        if (f.parentStyle >= styleCount)
            f.parentStyle = 0;
        return f;
    };
    // Style XFs keep their positions: <cellStyles> names them by index.
    std::string styleXfXml;
    const size_t styleCount = std::max<size_t>(1, wb.cellStyleFormats.size());
    if (wb.cellStyleFormats.empty())
        styleXfXml = xfXml(remap(CellFormat{}, 1), false);
    for (const CellFormat &f : wb.cellStyleFormats)
        styleXfXml += xfXml(remap(f, styleCount), false);
    for (const CellFormat &f : wb.formats)
        result.formatIndex.push_back(cellXfs.add(xfXml(remap(f, styleCount), true)));
    if (cellXfs.items.empty())
        result.formatIndex.push_back(cellXfs.add(xfXml(remap(CellFormat{}, styleCount), true)));

    std::string &out = result.xml;
    out.reserve(4096 + 64 * (fonts.items.size() + cellXfs.items.size()));
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet";
    out += rootAttributes(extras ? extras->stylesRootAttributes : std::string(), false);
    out += '>';
    if (numFmtCount) {
        out += "<numFmts count=\"" + std::to_string(numFmtCount) + "\">";
        out += numFmts;
        out += "</numFmts>";
    }
    fonts.appendTo(out, "fonts");
    fills.appendTo(out, "fills");
    borders.appendTo(out, "borders");
    out += "<cellStyleXfs count=\"" + std::to_string(styleCount) + "\">" + styleXfXml + "</cellStyleXfs>";
    cellXfs.appendTo(out, "cellXfs");
    if (extras && !extras->cellStyles.empty())
        out += extras->cellStyles;
    else
        out += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
    appendRaw(out, extras, stylesChildRank("cellStyles"), stylesChildRank("colors"));
    if (wb.palette.size() == 56) {
        static constexpr uint32_t kFixed[8] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00,
                                               0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
        out += "<colors><indexedColors>";
        for (uint32_t c : kFixed)
            writeColor(out, "rgbColor", Color::rgb(c));
        for (uint32_t c : wb.palette)
            writeColor(out, "rgbColor", Color::rgb(c | 0xFF000000u));
        out += "</indexedColors></colors>";
    }
    appendRaw(out, extras, stylesChildRank("colors"), 1000);
    out += "</styleSheet>";
    return result;
}

} // namespace xl::xlsx
