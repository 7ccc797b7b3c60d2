#include "model/filehelpers.h"
#include "model/ownoutputs.h"

#include "model/cellhelpers.h"
#include "model/reportfiles.h"
#include "model/textfile.h"
#include "xl/facade/io.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <utility>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <cstring>

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace model {


QString withTrailingDelimiter(const QString &path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

QString ProgramFolder()
{
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!exeDir.isEmpty() && QFileInfo(exeDir).isWritable())
        return withTrailingDelimiter(exeDir);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    CreateDirTree(data, true);
    return withTrailingDelimiter(data);
}

QString PeriodDataDir(const QString &programFolder, const QString &periodFolder)
{
    return withTrailingDelimiter(withTrailingDelimiter(programFolder) + periodFolder);
}

QString PresetsFileName(const QString &dataDir)
{
    return FileInFolder(dataDir, QStringLiteral("tarsel.xml"));
}

QString FileInFolder(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    if (!dir.exists(name)) {
        // Sorted so that, of several names differing only in case, every run takes the same one.
        const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString &entry : entries)
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                return dir.filePath(entry);
    }
    return dir.filePath(name);
}

QString ResolveDataFileName(const QString &name, const QString &dataDir)
{
    // A name stored by the Windows version separates its folders with "\", as the
    // stored output paths do.
    const QString path = QString(name).replace(u'\\', u'/');
    if (path.contains(u'/'))
        return path;
    // Whatever stands there, a link to nothing included, is the period's file: a message
    // about it names where it is.
    const QString candidate = FileInFolder(dataDir, name);
    return isAbsent(candidate) ? name : candidate;
}

std::optional<Error> TemplateProblem(const QString &templateName, const QString &dataDir)
{
    if (templateName.isEmpty())
        return Error(Fault::TemplateNotSet);
    const QString path = ResolveDataFileName(templateName, dataDir);
    if (isAbsent(path))
        return Error(Fault::TemplateNotFound, {templateName});
    const xl::RegularFileOpening opened = xl::openRegularFile(path.toStdString());
    using Refusal = xl::RegularFileOpening::Refusal;
    switch (opened.refusal) {
    case Refusal::None:
        ::close(opened.fd);
        return std::nullopt;
    case Refusal::Folder:
        return Error(Fault::TemplateIsFolder, {}, {.file = path});
    case Refusal::NotRegular:
        return Error(Fault::TemplateNotRegularFile, {}, {.file = path});
    case Refusal::System:
        break;
    }
    return Error(Fault::TemplateNotOpened,
                 {openFailureReason(path, opened.systemCode)}, {.file = path});
}

bool IsDriveLetterPath(const QString &path)
{
    return path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter() && path.at(0).unicode() < 128;
}

QString ExpandPathPlaceholders(const QString &pathTemplate, const std::array<QString, 6> &values)
{
    QString result = pathTemplate;
    for (size_t i = 0; i < PathPlaceholders.size(); ++i)
        result.replace(PathPlaceholders[i], values[i], Qt::CaseInsensitive);
    return result;
}

QString HomeFolder()
{
    if (const QString home = qEnvironmentVariable("HOME"); !home.isEmpty())
        return home;
    const passwd *user = ::getpwuid(::getuid());
    return user && user->pw_dir ? QFile::decodeName(user->pw_dir) : QString();
}

namespace {

// Without HOME the desktop's own names of the user's folders (kept under the home HOME
// names) cannot be read either, so the folders take their usual names in the home the
// user database gives.
QString userFolder(QStandardPaths::StandardLocation location, const QString &usualName)
{
    if (!qEnvironmentVariableIsEmpty("HOME"))
        return QStandardPaths::writableLocation(location);
    const QString home = HomeFolder();
    return home.isEmpty() ? QString() : withTrailingDelimiter(home) + usualName;
}

} // namespace

QString DocumentsFolder()
{
    return userFolder(QStandardPaths::DocumentsLocation, QStringLiteral("Documents"));
}

QString DesktopFolder()
{
    return userFolder(QStandardPaths::DesktopLocation, QStringLiteral("Desktop"));
}

QString UserFolderPlaceholderLeft(const QString &path)
{
    for (const size_t i : {size_t(4), size_t(5)})
        if (path.contains(PathPlaceholders[i], Qt::CaseInsensitive))
            return PathPlaceholders[i];
    return {};
}

