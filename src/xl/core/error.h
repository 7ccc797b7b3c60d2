#pragma once
// The one exception type of the workbook engine. An error carries a code (`Problem`), the
// place it was found (file, part or record, byte offset) and at most one detail that is
// data, not prose (a part name, a number). Its Bulgarian text comes from one catalogue
// (error.cpp), because it reaches the user as a finding ("Файлът е повреден: ...").

#include "xl/core/address.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xl {

// Every message the engine gives, one entry each in the catalogue.
enum class Problem : uint16_t {
    // whole files
    FileNotFound,
    FileIsFolder,
    FileCannotOpen,      // detail: the system's own (English) reason, for logs
    FileCannotRead,      // detail: the system's own (English) reason, for logs
    FileEmpty,
    OwnerFile,           // "~$name.xlsx" left beside a workbook open elsewhere
    UnknownFormat,
    TooLargeForMemory,
    FileCannotWrite,     // detail: the system's own (English) reason, for logs
    NotSaved,            // detail: the text of the problem met while saving
    ReadDenied,
    FolderMissing,       // detail: the folder
    WriteDenied,         // detail: the folder
    FileReadOnly,        // the file itself is marked read-only
    DiskFull,
    ReadOnlyDisk,
    FileTooLarge,        // beyond what the system lets one file grow to
    SaveTargetIsFolder,
    TooManyOpenFiles,
    PathTooLong,
    DeviceError,         // the disk or the network share failed
    LinkLoop,            // the links of its path lead round in a circle
    ReadUnexpected,      // detail: the library's own (English) description, for logs
    NotRegularFile,      // a named pipe, a device or a socket
    // .xlsx packages
    PackageNotZip,
    PackageInconsistent,
    PackageTruncated,
    PackageUnreadable,   // detail: the zip library's error number
    PartTruncated,
    PartChecksum,
    PartCompressedData,
    PartCompressionMethod,
    PartTooLarge,
    PartUnreadable,
    PartCount,
    PartDuplicate,
    PartsOverlap,        // two entries of the directory share their data
    PartUsedTwice,       // two relationships lead to one part that can serve one only
    PackageTooLarge,     // detail: the limit in MiB
    PackageEncrypted,    // an encrypted OOXML package is a compound file, not a zip
    BinaryWorkbook,      // .xlsb
    NoWorkbookPart,
    PartMissing,
    PartEmpty,
    XmlMalformed,        // detail: the parser's own (English) description, for logs
    XmlPartOutOfMemory,  // more elements than memory holds; detail as XmlMalformed
    XmlUnclosedElement,
    XmlBadCharacter,
    XmlUnfinishedInstruction,
    XmlUnfinishedComment,
    XmlUnfinishedCdata,
    XmlUnfinishedDeclaration,
    XmlBadStartTag,
    XmlBadTag,
    XmlUnfinishedTag,
    XmlBadAttribute,
    XmlUnfinishedAttribute,
    XmlEndWithoutStart,
    XmlEndTagMismatch,
    SheetNameInvalid,    // detail: the name
    RowNumberInvalid,    // detail: the number as written
    CellReferenceInvalid, // detail: the reference as written
    TooManyRows,
    TooManyColumns,
    SharedStringMissing, // detail: the index
    // the compound file around a .xls
    NotCompoundFile,
    CompoundTruncated,
    CompoundSectorSize,
    CompoundTableTooLarge,
    CompoundNoRoot,
    CompoundBadChain,
    CompoundChainLoop,
    CompoundStreamOutOfBounds,
    // .xls (BIFF8)
    NoWorkbookStream,
    BiffExcel95,         // a BIFF5 "Book" stream or BOF
    BiffExcel2To4,
    BiffStreamEmpty,
    BiffStreamTruncated,
    BiffNoBof,
    BiffUnknownVersion,  // detail: the version number
    BiffNoGlobals,
    BiffRecordShort,     // detail: the record's name
    BiffStringTableDamaged, // detail: the string's number
    BiffSheetBadStart,   // detail: the sheet's name
    BiffSheetNoBof,      // detail: the sheet's name
    BiffSheetTruncated,  // detail: the sheet's name
    BiffStringMissing,
    WorkbookEncrypted,   // a real open password
    FilePassDamaged,     // place: the FILEPASS record
    EncryptionXor,
    EncryptionVersion,   // detail: major.minor
    // both formats
    NoSheets,
    FormulaTooLong,      // detail: the cell ('Sheet'!A1)
    FormulasTooLarge,    // detail: the limit in MiB
    // recalculation
    EvaluationArrayTooLarge,   // detail: the cell
    EvaluationTextTooLarge,    // detail: the cell
    EvaluationOutOfMemory,
    EvaluationNestedTooDeeply, // detail: the cell
    EvaluationNameTooLong,     // detail: the cell
    EvaluationTooDeep,         // detail: the cell
    EvaluationFormulaUnreadable, // detail: the cell
    // names
    SheetNameEmpty,
    SheetNameTooLong,
    SheetNameBadCharacter,
    SheetNameApostrophe,
    SheetNameTaken,
    // saving
    FormulaNotInXls,     // a warning: the cell keeps its value, the formula is dropped
    SaveUnexpected,      // detail: the library's own (English) description, for logs
    PackageNotWritten,   // place: the part being added, when known
    XlsTooManyFormats,
    XlsCellOutOfBounds,  // detail: the cell ("Лист1"!A1)
    XlsTextTooLong,      // detail: the cell
    CompoundStreamNameInvalid, // detail: the name
    CompoundStreamNameTaken,
    // why a formula cannot be written to .xls (it then keeps its value, see FormulaNotInXls)
    XlsFormulaTextTooLong,
    XlsFormulaReferenceOutOfBounds,
    XlsFormulaExternalReference,
    XlsFormulaUnknownName,      // detail: the name
    XlsFormulaBadArray,
    XlsFormulaUnknownFunction,  // detail: the function
    XlsFormulaArgumentCount,    // detail: the function
    XlsFormulaTooManyArguments, // detail: the function
    XlsFormulaTooLong,
    XlsFormulaUnparsed,
    // arguments refused by the workbook facades
    HorizontalAlignmentInvalid, // detail: the value
    VerticalAlignmentInvalid,   // detail: the value
    ColorIndexInvalid,          // detail: the index
    LineWeightInvalid,          // detail: the weight
    LineStyleInvalid,           // detail: the style
    BorderIndexInvalid,         // detail: the index
    ColumnWidthInvalid,         // detail: the width
    FontSizeInvalid,            // detail: the size
    FormulaInvalid,             // detail: the formula; place: the offset of the fault
    AddressInvalid,             // detail: the address
    CellInvalid,                // detail: "row, column"
    CellOutsideRange,           // detail: "row, column" within the range
    ColumnInvalid,              // detail: the column's number
    FileFormatUnsupported,      // detail: the format number
    HyperlinkAnchorElsewhere,
    // workbooks and sheets held by the automation facade
    ApplicationClosed,
    NoWorkbook,
    NoActiveWorkbook,
    WorkbookClosed,             // detail: the workbook's name
    WorkbookWithoutFile,        // detail: the workbook's name
    WorkbookNumberInvalid,      // detail: the number
    WorkbookWithoutSheets,
    SheetDeleted,               // detail: the workbook's name
    SheetNumberInvalid,         // detail: the number
    SheetNameUnknown,           // detail: the name
    LastSheet,

