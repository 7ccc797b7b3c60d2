// The .xls (BIFF8) writer: the Workbook stream in a compound file.
#include "xl/xls/biff_extras.h"
#include "xl/xls/biff_formula_encode.h"
#include "xl/xls/biff_records.h"
#include "xl/core/bytes_p.h"
#include "xl/cfb/cfb_writer.h"
#include "xl/cfb/property_set.h"
#include "xl/core/error.h"
#include "xl/formula/formula_syntax.h"
#include "xl/formula/function_table.h"
#include "xl/facade/io.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace xl {

namespace {

namespace rec = biff::rec;

constexpr size_t kMaxBody = biff::kMaxRecordData;
constexpr size_t kMaxXfs = 4000;
constexpr size_t kMaxCellChars = 32767;
constexpr uint16_t kFontAutoColor = 0x7FFF;
constexpr uint16_t kAutoForeground = 64;
constexpr uint16_t kAutoBackground = 65;
constexpr uint16_t kHeaderFooterPicture = 0x0866; // HFPICTURE: belongs with the drawing group
constexpr uint16_t kPageLayoutView = 0x088B;      // PLV: belongs with the window settings

// ---------------------------------------------------------------- bytes

struct Bytes {
    std::string s;
    Bytes &u8(uint32_t v) { s.push_back(static_cast<char>(v & 0xFF)); return *this; }
    Bytes &u16(uint32_t v) { u8(v); u8(v >> 8); return *this; }
    Bytes &u32(uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); return *this; }
    Bytes &f64(double d)
    {
        char b[8];
        std::memcpy(b, &d, 8);
        s.append(b, 8);
        return *this;
    }
    Bytes &raw(std::string_view v) { s.append(v); return *this; }
    Bytes &zeros(size_t n) { s.append(n, '\0'); return *this; }
};

std::u16string utf16(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toStdU16String();
}

bool isWide(std::u16string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 0xFF; });
}

void appendChars(std::string &out, std::u16string_view s, bool wide)
{
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        if (wide)
            out.push_back(static_cast<char>(c >> 8));
    }
}

// XLUnicodeString (16-bit length) or ShortXLUnicodeString (8-bit length).
void appendXlString(Bytes &b, std::u16string_view s, bool shortLength)
{
    if (shortLength)
        b.u8(static_cast<uint32_t>(s.size()));
    else
        b.u16(static_cast<uint32_t>(s.size()));
    const bool wide = isWide(s);
    b.u8(wide ? 1 : 0);
    appendChars(b.s, s, wide);
}

// Null-terminated UTF-16 text with its length in characters (HLINK strings).
void appendHyperlinkString(Bytes &b, std::u16string_view s)
{
    b.u32(static_cast<uint32_t>(s.size() + 1));
    appendChars(b.s, s, true);
    b.u16(0);
}

// ---------------------------------------------------------------- record output

class Stream {
public:
    std::string out;

    void record(uint16_t id, std::string_view body)
    {
        size_t pos = 0;
        uint16_t rid = id;
        do {
            const size_t n = std::min(kMaxBody, body.size() - pos);
            header(rid, n);
            out.append(body.substr(pos, n));
            pos += n;
            rid = rec::Continue;
        } while (pos < body.size());
    }
    void record(uint16_t id, const Bytes &b) { record(id, b.s); }
    void raw(const BiffRawRecord &r)
    {
        header(r.id, r.data.size());
        out.append(r.data);
    }
    void header(uint16_t id, size_t size)
    {
        Bytes h;
        h.u16(id).u16(static_cast<uint32_t>(size));
        out.append(h.s);
    }
};

// A record whose body continues in CONTINUE records, with strings split the way
// BIFF8 wants them: a string header never splits, and characters that continue in
// the next record are preceded there by a fresh option byte.
class ContinuedRecord {
public:
    ContinuedRecord(std::string &out, uint16_t id) : m_out(out) { start(id); }
    ~ContinuedRecord() { finish(); }

    size_t room() const { return kMaxBody - bodySize(); }
    size_t recordStart() const { return m_headerPos; }
    void append(std::string_view bytes)
    {
        if (bytes.size() > room())
            start(rec::Continue);
        m_out.append(bytes);
    }
    // Returns the stream offset of the string's header.
    size_t appendString(std::u16string_view s)
    {
        const bool wide = isWide(s);
        const size_t charSize = wide ? 2 : 1;
        if (room() < 3 + (s.empty() ? 0 : charSize))
            start(rec::Continue);
        const size_t at = m_out.size();
        Bytes h;
        h.u16(static_cast<uint32_t>(s.size())).u8(wide ? 1 : 0);
        m_out.append(h.s);
        size_t done = 0;
        while (done < s.size()) {
            size_t fit = room() / charSize;
            if (fit == 0) {
                start(rec::Continue);
                m_out.push_back(wide ? 1 : 0);
                fit = room() / charSize;
            }
            const size_t n = std::min(fit, s.size() - done);
            appendChars(m_out, s.substr(done, n), wide);
            done += n;
        }
        return at;
    }

private:
    size_t bodySize() const { return m_out.size() - m_headerPos - 4; }
    void start(uint16_t id)
    {
        finish();
        m_headerPos = m_out.size();
        Bytes h;
        h.u16(id).u16(0);
        m_out.append(h.s);
        m_open = true;
    }
    void finish()
    {
        if (m_open)
            put16(m_out, m_headerPos + 2, static_cast<uint16_t>(bodySize()));
        m_open = false;
    }

    std::string &m_out;
    size_t m_headerPos = 0;
    bool m_open = false;
};

// ---------------------------------------------------------------- colours

// The colours of the default Office theme as theme indices number them in cell styles.
constexpr std::array<uint32_t, 12> kThemeColors = {
    0xFFFFFF, 0x000000, 0xEEECE1, 0x1F497D, 0x4F81BD, 0xC0504D,
    0x9BBB59, 0x8064A2, 0x4BACC6, 0xF79646, 0x0000FF, 0x800080,
};

