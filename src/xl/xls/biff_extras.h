#pragma once
// What a .xls file carries that the workbook model does not interpret, kept as raw
// records so that a template read from BIFF8 and written back as BIFF8 keeps its page
// setup, drawings, comments, validations, conditional formats and the like.
//
// Every record is kept exactly as read (decrypted when the file was encrypted), with
// the CONTINUE records that follow it kept as separate entries right after it. Records
// the model represents (cells, formats, names, merges, widths, protection, ...) are
// never kept here: a writer emits those from the model. Records whose content refers
// to other records by index in a way the model renumbers (XF extensions, EXTERNSHEET
// indices, stream offsets such as INDEX and DBCELL) are dropped by the reader.

#include "xl/core/workbook.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xl {

struct BiffRawRecord {
    uint16_t id = 0;
    std::string data; // record body without the 4-byte header
    bool operator==(const BiffRawRecord &) const = default;
};

using BiffRawRecords = std::vector<BiffRawRecord>;

// Workbook globals (Workbook::extras).
struct BiffWorkbookExtras final : FormatExtras {
    std::string_view format() const override { return "biff8"; }
    // Between BOF and WINDOW1: INTERFACEHDR, WRITEACCESS, workbook protection
    // (WINDOWPROTECT, PROTECT, PASSWORD, PROT4REV, PROT4REVPASS), BACKUP, HIDEOBJ, ...
    BiffRawRecords beforeWindow1;
    // After WINDOW1 up to the first BOUNDSHEET, excluding the style table (FONT, FORMAT,
    // XF, STYLE, PALETTE) and DATEMODE: BOOKBOOL, PRECISION, REFRESHALL, USESELFS, ...
    BiffRawRecords beforeSheets;
    // After the BOUNDSHEET records, excluding SST, EXTSST, SUPBOOK, EXTERNSHEET and NAME:
    // COUNTRY, MSODRAWINGGROUP (+CONTINUE), BOOKEXT, THEME, ...
    BiffRawRecords afterSheets;
};

// One worksheet's records (Sheet::extras).
struct BiffSheetExtras final : FormatExtras {
    std::string_view format() const override { return "biff8"; }
    // Between BOF and DIMENSIONS, excluding DEFCOLWIDTH, DEFAULTROWHEIGHT, COLINFO,
    // PROTECT and PASSWORD: calculation settings, PRINTHEADERS, PRINTGRIDLINES, GRIDSET,
    // GUTS, WSBOOL, page breaks, HEADER, FOOTER, HCENTER, VCENTER, margins, SETUP,
    // SCENPROTECT, OBJPROTECT, ...
    BiffRawRecords beforeCells;
    // The WINDOW2 body as read (gridlines, frozen panes, zoom, ...); a writer starts from
    // it and sets the selected/active bits from the model. Empty when the sheet had none.
    std::string window2;
    // After the cell table and before WINDOW2: MSODRAWING, OBJ, TXO, NOTE (+CONTINUE),
    // and embedded chart substreams (BOF ... EOF) kept record by record.
    BiffRawRecords objects;
    // After WINDOW2, excluding SELECTION, MERGEDCELLS, HLINK and HLINKTOOLTIP:
    // SCL, PANE, CONDFMT/CF, DVAL/DV, SHEETLAYOUT, SHEETPROTECTION, PHONETIC, ...
    BiffRawRecords afterWindow;
};

} // namespace xl
