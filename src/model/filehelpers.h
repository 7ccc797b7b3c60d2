#pragma once
// Where the files of a report period live, how output paths with placeholders become
// real paths, and the small file helpers every part of the program uses. Paths use
// '/' as their delimiter.

#include "model/error.h"
#include "model/prompter.h"
#include "model/sinks.h"
#include "xl/facade/automation.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace model {

// `path` ending in "/", which is added when missing.
QString withTrailingDelimiter(const QString &path);

// The program folder: the folder of the executable when it is writable (a portable
// install), otherwise the user's application data folder.
QString ProgramFolder();
// `programFolder` + `periodFolder` + '/', with exactly one delimiter between and after.
QString PeriodDataDir(const QString &programFolder, const QString &periodFolder);
// dataDir + "tarsel.xml".
QString PresetsFileName(const QString &dataDir);
// `folder` + the name of its file that matches `name` whatever the letter case (the
// period folders come from Windows, where TARSELX.DAT and TarselX.dat are one file),
// else `folder` + `name`. Reading and writing through it keeps one file under the name
// it already has instead of creating a second one differing only in case.
QString FileInFolder(const QString &folder, const QString &name);
// A bare file name (any letter case) becomes dataDir + name when something stands there
// under that name (a link to nothing too); any other name, and a bare name not found
// there, comes back unchanged but for "\" read as "/".
QString ResolveDataFileName(const QString &name, const QString &dataDir);
// Why the period's template (`templateName` as the settings name it, resolved as
// ResolveDataFileName does) cannot be read: nothing under its name (TemplateNotFound,
// naming it as the settings do), a folder, a pipe, a device or a socket in its place, or
// a file that cannot be opened (a link to nothing or in a circle, no rights), naming its
// path and why.
std::optional<Error> TemplateProblem(const QString &templateName, const QString &dataDir);
// A path brought from the Windows version with its drive letter ("C:\Otcheti\..."): it names
// no folder here, and taken as it is it would become a folder under the working folder.
bool IsDriveLetterPath(const QString &path);
inline const QString kDriveLetterPathRefused = errorText(Fault::DriveLetterPathRefused);

// Replaces every placeholder of PathPlaceholders (any letter case) by the value of
// the same index, placeholder 0 first; a value holding a later placeholder is
// therefore expanded again.
QString ExpandPathPlaceholders(const QString &pathTemplate, const std::array<QString, 6> &values);
// The user's home folder: HOME, or when HOME is unset or empty the folder the system's
// user database gives the user; empty when neither names one.
QString HomeFolder();
// The user's Documents and Desktop folders (placeholders 4 and 5); empty when the home
// folder is unknown, never a folder under the root.
QString DocumentsFolder();
QString DesktopFolder();
// The first placeholder of the user's folders ("<Документи>", "<Плот>") that `path`
// still holds, which is so only when the home folder is unknown; empty when none.
QString UserFolderPlaceholderLeft(const QString &path);

// True when the folder exists afterwards; never throws.
bool CreateDirTree(const QString &dir, bool recursive);
// Creates the folder part of `fileName` with its parents unless `fileName` itself is a folder.
void EnsureFileFolder(const QString &fileName);
// localAppData/companyFolder/subFolder/ (created with its parents when `create`).
QString GetUserDataFolder(const QString &subFolder, bool create, const QString &companyFolder);

// Files under `folder` whose names match `mask` ('*' and '?', any letter case;
// "*.xls*" takes .xls, .xlsx and .xlsm), hidden ones (names that begin with '.') too; with
// `recursive` the sub-folders whose own names match `mask` are searched too (a folder
// "old" is not, a folder "2015.xlsx" is). Sorted by path without regard to case,
// then with it, so every run sees the same order. A missing folder gives nothing.
// `fruitlessFolders`, when given, receives the sub-folders searched for their names match
// in which no file was found.
// A name that is not UTF-8 is shown as Windows-1251, as an archive unpacked from Windows
// leaves it; one that is not that either, or whose Windows-1251 reading is the name of
// another file beside it, keeps its bytes: FileSystemName gives them back.
QStringList FindFiles(const QString &folder, const QString &mask, bool recursive,
                      QStringList *fruitlessFolders = nullptr);
bool matchesFileMask(const QString &name, const QString &mask);

