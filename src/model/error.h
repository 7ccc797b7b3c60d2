#pragma once
// The failure the user is told about. An error carries a code (`Fault`), the place it was
// found (file, sheet or part, cell or offset, line) and the details that are data, not
// prose (a name, a number, the system's own reason). Its Bulgarian text comes from one
// catalogue (errorcatalogue.cpp), so one failure is told in one wording everywhere.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <stdexcept>

namespace model {

// Every failure the program above the workbook engine reports, one entry each in the
// catalogue. A detail is named in the comment as %1, %2...; the file is the place's.
enum class Fault : uint16_t {
    Unexpected,            // %1: the library's own description
    UnexpectedUnknown,     // an exception that carries no description at all
    OutOfMemory,           // an allocation failed: the program's want, no fault of a file
    FileCheckFailed,       // %1: what went wrong while one report was checked
    FileNotFound,
    FileNotOpened,         // %1: the system's reason
    FileNotRead,
    FileNotReadBecause,    // %1: the reason
    FileNotWritten,
    FileNotWrittenBecause, // %1: the reason
    FileNotWrittenDiskFull,
    FileNotDeleted,        // %1: the reason
    FileTooLarge,          // %1: its size in MB, %2: the limit in MB
    FileLineTooLong,       // %1: the line's length, %2: the limit; the place names the line
    FileOutOfMemory,
    FileNotWindows1251Text, // a text without a byte-order mark that holds NUL bytes
    FileCharacterNotInCodePage, // %1: the character
    // Why the system refused an operation on a file (systemReasonText), one per xl::SystemReason.
    ReasonMissing,
    ReasonDenied,
    ReasonIsFolder,
    ReasonNameTooLong,
    ReasonLinkLoop,
    ReasonDanglingLink,    // a link to nothing, which the system tells as a missing file
    ReasonReadOnlyDisk,
    ReasonDiskFull,
    ReasonFileTooLarge,
    ReasonTooManyOpenFiles,
    ReasonOutOfMemory,
    ReasonBusy,
    ReasonDeviceError,
    ReasonOther,           // %1: the system's code, %2: its words
    ReasonOtherWithoutCode, // %1: the words of an account that gives no code
    // Why a download failed, from the download library's own words (transferReasonText).
    TransferHostNotFound,     // %1: the host
    TransferProxyNotFound,    // %1: the proxy
    TransferRefused,          // %1: the host, %2: the port
    TransferNoConnection,     // %1: the host, %2: the port
    TransferNetworkUnreachable,
    TransferTimedOut,
    TransferCertificateExpired,
    TransferCertificateSelfSigned,
    TransferCertificateIssuerUnknown,
    TransferCertificateOtherHost, // %1: the host the address names
    TransferCertificateRefused,   // %1: the library's words after "SSL certificate problem:"
    TransferSecureConnectionFailed,
    TransferProtocolNotSupported, // %1: the scheme
    TransferConnectionLost,
    TransferEmptyReply,
    TransferTooManyRedirects,
    TransferOther,                // %1: the library's words
    FolderNotCreated,
    FolderNotCreatedDiskFull,
    SettingsNotWritten,    // an .ini key that cannot be written; the text is the system's own
    XmlEncodingUnknown,    // %1: the encoding the file declares
    XmlNotInDeclaredUtf8,
    XmlInvalid,            // %1: what the parser found (XmlStatus...); the place says where
    // What the XML parser found, one per status of the parser; %1: the parser's own words.
    XmlStatusFileNotFound,
    XmlStatusIoError,
    XmlStatusOutOfMemory,
    XmlStatusInternalError,
    XmlStatusUnrecognizedTag,
    XmlStatusBadPi,
    XmlStatusBadComment,
    XmlStatusBadCdata,
    XmlStatusBadDoctype,
    XmlStatusBadPcdata,
    XmlStatusBadStartElement,
    XmlStatusBadAttribute,
    XmlStatusBadEndElement,
    XmlStatusEndElementMismatch,
    XmlStatusAppendInvalidRoot,
    XmlStatusNoDocumentElement,
    XmlFormulaTooLong,     // %1: the formula's length, %2: the limit; the place names the line
    XmlRootNotExpected,    // %1: the element the document's root must be (a reason within another text)
    EncodingMissing,       // %1: the encoding's name
    DataBlockTooLarge,     // %1: sheet, %2-%5: first row, last row, first column, last column, %6: cells, %7: limit
    DataBlockValueOutside, // %1: sheet, %2: key, %3: value as written, %4: the default block; the place names the line
    DataBlockReversed,     // %1: sheet, %2: key of the bottom or right, %3: its value, %4: key of the top or left, %5: its value, %6: the default block
    DataBlockBounds,       // a block within the texts above; %1, %2: first and last row, %3, %4: first and last column
    DataBlockEdgeOutside,  // a reason within the texts below; %1: the edge, %2: its value
    DataBlockEdgesReversed, // a reason within the texts below; %1: the bottom or right edge, %2: its value, %3: the top or left edge, %4: its value
    DataBlockRefused,      // %1: sheet, %2: the block (DataBlockBounds), %3: why (DataBlockEdge...)
    TemplateNotOpened,     // %1: the reason
    TemplateSheetMissing,  // %1: the sheet
    SheetMissing,          // %1: the sheet
    RecalculationLimitMet, // %1: the engine's text of the limit, naming its cell
    StaleResultsComputed,  // %1: how many stored results were stale, %2: the first one's cell
    FolderNotFound,        // %1: the folder
    ComparisonFolderNotSet, // %1: the side whose field names no folder
    ComparisonRulesNotFound,
    ComparisonRulesBroken, // %1: the rules' own message, naming the file
    ComparisonRulesBrokenIn, // %1: the rules' own message; the file is the place's
    ComparisonRulesNotRules,
    ComparisonRuleCodeNotNumber, // %1: the shif attribute as written
    ComparisonReportUnreadable, // %1: the reason (the report is named above the text)
    ComparisonSheetMissing,     // %1: the trial balance's sheet
    ComparisonSheetsMissing,    // %1: the trial balance's sheet, %2: the previous year's closing balances' sheet
    RegularExpressionInvalid, // %1: the group of the expression ("Данни 1"), %2: the expression, %3: what is wrong with it (regularExpressionFault)
    SheetNotNamed,         // %1: the name
    CellAddressInvalid,    // %1: the address as written
    CellListLineInvalid,   // %1: the line; the place is the list and the line's number
    SettingCellAddressInvalid, // %1: the setting's caption, %2: its key, %3: the address as written; the place is the settings file
    SettingsFieldCellAddressInvalid, // %1: the settings dialog's tab, %2: the field, %3: the address as typed
    SettingsTableCellAddressInvalid, // %1: the settings dialog's tab, %2: the table, %3: the row, %4: the address as typed
    NettingCellNotAmount,  // %1: cell, %2: sheet, %3: what it holds
    PresetsNotRead,        // %1: the reason
    PresetFieldTooLong,    // %1: the profile's name, %2: the field, %3: its length, %4: the limit
    PresetOptionTooLong,   // %1: the field, %2: its length, %3: the limit
    OffBalanceChecksNotChecks,
    OffBalanceChecksTooMany, // %1: the columns they take, %2: the limit
    ArchiveNotSevenZip,
    ArchiveNotOpened,      // %1: the library's reason
    ArchiveEntryIsLink,    // %1: the entry (ArchiveEntryNamed or ArchiveEntryUnnamed)
    ArchiveEntryOutside,   // %1: the entry
    ArchiveEntryTooLong,   // %1: the entry
    ArchiveEntryTwice,     // %1: the entry
    ArchiveEntriesDifferInCase, // %1, %2: the two entries' names
    ArchiveEntryNamed,     // an entry within the texts above; %1: its name
    ArchiveEntryUnnamed,   // %1: its place among the entries, from 1
    ArchiveUnreadable,     // %1: the library's reason
    ArchiveNotExtracted,   // %1: the system's reason (systemReasonText), %2: the library's words
    ArchiveDataCut,        // a reason within ArchiveUnreadable, when the library gives none
    ArchiveTooManyEntries, // %1: the limit
    ArchiveTooLarge,       // %1: the limit in MB
    ArchiveNoRoom,         // %1: MB needed, %2: MB free
    ExtractionStopped,
    DownloadLibraryMissing, // %1: the library file the program loads
    DownloadOutOfMemory,   // %1: the address
    DownloadStopped,       // %1: the address
    DownloadTooLarge,      // %1: the address, %2: the limit in MB
    DownloadHeadersTooLarge, // %1: the address, %2: the limit in KB
    DownloadTimedOut,      // %1: the address, %2: bytes a second, %3: seconds, %4: seconds in all, %5: the library's words
    ServerUnreachable,     // %1: the server, %2: the library's words
    ServerRefusedFile,     // %1: the server, %2: the address, %3: its answer
    DownloadNotStored,     // %1: the address, %2: the system's reason (systemReasonText), %3: the library's words
    DownloadFailed,        // %1: the address, %2: the library's words
    DownloadNotHttps,      // %1: the address
    DownloadRedirectNotHttps, // %1: the address, %2: the library's words
    ServerNotTrusted,      // %1: the server, %2: the library's words
    TemplatesListEmpty,
    TemplatesListNotLoaded, // under the empty list, before it is downloaded
    TemplatesListNotTemplates, // %1: the root element found
    TemplatesListInvalidXml,   // %1: what the parser found (XmlStatus...); the place says where
    TemplatesListEntriesWithoutLink, // %1: how many entries have no https link
    ReportFolderNotSet,
    ReportFolderMissing,   // %1: the folder
    ReportFolderNotFolder, // %1: the path
    ReportListOfOtherFolder, // %1: the folder the list was scanned from, %2: the folder shown
    StorageNotKept,        // %1: why the application storage could not be read
    OutputPathWithoutFileName, // %1: the output's caption
    OutputPathDriveLetter, // %1: why such a path is refused, %2: the output's caption, %3: the path
    OutputPathNotAPath,    // %1: the output's caption, %2: what the field holds
    HomeFolderUnknown,     // %1: the placeholder of a folder of the user's, %2: the path holding it
    FileNotCopied,         // %1: where it was to go
    TemplateNotFound,      // %1: the template as the settings name it
    TemplateNotSet,        // the period's settings name no template
    TemplateNotRegularFile, // a named pipe, a device or a socket in the template's place
    TemplateIsFolder,
    CheckListUnread,       // %1: the list's file name, %2: why it was not read
    SumListUnread,         // %1: the list's file name, %2: why it was not read
    SettingsFileUnread,    // %1: the file name, %2: why it was not read
    ReaderNotAvailable,    // a data reader this version does not run the action with
    ArchiveEncrypted,
    // Findings of one report's cells and of the sums made of them.
    CellValueBad,          // %1: the cell, %2: the error value's text
    CellValueOutOfRange,   // %1: the cell, %2: the value
    CellTextInsteadOfAmount, // %1: the cell, %2: the text
    CellNumberUnreadable,  // %1: the cell
    ValueInfinite,         // a value named within the texts above
    ValueMinusInfinite,
    ValueNotANumber,
    AmountsOutOfRange,     // %1: what went out of range (AmountsSum..., AmountsNetting...), %2: what was done (Outcome...)
    AmountsSumInCell,      // %1: the cell, %2: the sum so far, %3: the amount added
    AmountsNettingOfCells, // %1: the debit cell, %2: the credit cell, %3: the debit, %4: the credit
    OutcomeValueNotAdded,
    OutcomeCellsNotNetted,
    OutcomeRowValueNotAdded,
    AmountsSumRowDifference, // the extra-budgetary reconciliation's difference on the total row
    OutcomeNumInReconciliationCell, // %1: the cell of the sheet "Отчети"
    ReportSheetsMissing,   // %1: the sheets, listed
    ReportUnreadable,      // %1: the reason
    ClosingBalanceProblem, // %1: the block, %2: the row's account
    DriveLetterPathRefused,
    OutputsNotAllWritten,  // %1: the files with their reasons, one a line
    OutputNotWrittenAskNewName, // %1: the sentence naming the file and the reason
    // What a consolidation tells in its result window besides the findings of the reports.
    RunCellsSummed,
    RunTemplateFilled,
    RunControlFilled,
    RunReportsSummed,      // %1: reports in the scanned list, %2: reports summed
    RunNothingSummed,      // no report left to sum: nothing written
    RunTime,               // %1: the time the run took
    RunStopped,
    RunStoppedNothingChanged,
    RunStoppedWrittenHeading, // followed by the files written before the stop
    RunStoppedRestKept,
    OutputsWrittenHeading,    // followed by the files written
    OutputsNotWrittenHeading, // followed by the files not written, each with its reason
    OutputsNotWrittenKeptHeading, // the same when no file of them was written: their old versions stand
    OutputsUnlistedKept,
    OutputSetOfFiles,      // %1: the file name with the code's place, %2: how many of the set were written
    OrganisationSheetMissing, // %1: the trial balance's sheet
    AmountsSumOfCodeWithCell, // %1: the code, %2: the cell, %3: the sum so far, %4: the amount added
    NotRegularFile,        // a named pipe, a device or a socket where a file was to be read
    ReportChangedAfterScan, // a report of the scanned list that no longer passes its check
    FolderNamedLikeReport, // a folder named like a report that holds none (named above the text)
    ReportOrganisationChangedAfterScan, // %1: the organisation the scan listed, %2: the report's now
    ScanLeftOutOutputs,    // %1: the files, joined by ", "
    ScanLeftOutMarkedOutputs, // %1: the files, joined by ", "
    ScanWithoutControlCells, // the problem check is on, yet no check list names a cell
    ScanReportsOfOneOrganisation, // %1: the organisation; its reports follow, one a line
    OutputsInReportFolder, // %1: the files, joined by ", "
    RunWithoutTemplateCaches, // %1: why the template's caches could not be written
    PickerWithoutCodeCaches, // %1: why the period folder did not take the caches
    OutputFolderInUse,     // %1: the folder, %2: the program that holds it, %3: its process number
    OutputFolderInUseElsewhere, // %1: the folder, %2: the program, %3: its process number, %4: its computer, %5: the lock file
    OutputFolderLockStale, // %1: the folder, %2: the program, %3: its process number, %4: why it stays, %5: the lock file
    OutputFolderLockNotALock, // %1: the folder, %2: what stands at the lock's name, %3: the lock file
    LockNameNotPlainFile,  // what stands at a lock's name: a link, a pipe, a device or a socket
    LockNameNotALock,      // ... a file the lock cannot read as one
    PeriodInUse,           // %1: the period's folder, %2: the program that holds it, %3: its process number, %4: its computer
    PeriodInUseElsewhere,  // %1: the period's folder, %2: the program, %3: its process number, %4: its computer, %5: the lock file
    // The comparison's.
    ComparisonRulePartFailed, // %1: the rule's part as written, %2: why it adds nothing
    ComparisonValueNotNumber,
    ComparisonRuleTotalOutOfRange,
    ComparisonResultChanged, // %1: the result file
    ComparisonResultKept,    // %1: the result file
    ComparisonStopped,
    ComparisonStoppedAfterSaving, // %1: the result files saved before the stop, one a line
    ComparisonResultFromEarlierRun, // %1: a result file this run did not write that stays
    ComparisonDifferenceOutOfRange, // %1: account, %2: the other report, %3: activity, %4: debit or credit, %5, %6: the two amounts
    ComparisonRuleDifferenceOutOfRange, // %1: rule, %2: the other report, %3: activity
    ComparisonDifferenceShownAsNum,
    // The windows' refusals and questions.
    RemoteSupportQuestion,
    RemoteSupportNotStarted,
    OpenFileNoProgram,       // followed by the file's whole path
    OpenFileFailed,          // followed by the file's whole path
    PeriodNameMissing,
    PeriodNameInvalid,
    CharacterNotInCodePage,  // %1: where it was typed, %2: the character
    PeriodNameTaken,
    PeriodFolderMissing,
    PeriodFolderNotAName,
    PeriodFolderInUse,
    PeriodFolderExists,
    PeriodSourceNotChosen,
    PeriodSettingsNotCopied, // %1: the new period's folder
    PeriodArchiveNotDownloaded,
    PeriodInfoFileMissing,
    PeriodDataFolderNotCreated, // %1: the folder, as other copies of the program word it
    PeriodDeleteQuestion,
    SettingsNoActiveSheet,
    SettingsBoundNotInteger, // %1: the sheet, %2: the bound, %3: the text
    SettingsBoundsRefused,   // %1: the sheet, %2: why (DataBlockEdge...)
    SettingsKeptUnsaved,     // %1: why the settings could not be saved
    SettingsRowsWithoutDescriptionQuestion, // %1: the rows, one a line
    SettingsRowWithoutDescription, // %1: the settings dialog's tab, %2: the table, %3: the row, %4: the address
    SettingsMoreRowsWithoutDescription, // %1: how many rows more
    ShortcutNotKept,         // %1: the keys
    ShortcutTaken,           // %1: the keys, %2: the action, %3: its group in parentheses or nothing
    ProfileDeleteQuestion, // %1: the profile
    ProfileOnlyOneLeft,    // %1: the profile
    DataFolderCreateQuestion, // %1: the folder
    FolderCreateQuestion,    // %1: the folder
    ReportFolderEmpty,       // %1: the folder
    CheckedFileBalances,
    CopyToDataFolderQuestion,
    NoActiveSheets,
    OutputOverwriteQuestion,      // %1: the file
    OutputOverwriteManyQuestion,  // %1: the files, one a line
    OpenManyFilesQuestion,   // %1: how many
    StopScanQuestion,
    StopRunQuestion,
    Count,                 // not a fault: the number of faults, kept last
};

// Where a failure was found; every field is optional.
struct ErrorPlace {
    QString file;
    QString sheet;         // a sheet, or a part of a file
    QString cell;          // A1
    int line = -1;         // 1-based line of a text file
    qint64 column = -1;    // 1-based column on that line
    qint64 offset = -1;    // characters or bytes into the file
};

class Error : public std::runtime_error {
public:
    explicit Error(Fault fault, const QStringList &details = {}, ErrorPlace place = {});

