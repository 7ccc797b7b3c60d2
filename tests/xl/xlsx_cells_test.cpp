// The cells of a worksheet are read by a fast lane for the form writers use and by a
// general XML cursor for everything else: whichever way the XML is written, the cells
// must come out the same. Also the cursor itself, parts in other encodings, and zip
// entries that are stored or damaged.

#include "xl/core/error.h"
#include "xl/facade/io.h"
#include "xl/xlsx/xlsx_xml.h"
#include "xl/xlsx/xlsx_zip.h"

#include "xlsx_fixture.h"

#include <QString>
#include <gtest/gtest.h>
#include <zip.h>

#include <regex>
#include <sstream>

namespace {

using xl::xlsx::XmlCursor;

const char *kReferenceSheet =
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
    R"(<row r="1" ht="20" customHeight="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="1"><v>-12.5</v></c>)"
    R"(<c r="C1" t="b"><v>1</v></c><c r="D1" t="e"><v>#N/A</v></c></row>)"
    R"(<row r="3"><c r="A3"><f>B1*2</f><v>-25</v></c><c r="B3" t="str"><f>A1&amp;"x"</f><v>Текстx</v></c>)"
    R"(<c r="C3" t="inlineStr"><is><t>вътре</t></is></c><c r="D3" s="2"/>)"
    R"(<c r="E3" s="2" t="inlineStr"></c></row>)" // openpyxl's empty text: no string, an empty cell
    R"(<row r="4" hidden="1"/>)"
    R"(<row><c t="n"><v>7</v></c><c><v>1E+20</v></c></row>)"
    R"(</sheetData></worksheet>)";

// What the reference sheet holds, one line per row property and per cell.
const char *kReferenceDump = "row 0 ht 20 custom 1 hidden 0 format -1\n"
                             "row 3 ht -1 custom 0 hidden 1 format -1\n"
                             "A1 text Текст format 0\n"
                             "B1 number -12.5 format 1\n"
                             "C1 bool 1 format 0\n"
                             "D1 error #N/A format 0\n"
                             "A3 number -25 format 0 formula B1*2\n"
                             "B3 text Текстx format 0 formula A1&\"x\"\n"
                             "C3 text вътре format 0\n"
                             "D3 empty  format 2\n"
                             "E3 empty  format 2\n"
                             "A5 number 7 format 0\n"
                             "B5 number 1e+20 format 0\n";

std::string dump(const xl::Workbook &wb, int32_t sheetIndex)
{
    const xl::Sheet &sheet = wb.sheet(sheetIndex);
    std::ostringstream out;
    for (int32_t row = sheet.rowInfo.next(0); row < xl::kMaxRows; row = sheet.rowInfo.next(row + 1)) {
        const xl::RowInfo &info = *sheet.rowInfo.find(row);
        out << "row " << row << " ht " << info.height << " custom " << info.customHeight << " hidden " << info.hidden
            << " format " << info.format << '\n';
    }
    for (int32_t r = 0; r < sheet.rowCount(); ++r) {
        for (const xl::Cell &c : sheet.row(r)) {
            const xl::Value v = wb.cellValue(c);
            out << xl::formatA1({r, c.col}) << ' ';
            switch (v.kind) {
            case xl::CellKind::Empty: out << "empty "; break;
            case xl::CellKind::Number: out << "number " << v.number; break;
            case xl::CellKind::Text: out << "text " << v.text; break;
            case xl::CellKind::Bool: out << "bool " << v.number; break;
            case xl::CellKind::Error: out << "error " << xl::errorText(v.error); break;
            }
            out << " format " << c.format;
            if (c.formula >= 0)
                out << " formula " << sheet.formulas[static_cast<size_t>(c.formula)].text.str();
            out << '\n';
        }
    }
    return out.str();
}

// The Excel-style fixture with its second sheet part replaced.
std::string packageWithSheet(const std::string &sheetXml)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto &e : xlsx_test::zipReadAll(xlsx_test::excelStylePackage(false)))
        entries.emplace_back(e.name, e.name == "xl/worksheets/sheet2.xml" ? sheetXml : e.data);
    return xl::zipWriteAll(entries);
}

// Applies `change` to the inside of every tag (between '<' and '>'), leaving text alone.
template <class Change>
std::string inTags(const std::string &xml, Change change)
{
    std::string out;
    size_t i = 0;
    while (i < xml.size()) {
        const size_t open = xml.find('<', i);
        if (open == std::string::npos) {
            out += xml.substr(i);
            break;
        }
        const size_t close = xml.find('>', open);
        out += xml.substr(i, open - i);
        out += change(xml.substr(open, close + 1 - open));
        i = close + 1;
    }
    return out;
}