uint32_t applyTint(uint32_t rgb, double tint)
{
    if (tint == 0)
        return rgb;
    auto channel = [tint](uint32_t c) {
        double v = static_cast<double>(c);
        v = tint < 0 ? v * (1 + tint) : v + (255 - v) * tint;
        return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    return (channel(rgb >> 16 & 0xFF) << 16) | (channel(rgb >> 8 & 0xFF) << 8) | channel(rgb & 0xFF);
}

// Maps the model's colours to palette indices. RGB colours take their exact palette
// entry, else a slot no indexed colour uses (the palette is then written), else the
// nearest entry.
class PaletteMap {
public:
    explicit PaletteMap(const Workbook &wb)
    {
        for (size_t i = 0; i < 56; ++i)
            m_colors[i] = paletteRgb(wb, static_cast<uint32_t>(i + 8));
        m_custom = !wb.palette.empty();
        auto mark = [this](const Color &c) {
            if (c.kind == Color::Kind::Indexed && c.value >= 8 && c.value < 64)
                m_reserved[c.value - 8] = true;
        };
        for (const Font &f : wb.fonts)
            mark(f.color);
        for (const Border &b : wb.borders) {
            for (const BorderLine *l : {&b.left, &b.right, &b.top, &b.bottom, &b.diagonal})
                mark(l->color);
        }
        for (const Fill &f : wb.fills) {
            mark(f.fg);
            mark(f.bg);
        }
    }

    uint16_t index(const Color &c, uint16_t automatic)
    {
        switch (c.kind) {
        case Color::Kind::Auto: return automatic;
        // 64 and up are the system colours, which is what "automatic" means in each place
        case Color::Kind::Indexed: return c.value < 64 ? static_cast<uint16_t>(c.value) : automatic;
        case Color::Kind::Rgb: return rgbIndex(applyTint(c.value & 0xFFFFFF, c.tint));
        case Color::Kind::Theme:
            return c.value < kThemeColors.size() ? rgbIndex(applyTint(kThemeColors[c.value], c.tint)) : automatic;
        }
        return automatic;
    }

    bool custom() const { return m_custom; }
    const std::array<uint32_t, 56> &colors() const { return m_colors; }

private:
    uint16_t rgbIndex(uint32_t rgb)
    {
        for (size_t i = 0; i < 56; ++i) {
            if (m_colors[i] == rgb)
                return static_cast<uint16_t>(i + 8);
        }
        for (size_t i = 56; i-- > 0;) {
            if (!m_reserved[i] && !m_taken[i]) {
                m_taken[i] = true;
                m_colors[i] = rgb;
                m_custom = true;
                return static_cast<uint16_t>(i + 8);
            }
        }
        return static_cast<uint16_t>(nearestColor(m_colors, rgb) + 8);
    }

    std::array<uint32_t, 56> m_colors{};
    std::array<bool, 56> m_reserved{};
    std::array<bool, 56> m_taken{};
    bool m_custom = false;
};

// ---------------------------------------------------------------- styles

// Font, number format and XF tables with the model's indices mapped to BIFF ones.
class StyleTable {
public:
    StyleTable(const Workbook &wb, PaletteMap &palette) : m_workbook(wb), m_palette(palette)
    {
        buildFonts();
        buildXfs();
    }

    uint16_t xf(uint32_t modelFormat) const
    {
        return modelFormat < m_xfOfFormat.size() ? m_xfOfFormat[modelFormat] : biff::kDefaultCellXf;
    }

    void write(Stream &s) const
    {
        for (const std::string &f : m_fonts)
            s.record(rec::Font, f);
        writeFormats(s);
        for (const std::string &x : m_xfs)
            s.record(rec::Xf, x);
        // built-in styles: Normal, Comma, Comma [0], Currency, Currency [0], Percent
        const std::pair<uint16_t, uint8_t> styles[] = {{0, 0}, {16, 3}, {17, 6}, {18, 4}, {19, 7}, {20, 5}};
        for (const auto &[xfIndex, builtin] : styles) {
            Bytes b;
            b.u16(0x8000u | xfIndex).u8(builtin).u8(0xFF);
            s.record(rec::Style, b);
        }
    }

private:
    std::string fontRecord(const Font &f)
    {
        Bytes b;
        b.u16(static_cast<uint32_t>(std::lround(std::clamp(f.size, 1.0, 409.0) * 20)));
        b.u16((f.bold ? 0x01 : 0) | (f.italic ? 0x02 : 0) | (f.strike ? 0x08 : 0));
        b.u16(m_palette.index(f.color, kFontAutoColor));
        b.u16(f.bold ? 700 : 400);
        b.u16(f.script);
        b.u8(f.underline);
        b.u8(f.family);
        b.u8(f.charset);
        b.u8(0);
        appendXlString(b, utf16(f.name.empty() ? std::string("Arial") : f.name.substr(0, 31)), true);
        return b.s;
    }

    void buildFonts()
    {
        // BIFF font index 4 does not exist: the default font fills 0..3, the rest start at 5
        const std::string first = fontRecord(m_workbook.fonts.empty() ? Font{} : m_workbook.fonts[0]);
        for (int i = 0; i < 4; ++i)
            m_fonts.push_back(first);
        for (size_t i = 1; i < m_workbook.fonts.size(); ++i)
            m_fonts.push_back(fontRecord(m_workbook.fonts[i]));
    }

    uint16_t fontIndex(uint32_t modelFont) const
    {
        if (modelFont == 0 || modelFont >= m_workbook.fonts.size())
            return 0;
        return static_cast<uint16_t>(modelFont + 4);
    }

    void writeFormats(Stream &s) const
    {
        std::map<uint32_t, std::string> codes;
        for (uint32_t id : {5u, 6u, 7u, 8u, 41u, 42u, 43u, 44u})
            codes[id] = std::string(builtinNumFmt(id));
        for (const auto &[id, code] : m_workbook.numFmts)
            codes[id] = code;
        for (const auto &[id, code] : codes) {
            Bytes b;
            b.u16(id);
            appendXlString(b, utf16(code), false);
            s.record(rec::Format, b);
        }
    }

    static uint8_t hAlignCode(HAlign a) { return static_cast<uint8_t>(a); }
    static uint8_t vAlignCode(VAlign a) { return static_cast<uint8_t>(a); }

    std::string xfRecord(const CellFormat &f, bool style, uint16_t font, uint8_t usedAttributes)
    {
        const Border &bd = f.border < m_workbook.borders.size() ? m_workbook.borders[f.border] : Border{};
        const Fill &fl = f.fill < m_workbook.fills.size() ? m_workbook.fills[f.fill] : Fill{};
        auto lineColor = [this](const BorderLine &l) -> uint32_t {
            return l.style ? m_palette.index(l.color, kAutoForeground) & 0x7F : 0;
        };
        Bytes b;
        b.u16(font);
        b.u16(f.numFmt);
        uint16_t prot = (f.locked ? biff::kXfLocked : 0) | (f.hidden ? biff::kXfHidden : 0);
        prot |= style ? (biff::kXfStyle | (biff::kXfNoParent << biff::kXfParentShift)) : 0;
        b.u16(prot);
        b.u8((hAlignCode(f.hAlign) & 0x07) | (f.wrap ? 0x08 : 0) | ((vAlignCode(f.vAlign) & 0x07) << 4));
        b.u8(f.rotation);
        b.u8((f.indent & 0x0F) | (f.shrink ? 0x10 : 0));
        b.u8(usedAttributes);
        uint32_t lines = (bd.left.style & 0x0F) | (bd.right.style & 0x0F) << 4 | (bd.top.style & 0x0F) << 8 |
                         (bd.bottom.style & 0x0F) << 12;
        lines |= lineColor(bd.left) << 16 | lineColor(bd.right) << 23;
        lines |= (bd.diagonalDown ? 1u : 0u) << 30 | (bd.diagonalUp ? 1u : 0u) << 31;
        b.u32(lines);
        uint32_t more = lineColor(bd.top) | lineColor(bd.bottom) << 7 | lineColor(bd.diagonal) << 14;
        more |= static_cast<uint32_t>(bd.diagonal.style & 0x0F) << 21;
        const uint8_t pattern = fl.pattern > 18 ? 0 : fl.pattern;
        more |= static_cast<uint32_t>(pattern) << 26;
        b.u32(more);
        const uint32_t fore = pattern ? m_palette.index(fl.fg, kAutoForeground) & 0x7F : kAutoForeground;
        const uint32_t back = pattern ? m_palette.index(fl.bg, kAutoBackground) & 0x7F : kAutoBackground;
        b.u16(fore | back << 7);
        return b.s;
    }

    void buildXfs()
    {
        // 0..14: the style XFs every Excel file starts with; 15: the default cell XF;
        // 16..20: the styles Comma, Comma [0], Currency, Currency [0] and Percent.
        CellFormat normal = m_workbook.cellStyleFormats.empty() ? CellFormat{} : m_workbook.cellStyleFormats[0];
        normal.font = 0;
        m_xfs.push_back(xfRecord(normal, true, 0, 0x00));
        for (int i = 1; i < 15; ++i) {
            CellFormat s;
            m_xfs.push_back(xfRecord(s, true, i <= 2 ? 1 : i <= 4 ? 2 : 0, 0xF4));
        }
        const CellFormat base = m_workbook.formats.empty() ? CellFormat{} : m_workbook.formats[0];
        // the default cell format takes everything from Normal unless it differs
        m_xfs.push_back(xfRecord(base, false, fontIndex(base.font), base == CellFormat{} ? 0x00 : 0xFC));
        for (uint32_t fmt : {43u, 41u, 44u, 42u, 9u}) {
            CellFormat s;
            s.numFmt = fmt;
            m_xfs.push_back(xfRecord(s, true, 1, 0xF8));
        }
        std::map<std::string, uint16_t> seen;
        seen.emplace(m_xfs[biff::kDefaultCellXf], biff::kDefaultCellXf);
        m_xfOfFormat.assign(m_workbook.formats.size(), biff::kDefaultCellXf);
        for (size_t i = 1; i < m_workbook.formats.size(); ++i) {
            const CellFormat &f = m_workbook.formats[i];
            std::string body = xfRecord(f, false, fontIndex(f.font), 0xFC);
            auto it = seen.find(body);
            if (it == seen.end()) {
                if (m_xfs.size() >= kMaxXfs)
                    throw Error(Problem::XlsTooManyFormats);
                it = seen.emplace(body, static_cast<uint16_t>(m_xfs.size())).first;
                m_xfs.push_back(std::move(body));
            }
            m_xfOfFormat[i] = it->second;
        }
    }

    const Workbook &m_workbook;
    PaletteMap &m_palette;
    std::vector<std::string> m_fonts;
    std::vector<std::string> m_xfs;
    std::vector<uint16_t> m_xfOfFormat;
};

// ---------------------------------------------------------------- names and sheets

constexpr uint16_t kNameHidden = 0x0001;
constexpr uint16_t kNameBuiltin = 0x0020;
// A hidden name standing for a function newer than BIFF8: hidden, function, command.
constexpr uint16_t kNameNewFunction = 0x000B;

// Builtin names are stored by a one-character code.
int builtinNameCode(std::string_view name)
{
    static const std::pair<std::string_view, int> codes[] = {
        {"Consolidate_Area", 0x00}, {"Auto_Open", 0x01}, {"Auto_Close", 0x02}, {"Extract", 0x03},
        {"Database", 0x04}, {"Criteria", 0x05}, {"Print_Area", 0x06}, {"Print_Titles", 0x07},
        {"Recorder", 0x08}, {"Data_Form", 0x09}, {"Auto_Activate", 0x0A}, {"Auto_Deactivate", 0x0B},
        {"Sheet_Title", 0x0C}, {"_FilterDatabase", 0x0D},
    };
    if (name.starts_with("_xlnm."))
        name.remove_prefix(6);
    for (const auto &[n, code] : codes) {
        if (equalsNoCase(n, name))
            return code;
    }
    return -1;
}

class Links final : public biff::FormulaLinks {
public:
    explicit Links(const Workbook &wb) : m_workbook(wb) {}

    std::optional<uint16_t> externSheet(std::string_view first, std::string_view last) override
    {
        const int32_t a = m_workbook.sheetIndex(first);
        const int32_t b = m_workbook.sheetIndex(last);
        if (a < 0 || b < 0)
            return std::nullopt;
        return entry(std::min(a, b), std::max(a, b));
    }
    uint16_t externSheet(int32_t sheetIndex) override { return entry(sheetIndex, sheetIndex); }

    std::optional<uint16_t> definedName(std::string_view name, std::string_view qualifier, int32_t sheetIndex) override
    {
        int32_t scope = sheetIndex;
        if (!qualifier.empty()) {
            scope = m_workbook.sheetIndex(qualifier);
            if (scope < 0)
                return std::nullopt;
        }
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t i = 0; i < m_workbook.names.size(); ++i) {
                const DefinedName &n = m_workbook.names[i];
                const int32_t want = pass == 0 ? scope : -1;
                if (n.localSheet == want && equalsNoCase(n.name, name))
                    return static_cast<uint16_t>(i + 1);
            }
            if (!qualifier.empty())
                break; // Sheet1!Name means the sheet's own name only
        }
        return std::nullopt;
    }

    uint16_t newFunctionName(std::string_view prefixedName) override
    {
        // a workbook read from .xls already has such names
        for (size_t i = 0; i < m_workbook.names.size(); ++i) {
            if (m_workbook.names[i].localSheet < 0 && equalsNoCase(m_workbook.names[i].name, prefixedName))
                return static_cast<uint16_t>(i + 1);
        }
        for (size_t i = 0; i < m_functionNames.size(); ++i) {
            if (m_functionNames[i] == prefixedName)
                return static_cast<uint16_t>(m_workbook.names.size() + i + 1);
        }
        m_functionNames.emplace_back(prefixedName);
        return static_cast<uint16_t>(m_workbook.names.size() + m_functionNames.size());
    }

    AddInName addInFunction(std::string_view name) override
    {
        const uint16_t sheet = entry(kAddInEntry, kAddInEntry);
        auto it = std::find(m_addInNames.begin(), m_addInNames.end(), name);
        if (it == m_addInNames.end())
            it = m_addInNames.emplace(m_addInNames.end(), name);
        return {sheet, static_cast<uint16_t>(it - m_addInNames.begin() + 1)};
    }

    // EXTERNSHEET entries: sheets of this workbook, or kAddInEntry for the add-in
    const std::vector<std::pair<int32_t, int32_t>> &entries() const { return m_entries; }
    const std::vector<std::string> &functionNames() const { return m_functionNames; }
    const std::vector<std::string> &addInNames() const { return m_addInNames; }
    static constexpr int32_t kAddInEntry = -2;