// Copies the folder `from` with everything in it into `to` (created when missing), each
// file as copyFileWhole does and a link to a folder as an empty folder; false when
// anything could not be read or copied (the rest is copied still).
bool CopyFolderTree(const QString &from, const QString &to);
// Moves a folder to the user's trash (that of its own disk when it is on another one);
// false when it stays where it is.
bool MoveFolderToTrash(const QString &folder);

// Each of % * / : < > ? \ | and the double quote becomes '_'.
QString SanitizeFileName(const QString &text);
// n separators give n + 1 pieces; an empty text gives none.
QStringList SplitByChar(const QString &text, QChar separator);
// `ch` in front up to `width` characters; never cuts.
QString PadLeftStr(const QString &text, int width, QChar ch);
int ProgressPosition(int a, int b, int c);

// The name of the one-file-per-code output of `code`: the name without its extension,
// '-', the code, then the extension ("/out/Salda.xls" + "6010" -> "/out/Salda-6010.xls").
// The code's characters that a file name cannot hold become '_' as in SanitizeFileName.
QString PerCodeFileName(const QString &fileName, const QString &code);

// The bytes of the file `name` names on this system: UTF-8, except for the bytes of a name
// FindFiles could not read as text, which it kept as they were.
QByteArray FileSystemName(const QString &name);

// The name by which two names of one file compare equal: its real path where the file
// or its folder exists (links and ".." resolved), else its cleaned absolute path.
QString SameFileKey(const QString &path);
// Whether `path` lies in `folder` or in a folder below it.
bool LiesInFolder(const QString &path, const QString &folder);

// MD5 of the file's whole contents as 32 upper-case hexadecimal digits. Throws Error
// when the file cannot be read.
QString FileMD5(const QString &fileName);

// Saves an automation workbook: a name ending in ".xls" (any case) is written in the
// Excel 97-2003 format (file format 56) when the application is version 14 or later,
// every other name in the default format of its extension. Errors reach the caller;
// what the file could not hold is returned. The workbook is marked as an output made from
// the report folder `madeFrom` (MarkOutput). `beforeCommit`: as the workbook engine's save's.
xl::SaveWarnings SaveWorkbookAs(xl::automation::ExcelWorkbook &workbook, const QString &fileName,
                                const QString &madeFrom, const std::function<void()> &beforeCommit = {});

// The heading of a save's findings about an output other than the consolidated workbook.
inline const QString kOutputFileHeading = QStringLiteral("<изходен файл>");
// What a save had to change (a formula the file format cannot hold, kept as its value),
// one finding per cell under the saved file, `heading` and the cell's sheet.
void ReportSaveWarnings(IFindingsSink &findings, const QString &fileName, const QString &heading,
                        const xl::SaveWarnings &warnings);

// Starting the desktop's program for a file.
class DesktopOpener {
public:
    enum class Result { Opened, NoAssociation, Failed };
    virtual ~DesktopOpener() = default;
    virtual Result open(const QString &fileName) = 0;
};
// The desktop's own association (xdg-mime / xdg-open).
DesktopOpener &systemDesktopOpener();


// Missing file: an error box "Не е намерен файл:" CR LF name; otherwise opens it as
// OpenWithAssociatedProgram does, with its boxes when no program is associated or none starts.
void ShellOpenFile(const QString &fileName, Prompter &prompter, DesktopOpener &opener = systemDesktopOpener());
// Missing file: throws Error "Не е намерен файл:\r\n<name>". No associated program:
// warning "Няма асоциирана програма с този тип файл:" CR LF and the file's whole path,
// false; any other failure: error "Грешка при опит за отваряне на файл:" and the path,
// false. The messages name `shownName` when given (the file a copy was made of).
bool OpenWithAssociatedProgram(const QString &fileName, Prompter &prompter,
                               DesktopOpener &opener = systemDesktopOpener(), const QString &shownName = {});
// Shows a workbook without locking or changing it: a read-only copy in a temporary folder
// is opened with the associated program. Missing file: the error box of ShellOpenFile.
void OpenFileInExcel(const QString &fileName, Prompter &prompter, DesktopOpener &opener = systemDesktopOpener());
// Removes the copies OpenFileInExcel made, each only while unchanged, and their folders
// when nothing else is left in them; the program calls it when it ends.
void RemoveViewCopies();

} // namespace model
