#pragma once
// The one exception type of the workbook engine. An error carries a code (`Problem`), the
// place it was found (file, part or record, byte offset) and at most one detail that is
// data, not prose (a part name, a number). Its Bulgarian text comes from one catalogue
// (error.cpp), because it reaches the user as a finding ("Файлът е повреден: ...").

#include "xl/address.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace xl {

// Every message the engine gives, one entry each in the catalogue.
enum class Problem : uint16_t {
    // whole files
    FileNotFound,
    FileIsFolder,
    FileCannotOpen,      // detail: the system's reason
    FileCannotRead,      // detail: the system's reason
    FileEmpty,
    OwnerFile,           // "~$name.xlsx" left beside a workbook open elsewhere
    UnknownFormat,
    TooLargeForMemory,
    FileCannotWrite,     // detail: the system's reason
    // .xlsx packages
    PackageNotZip,       // detail: what the zip library found
    PartTruncated,
    PartChecksum,
    PartCompressedData,
    PartCompressionMethod,
    PartTooLarge,
    PartUnreadable,
    PartCount,
    PartDuplicate,
    PackageEncrypted,    // an encrypted OOXML package is a compound file, not a zip
    BinaryWorkbook,      // .xlsb
    NoWorkbookPart,
    PartMissing,
    PartEmpty,
    XmlMalformed,        // detail: the parser's own (English) description, for logs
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
    // both formats
    NoSheets,
    // names
    SheetNameEmpty,
    SheetNameTooLong,
    SheetNameBadCharacter,
    SheetNameApostrophe,
    SheetNameTaken,
    // saving
    FormulaNotInXls,     // a warning: the cell keeps its value, the formula is dropped
    // messages still written out where they are raised
    Other,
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
    // A message composed where it is raised; to be moved into the catalogue.
    Error(Kind kind, const std::string &message);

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

// The catalogue's text for a problem, with its detail, without the place.
std::string problemText(Problem problem, const std::string &detail = {});
Error::Kind problemKind(Problem problem);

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