bool CreateDirTree(const QString &dir, bool recursive)
{
    if (dir.isEmpty())
        return false;
    if (QFileInfo(dir).isDir())
        return true;
    if (recursive)
        return QDir().mkpath(dir);
    return QDir().mkdir(dir);
}

void EnsureFileFolder(const QString &fileName)
{
    if (QFileInfo(fileName).isDir())
        return;
    const qsizetype slash = fileName.lastIndexOf(u'/');
    if (slash > 0)
        CreateDirTree(fileName.left(slash + 1), true);
}

QString GetUserDataFolder(const QString &subFolder, bool create, const QString &companyFolder)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString path = withTrailingDelimiter(withTrailingDelimiter(withTrailingDelimiter(base) + companyFolder) + subFolder);
    if (create)
        CreateDirTree(path, true);
    return path;
}

namespace {

// "*.*" takes every name, also one without a dot, as the Windows copies see it.
QRegularExpression maskExpression(const QString &mask)
{
    const QString pattern = mask == QStringLiteral("*.*")
                                ? QStringLiteral(".*")
                                : QRegularExpression::wildcardToRegularExpression(
                                      mask, QRegularExpression::UnanchoredWildcardConversion);
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern), QRegularExpression::CaseInsensitiveOption);
}

} // namespace

bool matchesFileMask(const QString &name, const QString &mask)
{
    return maskExpression(mask).match(name).hasMatch();
}

namespace {

// A byte of a name that is kept as it is: U+DC80..U+DCFF, halves of a surrogate pair that
// no text holds alone, so that no real name is taken for one.
constexpr char16_t kRawByteBase = 0xDC00;

bool isKeptByte(QChar c)
{
    return c.unicode() >= kRawByteBase + 0x80 && c.unicode() <= kRawByteBase + 0xFF;
}

QString rawBytesName(const QByteArray &bytes)
{
    QString name;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        name += byte < 0x80 ? QChar(byte) : QChar(char16_t(kRawByteBase + byte));
    }
    return name;
}

// The regular-expression library refuses text with half a surrogate pair: the bytes kept
// as they are stand as U+FFFD while a name is matched against a mask.
QString matchableName(QString name)
{
    for (QChar &c : name)
        if (isKeptByte(c))
            c = QChar::ReplacementCharacter;
    return name;
}

// A name as the folder holds it: UTF-8, or else the Windows-1251 bytes an archive
// unpacked from Windows often leaves (the workbook engine finds the file by that name),
// or else, when that reading does not give the same bytes back, its bytes as they are.
QString decodedFileName(const QByteArray &bytes, bool *utf8Name)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString name = utf8(bytes);
    *utf8Name = !utf8.hasError();
    if (*utf8Name)
        return name;
    // Windows-1251 has no letter for 0x98: read as a control character, it would not be
    // found again by that name.
    const QString windowsName = fromWindows1251(bytes);
    const bool letters = std::none_of(windowsName.begin(), windowsName.end(), [](QChar c) {
        return (c.unicode() >= 0x80 && c.unicode() <= 0x9F) || c == QChar::ReplacementCharacter;
    });
    return letters && toWindows1251(windowsName) == bytes ? windowsName : rawBytesName(bytes);
}

// The entries of a folder with the names they are known by. A Windows-1251 name that
// reads as the UTF-8 name of another entry keeps its bytes: taken for one name, one of the
// two files would be dropped from the list without a word.
std::vector<std::pair<QByteArray, QString>> namedEntries(DIR *dir)
{
    std::vector<std::pair<QByteArray, QString>> entries;
    std::vector<bool> utf8Names;
    QSet<QString> utf8Set;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray rawName(entry->d_name);
        if (rawName == "." || rawName == "..")
            continue;
        bool utf8Name = false;
        entries.emplace_back(rawName, decodedFileName(rawName, &utf8Name));
        utf8Names.push_back(utf8Name);
        if (utf8Name)
            utf8Set.insert(entries.back().second);
    }
    for (size_t i = 0; i < entries.size(); ++i)
        if (!utf8Names[i] && utf8Set.contains(entries[i].second))
            entries[i].second = rawBytesName(entries[i].first);
    return entries;
}

