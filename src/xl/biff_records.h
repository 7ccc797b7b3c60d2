#pragma once
// BIFF8 record identifiers and the constants that the .xls reader and writer share.

#include <cstdint>

namespace xl::biff {

// ---------------------------------------------------------------- record ids
namespace rec {
constexpr uint16_t Formula = 0x0006;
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

// Built-in functions by their BIFF index. `argCount` is the fixed number of arguments of
// a function stored with tFunc, or -1 for one stored with tFuncVar (argument count in
// the token). Functions newer than BIFF8 are stored as tFuncVar with index 255 and their
// "_xlfn." name as the first argument (a tNameX of an add-in EXTERNNAME).
struct FunctionInfo {
    uint16_t index;
    const char *name;
    int8_t argCount;
};
constexpr uint16_t kFuncExternal = 255;
inline constexpr FunctionInfo kFunctions[] = {
    {0, "COUNT", -1},
    {1, "IF", -1},
    {2, "ISNA", 1},
    {3, "ISERROR", 1},
    {4, "SUM", -1},
    {5, "AVERAGE", -1},
    {6, "MIN", -1},
    {7, "MAX", -1},
    {8, "ROW", -1},
    {9, "COLUMN", -1},
    {10, "NA", 0},
    {11, "NPV", -1},
    {12, "STDEV", -1},
    {13, "DOLLAR", -1},
    {14, "FIXED", -1},
    {15, "SIN", 1},
    {16, "COS", 1},
    {17, "TAN", 1},
    {18, "ATAN", 1},
    {19, "PI", 0},
    {20, "SQRT", 1},
    {21, "EXP", 1},
    {22, "LN", 1},
    {23, "LOG10", 1},
    {24, "ABS", 1},
    {25, "INT", 1},
    {26, "SIGN", 1},
    {27, "ROUND", 2},
    {28, "LOOKUP", -1},
    {29, "INDEX", -1},
    {30, "REPT", 2},
    {31, "MID", 3},
    {32, "LEN", 1},
    {33, "VALUE", 1},
    {34, "TRUE", 0},
    {35, "FALSE", 0},
    {36, "AND", -1},
    {37, "OR", -1},
    {38, "NOT", 1},
    {39, "MOD", 2},
    {40, "DCOUNT", 3},
    {41, "DSUM", 3},
    {42, "DAVERAGE", 3},
    {43, "DMIN", 3},
    {44, "DMAX", 3},
    {45, "DSTDEV", 3},
    {46, "VAR", -1},
    {47, "DVAR", 3},
    {48, "TEXT", 2},
    {49, "LINEST", -1},
    {50, "TREND", -1},
    {51, "LOGEST", -1},
    {52, "GROWTH", -1},
    {56, "PV", -1},
    {57, "FV", -1},
    {58, "NPER", -1},
    {59, "PMT", -1},
    {60, "RATE", -1},
    {61, "MIRR", 3},
    {62, "IRR", -1},
    {63, "RAND", 0},
    {64, "MATCH", -1},
    {65, "DATE", 3},
    {66, "TIME", 3},
    {67, "DAY", 1},
    {68, "MONTH", 1},
    {69, "YEAR", 1},
    {70, "WEEKDAY", -1},
    {71, "HOUR", 1},
    {72, "MINUTE", 1},
    {73, "SECOND", 1},
    {74, "NOW", 0},
    {75, "AREAS", 1},
    {76, "ROWS", 1},
    {77, "COLUMNS", 1},
    {78, "OFFSET", -1},
    {82, "SEARCH", -1},
    {83, "TRANSPOSE", 1},
    {86, "TYPE", 1},
    {97, "ATAN2", 2},
    {98, "ASIN", 1},
    {99, "ACOS", 1},
    {100, "CHOOSE", -1},
    {101, "HLOOKUP", -1},
    {102, "VLOOKUP", -1},
    {105, "ISREF", 1},
    {109, "LOG", -1},
    {111, "CHAR", 1},
    {112, "LOWER", 1},
    {113, "UPPER", 1},
    {114, "PROPER", 1},
    {115, "LEFT", -1},
    {116, "RIGHT", -1},
    {117, "EXACT", 2},
    {118, "TRIM", 1},
    {119, "REPLACE", 4},
    {120, "SUBSTITUTE", -1},
    {121, "CODE", 1},
    {124, "FIND", -1},
    {125, "CELL", -1},
    {126, "ISERR", 1},
    {127, "ISTEXT", 1},
    {128, "ISNUMBER", 1},
    {129, "ISBLANK", 1},
    {130, "T", 1},
    {131, "N", 1},
    {140, "DATEVALUE", 1},
    {141, "TIMEVALUE", 1},
    {142, "SLN", 3},
    {143, "SYD", 4},
    {144, "DDB", -1},
    {148, "INDIRECT", -1},
    {162, "CLEAN", 1},
    {163, "MDETERM", 1},
    {164, "MINVERSE", 1},
    {165, "MMULT", 2},
    {167, "IPMT", -1},
    {168, "PPMT", -1},
    {169, "COUNTA", -1},
    {183, "PRODUCT", -1},
    {184, "FACT", 1},
    {189, "DPRODUCT", 3},
    {190, "ISNONTEXT", 1},
    {193, "STDEVP", -1},
    {194, "VARP", -1},
    {195, "DSTDEVP", 3},
    {196, "DVARP", 3},
    {197, "TRUNC", -1},
    {198, "ISLOGICAL", 1},
    {199, "DCOUNTA", 3},
    {204, "USDOLLAR", -1},
    {205, "FINDB", -1},
    {206, "SEARCHB", -1},
    {207, "REPLACEB", 4},
    {208, "LEFTB", -1},
    {209, "RIGHTB", -1},
    {210, "MIDB", 3},
    {211, "LENB", 1},
    {212, "ROUNDUP", 2},
    {213, "ROUNDDOWN", 2},
    {214, "ASC", 1},
    {215, "DBCS", 1},
    {216, "RANK", -1},
    {219, "ADDRESS", -1},
    {220, "DAYS360", -1},
    {221, "TODAY", 0},
    {222, "VDB", -1},
    {227, "MEDIAN", -1},
    {228, "SUMPRODUCT", -1},
    {229, "SINH", 1},
    {230, "COSH", 1},
    {231, "TANH", 1},
    {232, "ASINH", 1},
    {233, "ACOSH", 1},
    {234, "ATANH", 1},
    {235, "DGET", 3},
    {244, "INFO", 1},
    {247, "DB", -1},
    {252, "FREQUENCY", 2},
    {261, "ERROR.TYPE", 1},
    {269, "AVEDEV", -1},
    {270, "BETADIST", -1},
    {271, "GAMMALN", 1},
    {272, "BETAINV", -1},
    {273, "BINOMDIST", 4},
    {274, "CHIDIST", 2},
    {275, "CHIINV", 2},
    {276, "COMBIN", 2},
    {277, "CONFIDENCE", 3},
    {278, "CRITBINOM", 3},
    {279, "EVEN", 1},
    {280, "EXPONDIST", 3},
    {281, "FDIST", 3},
    {282, "FINV", 3},
    {283, "FISHER", 1},
    {284, "FISHERINV", 1},
    {285, "FLOOR", 2},
    {286, "GAMMADIST", 4},
    {287, "GAMMAINV", 3},
    {288, "CEILING", 2},
    {289, "HYPGEOMDIST", 4},
    {290, "LOGNORMDIST", 3},
    {291, "LOGINV", 3},
    {292, "NEGBINOMDIST", 3},
    {293, "NORMDIST", 4},
    {294, "NORMSDIST", 1},
    {295, "NORMINV", 3},
    {296, "NORMSINV", 1},
    {297, "STANDARDIZE", 3},
    {298, "ODD", 1},
    {299, "PERMUT", 2},
    {300, "POISSON", 3},
    {301, "TDIST", 3},
    {302, "WEIBULL", 4},
    {303, "SUMXMY2", 2},
    {304, "SUMX2MY2", 2},
    {305, "SUMX2PY2", 2},
    {306, "CHITEST", 2},
    {307, "CORREL", 2},
    {308, "COVAR", 2},
    {309, "FORECAST", 3},
    {310, "FTEST", 2},
    {311, "INTERCEPT", 2},
    {312, "PEARSON", 2},
    {313, "RSQ", 2},
    {314, "STEYX", 2},
    {315, "SLOPE", 2},
    {316, "TTEST", 4},
    {317, "PROB", -1},
    {318, "DEVSQ", -1},
    {319, "GEOMEAN", -1},
    {320, "HARMEAN", -1},
    {321, "SUMSQ", -1},
    {322, "KURT", -1},
    {323, "SKEW", -1},
    {324, "ZTEST", -1},
    {325, "LARGE", 2},
    {326, "SMALL", 2},
    {327, "QUARTILE", 2},
    {328, "PERCENTILE", 2},
    {329, "PERCENTRANK", -1},
    {330, "MODE", -1},
    {331, "TRIMMEAN", 2},
    {332, "TINV", 2},
    {336, "CONCATENATE", -1},
    {337, "POWER", 2},
    {342, "RADIANS", 1},
    {343, "DEGREES", 1},
    {344, "SUBTOTAL", -1},
    {345, "SUMIF", -1},
    {346, "COUNTIF", 2},
    {347, "COUNTBLANK", 1},
    {350, "ISPMT", 4},
    {351, "DATEDIF", 3},
    {352, "DATESTRING", 1},
    {353, "NUMBERSTRING", 2},
    {354, "ROMAN", -1},
    {358, "GETPIVOTDATA", -1},
    {359, "HYPERLINK", -1},
    {360, "PHONETIC", 1},
    {361, "AVERAGEA", -1},
    {362, "MAXA", -1},
    {363, "MINA", -1},
    {364, "STDEVPA", -1},
    {365, "VARPA", -1},
    {366, "STDEVA", -1},
    {367, "VARA", -1},
};

} // namespace xl::biff