private:
    uint16_t entry(int32_t first, int32_t last)
    {
        const std::pair<int32_t, int32_t> e{first, last};
        auto it = std::find(m_entries.begin(), m_entries.end(), e);
        if (it != m_entries.end())
            return static_cast<uint16_t>(it - m_entries.begin());
        m_entries.push_back(e);
        return static_cast<uint16_t>(m_entries.size() - 1);
    }

    const Workbook &m_workbook;
    std::vector<std::pair<int32_t, int32_t>> m_entries;
    std::vector<std::string> m_functionNames;
    std::vector<std::string> m_addInNames;
};

const FormulaNode *parsedFormula(const Formula &f)
{
    if (!f.parsed) {
        ParseResult r = parseFormula(f.text.str());
        if (!r.ok())
            return nullptr;
        f.parsed = r.node;
    }
    return f.parsed.get();
}

// .xls holds no formula that spills: a dynamic-array formula, and one that names what a
// formula spilled (A1#), keep the values they show.
bool holdsSpills(const Workbook &wb)
{
    for (int32_t i = 0; i < wb.sheetCount(); ++i) {
        for (const Formula &f : wb.sheet(i).formulas) {
            if (f.dynamic)
                return true;
        }
    }
    return false;
}

bool namesSpill(const FormulaNode &root)
{
    std::vector<const FormulaNode *> pending{&root};
    while (!pending.empty()) {
        const FormulaNode &n = *pending.back();
        pending.pop_back();
        if (n.kind == FormulaNode::Kind::Func && biff::unprefixedFunctionName(n.text) == "ANCHORARRAY")
            return true;
        for (const auto &a : n.args) {
            if (a)
                pending.push_back(a.get());
        }
    }
    return false;
}

struct EncodedSheetFormulas {
    std::vector<std::optional<biff::EncodedFormula>> byIndex; // per Sheet::formulas slot
    std::vector<bool> failed;
};

[[noreturn]] void outOfBounds(const Sheet &s, int32_t row, int32_t col)
{
    throw Error(Problem::XlsCellOutOfBounds, cellName(s, row, col));
}

// Column width in 1/256 of a character, padding included: the width .xlsx files
// store, in other units.
uint16_t colInfoWidth(double chars)
{
    return static_cast<uint16_t>(std::clamp(charsToFileWidth(std::clamp(chars, 0.0, 255.0)) * 256, 0.0, 65535.0));
}

// RK: a number stored in 30 bits when that loses nothing.
std::optional<uint32_t> rkValue(double d)
{
    if (d == std::floor(d) && d >= -536870912.0 && d <= 536870911.0)
        return (static_cast<uint32_t>(static_cast<int32_t>(d)) << 2) | 0x2;
    const double h = d * 100;
    if (h == std::floor(h) && h >= -536870912.0 && h <= 536870911.0 && static_cast<double>(static_cast<int32_t>(h)) / 100 == d)
        return (static_cast<uint32_t>(static_cast<int32_t>(h)) << 2) | 0x3;
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    if ((bits & 0x3FFFFFFFFull) == 0)
        return static_cast<uint32_t>(bits >> 32);
    return std::nullopt;
}