// Listed with the system's own calls: Qt's listing leaves out every name that is not
// valid UTF-8, so such a report would be missed without a word.
void collectFiles(const QByteArray &rawFolder, const QString &folder, const QRegularExpression &mask, bool recursive,
                  QStringList &out, QStringList &fruitless, QSet<QByteArray> &visited)
{
    struct stat folderStat {};
    if (::stat(rawFolder.constData(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode))
        return;
    // A folder reached twice through links would be listed twice or loop forever.
    const QByteArray identity = QByteArray::number(quint64(folderStat.st_dev)) + ':'
                                + QByteArray::number(quint64(folderStat.st_ino));
    if (visited.contains(identity))
        return;
    visited.insert(identity);

    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(rawFolder.constData()), &::closedir);
    if (!dir)
        return;
    const QString prefix = withTrailingDelimiter(folder);
    const QByteArray rawPrefix = rawFolder.endsWith('/') ? rawFolder : rawFolder + '/';
    // A hidden file is searched as any other: the Windows copies find a report marked
    // hidden, and a report dropped without a word is a wrong total.
    for (const auto &[rawName, name] : namedEntries(dir.get())) {
        // One name test for files and folders alike: a sub-folder is searched only when
        // its own name matches, so "old" or "archive" beside the reports never is.
        if (!mask.match(matchableName(name)).hasMatch())
            continue;
        struct stat entryStat {};
        const QByteArray rawPath = rawPrefix + rawName;
        if (::stat(rawPath.constData(), &entryStat) == 0 && S_ISDIR(entryStat.st_mode)) {
            if (recursive) {
                const qsizetype found = out.size();
                collectFiles(rawPath, prefix + name, mask, recursive, out, fruitless, visited);
                if (out.size() == found)
                    fruitless.append(prefix + name);
            }
        } else {
            out.append(prefix + name);
        }
    }
}

} // namespace

QStringList FindFiles(const QString &folder, const QString &mask, bool recursive, QStringList *fruitlessFolders)
{
    QStringList files, fruitless;
    QSet<QByteArray> visited;
    collectFiles(QFile::encodeName(folder), folder, maskExpression(mask), recursive, files, fruitless, visited);
    if (fruitlessFolders) {
        fruitless.sort(Qt::CaseInsensitive);
        *fruitlessFolders = fruitless;
    }
    std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

namespace {

// Listed with the system's own calls, as FindFiles lists: Qt's listing leaves out a name
// that is not UTF-8, and a folder whose entries cannot be read looks empty to it, so a
// settings file unpacked from Windows would be missing from the copy without a word. An
// entry is read by the name it is known by (the readers find a Windows-1251 name by its
// letters) and the copy takes that name.
bool copyFolderEntries(const QByteArray &rawFrom, const QString &from, const QString &to)
{
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(rawFrom.constData()), &::closedir);
    if (!dir)
        return false;
    bool ok = true;
    for (const auto &[rawName, name] : namedEntries(dir.get())) {
        const QByteArray rawPath = rawFrom + '/' + rawName;
        const QString path = from + u'/' + name;
        const QString target = to + u'/' + name;
        struct stat entry {};
        const bool folder = ::stat(rawPath.constData(), &entry) == 0 && S_ISDIR(entry.st_mode);
        struct stat self {};
        const bool link = ::lstat(rawPath.constData(), &self) == 0 && S_ISLNK(self.st_mode);
        if (!folder)
            ok = copyFileWhole(path, target) && ok;
        else if (link) // never entered: it leads out of the tree, or round it
            ok = QDir().mkpath(target) && ok;
        else
            ok = QDir().mkpath(target) && copyFolderEntries(rawPath, path, target) && ok;
    }
    return ok;
}

} // namespace

bool CopyFolderTree(const QString &from, const QString &to)
{
    const QByteArray rawFrom = QFile::encodeName(from);
    struct stat source {};
    if (::stat(rawFrom.constData(), &source) != 0 || !S_ISDIR(source.st_mode) || !QDir().mkpath(to))
        return false;
    return copyFolderEntries(rawFrom, from, to);
}

