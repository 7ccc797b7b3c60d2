// .xls (BIFF8) reading: the Workbook stream of a compound file, record by record, into
// the format-neutral workbook model. What the model does not interpret is kept raw in
// BiffWorkbookExtras / BiffSheetExtras for the BIFF8 writer.

#include "xl/xls/biff_bytes_p.h"
#include "xl/xls/biff_crypto.h"
#include "xl/xls/biff_extras.h"
#include "xl/xls/biff_formula_decode.h"
#include "xl/xls/biff_records.h"
#include "xl/cfb/cfb_reader.h"
#include "xl/cfb/property_set.h"
#include "xl/core/codepage.h"
#include "xl/core/error.h"
#include "xl/formula/formula_syntax.h"
#include "xl/formula/formula_syntax_p.h"
#include "xl/facade/io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace xl {

namespace {

namespace rec = biff::rec;
using biff::ByteReader;

// `where` is a record's or a sheet's name; `offset` counts bytes into the Workbook stream.
[[noreturn]] void fail(Problem problem, std::string detail = {}, std::string where = {}, int64_t offset = -1)
{
    throw Error(problem, std::move(detail), {.part = where.empty() ? "Workbook" : "Workbook, " + where, .offset = offset});
}

std::string hex4(uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// A record the reader has no name for is named by its number, as in the format's tables.
std::string recordName(uint16_t id) { return "0x" + hex4(id); }

// ---------------------------------------------------------------- record stream

struct Record {
    uint16_t id = 0;
    std::string_view data;
    size_t offset = 0; // of the header in the stream
};

class RecordStream {
public:
    explicit RecordStream(std::string_view s) : m_stream(s) {}
    bool atEnd() const { return m_pos + 4 > m_stream.size(); }
    size_t pos() const { return m_pos; }
    void seek(size_t p) { m_pos = p; }
    Record next()
    {
        if (atEnd())
            fail(Problem::BiffStreamTruncated, {}, {}, static_cast<int64_t>(m_pos));
        Record r;
        r.offset = m_pos;
        r.id = le16(m_pos);
        const size_t len = le16(m_pos + 2);
        if (m_pos + 4 + len > m_stream.size())
            fail(Problem::BiffStreamTruncated, {}, recordName(r.id), static_cast<int64_t>(m_pos));
        r.data = m_stream.substr(m_pos + 4, len);
        m_pos += 4 + len;
        return r;
    }
    uint16_t peekId() const { return atEnd() ? 0 : le16(m_pos); }
    // Past the next record without looking into it; to the end when it runs past.
    void skip() { m_pos = std::min(m_stream.size(), m_pos + 4 + le16(m_pos + 2)); }
    // The record and the CONTINUE records right after it, as pieces.
    std::vector<std::string_view> withContinues(const Record &first)
    {
        std::vector<std::string_view> pieces{first.data};
        while (peekId() == rec::Continue)
            pieces.push_back(next().data);
        return pieces;
    }

private:
    uint16_t le16(size_t p) const { return xl::le16(m_stream.data() + p); }
    std::string_view m_stream;
    size_t m_pos = 0;
};

// Reads strings that may run across CONTINUE records: a string's characters resume in
// the next piece after a new flags byte, other data (runs, phonetic blocks) just goes on.
class PieceReader {
public:
    explicit PieceReader(std::vector<std::string_view> pieces) : m_pieces(std::move(pieces)) {}
    bool failed() const { return m_failed; }
    bool atEnd() const
    {
        for (size_t i = m_piece; i < m_pieces.size(); ++i) {
            if ((i == m_piece ? m_pieces[i].size() - std::min(m_pos, m_pieces[i].size()) : m_pieces[i].size()) > 0)
                return false;
        }
        return true;
    }

    bool bytes(char *out, size_t n)
    {
        while (n > 0) {
            if (!ensure())
                return false;
            const std::string_view p = m_pieces[m_piece];
            const size_t take = std::min(n, p.size() - m_pos);
            if (out) {
                std::memcpy(out, p.data() + m_pos, take);
                out += take;
            }
            m_pos += take;
            n -= take;
        }
        return true;
    }
    uint8_t u8()
    {
        char c = 0;
        bytes(&c, 1);
        return static_cast<uint8_t>(c);
    }
    uint16_t u16()
    {
        char b[2] = {};
        bytes(b, 2);
        return static_cast<uint16_t>(static_cast<uint8_t>(b[0]) | static_cast<uint8_t>(b[1]) << 8);
    }
    uint32_t u32()
    {
        char b[4] = {};
        bytes(b, 4);
        uint32_t v;
        std::memcpy(&v, b, 4);
        return v;
    }
    bool skip(size_t n)
    {
        while (n > 0) {
            if (!ensure())
                return false;
            const size_t take = std::min(n, m_pieces[m_piece].size() - m_pos);
            m_pos += take;
            n -= take;
        }
        return true;
    }

    // A string with a 2-byte length (SST entries, STRING records).
    bool unicodeString(std::string &out)
    {
        out.clear();
        size_t count = u16();
        uint8_t flags = u8();
        size_t runs = 0, ext = 0;
        if (flags & 0x08)
            runs = u16();
        if (flags & 0x04)
            ext = u32();
        if (m_failed)
            return false;
        uint32_t pendingHigh = 0;
        bool first = true;
        while (count > 0) {
            if (!first || m_pos >= m_pieces[m_piece].size()) {
                // Characters continue in the next piece, which repeats the flags byte.
                if (m_pos >= m_pieces[m_piece].size()) {
                    if (m_piece + 1 >= m_pieces.size())
                        return fail();
                    ++m_piece;
                    m_pos = 0;
                    if (m_pieces[m_piece].empty())
                        return fail();
                    flags = static_cast<uint8_t>(m_pieces[m_piece][0]);
                    m_pos = 1;
                }
            }
            first = false;
            const std::string_view p = m_pieces[m_piece];
            const size_t width = (flags & 0x01) ? 2 : 1;
            const size_t avail = (p.size() - m_pos) / width;
            if (avail == 0) {
                if (p.size() - m_pos != 0)
                    return fail(); // half a character at the end of a piece
                continue;
            }
            const size_t take = std::min(count, avail);
            if (width == 1)
                biff::appendLatin1(out, p.data() + m_pos, take);
            else
                biff::appendUtf16(out, p.data() + m_pos, take, pendingHigh);
            m_pos += take * width;
            count -= take;
        }
        if (pendingHigh)
            appendUtf8(out, 0xFFFD);
        return skip(runs * 4) && skip(ext);
    }

private:
    bool ensure()
    {
        while (m_piece < m_pieces.size() && m_pos >= m_pieces[m_piece].size()) {
            ++m_piece;
            m_pos = 0;
        }
        if (m_piece >= m_pieces.size())
            return fail();
        return true;
    }
    bool fail()
    {
        m_failed = true;
        return false;
    }
    std::vector<std::string_view> m_pieces;
    size_t m_piece = 0;
    size_t m_pos = 0;
    bool m_failed = false;
};

// ---------------------------------------------------------------- helpers

double decodeRk(uint32_t rk)
{
    double d;
    if (rk & 0x02) {
        d = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&d, &bits, 8);
    }
    return (rk & 0x01) ? d / 100 : d;
}

// Windows-1251 (Cyrillic) for the few byte strings BIFF8 still has; other code pages
// are read as Latin-1.
void appendCodepage(std::string &out, std::string_view bytes, uint16_t codepage)
{
    for (char ch : bytes) {
        const auto c = static_cast<uint8_t>(ch);
        if (c == 0)
            break;
        const char16_t cyrillic = codepage == 1251 ? codePageChar(CodePage::Windows1251, c) : 0;
        if (codepage == 1251 && c >= 0x80)
            appendUtf8(out, cyrillic ? cyrillic : 0xFFFDu);
        else
            appendUtf8(out, c);
    }
}

Color colorIndex(uint16_t icv)
{
    if (icv == 0x7FFF)
        return Color::automatic();
    return Color::indexed(icv);
}

const char *builtinNameText(uint8_t code)
{
    static const char *const names[] = {"Consolidate_Area", "Auto_Open",      "Auto_Close",      "Extract",
                                        "Database",         "Criteria",       "Print_Area",      "Print_Titles",
                                        "Recorder",         "Data_Form",      "Auto_Activate",   "Auto_Deactivate",
                                        "Sheet_Title",      "_FilterDatabase"};
    return code < std::size(names) ? names[code] : nullptr;
}

// Records a writer regenerates from the model or that would point at renumbered data.
bool isInterpretedGlobal(uint16_t id)
{
    switch (id) {
    case rec::Bof: case rec::Eof: case rec::FilePass: case rec::CodePage: case rec::DateMode:
    case rec::Window1: case rec::Font: case rec::Format: case rec::Xf: case rec::Palette: case rec::Style:
    case rec::BoundSheet: case rec::SupBook: case rec::ExternName: case rec::ExternSheet: case rec::Name:
    case rec::Sst: case rec::ExtSst: case rec::TabId: case rec::XfExt: case rec::XfCrc: case rec::StyleExt:
    case rec::Index: case rec::Dbcell:
        return true;
    default: return false;
    }
}

bool isInterpretedSheetRecord(uint16_t id)
{
    switch (id) {
    case rec::Bof: case rec::Eof: case rec::Index: case rec::Dbcell: case rec::Dimensions: case rec::Row:
    case rec::Number: case rec::Rk: case rec::MulRk: case rec::Blank: case rec::MulBlank: case rec::BoolErr:
    case rec::LabelSst: case rec::Label: case rec::Rstring: case rec::Formula: case rec::FormulaBiff4:
    case rec::String: case rec::ShrFmla: case rec::Array: case rec::Table: case rec::ColInfo: case rec::DefColWidth:
    case rec::DefaultRowHeight: case rec::Protect: case rec::Password: case rec::MergedCells: case rec::Hlink:
    case rec::HlinkTooltip: case rec::Window2: case rec::Selection: case rec::Uncalced:
        return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- the reader

struct BoundSheet {
    uint32_t offset = 0;
    uint8_t visibility = 0;
    uint8_t type = 0;
    std::string name;
    int32_t modelIndex = -1;
};

struct SharedFormula {
    CellRange range;
    std::string_view tokens;
    std::string_view extra;
    bool array = false;
    int32_t slot = -1; // array formulas: the one formula slot every cell of the range shares
    std::optional<uint32_t> kept; // its key in the sheet's formula source, once a cell uses it
};

// A sheet's formulas as their tokens, decoded when a formula's text is read.
class BiffFormulaSource : public FormulaSource {
public:
    BiffFormulaSource(std::shared_ptr<const BiffFormulaContext> context, int32_t formulaSheet)
        : m_context(std::move(context)), m_formulaSheet(formulaSheet)
    {
    }
    // Keeps a formula's tokens and the data after them; the key to decode them by.
    uint32_t keep(std::string_view tokens, std::string_view extra)
    {
        const auto key = static_cast<uint32_t>(m_kept.size());
        appendLength(tokens.size());
        appendLength(extra.size());
        m_kept.append(tokens);
        m_kept.append(extra);
        return key;
    }
    std::string text(uint32_t key, CellAddr base) const override
    {
        const size_t tokensSize = length(key), extraSize = length(key + 4);
        const std::string_view tokens = std::string_view(m_kept).substr(key + 8, tokensSize);
        const std::string_view extra = std::string_view(m_kept).substr(key + 8 + tokensSize, extraSize);
        // The reader checked that every formula it kept decodes.
        return decodeBiffFormula(tokens, extra, base, *m_context, m_formulaSheet).value_or(std::string());
    }

private:
    void appendLength(size_t n)
    {
        const auto v = static_cast<uint32_t>(n);
        m_kept.append(reinterpret_cast<const char *>(&v), 4);
    }
    uint32_t length(size_t at) const
    {
        uint32_t v;
        std::memcpy(&v, m_kept.data() + at, 4);
        return v;
    }
    std::shared_ptr<const BiffFormulaContext> m_context;
    int32_t m_formulaSheet;
    std::string m_kept;
};

struct PendingExp {
    int32_t row;
    int32_t col;
    CellAddr anchor;
};

class BiffReader {
public:
    explicit BiffReader(std::string stream) : m_stream(std::move(stream)), m_workbook(std::make_unique<Workbook>())
    {
    }

    std::unique_ptr<Workbook> read()
    {
        readGlobals();
        readSheets();
        m_workbook->extras = std::move(m_bookExtras);
        // Excel computes every formula on opening a workbook last calculated by an older
        // engine than its own, or by a program that names none (LibreOffice names Excel
        // 2003's and may store 0 for a text result it never computed): the stored results
        // of such a file are not taken for its own.
        m_workbook->calculateOnLoad =
            m_calculateOnLoad || (m_formulaSeen && m_calculationEngine < biff::kExcelCalculationEngine);
        m_workbook->needsRecalc = m_calculateOnLoad || (m_formulaSeen && !m_formulaResultStored);
        return std::move(m_workbook);
    }

private:
    // Hands every record of a substream up to its EOF to `fn`; false when the stream ends
    // before the EOF.
    template <typename Fn> static bool readToEof(RecordStream &rs, Fn &&fn)
    {
        while (!rs.atEnd()) {
            const Record r = rs.next();
            if (r.id == rec::Eof)
                return true;
            fn(r);
        }
        return false;
    }

    // ------------------------------------------------------------ globals

    // Where an uninterpreted global record stands, so that a writer puts it back there.
    enum class GlobalsGroup { BeforeWindow1, BeforeSheets, AfterSheets };

    void readGlobals()
    {
        RecordStream rs(m_stream);
        if (rs.atEnd())
            fail(Problem::BiffStreamEmpty);
        const Record bof = rs.next();
        checkBof(bof, biff::kBofGlobals);

        GlobalsGroup group = GlobalsGroup::BeforeWindow1;
        bool lastKept = false;
        const bool sawEof = readToEof(rs, [&](const Record &r) {
            if (r.id == rec::Continue) {
                if (lastKept)
                    keepGlobal(group, r);
                return;
            }
            lastKept = false;
            switch (r.id) {
            case rec::FilePass: decrypt(r); break;
            case rec::CodePage: m_workbook->codepage = ByteReader(r.data).u16(); break;
            case rec::DateMode: m_workbook->date1904 = ByteReader(r.data).u16() != 0; break;
            case rec::Window1: {
                ByteReader in(r.data);
                in.skip(10);
                m_activeTab = in.u16();
                m_firstTab = in.u16();
                group = GlobalsGroup::BeforeSheets;
                break;
            }
            case rec::Font: m_fontRecords.push_back(r.data); break;
            case rec::Format: readFormat(r); break;
            case rec::Xf: m_xfRecords.push_back(r.data); break;
            case rec::Palette: readPalette(r); break;
            case rec::BoundSheet:
                readBoundSheet(r);
                group = GlobalsGroup::AfterSheets;
                break;
            case rec::SupBook: readSupBook(r); break;
            case rec::Xct: readXct(r); break;
            case rec::Crn: readCrn(r); break;
            case rec::ExternName: readExternName(r); break;
            case rec::ExternSheet: readExternSheet(r); break;
            case rec::Name: m_nameRecords.push_back(r.data); break;
            case rec::Sst: readSst(rs.withContinues(r)); break;
            case rec::RecalcId: {
                ByteReader in(r.data);
                in.skip(4);
                m_calculationEngine = in.u32();
                if (in.failed())
                    m_calculationEngine = 0;
                keepGlobal(group, r);
                lastKept = true;
                break;
            }
            default:
                if (!isInterpretedGlobal(r.id)) {
                    keepGlobal(group, r);
                    lastKept = true;
                }
                break;
            }
        });
        if (!sawEof)
            fail(Problem::BiffStreamTruncated, {}, "EOF");
        m_globalsEnd = rs.pos();
        sortExternalCells();
        buildFonts();
        buildFormats();
        for (const BoundSheet &b : m_sheets)
            m_ctx->sheetNames.push_back(b.name);
        cacheSheetPrefixes(*m_ctx);
        createSheets();
        readNames();
    }

    void checkBof(const Record &r, uint16_t expectedType)
    {
        if (r.id != rec::Bof) {
            if (r.id == 0x0009 || r.id == 0x0209 || r.id == 0x0409)
                fail(Problem::BiffExcel2To4);
            fail(Problem::BiffNoBof);
        }
        ByteReader in(r.data);
        const uint16_t version = in.u16();
        const uint16_t type = in.u16();
        if (in.failed())
            fail(Problem::BiffRecordShort, "BOF", {}, static_cast<int64_t>(r.offset));
        if (version != biff::kBiff8Version) {
            if (version == 0x0500 || version == 0x0400 || version == 0x0300 || version == 0x0200)
                fail(Problem::BiffExcel95);
            fail(Problem::BiffUnknownVersion, hex4(version));
        }
        if (expectedType == biff::kBofGlobals && type != biff::kBofGlobals)
            fail(Problem::BiffNoGlobals);
    }

    void decrypt(const Record &r)
    {
        if (m_decrypted)
            return;
        static const std::u16string kDefault = u"VelvetSweatshop";
        if (!decryptBiffStream(m_stream, r.offset, kDefault))
            throw Error(Problem::WorkbookEncrypted);
        m_decrypted = true;
    }

    void keepGlobal(GlobalsGroup group, const Record &r)
    {
        if (!m_bookExtras)
            m_bookExtras = std::make_shared<BiffWorkbookExtras>();
        BiffRawRecords &target = group == GlobalsGroup::BeforeWindow1 ? m_bookExtras->beforeWindow1
                                 : group == GlobalsGroup::BeforeSheets ? m_bookExtras->beforeSheets
                                                                       : m_bookExtras->afterSheets;
        target.push_back({r.id, std::string(r.data)});
    }

    void readFormat(const Record &r)
    {
        ByteReader in(r.data);
        const uint16_t id = in.u16();
        const size_t count = in.u16();
        const uint8_t flags = in.u8();
        if (flags & 0x08)
            in.skip(2); // rich-text runs, never used by a format code
        if (flags & 0x04)
            in.skip(4);
        if (in.failed())
            return; // some writers leave an empty or cut FORMAT record: it defines nothing
        // A record cut short keeps the characters it holds, as other readers take it,
        // instead of costing the whole workbook.
        const size_t width = (flags & 0x01) ? 2 : 1;
        m_workbook->numFmts[id] = in.charsWithFlags(std::min(count, in.remaining() / width), flags);
    }

    void readPalette(const Record &r)
    {
        ByteReader in(r.data);
        const uint16_t count = in.u16();
        std::vector<uint32_t> colors;
        for (uint16_t i = 0; i < count && in.remaining() >= 4; ++i) {
            const uint32_t red = in.u8(), green = in.u8(), blue = in.u8();
            in.skip(1);
            colors.push_back(0xFF000000u | red << 16 | green << 8 | blue);
        }
        m_workbook->palette = std::move(colors);
    }

    void readBoundSheet(const Record &r)
    {
        ByteReader in(r.data);
        BoundSheet b;
        b.offset = in.u32();
        b.visibility = in.u8() & 0x03;
        b.type = in.u8();
        b.name = in.unicodeString(true);
        if (in.failed())
            fail(Problem::BiffRecordShort, "BOUNDSHEET", {}, static_cast<int64_t>(r.offset));
        m_sheets.push_back(std::move(b));
    }

    void readSupBook(const Record &r)
    {
        ByteReader in(r.data);
        BiffFormulaContext::SupBook book;
        const uint16_t sheets = in.u16();
        const uint16_t marker = in.u16();
        if (r.data.size() == 4 && marker == 0x0401) {
            book.kind = BiffFormulaContext::SupBook::Kind::Self;
        } else if (r.data.size() == 4 && marker == 0x3A01) {
            book.kind = BiffFormulaContext::SupBook::Kind::AddIn;
        } else {
            book.kind = BiffFormulaContext::SupBook::Kind::External;
            in = ByteReader(r.data);
            in.skip(2);
            book.fileName = decodeVirtualPath(in.unicodeString(false));
            for (uint16_t i = 0; i < sheets && !in.failed(); ++i)
                book.sheetNames.push_back(in.unicodeString(false));
        }
        m_externalSheet = -1;
        if (book.kind == BiffFormulaContext::SupBook::Kind::External) {
            ExternalBook external;
            external.target = book.fileName;
            external.sheetNames = book.sheetNames;
            external.cells.resize(book.sheetNames.size());
            m_workbook->externalBooks.push_back(std::move(external));
        }
        m_externalBookOpen = book.kind == BiffFormulaContext::SupBook::Kind::External;
        m_ctx->supBooks.push_back(std::move(book));
    }

    // XCT: the sheet of the external workbook whose cached rows (CRN) follow.
    void readXct(const Record &r)
    {
        ByteReader in(r.data);
        in.u16(); // the number of CRN records
        const uint16_t sheet = r.data.size() >= 4 ? in.u16() : 0;
        m_externalSheet = m_externalBookOpen && !in.failed() ? sheet : -1;
    }

    void readCrn(const Record &r)
    {
        if (m_externalSheet < 0 || m_workbook->externalBooks.empty())
            return;
        ExternalBook &book = m_workbook->externalBooks.back();
        if (static_cast<size_t>(m_externalSheet) >= book.cells.size())
            return;
        auto &cells = book.cells[static_cast<size_t>(m_externalSheet)];
        ByteReader in(r.data);
        const uint8_t lastCol = in.u8();
        const uint8_t firstCol = in.u8();
        const uint16_t row = in.u16();
        for (int col = firstCol; col <= lastCol && !in.failed(); ++col) {
            Value v;
            switch (in.u8()) {
            case 0x01: v = Value::num(in.f64()); break;
            case 0x02: v = Value::str(in.unicodeString(false)); break;
            case 0x04: v = Value::boolean(in.u8() != 0); in.skip(7); break;
            case 0x10: v = Value::err(static_cast<ErrorCode>(in.u8())); in.skip(7); break;
            default: in.skip(8); break;
            }
            if (!in.failed())
                cells.push_back({row, col, std::move(v)});
        }
    }

    // Cached rows arrive in any order; the evaluator searches them sorted. Sorted once
    // when all are read: sorting after each out-of-order row made a file of many of them
    // take minutes.
    void sortExternalCells()
    {
        const auto before = [](const auto &a, const auto &b) { return a.row != b.row ? a.row < b.row : a.col < b.col; };
        for (ExternalBook &book : m_workbook->externalBooks) {
            for (auto &cells : book.cells) {
                if (!std::is_sorted(cells.begin(), cells.end(), before))
                    std::stable_sort(cells.begin(), cells.end(), before);
            }
        }
    }

    // An encoded file name of another workbook: control characters stand for the drive,
    // folder separators and "up one folder".
    static std::string decodeVirtualPath(const std::string &raw)
    {
        std::string out;
        size_t i = 0;
        if (!raw.empty() && raw[0] == 0x01)
            ++i;
        for (; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == 0x01) {
                if (i + 1 < raw.size()) {
                    out += raw[++i];
                    out += ":\\";
                }
            } else if (c == 0x02 || c == 0x03) {
                out += '\\';
            } else if (c == 0x04) {
                out += "..\\";
            } else if (c >= 0x05 && c <= 0x08) {
                continue;
            } else {
                out += c;
            }
        }
        return out;
    }

    void readExternName(const Record &r)
    {
        if (m_ctx->supBooks.empty())
            return;
        ByteReader in(r.data);
        in.skip(2); // flags
        const uint16_t scope = in.u16(); // sheet of the other workbook + 1, 0 for the workbook
        in.skip(2);
        std::string name = in.unicodeString(true);
        if (in.failed())
            name.clear();
        if (m_externalBookOpen && !name.empty()) {
            ExternalBook &book = m_workbook->externalBooks.back();
            const uint16_t size = in.u16();
            const std::string_view tokens = in.rest().substr(0, in.failed() ? 0 : size);
            DefinedName defined;
            defined.name = name;
            defined.formula = decodeExternalNameCells(tokens, book.sheetNames);
            defined.localSheet = scope > 0 && scope <= book.sheetNames.size() ? scope - 1 : -1;
            book.names.push_back(std::move(defined));
        }
        m_ctx->supBooks.back().externNames.push_back(std::move(name));
    }

    void readExternSheet(const Record &r)
    {
        ByteReader in(r.data);
        const uint16_t count = in.u16();
        for (uint16_t i = 0; i < count && in.remaining() >= 6; ++i) {
            BiffFormulaContext::ExternSheet xs;
            xs.supBook = in.u16();
            xs.firstSheet = in.u16();
            xs.lastSheet = in.u16();
            m_ctx->externSheets.push_back(xs);
        }
    }

    void readSst(std::vector<std::string_view> pieces)
    {
        PieceReader in(std::move(pieces));
        in.u32(); // total references
        const uint32_t unique = in.u32();
        if (in.failed())
            fail(Problem::BiffRecordShort, "SST");
        // Every entry takes at least three bytes: bound the reservation by the data.
        m_sst.reserve(std::min<size_t>(unique, m_stream.size() / 3));
        std::string s;
        for (uint32_t i = 0; i < unique; ++i) {
            // Writers that count wrong stop early; what is there is read (a cell that
            // refers past the end is refused where it is read).
            if (in.atEnd())
                break;
            if (!in.unicodeString(s))
                fail(Problem::BiffStringTableDamaged, std::to_string(i + 1));
            m_sst.push_back(m_workbook->addString(s));
        }
    }

    void buildFonts()
    {
        std::vector<Font> fonts;
        fonts.reserve(m_fontRecords.size());
        for (std::string_view data : m_fontRecords) {
            ByteReader in(data);
            Font f;
            f.size = in.u16() / 20.0;
            const uint16_t grbit = in.u16();
            f.italic = grbit & 0x02;
            f.strike = grbit & 0x08;
            f.color = colorIndex(in.u16());
            f.bold = in.u16() >= 700;
            f.script = static_cast<uint8_t>(in.u16());
            f.underline = in.u8();
            f.family = in.u8();
            f.charset = in.u8();
            in.skip(1);
            f.name = in.unicodeString(true);
            if (in.failed())
                fail(Problem::BiffRecordShort, "FONT");
            fonts.push_back(std::move(f));
        }
        if (!fonts.empty())
            m_workbook->fonts = std::move(fonts);
    }

    uint32_t modelFont(uint16_t biffIndex) const
    {
        const uint32_t i = biffIndex < biff::kSkippedFontIndex ? biffIndex : biffIndex - 1u;
        return i < m_workbook->fonts.size() ? i : 0;
    }

    CellFormat convertXf(std::string_view data, Fill &fill, Border &border) const
    {
        ByteReader in(data);
        CellFormat f;
        f.font = modelFont(in.u16());
        f.numFmt = in.u16();
        const uint16_t type = in.u16();
        f.locked = type & biff::kXfLocked;
        f.hidden = type & biff::kXfHidden;
        const uint8_t align = in.u8();
        f.hAlign = static_cast<HAlign>(std::min(align & 0x07, 7));
        f.wrap = align & 0x08;
        f.vAlign = static_cast<VAlign>(std::min((align >> 4) & 0x07, 4));
        f.rotation = in.u8();
        const uint8_t indent = in.u8();
        f.indent = indent & 0x0F;
        f.shrink = indent & 0x10;
        in.skip(1); // attributes used
        const uint32_t lines = in.u32();
        const uint32_t colors = in.u32();
        const uint16_t fillColors = in.u16();
        if (in.failed())
            fail(Problem::BiffRecordShort, "XF");
        border.left.style = lines & 0x0F;
        border.right.style = lines >> 4 & 0x0F;
        border.top.style = lines >> 8 & 0x0F;
        border.bottom.style = lines >> 12 & 0x0F;
        border.left.color = border.left.style ? colorIndex(lines >> 16 & 0x7F) : Color{};
        border.right.color = border.right.style ? colorIndex(lines >> 23 & 0x7F) : Color{};
        border.diagonalDown = lines >> 30 & 0x01;
        border.diagonalUp = lines >> 31 & 0x01;
        border.top.color = border.top.style ? colorIndex(colors & 0x7F) : Color{};
        border.bottom.color = border.bottom.style ? colorIndex(colors >> 7 & 0x7F) : Color{};
        border.diagonal.style = colors >> 21 & 0x0F;
        border.diagonal.color = border.diagonal.style ? colorIndex(colors >> 14 & 0x7F) : Color{};
        fill.pattern = colors >> 26 & 0x3F;
        if (fill.pattern) {
            fill.fg = colorIndex(fillColors & 0x7F);
            fill.bg = colorIndex(fillColors >> 7 & 0x7F);
        }
        return f;
    }

    void buildFormats()
    {
        const size_t n = m_xfRecords.size();
        m_xfFormat.assign(n, 0);
        std::vector<int32_t> styleIndex(n, -1);
        std::vector<CellFormat> converted(n);
        std::vector<bool> isStyle(n, false);
        for (size_t i = 0; i < n; ++i) {
            Fill fill;
            Border border;
            converted[i] = convertXf(m_xfRecords[i], fill, border);
            converted[i].fill = fill.pattern ? m_workbook->internFill(fill) : 0;
            converted[i].border = border == Border{} ? 0 : m_workbook->internBorder(border);
            const uint16_t type = ByteReader(m_xfRecords[i].substr(4)).u16();
            isStyle[i] = type & biff::kXfStyle;
        }
        // Style XFs first: cell XFs name theirs as parents.
        std::vector<CellFormat> styles;
        for (size_t i = 0; i < n; ++i) {
            if (!isStyle[i])
                continue;
            styleIndex[i] = static_cast<int32_t>(styles.size());
            styles.push_back(converted[i]);
        }
        if (!styles.empty())
            m_workbook->cellStyleFormats = std::move(styles);
        // The default cell XF (15) becomes format 0; the others follow in file order.
        std::vector<CellFormat> cells;
        const size_t defaultXf = n > biff::kDefaultCellXf && !isStyle[biff::kDefaultCellXf] ? biff::kDefaultCellXf : n;
        auto addCell = [&](size_t i) {
            CellFormat f = converted[i];
            const uint16_t type = ByteReader(m_xfRecords[i].substr(4)).u16();
            const uint16_t parent = type >> biff::kXfParentShift;
            f.parentStyle = parent < n && styleIndex[parent] >= 0 ? static_cast<uint32_t>(styleIndex[parent]) : 0;
            m_xfFormat[i] = static_cast<uint32_t>(cells.size());
            cells.push_back(f);
        };
        if (defaultXf < n)
            addCell(defaultXf);
        for (size_t i = 0; i < n; ++i) {
            if (!isStyle[i] && i != defaultXf)
                addCell(i);
        }
        if (!cells.empty())
            m_workbook->formats = std::move(cells);
    }

    void createSheets()
    {
        // Sheets are read in stream order; offsets must rise so that every substream is
        // read once.
        for (BoundSheet &b : m_sheets) {
            if (b.type != biff::kSheetTypeWorksheet)
                continue;
            b.modelIndex = m_workbook->sheetCount();
            Sheet &s = m_workbook->addSheet(b.name);
            s.visibility = static_cast<Sheet::Visibility>(std::min<uint8_t>(b.visibility, 2));
        }
        if (m_workbook->sheetCount() == 0)
            throw Error(Problem::NoSheets);
        auto modelIndex = [&](uint16_t tab) {
            return tab < m_sheets.size() && m_sheets[tab].modelIndex >= 0 ? m_sheets[tab].modelIndex : 0;
        };
        m_workbook->activeSheet = modelIndex(m_activeTab);
        m_workbook->firstVisibleTab = modelIndex(m_firstTab);
    }

    void readNames()
    {
        struct Raw {
            std::string name;
            uint16_t options;
            uint16_t itab;
            std::string_view tokens, extra;
        };
        std::vector<Raw> raws;
        raws.reserve(m_nameRecords.size());
        for (std::string_view data : m_nameRecords) {
            ByteReader in(data);
            Raw raw;
            raw.options = in.u16();
            in.skip(1);
            const uint8_t length = in.u8();
            const uint16_t cce = in.u16();
            in.skip(2);
            raw.itab = in.u16();
            in.skip(4);
            if (raw.options & 0x0020) {
                const uint8_t flags = in.u8();
                const uint8_t code = (flags & 1) ? static_cast<uint8_t>(in.u16()) : in.u8();
                if (const char *b = builtinNameText(code))
                    raw.name = std::string("_xlnm.") + b;
                else
                    raw.name = "_xlnm.Unknown" + std::to_string(code);
                in.skip((length > 1 ? length - 1u : 0u) * ((flags & 1) ? 2u : 1u));
            } else {
                raw.name = in.chars(length);
                // a name that was no cell in the 256 columns of .xls may be one of today's
                // grid ("On2", "Tax2015"): it takes an underscore, as the spreadsheet program
                // renames it on opening, and the formulas using it follow
                if (detail::looksLikeReference(raw.name))
                    raw.name.insert(0, 1, '_');
            }
            raw.tokens = in.bytes(cce);
            raw.extra = in.rest();
            if (in.failed())
                fail(Problem::BiffRecordShort, "NAME");
            m_ctx->names.push_back(raw.name);
            m_ctx->nameSheets.push_back(raw.itab);
            raws.push_back(std::move(raw));
        }
        std::set<std::pair<int32_t, std::string>> seen; // (scope, upper-case name): the first one stays
        for (const Raw &raw : raws) {
            DefinedName d;
            d.name = raw.name;
            // Some writers also store a built-in name spelled out ("_xlnm.Print_Area")
            // next to the real one; it is the same name.
            d.builtin = (raw.options & 0x0020) || raw.name.starts_with("_xlnm.");
            d.hidden = raw.options & 0x0001;
            if (raw.itab > 0) {
                const size_t tab = raw.itab - 1u;
                if (tab >= m_sheets.size() || m_sheets[tab].modelIndex < 0)
                    continue; // scoped to a sheet the model does not keep
                d.localSheet = m_sheets[tab].modelIndex;
            }
            if (raw.options & 0x0008)
                continue; // a macro (XLM or VBA procedure): nothing a formula outside VBA uses
            if (raw.name.starts_with("_xlfn."))
                continue; // stands for a newer function inside formulas, not a name of the book
            if (auto text = decodeBiffFormula(raw.tokens, raw.extra, {}, *m_ctx, raw.itab > 0 ? raw.itab - 1 : -1))
                d.formula = std::move(*text);
            else if (!raw.tokens.empty())
                continue;
            if (seen.insert({d.localSheet, toUpperUtf8(d.name)}).second)
                m_workbook->names.push_back(std::move(d));
        }
    }

    // ------------------------------------------------------------ sheets

    void readSheets()
    {
        size_t minOffset = m_globalsEnd;
        for (size_t i = 0; i < m_sheets.size(); ++i) {
            const BoundSheet &b = m_sheets[i];
            if (b.modelIndex < 0)
                continue;
            m_formulaSheet = static_cast<int32_t>(i);
            if (b.offset < minOffset || b.offset >= m_stream.size())
                fail(Problem::BiffSheetBadStart, b.name);
            minOffset = readSheet(m_workbook->sheet(b.modelIndex), b.offset);
        }
    }

    struct SheetState {
        Sheet *sheet = nullptr;
        std::shared_ptr<BiffSheetExtras> extras;
        enum class Group { BeforeCells, Cells, AfterWindow } group = Group::BeforeCells;
        bool lastKept = false;
        std::map<std::pair<int32_t, int32_t>, SharedFormula> shared; // by anchor
        std::shared_ptr<BiffFormulaSource> formulaSource;
        std::vector<PendingExp> pendingExp;
        int32_t stringRow = -1, stringCol = -1; // FORMULA waiting for its STRING
        std::vector<std::pair<uint8_t, CellAddr>> selections;
        uint8_t activePane = 3;
        double defaultRowHeight = 12.75;
        int32_t lastRow = -1;
        bool filterMode = false; // rows are hidden by the sheet's AutoFilter
        std::vector<Cell> *lastRowCells = nullptr; // of lastRow; a row's cells stay where they are
        // Rows that met a cell before their last one: appended as they came, sorted when
        // the sheet ends (sortRowCells).
        std::vector<bool> rowUnsorted;
        std::vector<int32_t> unsortedRows;
        bool isUnsorted(int32_t row) const { return static_cast<size_t>(row) < rowUnsorted.size() && rowUnsorted[static_cast<size_t>(row)]; }
    };

    // The FORMULA records up to the sheet's end, counted by their headers alone: growing the
    // sheet's formulas one by one moved each of them several times over.
    static size_t formulaRecords(RecordStream rs)
    {
        size_t count = 0;
        for (uint16_t id = rs.peekId(); id != rec::Eof && !rs.atEnd(); id = rs.peekId()) {
            rs.skip();
            count += id == rec::Formula || id == rec::FormulaBiff4;
        }
        return count;
    }

    size_t readSheet(Sheet &sheet, size_t offset)
    {
        RecordStream rs(m_stream);
        rs.seek(offset);
        const Record bof = rs.next();
        if (bof.id != rec::Bof)
            fail(Problem::BiffSheetNoBof, sheet.name(), {}, static_cast<int64_t>(offset));
        SheetState st;
        st.sheet = &sheet;
        st.extras = std::make_shared<BiffSheetExtras>();
        st.formulaSource = std::make_shared<BiffFormulaSource>(m_ctx, m_formulaSheet);
        sheet.formulas.reserve(formulaRecords(rs));
        const bool sawEof = readToEof(rs, [&](const Record &r) {
            if (r.id == rec::Bof)
                keepEmbedded(st, rs, r);
            else
                readSheetRecord(st, rs, r);
        });
        if (!sawEof)
            fail(Problem::BiffSheetTruncated, sheet.name());
        for (const int32_t row : st.unsortedRows)
            sortRowCells(sheet.row(row));
        resolveShared(st);
        finishSheet(st);
        return rs.pos();
    }

    // An embedded chart is a whole substream inside the sheet's; it is kept as it is.
    void keepEmbedded(SheetState &st, RecordStream &rs, const Record &bof)
    {
        st.extras->objects.push_back({bof.id, std::string(bof.data)});
        int depth = 1;
        while (depth > 0 && !rs.atEnd()) {
            const Record r = rs.next();
            if (r.id == rec::Bof)
                ++depth;
            else if (r.id == rec::Eof)
                --depth;
            st.extras->objects.push_back({r.id, std::string(r.data)});
        }
        if (depth > 0)
            fail(Problem::BiffSheetTruncated, st.sheet->name(), "BOF");
        st.lastKept = false;
    }

    void keepSheetRecord(SheetState &st, const Record &r)
    {
        BiffRawRecords *target = st.group == SheetState::Group::BeforeCells ? &st.extras->beforeCells
                                 : st.group == SheetState::Group::Cells     ? &st.extras->objects
                                                                            : &st.extras->afterWindow;
        target->push_back({r.id, std::string(r.data)});
        // the calculation settings stand in every sheet and hold for the workbook; they stay
        // kept as read so that the sheet is written back with them
        ByteReader in(r.data);
        if (r.id == rec::Iteration)
            m_workbook->iteration.enabled = in.u16() != 0;
        else if (r.id == rec::CalcCount)
            m_workbook->iteration.maxIterations = std::clamp<int>(in.u16(), 1, Workbook::Iteration::kMaxIterations);
        else if (r.id == rec::Delta)
            m_workbook->iteration.maxChange = in.f64();
    }

    uint32_t formatOf(uint16_t xf) const { return xf < m_xfFormat.size() ? m_xfFormat[xf] : 0; }

    // A new cell at (row, col), in place of one the sheet may have there; nullptr outside
    // the BIFF8 grid.
    Cell *put(SheetState &st, uint32_t row, uint32_t col, uint16_t xf)
    {
        if (row >= static_cast<uint32_t>(kBiffMaxRows) || col >= static_cast<uint32_t>(kBiffMaxCols))
            return nullptr;
        const auto r = static_cast<int32_t>(row);
        const auto c = static_cast<int32_t>(col);
        if (r != st.lastRow) { // the records of a row mostly come one after another
            st.lastRowCells = &st.sheet->row(r);
            st.lastRow = r;
        }
        std::vector<Cell> &cells = *st.lastRowCells;
        Cell *cell;
        if (cells.empty() || cells.back().col < c || st.isUnsorted(r)) {
            cell = &cells.emplace_back();
        } else {
            auto it = std::lower_bound(cells.begin(), cells.end(), c, [](const Cell &a, int32_t v) { return a.col < v; });
            if (it != cells.end() && it->col == c) {
                *it = Cell{};
                cell = &*it;
            } else {
                if (st.rowUnsorted.empty())
                    st.rowUnsorted.resize(static_cast<size_t>(kBiffMaxRows));
                st.rowUnsorted[row] = true;
                st.unsortedRows.push_back(r);
                cell = &cells.emplace_back();
            }
        }
        cell->col = c;
        cell->format = formatOf(xf);
        return cell;
    }

    // The cell put last at (row, col), in a row sorted or not.
    static Cell *lastPut(SheetState &st, int32_t row, int32_t col)
    {
        if (!st.isUnsorted(row))
            return st.sheet->find(row, col);
        std::vector<Cell> &cells = st.sheet->row(row);
        const auto it = std::find_if(cells.rbegin(), cells.rend(), [col](const Cell &c) { return c.col == col; });
        return it == cells.rend() ? nullptr : &*it;
    }

    [[noreturn]] void shortRecord(const SheetState &st, const Record &r)
    {
        fail(Problem::BiffRecordShort, recordName(r.id), "\"" + st.sheet->name() + "\"", static_cast<int64_t>(r.offset));
    }

    // A record of a sheet's substream: its cells, its layout (columns, default sizes,
    // merges, protection, links) or its window; anything else is kept as it is.
    void readSheetRecord(SheetState &st, RecordStream &rs, const Record &r)
    {
        if (r.id == rec::Continue) {
            if (st.lastKept)
                keepSheetRecord(st, r);
            return;
        }
        st.lastKept = false;
        if (readCellRecord(st, rs, r) || readLayoutRecord(st, r) || readWindowRecord(st, r))
            return;
        st.filterMode = st.filterMode || r.id == rec::FilterMode;
        if (!isInterpretedSheetRecord(r.id)) {
            keepSheetRecord(st, r);
            st.lastKept = true;
        }
    }

    // Cells, rows and formulas; false when the record is not one of them.
    bool readCellRecord(SheetState &st, RecordStream &rs, const Record &r)
    {
        switch (r.id) {
        case rec::Dimensions: readDimensions(st, r); break;
        case rec::Row: readRow(st, r); break;
        case rec::Number:
        case rec::Rk: readNumber(st, r); break;
        case rec::MulRk: readMulRk(st, r); break;
        case rec::Blank:
        case rec::MulBlank: readBlanks(st, r); break;
        case rec::BoolErr: readBoolErr(st, r); break;
        case rec::LabelSst:
        case rec::Label:
        case rec::Rstring: readLabel(st, r); break;
        case rec::Formula:
        case rec::FormulaBiff4: readFormula(st, r); break;
        case rec::String: readFormulaText(st, rs, r); break;
        case rec::ShrFmla:
        case rec::Array: readSharedFormula(st, r); break;
        case rec::Table: break; // data tables: the cells keep their cached results
        default: return false;
        }
        return true;
    }

    void readDimensions(SheetState &st, const Record &r)
    {
        st.group = SheetState::Group::Cells;
        ByteReader in(r.data);
        in.u32();
        const uint32_t lastRow = in.u32();
        if (!in.failed() && lastRow > 0 && lastRow <= static_cast<uint32_t>(kBiffMaxRows))
            st.sheet->row(static_cast<int32_t>(lastRow) - 1);
    }

    void readRow(SheetState &st, const Record &r)
    {
        st.group = SheetState::Group::Cells;
        ByteReader in(r.data);
        const uint16_t row = in.u16();
        const uint16_t firstCol = in.u16();
        const uint16_t endCol = in.u16();
        const uint16_t height = in.u16();
        in.skip(4);
        const uint32_t flags = in.u32();
        if (in.failed())
            shortRecord(st, r);
        RowInfo info;
        const bool custom = flags & biff::kRowCustomHeight;
        const double points = (height & 0x7FFF) / 20.0;
        info.customHeight = custom;
        info.hidden = flags & biff::kRowHidden;
        info.outlineLevel = static_cast<uint8_t>(flags & biff::kRowOutlineMask);
        if (flags & biff::kRowHasFormat)
            info.format = static_cast<int32_t>(formatOf((flags >> biff::kRowXfShift) & biff::kRowXfMask));
        if (!(height & 0x8000) && (custom || points != st.defaultRowHeight))
            info.height = points;
        if (info.customHeight || info.hidden || info.outlineLevel || info.format >= 0 || info.height >= 0)
            st.sheet->rowInfo[row] = info;
        // The row's cells follow; one allocation for all of them.
        if (endCol > firstCol && endCol <= kBiffMaxCols && row < kBiffMaxRows)
            st.sheet->row(row).reserve(endCol - firstCol);
    }

    void putNumber(SheetState &st, uint32_t row, uint32_t col, uint16_t xf, double value)
    {
        if (Cell *c = put(st, row, col, xf)) {
            c->kind = CellKind::Number;
            c->number = value;
        }
    }

    // NUMBER holds a double, RK a compressed one.
    void readNumber(SheetState &st, const Record &r)
    {
        st.group = SheetState::Group::Cells;
        ByteReader in(r.data);
        const uint16_t row = in.u16(), col = in.u16(), xf = in.u16();
        const double value = r.id == rec::Number ? in.f64() : decodeRk(in.u32());
        if (in.failed())
            shortRecord(st, r);
        putNumber(st, row, col, xf, value);
    }

    void readMulRk(SheetState &st, const Record &r)
    {
        st.group = SheetState::Group::Cells;
        ByteReader in(r.data);
        const uint16_t row = in.u16(), first = in.u16();
        if (r.data.size() < 6 || (r.data.size() - 6) % 6 != 0)
            shortRecord(st, r);
        const size_t count = (r.data.size() - 6) / 6;
        for (size_t i = 0; i < count; ++i) {
            const uint16_t xf = in.u16();
            const uint32_t rk = in.u32();
            putNumber(st, row, first + static_cast<uint32_t>(i), xf, decodeRk(rk));
        }
    }

    // BLANK and MULBLANK: cells with a format and no value.
    void readBlanks(SheetState &st, const Record &r)
    {
        st.group = SheetState::Group::Cells;
        ByteReader in(r.data);
        const uint16_t row = in.u16(), first = in.u16();
        if (r.id == rec::Blank) {
            const uint16_t xf = in.u16();
            if (in.failed())
                shortRecord(st, r);
            put(st, row, first, xf);
            return;
        }
        if (r.data.size() < 6 || r.data.size() % 2 != 0)
            shortRecord(st, r);
        const size_t count = (r.data.size() - 6) / 2;
        for (size_t i = 0; i < count; ++i)
            put(st, row, first + static_cast<uint32_t>(i), in.u16());
    }

    void readBoolErr(SheetState &st, const Record &r)
    {
        st.group = SheetState::Group::Cells;
        ByteReader in(r.data);
        const uint16_t row = in.u16(), col = in.u16(), xf = in.u16();
        const uint8_t value = in.u8(), isError = in.u8();
        if (in.failed())
            shortRecord(st, r);
        if (Cell *c = put(st, row, col, xf)) {
            if (isError) {
                c->kind = CellKind::Error;
                c->error = static_cast<ErrorCode>(value);
            } else {
                c->kind = CellKind::Bool;
                c->number = value ? 1 : 0;
            }
        }
    }

    // LABELSST points into the shared strings; LABEL and RSTRING hold their text.
    void readLabel(SheetState &st, const Record &r)
    {
        st.group = SheetState::Group::Cells;
        ByteReader in(r.data);
        const uint16_t row = in.u16(), col = in.u16(), xf = in.u16();
        uint32_t text = 0; // index into the workbook's strings
        if (r.id == rec::LabelSst) {
            const uint32_t index = in.u32();
            if (in.failed())
                shortRecord(st, r);
            if (index >= m_sst.size())
                fail(Problem::BiffStringMissing, {}, "\"" + st.sheet->name() + "\"", static_cast<int64_t>(r.offset));
            text = m_sst[index];
        } else {
            const size_t length = in.u16();
            const std::string chars = in.chars(length);
            if (in.failed())
                shortRecord(st, r);
            text = m_workbook->addString(chars);
        }
        if (Cell *c = put(st, row, col, xf)) {
            c->kind = CellKind::Text;
            c->text = text;
        }
    }

    // STRING: the text result of the FORMULA record just before it.
    void readFormulaText(SheetState &st, RecordStream &rs, const Record &r)
    {
        PieceReader pr(rs.withContinues(r));
        std::string text;
        if (!pr.unicodeString(text))
            shortRecord(st, r);
        if (Cell *c = st.stringRow >= 0 ? lastPut(st, st.stringRow, st.stringCol) : nullptr) {
            c->kind = CellKind::Text;
            c->text = m_workbook->addString(text);
            m_formulaResultStored = m_formulaResultStored || !text.empty();
        }
        st.stringRow = -1;
    }

    // SHRFMLA and ARRAY: a formula shared by a range of cells, kept until the sheet ends.
    void readSharedFormula(SheetState &st, const Record &r)
    {
        ByteReader in(r.data);
        SharedFormula f;
        f.array = r.id == rec::Array;
        f.range.first.row = in.u16();
        f.range.last.row = in.u16();
        f.range.first.col = in.u8();
        f.range.last.col = in.u8();
        in.skip(f.array ? 6 : 2);
        const uint16_t cce = in.u16();
        f.tokens = in.bytes(cce);
        f.extra = in.rest();
        if (in.failed())
            shortRecord(st, r);
        st.shared[{f.range.first.row, f.range.first.col}] = f;
    }

    bool readLayoutRecord(SheetState &st, const Record &r)
    {
        Sheet &sheet = *st.sheet;
        ByteReader in(r.data);
        switch (r.id) {
        case rec::ColInfo: {
            ColumnInfo ci;
            ci.first = in.u16();
            ci.last = std::min<int32_t>(in.u16(), kBiffMaxCols - 1);
            const uint16_t width = in.u16();
            const uint16_t xf = in.u16();
            const uint16_t flags = in.u16();
            if (in.failed())
                shortRecord(st, r);
            if (ci.first > ci.last || (!sheet.columns.empty() && ci.first <= sheet.columns.back().last))
                break;
            ci.width = fileWidthToChars(width / 256.0); // the file counts the cell padding in
            ci.customWidth = flags & biff::kColCustomWidth;
            ci.hidden = flags & biff::kColHidden;
            ci.outlineLevel = static_cast<uint8_t>(flags >> biff::kColOutlineShift & biff::kColOutlineMask);
            const uint32_t format = formatOf(xf);
            ci.format = format == 0 ? -1 : static_cast<int32_t>(format);
            sheet.columns.push_back(ci);
            break;
        }
        case rec::DefColWidth: {
            // Characters without padding; the column is that many digits plus the
            // padding, rounded up to whole 8-pixel steps (8 gives the usual 8.43).
            const uint16_t chars = in.u16();
            if (!in.failed() && chars != 8 && chars <= 255) {
                const int pixels = (chars * 7 + 5 + 7) / 8 * 8;
                sheet.defaultColumnWidth = std::round((pixels - 5) / 7.0 * 100) / 100;
            }
            break;
        }
        case rec::DefaultRowHeight: {
            in.u16();
            const uint16_t height = in.u16();
            if (!in.failed() && height > 0) {
                st.defaultRowHeight = height / 20.0;
                sheet.defaultRowHeight = st.defaultRowHeight;
            }
            break;
        }
        case rec::Protect: sheet.protection.enabled = in.u16() != 0; break;
        case rec::Password: {
            const uint16_t hash = in.u16();
            if (!in.failed() && hash != 0)
                sheet.protection.passwordHash = hex4(hash);
            break;
        }
        case rec::MergedCells: {
            const uint16_t count = in.u16();
            for (uint16_t i = 0; i < count && in.remaining() >= 8; ++i) {
                CellRange m;
                m.first.row = in.u16();
                m.last.row = in.u16();
                m.first.col = in.u16();
                m.last.col = in.u16();
                if (m.first.row <= m.last.row && m.first.col <= m.last.col && m.last.col < kBiffMaxCols)
                    sheet.merges.push_back(m);
            }
            break;
        }
        case rec::Hlink: readHyperlink(sheet, r); break;
        case rec::HlinkTooltip: {
            in.skip(12);
            std::string tip;
            while (in.remaining() >= 2) {
                const uint16_t ch = in.u16();
                if (ch == 0)
                    break;
                appendUtf8(tip, ch);
            }
            if (!sheet.hyperlinks.empty())
                sheet.hyperlinks.back().tooltip = std::move(tip);
            break;
        }
        default: return false;
        }
        return true;
    }

    bool readWindowRecord(SheetState &st, const Record &r)
    {
        Sheet &sheet = *st.sheet;
        ByteReader in(r.data);
        switch (r.id) {
        case rec::Window2: {
            const uint16_t flags = in.u16();
            sheet.selected = flags & 0x0200;
            st.extras->window2 = std::string(r.data);
            st.group = SheetState::Group::AfterWindow;
            break;
        }
        case rec::Selection: {
            const uint8_t pane = in.u8();
            CellAddr a;
            a.row = in.u16();
            a.col = in.u16();
            if (!in.failed() && a.row < kBiffMaxRows && a.col < kBiffMaxCols)
                st.selections.push_back({pane, a});
            break;
        }
        case rec::Pane: {
            in.skip(8);
            const uint16_t active = in.u16();
            if (!in.failed())
                st.activePane = static_cast<uint8_t>(active);
            keepSheetRecord(st, r);
            st.lastKept = true;
            break;
        }
        default: return false;
        }
        return true;
    }

    void readFormula(SheetState &st, const Record &r)
    {
        st.group = SheetState::Group::Cells;
        Sheet &sheet = *st.sheet;
        ByteReader in(r.data);
        const uint16_t row = in.u16(), col = in.u16(), xf = in.u16();
        const std::string_view result = in.bytes(8);
        const uint16_t options = in.u16();
        in.skip(4);
        const uint16_t cce = in.u16();
        const std::string_view tokens = in.bytes(cce);
        const std::string_view extra = in.rest();
        if (in.failed())
            shortRecord(st, r);
        Cell *c = put(st, row, col, xf);
        if (!c)
            return;
        ByteReader res(result);
        // Writers that never calculate (xlwt) store an empty text as every result, or flag
        // the record to be calculated on load: such a file is computed on reading, as a
        // spreadsheet program computes it on opening. One formula is not enough to tell
        // (an empty text may be its true result), the whole workbook is.
        if (options & biff::kFormulaCalculateOnLoad)
            m_calculateOnLoad = true;
        m_formulaSeen = true;
        if (static_cast<uint8_t>(result[6]) == 0xFF && static_cast<uint8_t>(result[7]) == 0xFF) {
            const uint8_t type = res.u8();
            res.skip(1);
            const uint8_t value = res.u8();
            switch (type) {
            case biff::kFormulaResultString:
                // The text follows in a STRING record; until then the result is "".
                c->kind = CellKind::Text;
                c->text = 0;
                st.stringRow = row;
                st.stringCol = col;
                break;
            case biff::kFormulaResultBool:
                c->kind = CellKind::Bool;
                c->number = value ? 1 : 0;
                m_formulaResultStored = true;
                break;
            case biff::kFormulaResultError:
                c->kind = CellKind::Error;
                c->error = static_cast<ErrorCode>(value);
                m_formulaResultStored = true;
                break;
            default: // an empty string
                c->kind = CellKind::Text;
                c->text = 0;
                break;
            }
        } else {
            c->kind = CellKind::Number;
            c->number = res.f64();
            m_formulaResultStored = true;
        }
        const CellAddr here{row, col};
        if (auto anchor = biffFormulaExpAnchor(tokens)) {
            st.pendingExp.push_back({row, col, *anchor});
            return;
        }
        if (const auto size = measureCellFormula(sheet, tokens, extra, here, here)) {
            c->formula = static_cast<int32_t>(sheet.formulas.size());
            Formula f;
            f.text = FormulaText(st.formulaSource, st.formulaSource->keep(tokens, extra), here, *size);
            sheet.formulas.push_back(std::move(f));
        } else {
            keepUnreadable(sheet, *c, tokens);
        }
    }

    // A formula whose tokens do not decode (damaged, or naming a sheet past the file's
    // list) is #REF! when the workbook is computed, and the computation names its cell,
    // instead of its stored result standing there as if it were computed. The cells of a
    // data table keep their stored results: the engine does not compute data tables.
    static void keepUnreadable(Sheet &sheet, Cell &c, std::string_view tokens)
    {
        if (biffFormulaIsDataTable(tokens))
            return;
        c.formula = static_cast<int32_t>(sheet.formulas.size());
        Formula f;
        f.text = std::string(errorText(ErrorCode::Ref));
        f.unreadable = true;
        sheet.formulas.push_back(std::move(f));
    }

    // The length of the text of the formula of the cell `at`, its references relative to
    // `base`; nullopt when the tokens do not decode. Text longer than a formula can grow to
    // is refused: three-dimensional references to a book of a very long name decode to far
    // more than the record holds, in every cell.
    std::optional<size_t> measureCellFormula(const Sheet &sheet, std::string_view tokens, std::string_view extra,
                                             CellAddr base, CellAddr at)
    {
        const auto size = measureBiffFormula(tokens, extra, base, *m_ctx, m_formulaSheet);
        if (size && *size > kMaxFormulaTextBytes)
            throw Error(Problem::FormulaTooLong, cellName(sheet, at.row, at.col), {.part = "FORMULA"});
        if (size && (m_formulaBytes += *size) > kMaxWorkbookFormulaBytes)
            throw Error(Problem::FormulasTooLarge, std::to_string(kMaxWorkbookFormulaBytes >> 20), {.part = "FORMULA"});
        return size;
    }

    // The key of a shared or array formula's tokens in the sheet's source, kept once.
    static uint32_t keptShared(SheetState &st, SharedFormula &f)
    {
        if (!f.kept)
            f.kept = st.formulaSource->keep(f.tokens, f.extra);
        return *f.kept;
    }

    void resolveShared(SheetState &st)
    {
        Sheet &sheet = *st.sheet;
        for (const PendingExp &p : st.pendingExp) {
            Cell *c = sheet.find(p.row, p.col);
            auto it = st.shared.find({p.anchor.row, p.anchor.col});
            if (!c || it == st.shared.end())
                continue;
            SharedFormula &f = it->second;
            const CellAddr here{p.row, p.col};
            if (!f.range.contains(here))
                continue;
            if (f.array) {
                if (f.slot < 0) {
                    const auto size = measureCellFormula(sheet, f.tokens, f.extra, f.range.first, here);
                    if (!size) {
                        keepUnreadable(sheet, *c, f.tokens);
                        continue;
                    }
                    Formula formula;
                    formula.text = FormulaText(st.formulaSource, keptShared(st, f), f.range.first, *size);
                    formula.array = true;
                    formula.arrayRange = f.range;
                    f.slot = static_cast<int32_t>(sheet.formulas.size());
                    sheet.formulas.push_back(std::move(formula));
                }
                c->formula = f.slot;
                continue;
            }
            if (const auto size = measureCellFormula(sheet, f.tokens, f.extra, here, here)) {
                c->formula = static_cast<int32_t>(sheet.formulas.size());
                Formula formula;
                formula.text = FormulaText(st.formulaSource, keptShared(st, f), here, *size);
                sheet.formulas.push_back(std::move(formula));
            } else {
                keepUnreadable(sheet, *c, f.tokens);
            }
        }
    }

    void finishSheet(SheetState &st)
    {
        Sheet &sheet = *st.sheet;
        for (const auto &[pane, addr] : st.selections) {
            if (pane == st.activePane || st.selections.size() == 1) {
                sheet.activeCell = addr;
                break;
            }
        }
        if (st.filterMode)
            markFilteredRows(sheet);
        const BiffSheetExtras &x = *st.extras;
        if (!x.beforeCells.empty() || !x.objects.empty() || !x.afterWindow.empty() || !x.window2.empty())
            sheet.extras = std::move(st.extras);
    }

    // The rows a filtering AutoFilter hides: the hidden ones below the header row of the
    // range the sheet's _FilterDatabase name holds.
    void markFilteredRows(Sheet &sheet) const
    {
        const int32_t index = m_workbook->sheetIndex(sheet.name());
        for (const DefinedName &d : m_workbook->names) {
            if (d.localSheet != index || d.name != "_xlnm._FilterDatabase")
                continue;
            const std::string_view target = std::string_view(d.formula).substr(d.formula.rfind('!') + 1);
            if (const auto range = parseA1Range(target))
                sheet.markFilteredRows(*range);
        }
    }

    // ------------------------------------------------------------ hyperlinks

    static std::string hyperlinkString(ByteReader &in)
    {
        const uint32_t count = in.u32();
        if (count == 0 || count > in.remaining() / 2) {
            if (count != 0)
                in.skip(in.remaining() + 1); // mark failed
            return {};
        }
        std::string s = in.utf16(count);
        while (!s.empty() && s.back() == '\0')
            s.pop_back();
        return s;
    }

    void readHyperlink(Sheet &sheet, const Record &r)
    {
        static constexpr unsigned char kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                                          0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
        static constexpr unsigned char kFileMoniker[16] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
        ByteReader in(r.data);
        Hyperlink h;
        h.range.first.row = in.u16();
        h.range.last.row = in.u16();
        h.range.first.col = in.u16();
        h.range.last.col = in.u16();
        in.skip(16 + 4);
        const uint32_t flags = in.u32();
        if (flags & biff::kHlinkHasDisplayName)
            h.display = hyperlinkString(in);
        if (flags & biff::kHlinkHasFrame)
            hyperlinkString(in);
        if (flags & biff::kHlinkHasMoniker) {
            if (flags & biff::kHlinkMonikerSavedAsString) {
                h.target = hyperlinkString(in);
            } else {
                const std::string_view clsid = in.bytes(16);
                if (clsid.size() == 16 && std::memcmp(clsid.data(), kUrlMoniker, 16) == 0) {
                    const uint32_t bytes = in.u32();
                    ByteReader url(in.bytes(bytes));
                    std::string s = url.utf16(bytes / 2);
                    h.target = s.substr(0, s.find('\0'));
                } else if (clsid.size() == 16 && std::memcmp(clsid.data(), kFileMoniker, 16) == 0) {
                    const uint16_t upLevels = in.u16();
                    const uint32_t ansiLength = in.u32();
                    const std::string_view ansi = in.bytes(ansiLength);
                    in.skip(2 + 2 + 20);
                    const uint32_t unicodeSize = in.u32();
                    std::string path;
                    if (unicodeSize > 0) {
                        const uint32_t bytes = in.u32();
                        in.skip(2);
                        path = in.utf16(bytes / 2);
                    } else {
                        appendCodepage(path, ansi, m_workbook->codepage);
                    }
                    std::string prefix;
                    for (uint16_t i = 0; i < upLevels && i < 256; ++i)
                        prefix += "..\\";
                    h.target = prefix + path;
                } else {
                    return; // another moniker kind (UNC item moniker and the like): not kept
                }
            }
        }
        if (flags & biff::kHlinkHasLocation)
            h.location = hyperlinkString(in);
        if (in.failed() || h.range.first.row > h.range.last.row || h.range.first.col > h.range.last.col)
            return;
        sheet.hyperlinks.push_back(std::move(h));
    }

    std::string m_stream;
    // Whether the writer stored the formulas' results (see readFormula).
    bool m_calculateOnLoad = false;
    uint32_t m_calculationEngine = 0; // of the last calculation (RECALCID); 0: none named
    bool m_formulaSeen = false;
    bool m_formulaResultStored = false; // a result other than an empty text
    std::unique_ptr<Workbook> m_workbook;
    std::shared_ptr<BiffWorkbookExtras> m_bookExtras;
    // Shared with the sheets' formula sources once the globals are read.
    std::shared_ptr<BiffFormulaContext> m_ctx = std::make_shared<BiffFormulaContext>();
    int32_t m_formulaSheet = -1; // BOUNDSHEET position of the sheet being read
    bool m_externalBookOpen = false; // the last SUPBOOK names another workbook
    int32_t m_externalSheet = -1;    // its sheet the CRN records now fill
    size_t m_formulaBytes = 0;       // the text of the cell formulas decoded so far
    std::vector<BoundSheet> m_sheets;
    std::vector<std::string_view> m_fontRecords;
    std::vector<std::string_view> m_xfRecords;
    std::vector<std::string_view> m_nameRecords;
    std::vector<uint32_t> m_xfFormat; // XF index -> Workbook::formats index
    std::vector<uint32_t> m_sst;      // SST index -> Workbook string index
    uint16_t m_activeTab = 0;
    uint16_t m_firstTab = 0;
    size_t m_globalsEnd = 0;
    bool m_decrypted = false;
};

} // namespace

std::unique_ptr<Workbook> readBiff8(std::string_view bytes)
{
    const CompoundFileReader cfb(bytes);
    std::optional<std::string> stream = cfb.readRootStream("Workbook");
    if (!stream) {
        const auto names = cfb.rootStreamNames();
        const bool biff5 = std::any_of(names.begin(), names.end(), [](const std::string &n) {
            return n == "Book" || n == "BOOK" || n == "book";
        });
        if (biff5)
            throw Error(Problem::BiffExcel95, {}, {.part = "Book"});
        const bool encryptedPackage = std::any_of(names.begin(), names.end(),
                                                  [](const std::string &n) { return n == "EncryptedPackage"; });
        if (encryptedPackage) // an .xlsx encrypted with a password is a compound file
            throw Error(Problem::PackageEncrypted, {}, {.part = "EncryptedPackage"});
        throw Error(Problem::NoWorkbookStream);
    }
    BiffReader reader(std::move(*stream));
    std::unique_ptr<Workbook> workbook = reader.read();
    // The properties only describe the file: a damaged stream of them leaves none.
    try {
        if (const std::optional<std::string> summary = cfb.readRootStream(kDocumentSummaryStream))
            workbook->textProperties = readDocumentSummaryStream(*summary);
    } catch (const Error &) {
    }
    return workbook;
}

} // namespace xl