    Count, // not a problem: the number of problems, kept last
};

struct Place {
    std::string file;            // as the caller named it
    std::string part;            // a package part ("xl/worksheets/sheet1.xml"), a record, a sheet
    int64_t offset = -1;         // bytes into the part or stream, -1 when not known
};

class Error : public std::runtime_error {
public:
    enum class Kind { Io, NotAWorkbook, Corrupt, Encrypted, Unsupported, Invalid };

    explicit Error(Problem problem, std::string detail = {}, Place place = {});

    Problem problem() const { return m_problem; }
    Kind kind() const { return m_kind; }
    const std::string &detail() const { return m_detail; }
    const Place &place() const { return m_place; }
    // The same error with the file named (readers know the part, the caller the file).
    Error inFile(const std::string &file) const;
    // The same error met while saving to `file`.
    Error savingTo(const std::string &file) const;

private:
    Error(Problem problem, Kind kind, std::string detail, Place place, const std::string &text);

    Problem m_problem;
    Kind m_kind;
    std::string m_detail;
    Place m_place;
};

// A name or path (UTF-8) as a message quotes it: a longer one than kShownNameChars letters
// keeps its beginning and its end (where a file's own name stands) and gives its middle as
// "…", so that a name a file brought in cannot make a message wider than the screen. Both
// catalogues, the engine's and the program's, quote names through it.
inline constexpr size_t kShownNameChars = 120;
std::string shownName(std::string_view name);

// The catalogue's text for a problem, with its detail, without the place.
std::string problemText(Problem problem, const std::string &detail = {});
Error::Kind problemKind(Problem problem);

// Why the system refused an operation on a file, sorted as far as a user can act on it.
// The system's codes are sorted here once (systemReason); each catalogue says a reason in
// its own words.
enum class SystemReason : uint8_t {
    Missing,          // the file or a folder of its path is not there
    Denied,
    IsFolder,
    NameTooLong,
    LinkLoop,         // the links of the path lead round in a circle
    ReadOnlyDisk,
    DiskFull,
    FileTooLarge,     // beyond what the system lets one file grow to
    TooManyOpenFiles,
    OutOfMemory,
    Busy,
    DeviceError,      // the disk or the network share failed
    Other,
};
SystemReason systemReason(int code);
// The system's code whose words `text` holds, for an account that gives the system's
// words without its code (Qt's errorString, a library's message); 0 when it holds the
// words of no code sorted above.
int systemCodeInText(std::string_view text);

// Something a save had to change in the file it wrote; the save still succeeded.
struct SaveWarning {
    Problem problem = Problem::FormulaNotInXls;
    std::string sheet;
    CellAddr cell;
    std::string formula; // A1 text without '='
    std::string text() const;
};
using SaveWarnings = std::vector<SaveWarning>;

} // namespace xl