// ---------------------------------------------------------------- extras

// Writes the kept records of a region, leaving out those the writer emits itself
// (and the CONTINUE records that belong to them); returns the ids written.
std::set<uint16_t> writeKept(Stream &s, const BiffRawRecords *records, const std::set<uint16_t> &owned,
                             const std::function<bool(uint16_t)> &select = {})
{
    std::set<uint16_t> ids;
    if (!records)
        return ids;
    bool skipping = false;
    for (const BiffRawRecord &r : *records) {
        if (r.id == rec::Continue) {
            if (!skipping)
                s.raw(r);
            continue;
        }
        skipping = owned.count(r.id) > 0 || (select && !select(r.id));
        if (skipping)
            continue;
        s.raw(r);
        ids.insert(r.id);
    }
    return ids;
}

// ---------------------------------------------------------------- hyperlinks

constexpr unsigned char kHlinkClsid[16] = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                           0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr unsigned char kUrlMonikerClsid[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                                0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr unsigned char kFileMonikerClsid[16] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

bool isUrl(std::string_view t)
{
    const auto colon = t.find(':');
    if (colon == std::string_view::npos || colon < 2)
        return false; // "C:\..." is a path
    return t.substr(colon).starts_with("://") || t.starts_with("mailto:");
}

bool isAbsolutePath(std::string_view t)
{
    return t.starts_with('/') || t.starts_with("\\\\") ||
           (t.size() >= 3 && t[1] == ':' && (t[2] == '\\' || t[2] == '/'));
}

std::string hyperlinkRecord(const Hyperlink &h)
{
    Bytes b;
    b.u16(static_cast<uint32_t>(h.range.first.row)).u16(static_cast<uint32_t>(h.range.last.row));
    b.u16(static_cast<uint32_t>(h.range.first.col)).u16(static_cast<uint32_t>(h.range.last.col));
    b.raw(std::string_view(reinterpret_cast<const char *>(kHlinkClsid), 16));
    b.u32(2);
    uint32_t flags = 0;
    const bool hasTarget = !h.target.empty();
    if (hasTarget)
        flags |= biff::kHlinkHasMoniker;
    if (hasTarget && (isUrl(h.target) || isAbsolutePath(h.target)))
        flags |= biff::kHlinkAbsolute;
    if (!h.location.empty())
        flags |= biff::kHlinkHasLocation;
    if (!h.display.empty())
        flags |= biff::kHlinkHasDisplayName | biff::kHlinkSiteGaveDisplayName;
    b.u32(flags);
    if (!h.display.empty())
        appendHyperlinkString(b, utf16(h.display));
    if (hasTarget) {
        if (isUrl(h.target)) {
            const std::u16string url = utf16(h.target);
            b.raw(std::string_view(reinterpret_cast<const char *>(kUrlMonikerClsid), 16));
            b.u32(static_cast<uint32_t>(2 * (url.size() + 1)));
            appendChars(b.s, url, true);
            b.u16(0);
        } else {
            // a file moniker: leading "..\" steps are counted, not written
            std::string_view path = h.target;
            uint16_t up = 0;
            while (path.starts_with("..\\") || path.starts_with("../")) {
                path.remove_prefix(3);
                ++up;
            }
            const std::u16string wide = utf16(path);
            std::string ansi;
            for (char16_t c : wide)
                ansi.push_back(c < 0x80 ? static_cast<char>(c) : '?');
            b.raw(std::string_view(reinterpret_cast<const char *>(kFileMonikerClsid), 16));
            b.u16(up);
            b.u32(static_cast<uint32_t>(ansi.size() + 1));
            b.raw(ansi).u8(0);
            b.u16(0xFFFF).u16(0xDEAD).zeros(20);
            b.u32(static_cast<uint32_t>(6 + 2 * wide.size()));
            b.u32(static_cast<uint32_t>(2 * wide.size()));
            b.u16(3);
            appendChars(b.s, wide, true);
        }
    }
    if (!h.location.empty())
        appendHyperlinkString(b, utf16(h.location));
    return b.s;
}

std::string tooltipRecord(const Hyperlink &h)
{
    Bytes b;
    b.u16(rec::HlinkTooltip);
    b.u16(static_cast<uint32_t>(h.range.first.row)).u16(static_cast<uint32_t>(h.range.last.row));
    b.u16(static_cast<uint32_t>(h.range.first.col)).u16(static_cast<uint32_t>(h.range.last.col));
    appendChars(b.s, utf16(h.tooltip), true);
    b.u16(0);
    return b.s;
}

// ---------------------------------------------------------------- the writer

class BiffWriter {
public:
    BiffWriter(const Workbook &wb, SaveWarnings *warnings)
        : m_workbook(wb), m_warnings(warnings), m_palette(wb), m_styles(wb, m_palette), m_links(wb)
    {
        m_globalsExtras = dynamic_cast<const BiffWorkbookExtras *>(wb.extras.get());
    }

    std::string run()
    {
        if (m_workbook.sheetCount() == 0)
            throw Error(Problem::WorkbookWithoutSheets);
        encodeNames();
        for (int32_t i = 0; i < m_workbook.sheetCount(); ++i)
            encodeSheetFormulas(i);
        collectStrings();

        Stream globals;
        std::vector<size_t> boundSheetPos;
        writeGlobals(globals, boundSheetPos);
        std::string stream = std::move(globals.out);
        for (int32_t i = 0; i < m_workbook.sheetCount(); ++i) {
            put32(stream, boundSheetPos[static_cast<size_t>(i)], static_cast<uint32_t>(stream.size()));
            Stream sheet;
            writeSheet(sheet, i);
            stream += sheet.out;
        }
        // Excel keeps the Workbook stream out of the mini stream
        if (stream.size() < 4096)
            stream.resize(4096, '\0');
        std::vector<CfbStream> streams{{"Workbook", std::move(stream)}};
        if (!m_workbook.textProperties.empty())
            streams.push_back({std::string(kDocumentSummaryStream), writeDocumentSummaryStream(m_workbook.textProperties)});
        return writeCompoundFile(streams);
    }

private:
    // ---- formulas

    void encodeNames()
    {
        for (const DefinedName &n : m_workbook.names) {
            biff::EncodedFormula f;
            const ParseResult p = parseNameFormula(n.formula);
            bool ok = false;
            if (p.ok()) {
                try {
                    f = biff::encodeFormula(*p.node, m_links, n.localSheet, biff::FormulaUse::Name);
                    ok = true;
                } catch (const Error &) {
                }
            }
            if (!ok) {
                f = {};
                f.tokens = {char(biff::ptg::Err), char(ErrorCode::Ref)};
            }
            m_nameFormulas.push_back(std::move(f));
        }
    }

    void encodeSheetFormulas(int32_t index)
    {
        const Sheet &s = m_workbook.sheet(index);
        EncodedSheetFormulas enc;
        enc.byIndex.resize(s.formulas.size());
        enc.failed.resize(s.formulas.size(), false);
        for (int32_t r = 0; r < s.rowCount(); ++r) {
            for (const Cell &c : s.row(r)) {
                if (c.formula < 0 || static_cast<size_t>(c.formula) >= s.formulas.size())
                    continue;
                const auto fi = static_cast<size_t>(c.formula);
                if (enc.byIndex[fi] || enc.failed[fi])
                    continue;
                const Formula &f = s.formulas[fi];
                const FormulaNode *node = f.dynamic ? nullptr : parsedFormula(f);
                if (f.dynamic || (m_spills && node && namesSpill(*node))) { // written as its value, and reported
                    enc.failed[fi] = true;
                    continue;
                }
                try {
                    if (!node)
                        throw Error(Problem::XlsFormulaUnparsed);
                    enc.byIndex[fi] = biff::encodeFormula(
                        *node, m_links, index, f.array ? biff::FormulaUse::ArrayCell : biff::FormulaUse::Cell);
                } catch (const Error &) {
                    // written as its value, and reported (see writeCell)
                    enc.failed[fi] = true;
                }
            }
        }
        m_formulas.push_back(std::move(enc));
    }

    // ---- shared strings

    void collectStrings()
    {
        m_sstOfString.assign(m_workbook.stringCount(), UINT32_MAX);
        for (int32_t i = 0; i < m_workbook.sheetCount(); ++i) {
            const Sheet &s = m_workbook.sheet(i);
            for (int32_t r = 0; r < s.rowCount(); ++r) {
                for (const Cell &c : s.row(r)) {
                    if (c.kind != CellKind::Text || (c.formula >= 0 && !formulaFailed(i, c)))
                        continue;
                    if (c.text >= m_sstOfString.size())
                        continue;
                    ++m_sstTotal;
                    if (m_sstOfString[c.text] != UINT32_MAX)
                        continue;
                    std::u16string text = utf16(m_workbook.string(c.text));
                    if (text.size() > kMaxCellChars)
                        throw Error(Problem::XlsTextTooLong, cellName(s, r, c.col));
                    m_sstOfString[c.text] = static_cast<uint32_t>(m_sst.size());
                    m_sst.push_back(std::move(text));
                }
            }
        }
    }

    void writeSst(Stream &s)
    {
        struct Bucket {
            size_t stream;
            size_t inRecord;
        };
        std::vector<Bucket> buckets;
        const size_t perBucket = std::max<size_t>(8, (m_sst.size() + 127) / 128);
        {
            ContinuedRecord r(s.out, rec::Sst);
            Bytes h;
            h.u32(m_sstTotal).u32(static_cast<uint32_t>(m_sst.size()));
            r.append(h.s);
            for (size_t i = 0; i < m_sst.size(); ++i) {
                const size_t at = r.appendString(m_sst[i]);
                if (i % perBucket == 0)
                    buckets.push_back({at, at - r.recordStart()});
            }
        }
        Bytes ext;
        ext.u16(static_cast<uint32_t>(perBucket));
        for (const Bucket &b : buckets)
            ext.u32(static_cast<uint32_t>(b.stream)).u16(static_cast<uint32_t>(b.inRecord)).u16(0);
        s.record(rec::ExtSst, ext);
    }

    // ---- workbook globals

    void writeGlobals(Stream &s, std::vector<size_t> &boundSheetPos)
    {
        const BiffWorkbookExtras *x = m_globalsExtras;
        Bytes bof;
        bof.u16(biff::kBiff8Version).u16(biff::kBofGlobals).u16(0x0DBB).u16(0x07CC).u32(0x000100C1).u32(0x00000406);
        s.record(rec::Bof, bof);

        const std::set<uint16_t> ownedGlobals = {rec::CodePage, rec::Window1, rec::DateMode, rec::Font, rec::Format,
                                                 rec::Xf, rec::Style, rec::Palette, rec::BoundSheet, rec::Sst,
                                                 rec::ExtSst, rec::SupBook, rec::ExternSheet, rec::Name,
                                                 rec::Eof, rec::Bof, rec::Dsf, rec::FilePass,
                                                 // without the template's calculation id Excel
                                                 // recalculates the whole workbook on load
                                                 rec::RecalcId};
        const auto keptFirst = writeKept(s, x ? &x->beforeWindow1 : nullptr, ownedGlobals);
        if (!x) {
            s.record(rec::InterfaceHdr, Bytes().u16(1200));
            s.record(rec::Mms, Bytes().u16(0));
            s.record(rec::InterfaceEnd, std::string_view());
            Bytes wa;
            appendXlString(wa, u"TarselX", false);
            wa.s.resize(112, ' ');
            s.record(rec::WriteAccess, wa);
        }
        s.record(rec::CodePage, Bytes().u16(1200));

        Bytes w1;
        int32_t selectedCount = 0;
        for (int32_t i = 0; i < m_workbook.sheetCount(); ++i)
            selectedCount += (m_workbook.sheet(i).selected || i == activeSheet()) ? 1 : 0;
        w1.u16(0x0168).u16(0x010E).u16(0x3A5C).u16(0x23BE).u16(0x0038);
        w1.u16(static_cast<uint32_t>(activeSheet()));
        w1.u16(static_cast<uint32_t>(std::clamp(m_workbook.firstVisibleTab, 0, m_workbook.sheetCount() - 1)));
        w1.u16(static_cast<uint32_t>(std::max(1, selectedCount))).u16(600);
        s.record(rec::Window1, w1);

        const auto keptSecond = writeKept(s, x ? &x->beforeSheets : nullptr, ownedGlobals);
        auto absent = [&](uint16_t id) { return !keptFirst.count(id) && !keptSecond.count(id); };
        if (absent(rec::Backup))
            s.record(rec::Backup, Bytes().u16(0));
        if (absent(rec::HideObj))
            s.record(rec::HideObj, Bytes().u16(0));
        s.record(rec::DateMode, Bytes().u16(m_workbook.date1904 ? 1 : 0));
        if (absent(rec::Precision))
            s.record(rec::Precision, Bytes().u16(1));
        if (absent(rec::RefreshAll))
            s.record(rec::RefreshAll, Bytes().u16(0));
        if (absent(rec::BookBool))
            s.record(rec::BookBool, Bytes().u16(0));

        m_styles.write(s);
        if (m_palette.custom()) {
            Bytes p;
            p.u16(56);
            for (uint32_t rgb : m_palette.colors())
                p.u8(rgb >> 16).u8(rgb >> 8).u8(rgb).u8(0);
            s.record(rec::Palette, p);
        }

        for (int32_t i = 0; i < m_workbook.sheetCount(); ++i) {
            const Sheet &sh = m_workbook.sheet(i);
            Bytes b;
            b.u32(0);
            b.u8(static_cast<uint8_t>(sh.visibility)).u8(biff::kSheetTypeWorksheet);
            appendXlString(b, utf16(sh.name()), true);
            boundSheetPos.push_back(s.out.size() + 4);
            s.record(rec::BoundSheet, b);
        }

        // Excel's order: COUNTRY, the link table and names, the drawing group and other
        // older records, the shared strings, then the records of later versions
        const BiffRawRecords *after = x ? &x->afterSheets : nullptr;
        auto isLater = [](uint16_t id) { return id >= 0x0800 && id != kHeaderFooterPicture; };
        writeKept(s, after, ownedGlobals, [](uint16_t id) { return id == rec::Country; });
        if (!x)
            s.record(rec::Country, Bytes().u16(1).u16(359));
        writeLinkTable(s);
        writeKept(s, after, ownedGlobals, [&](uint16_t id) { return id != rec::Country && !isLater(id); });
        writeSst(s);
        writeKept(s, after, ownedGlobals, isLater);
        s.record(rec::Eof, std::string_view());
    }

    int32_t activeSheet() const { return std::clamp(m_workbook.activeSheet, 0, m_workbook.sheetCount() - 1); }

    void writeLinkTable(Stream &s)
    {
        const auto &entries = m_links.entries();
        const bool needed = !entries.empty() || !m_workbook.names.empty() || !m_links.functionNames().empty();
        if (!needed)
            return;
        s.record(rec::SupBook, Bytes().u16(static_cast<uint32_t>(m_workbook.sheetCount())).u16(0x0401));
        if (!m_links.addInNames().empty()) {
            // the Analysis ToolPak's functions are names of an add-in, whose formula is #REF!
            s.record(rec::SupBook, Bytes().u16(1).u16(0x3A01));
            for (const std::string &name : m_links.addInNames()) {
                Bytes b;
                b.u16(0).u32(0).u8(static_cast<uint32_t>(name.size())).u8(0);
                for (const char c : name)
                    b.u8(static_cast<uint8_t>(c));
                b.u16(2).u8(biff::ptg::Err).u8(static_cast<uint32_t>(ErrorCode::Ref));
                s.record(rec::ExternName, b);
            }
        }
        Bytes ext;
        ext.u16(static_cast<uint32_t>(entries.size()));
        for (const auto &[first, last] : entries) {
            if (first == Links::kAddInEntry)
                ext.u16(1).u16(0xFFFE).u16(0xFFFE);
            else
                ext.u16(0).u16(static_cast<uint32_t>(first)).u16(static_cast<uint32_t>(last));
        }
        s.record(rec::ExternSheet, ext);

        for (size_t i = 0; i < m_workbook.names.size(); ++i) {
            const DefinedName &n = m_workbook.names[i];
            const int code = n.builtin || n.name.starts_with("_xlnm.") ? builtinNameCode(n.name) : -1;
            uint16_t flags = n.hidden ? kNameHidden : 0;
            if (n.name.starts_with("_xlfn."))
                flags |= kNameNewFunction;
            std::u16string text;
            if (code >= 0) {
                flags |= kNameBuiltin;
                text.push_back(static_cast<char16_t>(code));
            } else {
                text = utf16(n.name);
            }
            writeName(s, flags, text, n.localSheet, m_nameFormulas[i]);
        }
        for (const std::string &fn : m_links.functionNames()) {
            biff::EncodedFormula f;
            f.tokens = {char(biff::ptg::Err), char(ErrorCode::Name)};
            writeName(s, kNameNewFunction, utf16(fn), -1, f);
        }
    }

    void writeName(Stream &s, uint16_t flags, std::u16string_view text, int32_t localSheet,
                   const biff::EncodedFormula &f)
    {
        Bytes b;
        b.u16(flags).u8(0).u8(static_cast<uint32_t>(std::min<size_t>(text.size(), 255)));
        b.u16(static_cast<uint32_t>(f.tokens.size())).u16(0);
        b.u16(localSheet >= 0 ? static_cast<uint32_t>(localSheet + 1) : 0);
        b.u8(0).u8(0).u8(0).u8(0);
        const std::u16string_view t = text.substr(0, 255);
        const bool wide = isWide(t);
        b.u8(wide ? 1 : 0);
        appendChars(b.s, t, wide);
        b.raw(f.tokens).raw(f.extra);
        s.record(rec::Name, b);
    }

    // ---- worksheets

    void writeSheet(Stream &s, int32_t index)
    {
        const Sheet &sh = m_workbook.sheet(index);
        const auto *x = dynamic_cast<const BiffSheetExtras *>(sh.extras.get());
        checkBounds(sh);

        Bytes bof;
        bof.u16(biff::kBiff8Version).u16(biff::kBofWorksheet).u16(0x0DBB).u16(0x07CC).u32(0x000100C1).u32(0x00000406);
        s.record(rec::Bof, bof);

        const std::set<uint16_t> ownedSheet = {rec::DefColWidth, rec::ColInfo, rec::Protect, rec::Password,
                                               rec::Dimensions, rec::Index, rec::Row, rec::Window2,
                                               rec::Selection, rec::MergedCells, rec::Hlink, rec::HlinkTooltip,
                                               rec::Eof, rec::Bof, rec::Dbcell, rec::DefaultRowHeight,
                                               rec::ObjProtect, rec::ScenProtect};
        // The sheet's settings in Excel's order, the kept ones where the template had
        // them, then the rest of the kept header (page setup and the like).
        const BiffRawRecords *header = x ? &x->beforeCells : nullptr;
        std::set<uint16_t> kept;
        if (header) {
            for (const BiffRawRecord &r : *header)
                kept.insert(r.id);
        }
        const bool customRowHeight = sh.defaultRowHeight >= 0;
        const Bytes defaults[] = {
            Bytes().u16(1), Bytes().u16(static_cast<uint32_t>(std::clamp(m_workbook.iteration.maxIterations, 1, Workbook::Iteration::kMaxIterations))),
            Bytes().u16(1), Bytes().u16(m_workbook.iteration.enabled ? 1 : 0), Bytes().f64(m_workbook.iteration.maxChange), Bytes().u16(1),
            Bytes().u16(0), Bytes().u16(0), Bytes().u32(0), guts(sh),
            Bytes().u16(customRowHeight ? 1 : 0)
                .u16(static_cast<uint32_t>(std::lround((customRowHeight ? sh.defaultRowHeight : 12.75) * 20))),
            Bytes().u16(0x04C1),
        };
        const uint16_t settingIds[] = {rec::CalcMode, rec::CalcCount, rec::RefMode, rec::Iteration, rec::Delta,
                                       rec::SaveRecalc, rec::PrintHeaders, rec::PrintGridlines, rec::GridSet,
                                       rec::Guts, rec::DefaultRowHeight, rec::WsBool};
        for (size_t i = 0; i < std::size(settingIds); ++i) {
            const uint16_t id = settingIds[i];
            if (id != rec::DefaultRowHeight && kept.count(id))
                writeKept(s, header, ownedSheet, [id](uint16_t r) { return r == id; });
            else if (id != rec::PrintHeaders && id != rec::PrintGridlines && id != rec::GridSet)
                s.record(id, defaults[i]);
        }
        writeKept(s, header, ownedSheet, [&](uint16_t r) {
            return std::find(std::begin(settingIds), std::end(settingIds), r) == std::end(settingIds);
        });

        if (sh.protection.enabled) {
            auto option = [&](const char *key, bool fallback) {
                auto it = sh.protection.options.find(key);
                if (it == sh.protection.options.end())
                    return fallback;
                return it->second == "1" || it->second == "true";
            };
            // without a word from the model, the template's own choice stays
            auto keptFlag = [&](uint16_t id) {
                if (header) {
                    for (const BiffRawRecord &r : *header) {
                        if (r.id == id && r.data.size() >= 2)
                            return r.data[0] != 0 || r.data[1] != 0;
                    }
                }
                return false;
            };
            s.record(rec::Protect, Bytes().u16(1));
            s.record(rec::ScenProtect, Bytes().u16(option("scenarios", keptFlag(rec::ScenProtect)) ? 1 : 0));
            s.record(rec::ObjProtect, Bytes().u16(option("objects", keptFlag(rec::ObjProtect)) ? 1 : 0));
            uint32_t hash = 0;
            if (!sh.protection.passwordHash.empty())
                hash = static_cast<uint32_t>(std::stoul(sh.protection.passwordHash, nullptr, 16) & 0xFFFF);
            s.record(rec::Password, Bytes().u16(hash));
        }

        const double defaultWidth = sh.defaultColumnWidth >= 0 ? sh.defaultColumnWidth : 8.43;
        s.record(rec::DefColWidth, Bytes().u16(static_cast<uint32_t>(std::max(0L, std::lround(defaultWidth - 0.43)))));
        for (const ColumnInfo &ci : sh.columns) {
            if (ci.first >= kBiffMaxCols || ci.last < ci.first)
                continue;
            Bytes b;
            b.u16(static_cast<uint32_t>(ci.first)).u16(static_cast<uint32_t>(std::min(ci.last, kBiffMaxCols - 1)));
            b.u16(colInfoWidth(ci.width >= 0 ? ci.width : defaultWidth));
            b.u16(ci.format >= 0 ? m_styles.xf(static_cast<uint32_t>(ci.format)) : biff::kDefaultCellXf);
            b.u16((ci.hidden ? biff::kColHidden : 0) | (ci.customWidth ? biff::kColCustomWidth : 0) |
                  ((ci.outlineLevel & biff::kColOutlineMask) << biff::kColOutlineShift));
            b.u16(0);
            s.record(rec::ColInfo, b);
        }

        const auto used = sh.usedRange();
        Bytes dim;
        if (used)
            dim.u32(static_cast<uint32_t>(used->first.row)).u32(static_cast<uint32_t>(used->last.row + 1))
                .u16(static_cast<uint32_t>(used->first.col)).u16(static_cast<uint32_t>(used->last.col + 1)).u16(0);
        else
            dim.zeros(14);
        s.record(rec::Dimensions, dim);

        writeCells(s, sh, index);
        writeKept(s, x ? &x->objects : nullptr, ownedSheet);
        // After WINDOW2, Excel's order: view settings and panes, selection, merged
        // cells, conditional formats, hyperlinks, then validations and later records.
        const BiffRawRecords *trailer = x ? &x->afterWindow : nullptr;
        auto isView = [](uint16_t id) { return id == rec::Scl || id == rec::Pane || id == kPageLayoutView; };
        auto isLate = [&](uint16_t id) {
            const bool conditional = id == rec::CondFmt12 || id == rec::Cf12 || id == rec::CfEx;
            return !isView(id) && !conditional &&
                   (id == rec::DVal || id == rec::Dv || id == rec::CodeName || id >= 0x0800);
        };
        writeWindow(s, sh, index, x);
        writeKept(s, trailer, ownedSheet, isView);
        writeSelection(s, sh);
        writeMerges(s, sh);
        writeKept(s, trailer, ownedSheet, [&](uint16_t id) { return !isView(id) && !isLate(id); });
        for (const Hyperlink &h : sh.hyperlinks) {
            s.record(rec::Hlink, hyperlinkRecord(h));
            if (!h.tooltip.empty())
                s.record(rec::HlinkTooltip, tooltipRecord(h));
        }
        writeKept(s, trailer, ownedSheet, isLate);
        s.record(rec::Eof, std::string_view());
    }

    static Bytes guts(const Sheet &sh)
    {
        int rowLevel = 0, colLevel = 0;
        for (int32_t r = sh.rowInfo.next(0); r < kMaxRows; r = sh.rowInfo.next(r + 1))
            rowLevel = std::max<int>(rowLevel, sh.rowInfo.find(r)->outlineLevel);
        for (const ColumnInfo &c : sh.columns)
            colLevel = std::max<int>(colLevel, c.outlineLevel);
        Bytes b;
        b.u16(rowLevel ? 12 + 12 * static_cast<uint32_t>(rowLevel) : 0)
            .u16(colLevel ? 12 + 12 * static_cast<uint32_t>(colLevel) : 0);
        b.u16(rowLevel ? static_cast<uint32_t>(rowLevel + 1) : 0).u16(colLevel ? static_cast<uint32_t>(colLevel + 1) : 0);
        return b;
    }

    static void checkBounds(const Sheet &sh)
    {
        if (const auto used = sh.usedRange(); used && (used->last.row >= kBiffMaxRows || used->last.col >= kBiffMaxCols)) {
            for (int32_t r = used->first.row; r < sh.rowCount(); ++r) {
                for (const Cell &c : sh.row(r)) {
                    if (r >= kBiffMaxRows || c.col >= kBiffMaxCols)
                        outOfBounds(sh, r, c.col);
                }
            }
        }
        for (const CellRange &m : sh.merges) {
            if (m.last.row >= kBiffMaxRows || m.last.col >= kBiffMaxCols)
                outOfBounds(sh, m.last.row, m.last.col);
        }
        for (const Hyperlink &h : sh.hyperlinks) {
            if (h.range.last.row >= kBiffMaxRows || h.range.last.col >= kBiffMaxCols)
                outOfBounds(sh, h.range.last.row, h.range.last.col);
        }
    }

    void writeCells(Stream &s, const Sheet &sh, int32_t sheetIndex)
    {
        // row numbers that need a ROW record: rows with cells or with their own properties
        std::vector<int32_t> rows;
        const int32_t rowsWithCells = std::min(sh.rowCount(), kBiffMaxRows);
        for (int32_t r = 0; r < rowsWithCells; ++r) {
            if (!sh.row(r).empty() || sh.rowInfo.find(r))
                rows.push_back(r);
        }
        for (int32_t r = sh.rowInfo.next(rowsWithCells); r < kBiffMaxRows; r = sh.rowInfo.next(r + 1))
            rows.push_back(r);
        // array formula ranges: every cell inside refers to the anchor
        std::vector<std::pair<CellRange, CellAddr>> arrays;
        for (int32_t r = 0; r < sh.rowCount(); ++r) {
            for (const Cell &c : sh.row(r)) {
                if (c.formula >= 0 && static_cast<size_t>(c.formula) < sh.formulas.size() &&
                    sh.formulas[static_cast<size_t>(c.formula)].array && !formulaFailed(sheetIndex, c))
                    arrays.push_back({sh.formulas[static_cast<size_t>(c.formula)].arrayRange, {r, c.col}});
            }
        }

        for (size_t block = 0; block < rows.size();) {
            // Excel's layout: the ROW records of up to 32 rows, then their cells
            const int32_t blockStart = rows[block] / 32 * 32;
            size_t end = block;
            while (end < rows.size() && rows[end] < blockStart + 32)
                ++end;
            for (size_t i = block; i < end; ++i)
                writeRow(s, sh, rows[i]);
            for (size_t i = block; i < end; ++i) {
                for (const Cell &c : sh.row(rows[i]))
                    writeCell(s, sh, sheetIndex, rows[i], c, arrays);
            }
            block = end;
        }
    }

    void writeRow(Stream &s, const Sheet &sh, int32_t r)
    {
        const auto &cells = sh.row(r);
        const RowInfo *kept = sh.rowInfo.find(r);
        const RowInfo info = kept ? *kept : RowInfo{};
        Bytes b;
        b.u16(static_cast<uint32_t>(r));
        b.u16(cells.empty() ? 0 : static_cast<uint32_t>(cells.front().col));
        b.u16(cells.empty() ? 0 : static_cast<uint32_t>(cells.back().col + 1));
        const double defaultHeight = sh.defaultRowHeight >= 0 ? sh.defaultRowHeight : 12.75;
        const double height = info.height >= 0 ? info.height : defaultHeight;
        b.u16(static_cast<uint32_t>(std::clamp(std::lround(height * 20), 0L, 8192L)));
        b.u16(0).u16(0);
        uint32_t flags = 0x0100 | (info.outlineLevel & biff::kRowOutlineMask);
        if (info.hidden)
            flags |= biff::kRowHidden;
        if (info.customHeight || info.height >= 0)
            flags |= biff::kRowCustomHeight;
        if (info.format >= 0)
            flags |= biff::kRowHasFormat | (uint32_t(m_styles.xf(static_cast<uint32_t>(info.format))) << biff::kRowXfShift);
        else
            flags |= uint32_t(biff::kDefaultCellXf) << biff::kRowXfShift;
        b.u32(flags);
        s.record(rec::Row, b);
    }

    void writeCell(Stream &s, const Sheet &sh, int32_t sheetIndex, int32_t r, const Cell &c,
                   const std::vector<std::pair<CellRange, CellAddr>> &arrays)
    {
        Bytes b;
        b.u16(static_cast<uint32_t>(r)).u16(static_cast<uint32_t>(c.col)).u16(m_styles.xf(c.format));
        const bool hasFormula = c.formula >= 0 && static_cast<size_t>(c.formula) < sh.formulas.size();
        if (hasFormula && formulaFailed(sheetIndex, c)) {
            if (m_warnings)
                m_warnings->push_back({.problem = Problem::FormulaNotInXls,
                                       .sheet = sh.name(),
                                       .cell = {r, c.col},
                                       .formula = sh.formulas[static_cast<size_t>(c.formula)].text.str()});
        } else if (hasFormula) {
            writeFormulaCell(s, sh, sheetIndex, r, c, b);
            return;
        }
        for (const auto &[range, anchor] : arrays) {
            if (range.contains({r, c.col}) && !(anchor == CellAddr{r, c.col})) {
                writeFormulaRecord(s, c, b, arrayReference(anchor));
                return;
            }
        }
        switch (c.kind) {
        case CellKind::Empty:
            s.record(rec::Blank, b);
            return;
        case CellKind::Number:
            if (!std::isfinite(c.number)) {
                // no file format holds infinities or NaN: show what a spreadsheet would
                b.u8(static_cast<uint8_t>(ErrorCode::Num)).u8(1);
                s.record(rec::BoolErr, b);
            } else if (const auto rk = rkValue(c.number)) {
                b.u32(*rk);
                s.record(rec::Rk, b);
            } else {
                b.f64(c.number);
                s.record(rec::Number, b);
            }
            return;
        case CellKind::Text:
            b.u32(c.text < m_sstOfString.size() ? m_sstOfString[c.text] : 0);
            s.record(rec::LabelSst, b);
            return;
        case CellKind::Bool:
            b.u8(c.number != 0 ? 1 : 0).u8(0);
            s.record(rec::BoolErr, b);
            return;
        case CellKind::Error:
            b.u8(biff::errorByte(c.error)).u8(1);
            s.record(rec::BoolErr, b);
            return;
        }
    }

    static biff::EncodedFormula arrayReference(CellAddr anchor)
    {
        biff::EncodedFormula f;
        Bytes t;
        t.u8(biff::ptg::Exp).u16(static_cast<uint32_t>(anchor.row)).u16(static_cast<uint32_t>(anchor.col));
        f.tokens = t.s;
        return f;
    }

    // A formula BIFF8 cannot express: the cell keeps the value it shows, and the caller
    // learns which formula was dropped (never a silent #NAME?).
    bool formulaFailed(int32_t sheetIndex, const Cell &c) const
    {
        if (c.formula < 0 || static_cast<size_t>(sheetIndex) >= m_formulas.size())
            return false;
        const EncodedSheetFormulas &enc = m_formulas[static_cast<size_t>(sheetIndex)];
        const auto fi = static_cast<size_t>(c.formula);
        return fi < enc.failed.size() && enc.failed[fi];
    }

    void writeFormulaCell(Stream &s, const Sheet &sh, int32_t sheetIndex, int32_t r, const Cell &c, Bytes &head)
    {
        const auto fi = static_cast<size_t>(c.formula);
        const Formula &f = sh.formulas[fi];
        const EncodedSheetFormulas &enc = m_formulas[static_cast<size_t>(sheetIndex)];
        const biff::EncodedFormula &tokens = *enc.byIndex[fi];
        if (f.array) {
            writeFormulaRecord(s, c, head, arrayReference({r, c.col}), false);
            const CellRange &ar = f.arrayRange;
            Bytes a;
            a.u16(static_cast<uint32_t>(ar.first.row)).u16(static_cast<uint32_t>(ar.last.row));
            a.u8(static_cast<uint32_t>(ar.first.col)).u8(static_cast<uint32_t>(ar.last.col));
            a.u16(biff::kFormulaAlwaysCalc).u32(0);
            a.u16(static_cast<uint32_t>(tokens.tokens.size())).raw(tokens.tokens).raw(tokens.extra);
            s.record(rec::Array, a);
            writeStringResult(s, c);
            return;
        }
        writeFormulaRecord(s, c, head, tokens);
    }

    // FORMULA with its cached result. Always recalculated on load, so that Excel shows
    // results of its own even where ours differ.
    void writeFormulaRecord(Stream &s, const Cell &c, const Bytes &head, const biff::EncodedFormula &f,
                            bool withString = true)
    {
        Bytes b = head;
        switch (c.kind) {
        case CellKind::Number:
            if (std::isfinite(c.number)) {
                b.f64(c.number);
            } else {
                b.u8(biff::kFormulaResultError).u8(0).u8(static_cast<uint8_t>(ErrorCode::Num)).zeros(3)
                    .u16(biff::kFormulaResultMarker);
            }
            break;
        case CellKind::Text:
            b.u8(biff::kFormulaResultString).zeros(5).u16(biff::kFormulaResultMarker);
            break;
        case CellKind::Bool:
            b.u8(biff::kFormulaResultBool).u8(0).u8(c.number != 0 ? 1 : 0).zeros(3).u16(biff::kFormulaResultMarker);
            break;
        case CellKind::Error:
            b.u8(biff::kFormulaResultError).u8(0)
                .u8(biff::errorByte(c.error))
                .zeros(3).u16(biff::kFormulaResultMarker);
            break;
        case CellKind::Empty:
            b.u8(biff::kFormulaResultEmpty).zeros(5).u16(biff::kFormulaResultMarker);
            break;
        }
        b.u16(biff::kFormulaAlwaysCalc).u32(0);
        b.u16(static_cast<uint32_t>(f.tokens.size())).raw(f.tokens).raw(f.extra);
        s.record(rec::Formula, b);
        if (withString)
            writeStringResult(s, c);
    }

    void writeStringResult(Stream &s, const Cell &c)
    {
        if (c.kind != CellKind::Text)
            return;
        std::u16string text = utf16(m_workbook.string(c.text));
        if (text.size() > kMaxCellChars)
            text.resize(kMaxCellChars);
        ContinuedRecord r(s.out, rec::String);
        r.appendString(text);
    }

    void writeWindow(Stream &s, const Sheet &sh, int32_t index, const BiffSheetExtras *x)
    {
        const bool active = index == activeSheet();
        const bool selected = sh.selected || active;
        bool frozen = false;
        if (x) {
            for (const BiffRawRecord &r : x->afterWindow)
                frozen = frozen || r.id == rec::Pane;
        }
        uint16_t flags = 0x0002 | 0x0004 | 0x0010 | 0x0020 | 0x0080; // grid, headers, zeros, default colour, outline
        if (frozen)
            flags |= 0x0008 | 0x0100;
        if (selected)
            flags |= 0x0200;
        if (active)
            flags |= 0x0400;
        Bytes w;
        w.u16(flags).u16(0).u16(0).u16(64).u16(0).u16(0).u16(0).u32(0);
        s.record(rec::Window2, w);
    }

    static void writeSelection(Stream &s, const Sheet &sh)
    {
        const CellAddr a = sh.activeCell;
        if (a.row >= 0 && a.row < kBiffMaxRows && a.col >= 0 && a.col < kBiffMaxCols) {
            Bytes sel;
            sel.u8(3).u16(static_cast<uint32_t>(a.row)).u16(static_cast<uint32_t>(a.col)).u16(0).u16(1);
            sel.u16(static_cast<uint32_t>(a.row)).u16(static_cast<uint32_t>(a.row));
            sel.u8(static_cast<uint32_t>(a.col)).u8(static_cast<uint32_t>(a.col));
            s.record(rec::Selection, sel);
        }
    }

    static void writeMerges(Stream &s, const Sheet &sh)
    {
        constexpr size_t kPerRecord = 1026;
        for (size_t i = 0; i < sh.merges.size(); i += kPerRecord) {
            const size_t n = std::min(kPerRecord, sh.merges.size() - i);
            Bytes b;
            b.u16(static_cast<uint32_t>(n));
            for (size_t k = i; k < i + n; ++k) {
                const CellRange &m = sh.merges[k];
                b.u16(static_cast<uint32_t>(m.first.row)).u16(static_cast<uint32_t>(m.last.row));
                b.u16(static_cast<uint32_t>(m.first.col)).u16(static_cast<uint32_t>(m.last.col));
            }
            s.record(rec::MergedCells, b);
        }
    }

    const Workbook &m_workbook;
    SaveWarnings *m_warnings;
    const bool m_spills = holdsSpills(m_workbook);
    const BiffWorkbookExtras *m_globalsExtras = nullptr;
    PaletteMap m_palette;
    StyleTable m_styles;
    Links m_links;
    std::vector<biff::EncodedFormula> m_nameFormulas;
    std::vector<EncodedSheetFormulas> m_formulas;
    std::vector<uint32_t> m_sstOfString;
    std::vector<std::u16string> m_sst;
    uint32_t m_sstTotal = 0;
};

} // namespace

std::string writeBiff8(const Workbook &wb, SaveWarnings *warnings)
{
    return BiffWriter(wb, warnings).run();
}

} // namespace xl