bool MoveFolderToTrash(const QString &folder)
{
    // Without the user's data folder the trash cannot be set up, and the folder would
    // land in a "files" folder wherever the program was started; so it is made first,
    // and a folder that did not reach a real trash goes back where it was, taking with it
    // the note and the folders that trash was given (a folder goes only when empty).
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QString inTrash;
    if (!QFile::moveToTrash(folder, &inTrash))
        return false;
    if (QFileInfo(inTrash).isAbsolute() && !inTrash.startsWith(QStringLiteral("./")))
        return true;
    if (QDir().rename(inTrash, folder)) {
        const QFileInfo moved(inTrash);
        const QString info = QDir::cleanPath(moved.path() + QStringLiteral("/../info"));
        QFile::remove(info + u'/' + moved.fileName() + QStringLiteral(".trashinfo"));
        QDir().rmdir(info);
        QDir().rmdir(moved.path());
    }
    return false;
}

QString SanitizeFileName(const QString &text)
{
    static const QString bad = QStringLiteral("%*/:<>?\\|\"");
    QString result = text;
    for (QChar &c : result)
        if (bad.contains(c))
            c = u'_';
    return result;
}

QStringList SplitByChar(const QString &text, QChar separator)
{
    if (text.isEmpty())
        return {};
    return text.split(separator, Qt::KeepEmptyParts);
}

QString PadLeftStr(const QString &text, int width, QChar ch)
{
    return text.size() < width ? QString(width - text.size(), ch) + text : text;
}

int ProgressPosition(int a, int b, int c)
{
    return b + a * c + 1;
}

QString PerCodeFileName(const QString &fileName, const QString &rawCode)
{
    // A code comes from the template's cells: a "/" in it must never make a folder.
    QString code = SanitizeFileName(rawCode);
    code.replace(QChar(u'\0'), u'_');
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const qsizetype slash = fileName.lastIndexOf(u'/');
    if (dot < 0 || dot < slash)
        return fileName + u'-' + code;
    return fileName.left(dot) + u'-' + code + fileName.mid(dot);
}

QByteArray FileSystemName(const QString &name)
{
    if (std::none_of(name.begin(), name.end(), isKeptByte))
        return QFile::encodeName(name);
    QByteArray bytes;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !isKeptByte(name[i]))
            continue;
        bytes += name.mid(from, i - from).toUtf8();
        if (i < name.size())
            bytes += char(name[i].unicode() - kRawByteBase);
        from = i + 1;
    }
    return bytes;
}

QString SameFileKey(const QString &path)
{
    const QFileInfo file(path);
    if (file.exists())
        return file.canonicalFilePath();
    const QFileInfo folder(file.absolutePath());
    if (folder.exists())
        return folder.canonicalFilePath() + u'/' + file.fileName();
    return QDir::cleanPath(file.absoluteFilePath());
}

bool LiesInFolder(const QString &path, const QString &folder)
{
    QString base = SameFileKey(folder);
    if (!base.endsWith(u'/'))
        base += u'/';
    return SameFileKey(path).startsWith(base);
}

QString FileMD5(const QString &fileName)
{
    QFile file(fileName);
    openForReading(file);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        throw Error(Fault::FileNotRead, {}, {.file = fileName});
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

void ReportSaveWarnings(IFindingsSink &findings, const QString &fileName, const QString &heading,
                        const xl::SaveWarnings &warnings)
{
    for (const xl::SaveWarning &w : warnings)
        findings.AddError(fileName, heading, QString::fromStdString(w.sheet), QString::fromStdString(w.text()));
}

xl::SaveWarnings SaveWorkbookAs(xl::automation::ExcelWorkbook &workbook, const QString &fileName,
                                const QString &madeFrom, const std::function<void()> &beforeCommit)
{
    MarkOutput(workbook.workbook(), madeFrom);
    const xl::automation::ExcelApplication app = workbook.Application();
    const int version = model::GetExcelMajorVersion(&app);
    constexpr int32_t kExcel8 = 56;
    if (version >= 14 && fileName.toLower().endsWith(u".xls"))
        return workbook.SaveAs(fileName, kExcel8, beforeCommit);
    return workbook.SaveAs(fileName, 0, beforeCommit);
}

namespace {

class XdgOpener final : public DesktopOpener {
public:
    Result open(const QString &fileName) override
    {
        const QString mime = QMimeDatabase().mimeTypeForFile(fileName).name();
        QProcess query;
        query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mime});
        if (query.waitForFinished(10000) && query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
            && query.readAllStandardOutput().trimmed().isEmpty())
            return Result::NoAssociation;
        return QProcess::startDetached(QStringLiteral("xdg-open"), {fileName}) ? Result::Opened : Result::Failed;
    }
};

