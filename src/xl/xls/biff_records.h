#pragma once
// BIFF8 record identifiers and the constants that the .xls reader and writer share.

#include "xl/core/value.h"

#include <cstdint>

namespace xl::biff {

// ---------------------------------------------------------------- record ids
namespace rec {
constexpr uint16_t Formula = 0x0006;
// The BIFF4 id of FORMULA; some writers still use it for a BIFF8 formula record.
constexpr uint16_t FormulaBiff4 = 0x0406;
constexpr uint16_t Eof = 0x000A;
constexpr uint16_t CalcCount = 0x000C;
constexpr uint16_t CalcMode = 0x000D;
constexpr uint16_t Precision = 0x000E;
constexpr uint16_t RefMode = 0x000F;
constexpr uint16_t Delta = 0x0010;
constexpr uint16_t Iteration = 0x0011;
constexpr uint16_t Protect = 0x0012;
constexpr uint16_t Password = 0x0013;
constexpr uint16_t Header = 0x0014;
constexpr uint16_t Footer = 0x0015;
constexpr uint16_t ExternSheet = 0x0017;
constexpr uint16_t Name = 0x0018;
constexpr uint16_t WindowProtect = 0x0019;
constexpr uint16_t VerticalPageBreaks = 0x001A;
constexpr uint16_t HorizontalPageBreaks = 0x001B;
constexpr uint16_t Note = 0x001C;
constexpr uint16_t Selection = 0x001D;
constexpr uint16_t DateMode = 0x0022;
constexpr uint16_t ExternName = 0x0023;
constexpr uint16_t Xct = 0x0059; // cached values of another workbook's sheet follow
constexpr uint16_t Crn = 0x005A; // one row of such cached values
constexpr uint16_t LeftMargin = 0x0026;
constexpr uint16_t RightMargin = 0x0027;
constexpr uint16_t TopMargin = 0x0028;
constexpr uint16_t BottomMargin = 0x0029;
constexpr uint16_t PrintHeaders = 0x002A;
constexpr uint16_t PrintGridlines = 0x002B;
constexpr uint16_t FilePass = 0x002F;
constexpr uint16_t Font = 0x0031;
constexpr uint16_t Continue = 0x003C;
constexpr uint16_t Window1 = 0x003D;
constexpr uint16_t Backup = 0x0040;
constexpr uint16_t Pane = 0x0041;
constexpr uint16_t CodePage = 0x0042;
constexpr uint16_t DefColWidth = 0x0055;
constexpr uint16_t Country = 0x008C;
constexpr uint16_t HideObj = 0x008D;
constexpr uint16_t Palette = 0x0092;
constexpr uint16_t Style = 0x0293;
constexpr uint16_t Format = 0x041E;
constexpr uint16_t Xf = 0x00E0;
constexpr uint16_t Dbcell = 0x00D7;
constexpr uint16_t BookBool = 0x00DA;
constexpr uint16_t Scl = 0x00A0;
constexpr uint16_t Setup = 0x00A1;
constexpr uint16_t ColInfo = 0x007D;
constexpr uint16_t Guts = 0x0080;
constexpr uint16_t WsBool = 0x0081;
constexpr uint16_t GridSet = 0x0082;
constexpr uint16_t HCenter = 0x0083;
constexpr uint16_t VCenter = 0x0084;
constexpr uint16_t BoundSheet = 0x0085;
constexpr uint16_t WriteProt = 0x0086;
constexpr uint16_t WriteAccess = 0x005C;
constexpr uint16_t Sort = 0x0090;
constexpr uint16_t FilterMode = 0x009B;
constexpr uint16_t InterfaceHdr = 0x00E1;
constexpr uint16_t InterfaceEnd = 0x00E2;
constexpr uint16_t Mms = 0x00C1;
constexpr uint16_t MergedCells = 0x00E5;
constexpr uint16_t MsoDrawingGroup = 0x00EB;
constexpr uint16_t MsoDrawing = 0x00EC;
constexpr uint16_t MsoDrawingSelection = 0x00ED;
constexpr uint16_t Phonetic = 0x00EF;
constexpr uint16_t Sst = 0x00FC;
constexpr uint16_t LabelSst = 0x00FD;
constexpr uint16_t ExtSst = 0x00FF;
constexpr uint16_t TabId = 0x013D;
constexpr uint16_t Obj = 0x005D;
constexpr uint16_t Uncalced = 0x005E;
constexpr uint16_t SaveRecalc = 0x005F;
constexpr uint16_t ObjProtect = 0x0063;
constexpr uint16_t CondFmt = 0x01B0;
constexpr uint16_t Cf = 0x01B1;
constexpr uint16_t DVal = 0x01B2;
constexpr uint16_t Txo = 0x01B6;
constexpr uint16_t RefreshAll = 0x01B7;
constexpr uint16_t Hlink = 0x01B8;
constexpr uint16_t CodeName = 0x01BA;
constexpr uint16_t Dsf = 0x0161;
constexpr uint16_t SupBook = 0x01AE;
constexpr uint16_t Prot4Rev = 0x01AF;
constexpr uint16_t Prot4RevPass = 0x01BC;
constexpr uint16_t UsesElfs = 0x0160;
constexpr uint16_t Dv = 0x01BE;
constexpr uint16_t Excel9File = 0x01C0;
constexpr uint16_t RecalcId = 0x01C1;
constexpr uint16_t Dimensions = 0x0200;
constexpr uint16_t Blank = 0x0201;
constexpr uint16_t Number = 0x0203;
constexpr uint16_t Label = 0x0204;
constexpr uint16_t BoolErr = 0x0205;
constexpr uint16_t String = 0x0207;
constexpr uint16_t Row = 0x0208;
constexpr uint16_t Index = 0x020B;
constexpr uint16_t Array = 0x0221;
constexpr uint16_t DefaultRowHeight = 0x0225;
constexpr uint16_t Table = 0x0236;
constexpr uint16_t Window2 = 0x023E;
constexpr uint16_t Rk = 0x027E;
constexpr uint16_t MulRk = 0x00BD;
constexpr uint16_t MulBlank = 0x00BE;
constexpr uint16_t Rstring = 0x00D6;
constexpr uint16_t ShrFmla = 0x04BC;
constexpr uint16_t Bof = 0x0809;
constexpr uint16_t HlinkTooltip = 0x0800;
constexpr uint16_t ScenProtect = 0x00DD;
constexpr uint16_t FnGroupCount = 0x009C;
constexpr uint16_t BookExt = 0x0863;
constexpr uint16_t XfCrc = 0x087C;
constexpr uint16_t XfExt = 0x087D;
constexpr uint16_t StyleExt = 0x0892;
constexpr uint16_t TableStyles = 0x088E;
constexpr uint16_t Dxf = 0x088D;
constexpr uint16_t Theme = 0x0896;
constexpr uint16_t SheetLayout = 0x0862;
constexpr uint16_t MtrSettings = 0x089A;
constexpr uint16_t ForceFullCalculation = 0x08A3;
constexpr uint16_t CompressPictures = 0x089B;
constexpr uint16_t Compat12 = 0x088C;
constexpr uint16_t Feat = 0x0868;
constexpr uint16_t FeatHdr = 0x0867; // SHEETPROTECTION options are one kind of it
constexpr uint16_t CondFmt12 = 0x0879;
constexpr uint16_t Cf12 = 0x087A;
constexpr uint16_t CfEx = 0x087B;
} // namespace rec

// Largest record body BIFF8 allows; longer data continues in CONTINUE records.
constexpr uint16_t kMaxRecordData = 8224;

// BOF: version and substream types.
constexpr uint16_t kBiff8Version = 0x0600;
constexpr uint16_t kBofGlobals = 0x0005;
constexpr uint16_t kBofVbModule = 0x0006;
constexpr uint16_t kBofWorksheet = 0x0010;
constexpr uint16_t kBofChart = 0x0020;
constexpr uint16_t kBofMacroSheet = 0x0040;
constexpr uint16_t kBofWorkspace = 0x0100;

// BOUNDSHEET sheet type (high byte of the options word).
constexpr uint8_t kSheetTypeWorksheet = 0x00;
constexpr uint8_t kSheetTypeMacro = 0x01;
constexpr uint8_t kSheetTypeChart = 0x02;
constexpr uint8_t kSheetTypeVbModule = 0x06;

// The default cell XF every workbook has (XFs 0..14 are the built-in style XFs).
constexpr uint16_t kDefaultCellXf = 15;

// FONT index 4 does not exist in BIFF: the font list skips it.
constexpr uint16_t kSkippedFontIndex = 4;

// FORMULA option bits and the marker of a non-number cached result.
constexpr uint16_t kFormulaAlwaysCalc = 0x0001;
constexpr uint16_t kFormulaShared = 0x0008;
constexpr uint16_t kFormulaResultMarker = 0xFFFF; // bytes 6..7 of the result
constexpr uint8_t kFormulaResultString = 0;
constexpr uint8_t kFormulaResultBool = 1;
constexpr uint8_t kFormulaResultError = 2;
constexpr uint8_t kFormulaResultEmpty = 3;
constexpr uint16_t kFormulaCalculateOnLoad = 0x0002; // option flags of the record
// The calculation engine of Excel 2016 and later (RECALCID, and calcId in .xlsx): Excel
// computes a workbook whose last calculation names an older one again on opening.
constexpr uint32_t kExcelCalculationEngine = 191029;

// The byte a .xls stores for an error value: BIFF8 numbers #NULL! to #GETTING_DATA; our
// own circular reference is #REF!, and a newer kind is #N/A, as Excel shows what it cannot hold.
inline uint8_t errorByte(ErrorCode e)
{
    if (e == ErrorCode::Circular)
        return static_cast<uint8_t>(ErrorCode::Ref);
    return static_cast<uint8_t>(e <= ErrorCode::GettingData ? e : ErrorCode::NA);
}

// ROW option flags.
constexpr uint32_t kRowOutlineMask = 0x00000007;
constexpr uint32_t kRowCollapsed = 0x00000010;
constexpr uint32_t kRowHidden = 0x00000020;
constexpr uint32_t kRowCustomHeight = 0x00000040;
constexpr uint32_t kRowHasFormat = 0x00000080; // fGhostDirty: the XF index is valid
constexpr uint32_t kRowXfShift = 16;
constexpr uint32_t kRowXfMask = 0x0FFF;

// COLINFO option flags.
constexpr uint16_t kColHidden = 0x0001;
constexpr uint16_t kColCustomWidth = 0x0002;
constexpr uint16_t kColOutlineShift = 8;
constexpr uint16_t kColOutlineMask = 0x0007;

// XF: type/protection word bits.
constexpr uint16_t kXfLocked = 0x0001;
constexpr uint16_t kXfHidden = 0x0002;
constexpr uint16_t kXfStyle = 0x0004;
constexpr uint16_t kXfParentShift = 4; // 12-bit parent style XF index
constexpr uint16_t kXfNoParent = 0x0FFF;

// HLINK option flags.
constexpr uint32_t kHlinkHasMoniker = 0x0001;
constexpr uint32_t kHlinkAbsolute = 0x0002;
constexpr uint32_t kHlinkSiteGaveDisplayName = 0x0004;
constexpr uint32_t kHlinkHasLocation = 0x0008;
constexpr uint32_t kHlinkHasDisplayName = 0x0010;
constexpr uint32_t kHlinkHasGuid = 0x0020;
constexpr uint32_t kHlinkHasCreationTime = 0x0040;
constexpr uint32_t kHlinkHasFrame = 0x0080;
constexpr uint32_t kHlinkMonikerSavedAsString = 0x0100;

// FILEPASS encryption types.
constexpr uint16_t kEncryptionXor = 0x0000;
constexpr uint16_t kEncryptionRc4 = 0x0001;

// The password Excel uses when a workbook is stored encrypted without an open password.
inline constexpr const char *kDefaultPassword = "VelvetSweatshop";

// Formula token ids (base values; class bits 0x20/0x40 give the reference/value/array variants).
namespace ptg {
constexpr uint8_t Exp = 0x01;
constexpr uint8_t Tbl = 0x02;
constexpr uint8_t Add = 0x03;
constexpr uint8_t Sub = 0x04;
constexpr uint8_t Mul = 0x05;
constexpr uint8_t Div = 0x06;
constexpr uint8_t Power = 0x07;
constexpr uint8_t Concat = 0x08;
constexpr uint8_t Lt = 0x09;
constexpr uint8_t Le = 0x0A;
constexpr uint8_t Eq = 0x0B;
constexpr uint8_t Ge = 0x0C;
constexpr uint8_t Gt = 0x0D;
constexpr uint8_t Ne = 0x0E;
constexpr uint8_t Isect = 0x0F;
constexpr uint8_t Union = 0x10;
constexpr uint8_t Range = 0x11;
constexpr uint8_t Uplus = 0x12;
constexpr uint8_t Uminus = 0x13;
constexpr uint8_t Percent = 0x14;
constexpr uint8_t Paren = 0x15;
constexpr uint8_t MissArg = 0x16;
constexpr uint8_t Str = 0x17;
constexpr uint8_t Extended = 0x18;
constexpr uint8_t Attr = 0x19;
constexpr uint8_t Err = 0x1C;
constexpr uint8_t Bool = 0x1D;
constexpr uint8_t Int = 0x1E;
constexpr uint8_t Num = 0x1F;
// Classified tokens: base ids of the reference class (0x20..0x3F); value class adds 0x20,
// array class 0x40.
constexpr uint8_t Array = 0x20;
constexpr uint8_t Func = 0x21;
constexpr uint8_t FuncVar = 0x22;
constexpr uint8_t Name = 0x23;
constexpr uint8_t Ref = 0x24;
constexpr uint8_t Area = 0x25;
constexpr uint8_t MemArea = 0x26;
constexpr uint8_t MemErr = 0x27;
constexpr uint8_t MemNoMem = 0x28;
constexpr uint8_t MemFunc = 0x29;
constexpr uint8_t RefErr = 0x2A;
constexpr uint8_t AreaErr = 0x2B;
constexpr uint8_t RefN = 0x2C;
constexpr uint8_t AreaN = 0x2D;
constexpr uint8_t NameX = 0x39;
constexpr uint8_t Ref3d = 0x3A;
constexpr uint8_t Area3d = 0x3B;
constexpr uint8_t RefErr3d = 0x3C;
constexpr uint8_t AreaErr3d = 0x3D;
// tAttr option bits.
constexpr uint8_t AttrVolatile = 0x01;
constexpr uint8_t AttrIf = 0x02;
constexpr uint8_t AttrChoose = 0x04;
constexpr uint8_t AttrGoto = 0x08;
constexpr uint8_t AttrSum = 0x10;
constexpr uint8_t AttrBaxcel = 0x20;
constexpr uint8_t AttrSpace = 0x40;
// Reference column word: bit 14 = row relative, bit 15 = column relative.
constexpr uint16_t kColRelative = 0x4000;
constexpr uint16_t kRowRelative = 0x8000;
constexpr uint16_t kColMask = 0x00FF;
} // namespace ptg

} // namespace xl::biff
