#pragma once
// A small package as Excel writes one: two sheets (one hidden), shared strings with rich
// text and escapes, shared and array formulas, styles with an unlocked input format, a
// protected sheet with validation, conditional format, hyperlinks and print settings,
// a theme, printer settings and a calculation chain.

#include "xl/xlsx/xlsx_zip.h"

#include <string>
#include <vector>

namespace xlsx_test {

// A package's parts each in a string of its own, for a test to change and zip again.
struct ZipEntry {
    std::string name; // as stored, without a leading '/'
    std::string data;
};

inline std::vector<ZipEntry> zipReadAll(std::string_view bytes)
{
    xl::ZipContents contents = xl::zipUnpackAll(bytes);
    std::vector<ZipEntry> out;
    out.reserve(contents.parts.size());
    for (xl::ZipContents::Part &part : contents.parts)
        out.push_back({std::move(part.name), std::string(part.bytes())});
    return out;
}

inline const char *kContentTypes = R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Default Extension="bin" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/xl/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>
<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>
<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>
<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/>
</Types>)";

inline const char *kRootRels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>)";

inline const char *kWorkbookRels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme" Target="theme/theme1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet1.xml"/>
<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>
<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
<Relationship Id="rId6" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/>
</Relationships>)";

inline const char *kWorkbook = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<fileVersion appName="xl" lastEdited="7"/><workbookPr defaultThemeVersion="166925"/>
<workbookProtection lockStructure="1"/>
<bookViews><workbookView xWindow="0" yWindow="0" windowWidth="28800" windowHeight="12300" activeTab="1"/></bookViews>
<sheets><sheet name="Данни и 'цитат'" sheetId="1" r:id="rId1"/><sheet name="Скрит" sheetId="7" state="hidden" r:id="rId2"/></sheets>
<definedNames><definedName name="_xlnm.Print_Area" localSheetId="0">'Данни и ''цитат'''!$A$1:$E$7</definedName><definedName name="Rate">0.2</definedName></definedNames>
<calcPr calcId="191029"/></workbook>)";

inline const char *kStyles = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="1"><numFmt numFmtId="164" formatCode="#,##0.00&quot; лв.&quot;"/></numFmts>
<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="12"/><color rgb="FFFF0000"/><name val="Arial"/><charset val="204"/></font></fonts>
<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill><fill><patternFill patternType="solid"><fgColor theme="4" tint="0.39997558519241921"/><bgColor indexed="64"/></patternFill></fill></fills>
<borders count="2"><border><left/><right/><top/><bottom/><diagonal/></border><border><left style="thin"><color indexed="64"/></left><right/><top/><bottom style="double"><color auto="1"/></bottom><diagonal/></border></borders>
<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>
<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="164" fontId="1" fillId="2" borderId="1" xfId="0" applyNumberFormat="1" applyFont="1" applyBorder="1" applyProtection="1" applyAlignment="1"><alignment horizontal="center" vertical="center" wrapText="1"/><protection locked="0"/></xf><xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>
<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>
<dxfs count="1"><dxf><font><color rgb="FF9C0006"/></font></dxf></dxfs><tableStyles count="0"/>
</styleSheet>)";

inline const char *kSharedStrings = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="4" uniqueCount="4">
<si><t>Текст</t></si><si><r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space="preserve"> part</t></r><rPh><t>ignored</t></rPh></si>
<si><t>a_x000D_b _x005F_x0041_</t></si><si><t xml:space="preserve">  </t></si></sst>)";