QString notFoundText(const QString &fileName)
{
    return errorText(Fault::FileNotFound, {}, {.file = fileName});
}

// A message about a file names it with its whole path: the user must be able to find it.
QString aboutFile(const QString &text, const QString &fileName)
{
    return text + QStringLiteral(":\r\n") + QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

// What tells a file apart from one put at its name or written into since: a copy is
// removed only while it is still the file the program made.
struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    bool operator==(const FileState &other) const
    {
        return device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::optional<FileState> regularFileState(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileState{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// The copies made for viewing, each alone in a folder of its own; a viewer reads its
// copy after we return, so they stay until the program ends. Then a copy goes only
// while it is still the program's, and its folder only when nothing else is left in
// it: whatever the user saved there is the user's.
struct ViewCopyFolders {
    QMutex mutex;
    QList<std::pair<QString, FileState>> copies;
    void removeAll()
    {
        QMutexLocker lock(&mutex);
        for (const auto &[copy, made] : std::exchange(copies, {})) {
            if (regularFileState(copy) == made)
                QFile::remove(copy);
            QDir().rmdir(QFileInfo(copy).path());
        }
    }
    ~ViewCopyFolders() { removeAll(); }
};

ViewCopyFolders &viewCopyFolders()
{
    static ViewCopyFolders folders;
    return folders;
}

} // namespace

DesktopOpener &systemDesktopOpener()
{
    static XdgOpener opener;
    return opener;
}

void ShellOpenFile(const QString &fileName, Prompter &prompter, DesktopOpener &opener)
{
    if (!QFileInfo::exists(fileName)) {
        prompter.showMessage(Prompter::Icon::Error, notFoundText(fileName));
        return;
    }
    // A file type without a program, or a program that fails to start, is told as the
    // view buttons tell it, never left silent.
    try {
        OpenWithAssociatedProgram(fileName, prompter, opener);
    } catch (const Error &e) {
        prompter.showMessage(Prompter::Icon::Error, e.message()); // gone in between
    }
}

bool OpenWithAssociatedProgram(const QString &fileName, Prompter &prompter, DesktopOpener &opener,
                               const QString &shownName)
{
    if (!QFileInfo::exists(fileName))
        throw Error(Fault::FileNotFound, {}, {.file = fileName});
    const QString named = shownName.isEmpty() ? fileName : shownName;
    switch (opener.open(fileName)) {
    case DesktopOpener::Result::Opened:
        return true;
    case DesktopOpener::Result::NoAssociation:
        prompter.showMessage(Prompter::Icon::Warning,
                             aboutFile(errorText(Fault::OpenFileNoProgram), named));
        return false;
    case DesktopOpener::Result::Failed:
        break;
    }
    prompter.showMessage(Prompter::Icon::Error, aboutFile(errorText(Fault::OpenFileFailed), named));
    return false;
}

void RemoveViewCopies()
{
    viewCopyFolders().removeAll();
}

void OpenFileInExcel(const QString &fileName, Prompter &prompter, DesktopOpener &opener)
{
    if (!QFileInfo::exists(fileName)) {
        prompter.showMessage(Prompter::Icon::Error, notFoundText(fileName));
        return;
    }
    // The copy outlives this call: the program showing it reads it after we return. It
    // is read-only, so that a save in that program asks for a name of its own instead of
    // writing into a file removed when this program ends.
    QTemporaryDir copyDir(QDir::tempPath() + QStringLiteral("/TarselX-view-XXXXXX"));
    copyDir.setAutoRemove(false);
    const QString copy = copyDir.filePath(QFileInfo(fileName).fileName());
    const bool made = copyDir.isValid() && copyFileWhole(fileName, copy)
                   && QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadUser);
    const std::optional<FileState> state = made ? regularFileState(copy) : std::nullopt;
    if (!state) {
        if (copyDir.isValid())
            copyDir.remove();
        prompter.showMessage(Prompter::Icon::Error, aboutFile(errorText(Fault::OpenFileFailed), fileName));
        return;
    }
    {
        ViewCopyFolders &copies = viewCopyFolders();
        QMutexLocker lock(&copies.mutex);
        copies.copies.append({copy, *state});
    }
    OpenWithAssociatedProgram(copy, prompter, opener, fileName);
}

} // namespace model