// Applies `change` to every text between tags.
template <class Change>
std::string inTexts(const std::string &xml, Change change)
{
    std::string out;
    size_t i = 0;
    while (i < xml.size()) {
        const size_t open = xml.find('<', i);
        out += change(xml.substr(i, open - i));
        if (open == std::string::npos)
            break;
        const size_t close = xml.find('>', open);
        out += xml.substr(open, close + 1 - open);
        i = close + 1;
    }
    return out;
}

std::string replaceAll(std::string s, const std::string &from, const std::string &to)
{
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

std::string utf16WithBom(const std::string &utf8)
{
    const QString text = QString::fromStdString(utf8);
    std::string out("\xFF\xFE", 2);
    out.append(reinterpret_cast<const char *>(text.utf16()), static_cast<size_t>(text.size()) * 2);
    return out;
}

// Each row's cells in reverse order (every cell given its reference first).
std::string lastColumnFirst(std::string xml)
{
    xml = replaceAll(replaceAll(xml, "<row><c t=\"n\">", "<row><c r=\"A5\" t=\"n\">"), "<c><v>", "<c r=\"B5\"><v>");
    const std::regex row("(<row[^>]*[^/]>)(.*?)</row>"), cell("<c [^>]*/>|<c [^>]*>.*?</c>");
    std::string out;
    auto at = xml.cbegin();
    for (std::sregex_iterator r(xml.begin(), xml.end(), row), end; r != end; ++r) {
        out.append(at, (*r)[0].first);
        const std::string cells = (*r)[2];
        std::vector<std::string> each;
        for (std::sregex_iterator c(cells.begin(), cells.end(), cell); c != end; ++c)
            each.push_back(c->str());
        out += (*r)[1].str();
        for (auto it = each.rbegin(); it != each.rend(); ++it)
            out += *it;
        out += "</row>";
        at = (*r)[0].second;
    }
    out.append(at, xml.cend());
    return out;
}

TEST(XlsxCells, SameCellsHoweverTheXmlIsWritten)
{
    const std::string ref = kReferenceSheet;
    const struct {
        const char *form;
        std::string xml;
    } forms[] = {
        {"as writers write it", ref},
        {"indented with CR LF", replaceAll(ref, "><", ">\r\n  <")},
        {"single quotes", inTags(ref, [](std::string tag) { return replaceAll(tag, "\"", "'"); })},
        {"spaces around =", inTags(ref, [](std::string tag) { return replaceAll(tag, "=\"", " =  \""); })},
        {"character references", inTexts(inTags(ref, [](std::string tag) { return replaceAll(tag, "r=\"A", "r=\"&#65;"); }),
                                         [](std::string text) { return replaceAll(text, "1", "&#49;"); })},
        {"CDATA values", std::regex_replace(ref, std::regex("<v>([^<]*)</v>"), "<v><![CDATA[$1]]></v>")},
        {"comments and instructions",
         std::regex_replace(replaceAll(ref, "</row>", "<?pi x?></row>"), std::regex("(<c [^>]*[^/]>)"), "$1<!-- c -->")},
        {"attributes and elements the model ignores",
         replaceAll(replaceAll(replaceAll(ref, "<c ", "<c cm=\"1\" "), "</row>", "<extLst><ext uri=\"u\"><x/></ext></extLst></row>"),
                    "<row", "<row spans=\"1:4\"")},
        {"references with leading zeros",
         replaceAll(replaceAll(replaceAll(replaceAll(ref, "r=\"A", "r=\"A00"), "r=\"B", "r=\"B00"), "r=\"C", "r=\"C00"),
                    "r=\"D", "r=\"D00")},
        {"references in lower case", std::regex_replace(ref, std::regex("r=\"A"), "r=\"a")},
        {"namespace prefix", xlsx_test::prefixed(ref)},
        {"UTF-16", utf16WithBom("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + ref)},
        {"cells last column first", lastColumnFirst(ref)},
        // written again with a format and no value: the cell keeps its value, takes the format
        {"a cell written twice", replaceAll(ref, "</c></row><row r=\"3\">", "</c><c r=\"B1\" s=\"1\"/></row><row r=\"3\">")},
        {"a cell written twice, last column first",
         lastColumnFirst(replaceAll(ref, "<c r=\"C1\"", "<c r=\"B1\" s=\"1\"/><c r=\"C1\""))},
    };
    for (const auto &f : forms) {
        SCOPED_TRACE(f.form);
        try {
            const auto wb = xl::readXlsx(packageWithSheet(f.xml));
            EXPECT_EQ(dump(*wb, 1), kReferenceDump);
        } catch (const xl::Error &e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// A number cell's text is a number as a whole or an invalid value (#NUM!, as for a NaN):
// never the number its text begins with. Spaces around it are XML's, not the value's.
TEST(XlsxCells, ANumberCellWhoseTextIsNotWhollyANumberIsAnInvalidValue)
{
    const struct {
        const char *text;
        const char *dump;
    } cases[] = {
        {"1,5", "A1 error #NUM! format 0\n"},
        {"0x10", "A1 error #NUM! format 0\n"},
        {"12.5abc", "A1 error #NUM! format 0\n"},
        {"1 2", "A1 error #NUM! format 0\n"},
        {"1.5.5", "A1 error #NUM! format 0\n"},
        {"NaN", "A1 error #NUM! format 0\n"},
        {"1E999", "A1 error #NUM! format 0\n"},
        {"-12.5", "A1 number -12.5 format 0\n"},
        {" 12.5\n", "A1 number 12.5 format 0\n"},
        {"+1e5", "A1 number 100000 format 0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string xml = std::string(R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)")
                                + R"(<sheetData><row r="1"><c r="A1"><v>)" + c.text + "</v></c></row></sheetData></worksheet>";
        // the same with a type written, which the general lane reads
        for (const std::string &form : {xml, replaceAll(xml, "<c r=\"A1\">", "<c r=\"A1\" t=\"n\" >")}) {
            try {
                EXPECT_EQ(dump(*xl::readXlsx(packageWithSheet(form)), 1), c.dump);
            } catch (const xl::Error &e) {
                ADD_FAILURE() << e.what();
            }
        }
    }
}

// Excel writes characters XML cannot hold as _xHHHH_ (hex in either case), and a literal
// "_x" followed by four hex digits and "_" with its underscore as _x005F_.
TEST(XlsxCells, TextEscapesAreDecodedAsExcelWritesThem)
{
    struct Case {
        const char *written;
        const char *read;
    };
    const Case cases[] = {
        {"a_x000a_b", "a\nb"},
        {"a_x000D__x000A_b", "a\r\nb"},
        {"_x005F_x000a_", "_x000a_"},
        {"_x005f_x0041_ tail", "_x0041_ tail"},
        {"_x00E4__x0416_", "\u00E4\u0416"},
        {"_x41_ _x00G1_ _x0041", "_x41_ _x00G1_ _x0041"},
    };
    std::string cells;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string row = std::to_string(i + 1);
        cells += "<row r=\"" + row + "\"><c r=\"A" + row + "\" t=\"inlineStr\"><is><t>" + cases[i].written +
                 "</t></is></c><c r=\"B" + row + "\" t=\"inlineStr\"><is><r><t>" + cases[i].written +
                 "</t></r></is></c><c r=\"C" + row + "\" t=\"str\"><f>\"x\"</f><v>" + cases[i].written + "</v></c></row>";
    }
    const auto wb = xl::readXlsx(packageWithSheet(
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + cells +
        "</sheetData></worksheet>"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (int32_t col = 0; col < 3; ++col)
            EXPECT_EQ(wb->value(1, static_cast<int32_t>(i), col), xl::Value::str(cases[i].read)) << cases[i].written << " column " << col;
    }
}

TEST(XlsxCells, DamagedCellXmlIsAnErrorNamingThePart)
{
    const std::string ref = kReferenceSheet;
    const struct {
        const char *what;
        std::string xml;
    } cases[] = {
        {"end tag of another element", replaceAll(ref, "</v></c><c r=\"B1\"", "</c></v><c r=\"B1\"")},
        {"cut inside a cell", ref.substr(0, ref.find("<v>-12.5") + 5)},
        {"cut inside a start tag", ref.substr(0, ref.find("<c r=\"B1\"") + 3)},
        {"cut inside a row's start tag", ref.substr(0, ref.find("<row r=\"3\"") + 5)},
        {"unquoted attribute", replaceAll(ref, "s=\"1\"", "s=1")},
        {"unterminated comment", replaceAll(ref, "<c r=\"C1\"", "<!-- <c r=\"C1\"")},
        {"a zero byte in a value", replaceAll(ref, "-12.5", std::string("-1\0" "2.5", 5))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            xl::readXlsx(packageWithSheet(c.xml));
            ADD_FAILURE() << "no error";
        } catch (const xl::Error &e) {
            EXPECT_NE(std::string(e.what()).find("xl/worksheets/sheet2.xml"), std::string::npos) << e.what();
        }
    }
}

TEST(XlsxXmlCursor, DecodesReferencesAndLineEnds)
{
    const struct {
        const char *raw;
        const char *value;
    } cases[] = {
        {"a&lt;b&gt;c&amp;d&quot;e&apos;f", "a<b>c&d\"e'f"},
        {"&#1041;&#x411;&#x1F600;", "ББ\xF0\x9F\x98\x80"},
        {"a\r\nb\rc\nd", "a\nb\nc\nd"},
        // not references XML knows: left as written
        {"x&unknown;y & z", "x&unknown;y & z"},
        {"&#0;&#xD800;&#x110000;&#;", "&#0;&#xD800;&#x110000;&#;"},
        {"plain", "plain"},
        // digits as XML reads them: hex in either case, leading zeros, and nothing else
        {"&#x41;&#X41;&#x4a;&#x4A;&#0065;&#x00000041;&#1114111;", "A&#X41;JJAA\xF4\x8F\xBF\xBF"},
        {"&#x;&#xG1;&#x-41;&#-65;&#+65;&#6 5;&#65a;&#x41 ;&#1114112;&#4294967361;",
         "&#x;&#xG1;&#x-41;&#-65;&#+65;&#6 5;&#65a;&#x41 ;&#1114112;&#4294967361;"},
        {"&#00000000065;&#x000000041;", "&#00000000065;A"}, // at most 12 characters from '&' to ';'
        {"&#55295;&#55296;&#57343;&#57344;", "\xED\x9F\xBF&#55296;&#57343;\xEE\x80\x80"}, // surrogates are no characters
        {"&amp&lt;&;&#65", "&amp<&;&#65"},
        {"&\r\n&", "&\n&"},
        // two-byte characters as references, and what breaks such a run: the rest as above
        {"&#1041;&#1072;", "Ба"},
        {"&#1041;&#8364;", "Б\xE2\x82\xAC"},
        {"&#0128;&#0127;", "\xC2\x80\x7F"},
        {"&#1041;&amp;&#1041;\r\n", "Б&Б\n"},
        {"&#01041;&#1041&#104;&#1041", "Б&#1041h&#1041"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw);
        std::string scratch;
        EXPECT_EQ(xl::xlsx::decodeXmlText(c.raw, scratch), c.value);
        // the cursor reads an element's text in one pass
        const std::string element = std::string("<v>") + c.raw + "</v>";
        XmlCursor xml(element);
        ASSERT_EQ(xml.next(), XmlCursor::Token::StartTag);
        std::string_view text;
        ASSERT_TRUE(xml.readText(text, scratch));
        EXPECT_EQ(text, c.value);
        EXPECT_EQ(xml.next(), XmlCursor::Token::End);
    }
}

TEST(XlsxXmlCursor, WalksMarkupItPassesOver)
{
    const std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"x>\">]>"
                            "<p:a k='v' m = \"w&amp;\"><!-- <b> --><b/>t&amp;u<![CDATA[<raw>]]><v>1<!--c-->2</v></p:a>";
    XmlCursor xml2(xml);
    using Token = XmlCursor::Token;
    auto nextTag = [&] {
        Token t = xml2.next();
        while (t == Token::Text && xml2.text().find_first_not_of("\xEF\xBB\xBF") == std::string_view::npos)
            t = xml2.next();
        return t;
    };
    ASSERT_EQ(nextTag(), Token::StartTag);
    EXPECT_EQ(xml2.name(), "p:a");
    EXPECT_EQ(xml2.localName(), "a");
    ASSERT_EQ(xml2.attributes().size(), 2u);
    std::string scratch;
    EXPECT_EQ(xml2.attributes()[0].value(scratch), "v");
    EXPECT_EQ(xml2.attributes()[1].name, "m");
    EXPECT_EQ(xml2.attributes()[1].value(scratch), "w&");
    ASSERT_EQ(xml2.next(), Token::StartTag);
    EXPECT_EQ(xml2.name(), "b");
    EXPECT_TRUE(xml2.selfClosing());
    ASSERT_EQ(xml2.next(), Token::Text);
    EXPECT_EQ(xml2.text(), "t&amp;u");
    ASSERT_EQ(xml2.next(), Token::Text);
    EXPECT_TRUE(xml2.textIsCdata());
    EXPECT_EQ(xml2.text(), "<raw>");
    ASSERT_EQ(xml2.next(), Token::StartTag);
    std::string_view text;
    ASSERT_TRUE(xml2.readText(text, scratch));
    EXPECT_EQ(text, "12");
    ASSERT_EQ(xml2.next(), Token::EndTag);
    EXPECT_EQ(xml2.name(), "p:a");
    EXPECT_EQ(xml2.next(), Token::End);
}

TEST(XlsxXmlCursor, MalformedInputEndsInAnErrorThatSaysWhatIsWrong)
{
    using P = xl::Problem;
    const struct Case {
        std::string xml;
        P problem;
    } cases[] = {
        {"<a><b></a>", P::XmlEndTagMismatch},
        {"<a", P::XmlUnfinishedTag},
        {"<a x=1/>", P::XmlBadAttribute},
        {"<a x='1/>", P::XmlUnfinishedAttribute},
        {"<a><!-- x", P::XmlUnfinishedComment},
        {"<a><![CDATA[x", P::XmlUnfinishedCdata},
        {"</a>", P::XmlEndWithoutStart},
        {"<a>text", P::XmlUnclosedElement},
        {"<a x=\"<\"/>", P::XmlBadAttribute},
        {"<a/ >", P::XmlBadTag},
        {std::string("<a>\0</a>", 8), P::XmlBadCharacter},
        {"<a><?pi", P::XmlUnfinishedInstruction},
        {"<a></a >x</b>", P::XmlEndWithoutStart},
        {"<a></ab>", P::XmlEndTagMismatch},
        {"<a><!DOCTYPE x [<!ENTITY y 'z'>", P::XmlUnfinishedDeclaration},
        {"<a>< b/></a>", P::XmlBadStartTag},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        XmlCursor cursor(c.xml);
        XmlCursor::Token t;
        int guard = 0;
        while ((t = cursor.next()) != XmlCursor::Token::End && t != XmlCursor::Token::Error && ++guard < 100) {
        }
        EXPECT_EQ(t, XmlCursor::Token::Error);
        EXPECT_EQ(cursor.error(), c.problem);
    }
}

// The fixture package again, every entry stored without compression, as some tools
// write packages.
std::string storedPackage()
{
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_source_keep(buffer);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
    const auto entries = xlsx_test::zipReadAll(xlsx_test::excelStylePackage(false));
    for (const auto &e : entries) {
        zip_source_t *part = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, e.name.c_str(), part, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    zip_close(archive);
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    std::string out(static_cast<size_t>(zip_source_tell(buffer)), '\0');
    zip_source_seek(buffer, 0, SEEK_SET);
    zip_source_read(buffer, out.data(), out.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&err);
    return out;
}

TEST(XlsxZip, StoredEntriesReadAndDamageIsReported)
{
    const std::string stored = storedPackage();
    ASSERT_NE(stored.find("<sheetData>"), std::string::npos); // really not compressed
    const auto wb = xl::readXlsx(stored);
    EXPECT_EQ(wb->value(0, 0, 0), xl::Value::str("Текст"));

    // A changed byte inside a stored part: only the checksum can tell.
    std::string damaged = stored;
    damaged[damaged.find("<v>1.5</v>") + 3] = '7';
    try {
        xl::readXlsx(damaged);
        ADD_FAILURE() << "a damaged part was read";
    } catch (const xl::Error &e) {
        EXPECT_EQ(e.kind(), xl::Error::Kind::Corrupt);
        EXPECT_NE(std::string(e.what()).find("xl/worksheets/sheet1.xml"), std::string::npos) << e.what();
    }
}

TEST(XlsxZip, SizeBeyondWhatTheDataCanHoldIsRefused)
{
    // Deflated entry whose headers claim 3 GB: refused before anything is allocated.
    std::string zip = xl::zipWriteAll({{"a.xml", std::string(1000, 'a')}});
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            zip[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const size_t central = zip.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    put32(central + 24, 3000000000u);
    put32(22, 3000000000u); // the local header at offset 0
    EXPECT_THROW(xlsx_test::zipReadAll(zip), xl::Error);
}

} // namespace