inline const char *kSheet1 = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheetPr><tabColor rgb="FF00B050"/><pageSetUpPr fitToPage="1"/></sheetPr><dimension ref="A1:E7"/>
<sheetViews><sheetView tabSelected="1" zoomScale="85" workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/><selection activeCell="A1" sqref="A1"/><selection pane="bottomLeft" activeCell="C2" sqref="C2"/></sheetView></sheetViews>
<sheetFormatPr defaultRowHeight="15" x14ac:dyDescent="0.25" xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"/>
<cols><col min="1" max="2" width="9.140625" customWidth="1"/><col min="3" max="3" width="15.7109375" style="1" customWidth="1"/></cols>
<sheetData>
<row r="1" spans="1:5"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c s="1"><v>1.5</v></c><c t="b"><v>1</v></c><c r="E1" t="e"><v>#DIV/0!</v></c></row>
<row r="2"><c r="A2"><f t="shared" ref="A2:A4" si="0">C1*2+$C$1</f><v>4.5</v></c><c r="B2" t="str"><f>"x"&amp;B1</f><v>xBold part</v></c><c r="C2" t="inlineStr"><is><t>inline</t></is></c><c r="D2"><f t="array" ref="D2:D3">SUM(C1:C2*1)</f><v>1.5</v></c><c r="E2" s="2" t="d"><v>2020-01-01T12:00:00</v></c></row>
<row r="3"><c r="A3"><f t="shared" si="0"/><v>1.5</v></c><c r="B3" t="s"><v>2</v></c><c r="C3" t="s"><v>3</v></c><c r="D3"><v>0</v></c><c r="E3" t="e"><f>E1</f><v>#DIV/0!</v></c></row>
<row r="4"><c r="A4"><f t="shared" si="0"/><v>1.5</v></c><c r="B4" t="b"><f>A4=1.5</f><v>1</v></c><c r="C4" t="b"><f>TRUE</f><v>1</v></c></row>
<row r="5" ht="30" customHeight="1" hidden="1" s="1" customFormat="1"><c r="A5" s="1"/></row>
</sheetData>
<sheetProtection password="CC1A" sheet="1" objects="1" scenarios="1"/>
<mergeCells count="1"><mergeCell ref="A6:B7"/></mergeCells>
<conditionalFormatting sqref="C1:C4"><cfRule type="cellIs" dxfId="0" priority="1" operator="lessThan"><formula>0</formula></cfRule></conditionalFormatting>
<dataValidations count="1"><dataValidation type="whole" allowBlank="1" showErrorMessage="1" sqref="C1:C4"><formula1>0</formula1><formula2>100</formula2></dataValidation></dataValidations>
<hyperlinks><hyperlink ref="A1" r:id="rId1" tooltip="Сайт"/><hyperlink ref="B1" location="'Скрит'!A1" display="Скрит"/></hyperlinks>
<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>
<pageSetup paperSize="9" orientation="landscape" r:id="rId2"/>
<headerFooter><oddFooter>&amp;P / &amp;N</oddFooter></headerFooter>
</worksheet>)";

inline const char *kSheet1Rels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="http://example.com/a%20b" TargetMode="External"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/printerSettings" Target="../printerSettings/printerSettings1.bin"/>
</Relationships>)";

inline const char *kSheet2 = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>)";

// Main-namespace elements written with an "x:" prefix, as some generators do.
inline std::string prefixed(std::string xml)
{
    std::string out;
    for (size_t i = 0; i < xml.size(); ++i) {
        out += xml[i];
        if (xml[i] != '<' || i + 1 >= xml.size())
            continue;
        if (xml[i + 1] == '/') {
            out += '/';
            ++i;
            out += "x:";
        } else if (xml[i + 1] != '?') {
            out += "x:";
        }
    }
    const std::string from = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    for (size_t p = out.find(from); p != std::string::npos; p = out.find(from, p))
        out.replace(p, 5, "xmlns:x");
    return out;
}

inline std::string excelStylePackage(bool prefix)
{
    auto main = [&](const char *xml) { return prefix ? prefixed(xml) : std::string(xml); };
    return xl::zipWriteAll({
        {"[Content_Types].xml", kContentTypes},
        {"_rels/.rels", kRootRels},
        {"xl/workbook.xml", main(kWorkbook)},
        {"xl/_rels/workbook.xml.rels", kWorkbookRels},
        {"xl/styles.xml", main(kStyles)},
        {"xl/sharedStrings.xml", main(kSharedStrings)},
        {"xl/worksheets/sheet1.xml", main(kSheet1)},
        {"xl/worksheets/_rels/sheet1.xml.rels", kSheet1Rels},
        {"xl/worksheets/sheet2.xml", main(kSheet2)},
        {"xl/theme/theme1.xml", "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\"/>"},
        {"xl/printerSettings/printerSettings1.bin", std::string("\x01\x00\x02\xff", 4)},
        {"xl/calcChain.xml", "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><c r=\"A2\" i=\"1\"/></calcChain>"},
    });
}

} // namespace xlsx_test