    Fault fault() const { return m_fault; }
    const ErrorPlace &place() const { return m_place; }
    const QString &message() const { return m_message; }

private:
    Fault m_fault;
    ErrorPlace m_place;
    QString m_message;
};

// A name or path as a message quotes it, cut in the middle as xl::shownName cuts it. Every
// text of the catalogue quotes its file ("%f"), a detail in „“ and a detail written "%nN"
// (a name or a list of names, one a line) through it.
QString shownName(const QString &name);

// The catalogue's text for a fault with its details and place filled in.
QString errorText(Fault fault, const QStringList &details = {}, const ErrorPlace &place = {});

// What is wrong with a regular expression, in the user's words, from the expression
// library's own (English) description of it.
QString regularExpressionFault(const QString &libraryText);

// What the user is told about any exception: ours, the workbook engine's, the standard
// library's or one that carries nothing. Call it in a catch block with no argument.
QString exceptionText(std::exception_ptr error = std::current_exception());

// Why the system refused an operation on a file, said in the catalogue's words: a reason a
// user can act on, any other with the system's code and its own words after.
QString systemReasonText(int code);
// The same for an account that holds the system's words but not its code (Qt's
// errorString, a library's message): the reason its words name, else the account itself
// after the catalogue's words for a reason not known.
QString systemReasonText(const QString &systemWords);

// Why a download failed, in the catalogue's words, from the download library's own
// (English) account of it: what the user can act on in words of its own, any other with
// the library's words after the catalogue's.
QString transferReasonText(const QString &libraryWords);

// What the user is told when `file` could not be written: the failure's own text when it
// names that file already (the workbook engine's save errors, ours placed in the file),
// else the catalogue's sentence that names the file with the failure as its reason.
QString notWrittenText(const QString &file, std::exception_ptr error = std::current_exception());

} // namespace model
