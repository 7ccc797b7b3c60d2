#include "model/filehelpers.h"

#include "common/bounded.h"
#include "common/cpu_time_limit.h"
#include "model/archive.h"
#include "model/readbudget.h"
#include "model/textfile.h"
#include "model_testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace model;
using testutil::writeAll;

namespace {

class RecordingPrompter final : public Prompter {
public:
    void showMessage(Icon icon, const QString &text) override { messages.append({icon, text}); }
    Answer ask(const QString &, const QString &, bool) override { return Answer::No; }
    QList<std::pair<Icon, QString>> messages;
};

class FakeOpener final : public DesktopOpener {
public:
    explicit FakeOpener(Result result) : m_result(result) {}
    Result open(const QString &fileName) override
    {
        opened.append(fileName);
        return m_result;
    }
    QStringList opened;

private:
    Result m_result;
};

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    writeAll(path, "x");
}

} // namespace

TEST(FileHelpers, PeriodFolderAndDataFileNames)
{
    EXPECT_EQ(PeriodDataDir("/opt/tarselx", "2015"), "/opt/tarselx/2015/");
    EXPECT_EQ(PeriodDataDir("/opt/tarselx/", "2015/"), "/opt/tarselx/2015/");
    EXPECT_EQ(PresetsFileName("/opt/tarselx/2015/"), "/opt/tarselx/2015/tarsel.xml");

    QTemporaryDir dir;
    const QString data = dir.path() + "/";
    touch(data + QStringLiteral("Бланка.xls"));
    EXPECT_EQ(ResolveDataFileName(QStringLiteral("Бланка.xls"), data), data + QStringLiteral("Бланка.xls"));
    EXPECT_EQ(ResolveDataFileName("missing.xls", data), "missing.xls");
    EXPECT_EQ(ResolveDataFileName("/elsewhere/missing.xls", data), "/elsewhere/missing.xls");
    EXPECT_EQ(ResolveDataFileName("sub/Бланка.xls", data), "sub/Бланка.xls");
    // A template path stored by the Windows version, read as the stored output paths are.
    const QString stored = QString(data + QStringLiteral("Бланка.xls")).replace(u'/', u'\\');
    EXPECT_EQ(ResolveDataFileName(stored, data), data + QStringLiteral("Бланка.xls"));
    EXPECT_EQ(ResolveDataFileName("sub\\Бланка.xls", data), "sub/Бланка.xls");

    for (const char *path : {"C:\\Otcheti\\", "c:/x.xls", "D:"})
        EXPECT_TRUE(IsDriveLetterPath(QString::fromLatin1(path))) << path;
    for (const char *path : {"/home/u/C:/x", "Result.xls", "", "1:\\x"})
        EXPECT_FALSE(IsDriveLetterPath(QString::fromLatin1(path))) << path;
}

TEST(FileHelpers, ExpandPathPlaceholders)
{
    const std::array<QString, 6> values = {QStringLiteral("Отчет 2015"), "2015", QStringLiteral("Профил"),
                                           "Salda", "/home/u/Documents", "/home/u/Desktop"};
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"<Плот>/<Отчет>/<Група>.xls", "/home/u/Desktop/Отчет 2015/Salda.xls"},
        {"<отчет>-<ОТЧЕТ>-<Отчет>", "Отчет 2015-Отчет 2015-Отчет 2015"},
        {"<Документи>/<Папка>/<Профил>/x.xls", "/home/u/Documents/2015/Профил/x.xls"},
        {"/plain/path.xls", "/plain/path.xls"},
        {"<Непознат>", "<Непознат>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExpandPathPlaceholders(QString::fromUtf8(c.in), values), QString::fromUtf8(c.out)) << c.in;

    // Values are expanded again by the placeholders after their own, not before.
    std::array<QString, 6> nested = values;
    nested[2] = "<Група>";     // later: expanded
    nested[3] = "<Отчет>";     // earlier: stays
    EXPECT_EQ(ExpandPathPlaceholders(QStringLiteral("<Профил>|<Група>"), nested), QStringLiteral("<Отчет>|<Отчет>"));
}

// Without HOME (a service, `env -i`, a cron job) the user's folders come from the system's
// user database; a user it does not know gets no folder, never one under the root
// ("//Documents"), and a path still holding the placeholder says so.
TEST(FileHelpers, UserFoldersWithoutHome)
{
    const QByteArray home = qgetenv("HOME");
    const bool hadHome = qEnvironmentVariableIsSet("HOME");
    const auto restore = qScopeGuard([&] {
        if (hadHome)
            qputenv("HOME", home);
        else
            qunsetenv("HOME");
    });
    const passwd *user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const QString databaseHome = QFile::decodeName(user->pw_dir);
    for (const bool set : {false, true}) {
        if (set)
            qputenv("HOME", "");
        else
            qunsetenv("HOME");
        EXPECT_EQ(HomeFolder(), databaseHome) << set;
        EXPECT_EQ(DocumentsFolder(), withTrailingDelimiter(databaseHome) + "Documents") << set;
        EXPECT_EQ(DesktopFolder(), withTrailingDelimiter(databaseHome) + "Desktop") << set;
    }
    qputenv("HOME", "/home/другa");
    EXPECT_EQ(HomeFolder(), QStringLiteral("/home/другa"));
    EXPECT_TRUE(DocumentsFolder().startsWith(QStringLiteral("/home/другa/"))) << DocumentsFolder().toStdString();

    EXPECT_EQ(UserFolderPlaceholderLeft(QStringLiteral("<документи>/Отчети")), QStringLiteral("<Документи>"));
    EXPECT_EQ(UserFolderPlaceholderLeft(QStringLiteral("/a/<Плот>/x.xls")), QStringLiteral("<Плот>"));
    EXPECT_EQ(UserFolderPlaceholderLeft(QStringLiteral("/home/u/Documents/<Отчет>.xls")), QString());

    // A user the database does not know: only a process that may change its user can be one.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs to change the user";
    EXPECT_TRUE(testfiles::finishesWithinCpuSeconds(20, [] {
        if (::setgid(54321) != 0 || ::setuid(54321) != 0 || ::getpwuid(54321))
            return false;
        qunsetenv("HOME");
        return HomeFolder().isEmpty() && DocumentsFolder().isEmpty() && DesktopFolder().isEmpty();
    }));
}

TEST(FileHelpers, SmallTextHelpers)
{
    EXPECT_EQ(SanitizeFileName("a:b?c"), "a_b_c");
    EXPECT_EQ(SanitizeFileName("%*/:<>?\\|\""), "__________");
    EXPECT_EQ(SanitizeFileName(QStringLiteral("Салда 2015 (нови).xls")), QStringLiteral("Салда 2015 (нови).xls"));

    EXPECT_EQ(SplitByChar("a|b||c", u'|'), (QStringList{"a", "b", "", "c"}));
    EXPECT_EQ(SplitByChar("|", u'|'), (QStringList{"", ""}));
    EXPECT_TRUE(SplitByChar("", u'|').isEmpty());

    EXPECT_EQ(PadLeftStr("12", 4, u'0'), "0012");
    EXPECT_EQ(PadLeftStr("12345", 4, u'0'), "12345");
    EXPECT_EQ(ProgressPosition(2, 3, 10), 24);

    struct Case {
        const char *name;
        const char *code;
        const char *out;
    } cases[] = {
        {"/out/Salda.xls", "6010", "/out/Salda-6010.xls"},
        {"/out/Salda", "6010", "/out/Salda-6010"},
        {"/out.d/Salda", "6010", "/out.d/Salda-6010"},
        {"/out/Salda.2015.xlsx", "0012", "/out/Salda.2015-0012.xlsx"},
        {"/out/Салда.xls", "1011", "/out/Салда-1011.xls"},
        {"/out/Salda.xls", "60/10", "/out/Salda-60_10.xls"},
        {"/out/Salda.xls", "../x:y", "/out/Salda-.._x_y.xls"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PerCodeFileName(QString::fromUtf8(c.name), c.code), QString::fromUtf8(c.out)) << c.name;
}

TEST(FileHelpers, FindFilesEntersOnlySubFoldersMatchingTheMaskInAStableOrder)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const QString &rel : {QStringLiteral("b.xls"), QStringLiteral("A.XLSX"), QStringLiteral("a.xlsm"),
                               QStringLiteral("c.xlsb"), QStringLiteral("notes.txt"), QStringLiteral("x.xl"),
                               QStringLiteral(".hidden.xls"), QStringLiteral("old/z.xls"),
                               QStringLiteral("Общини/София.xls"), QStringLiteral("y.xlsx/inner.xls"),
                               QStringLiteral(".git/skip.xls"), QStringLiteral("old/deeper/q.XLS"),
                               QStringLiteral("archive/r.xls"), QStringLiteral("Y2.XLS/deep.xlsx/d.xls"),
                               QStringLiteral("Y2.XLS/skip/s.xls")})
        touch(root + "/" + rel);

    const QStringList all = FindFiles(root, "*.xls*", true);
    // a hidden file is a file like any other (the Windows copies find one marked hidden)
    const QStringList expected = {
        root + "/.hidden.xls", root + "/a.xlsm", root + "/A.XLSX", root + "/b.xls", root + "/c.xlsb",
        root + "/y.xlsx/inner.xls", root + "/Y2.XLS/deep.xlsx/d.xls",
    };
    EXPECT_EQ(all, expected);

    EXPECT_EQ(FindFiles(root + "/", "*.xls*", false),
              (QStringList{root + "/.hidden.xls", root + "/a.xlsm", root + "/A.XLSX", root + "/b.xls", root + "/c.xlsb"}));
    EXPECT_EQ(FindFiles(root, "?.xls", false), QStringList{root + "/b.xls"});
    EXPECT_TRUE(FindFiles(root + "/missing", "*.xls*", true).isEmpty());
}

TEST(FileHelpers, FileMasks)
{
    struct Case {
        const char *name;
        const char *mask;
        bool match;
    } cases[] = {
        {"a.xls", "*.xls*", true},     {"a.XLSM", "*.xls*", true},  {"a.xl", "*.xls*", false},
        {"a.xls.bak", "*.xls*", true}, {"README", "*.*", true},     {"README", "*.xls", false},
        {"ab.xls", "?.xls", false},    {"Отчет.XLS", "*.xls", true}, {"a.xlsx", "*.xls", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(matchesFileMask(QString::fromUtf8(c.name), c.mask), c.match) << c.name << " " << c.mask;
}

TEST(FileHelpers, FindFilesSurvivesAFolderLinkLoop)
{
    QTemporaryDir dir;
    touch(dir.path() + "/sub.xls/a.xls");
    ASSERT_TRUE(QFile::link(dir.path(), dir.path() + "/sub.xls/loop.xls"));
    EXPECT_EQ(FindFiles(dir.path(), "*.xls", true), QStringList{dir.path() + "/sub.xls/a.xls"});
}

TEST(FileHelpers, CreateDirTreeAndEnsureFileFolder)
{
    QTemporaryDir dir;
    const QString deep = dir.path() + QStringLiteral("/a/Папка/c");
    EXPECT_FALSE(CreateDirTree(deep, false)) << "no parents without recursion";
    EXPECT_TRUE(CreateDirTree(deep, true));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_TRUE(CreateDirTree(deep + "/", true));

    touch(dir.path() + "/file");
    EXPECT_FALSE(CreateDirTree(dir.path() + "/file/sub", true)) << "a file in the way gives false, no throw";

    EnsureFileFolder(dir.path() + "/out/2015/result.xls");
    EXPECT_TRUE(QFileInfo(dir.path() + "/out/2015").isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/out/2015/result.xls"));
    EnsureFileFolder(deep); // an existing folder of that very name: nothing to do
    EXPECT_TRUE(QFileInfo(deep).isDir());
}

TEST(FileHelpers, FileMD5)
{
    QTemporaryDir dir;
    writeAll(dir.path() + "/one", "abc");
    writeAll(dir.path() + QStringLiteral("/друг.bin"), "abc");
    writeAll(dir.path() + "/empty", "");
    EXPECT_EQ(FileMD5(dir.path() + "/one"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(FileMD5(dir.path() + QStringLiteral("/друг.bin")), FileMD5(dir.path() + "/one"));
    EXPECT_EQ(FileMD5(dir.path() + "/empty"), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_THROW(FileMD5(dir.path() + "/missing"), Error);
}

// Every file the program reads from a folder the user chose (a period's settings and
// lists, its template, an archive) may be a named pipe put there by mistake: reading it
// must neither wait for a writer nor pass for an empty file.
TEST(FileHelpers, APipeWhereAFileIsReadIsRefusedWithoutWaiting)
{
    QTemporaryDir dir;
    const QString pipe = dir.path() + QStringLiteral("/TarselX.dat");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString refusal = QStringLiteral("Файлът %1 не е обикновен файл (а канал, устройство или сокет) и не е прочетен.").arg(pipe);
    struct Case {
        const char *what;
        std::function<void()> read;
    } cases[] = {
        {"settings", [&] { (void)readFileBytes(pipe); }},
        {"a list", [&] { (void)readTextLines(pipe); }},
        {"the template's digest", [&] { (void)FileMD5(pipe); }},
        {"an archive", [&] { ExtractSettingsArchive(pipe, dir.path()); }},
    };
    for (const Case &c : cases) {
        QString message;
        EXPECT_TRUE(testbounded::endsWithin(
            [&] {
                try {
                    c.read();
                } catch (const Error &e) {
                    message = e.message();
                }
            },
            {pipe}))
            << c.what;
        EXPECT_EQ(message, refusal) << c.what;
    }
    // The cost the readers of reports weigh a file by: none, its reader refuses it at once.
    qint64 cost = -1;
    EXPECT_TRUE(testbounded::endsWithin([&] { cost = WorkbookReadCost(pipe); }, {pipe}));
    EXPECT_EQ(cost, 0);

    // A workbook is viewed from a copy: a pipe is not copied, and the view says it failed.
    RecordingPrompter prompter;
    FakeOpener opener(DesktopOpener::Result::Opened);
    EXPECT_TRUE(testbounded::endsWithin([&] { OpenFileInExcel(pipe, prompter, opener); }, {pipe}, 5));
    EXPECT_TRUE(opener.opened.isEmpty());
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_EQ(prompter.messages[0].first, Prompter::Icon::Error);
    EXPECT_EQ(prompter.messages[0].second, QStringLiteral("Грешка при опит за отваряне на файл:\r\n") + pipe);
    RemoveViewCopies();
}

TEST(FileHelpers, OpeningFilesReportsWhatWentWrong)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/Контрола.xlsx");
    const QString missing = dir.path() + "/missing.xls";
    touch(file);

    struct Case {
        DesktopOpener::Result result;
        bool opened;
        std::optional<Prompter::Icon> icon;
        const char *text;
    } cases[] = {
        {DesktopOpener::Result::Opened, true, std::nullopt, ""},
        {DesktopOpener::Result::NoAssociation, false, Prompter::Icon::Warning, "Няма асоциирана програма с този тип файл:\r\n"},
        {DesktopOpener::Result::Failed, false, Prompter::Icon::Error, "Грешка при опит за отваряне на файл:\r\n"},
    };
    for (const Case &c : cases) {
        // The view buttons and "Отваряне" of the accepted/unbalanced window tell alike.
        for (bool shell : {false, true}) {
            RecordingPrompter prompter;
            FakeOpener opener(c.result);
            if (shell)
                ShellOpenFile(file, prompter, opener);
            else
                EXPECT_EQ(OpenWithAssociatedProgram(file, prompter, opener), c.opened);
            EXPECT_EQ(opener.opened, QStringList{file});
            if (c.icon) {
                ASSERT_EQ(prompter.messages.size(), 1);
                EXPECT_EQ(prompter.messages[0].first, *c.icon);
                // the file named with its whole path, so that it can be found without the program
                EXPECT_EQ(prompter.messages[0].second, QString::fromUtf8(c.text) + file);
            } else {
                EXPECT_TRUE(prompter.messages.isEmpty());
            }
        }
    }

    RecordingPrompter prompter;
    FakeOpener opener(DesktopOpener::Result::Opened);
    try {
        OpenWithAssociatedProgram(missing, prompter, opener);
        ADD_FAILURE() << "no error for a missing file";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не е намерен файл:\r\n") + missing);
    }
    ShellOpenFile(missing, prompter, opener);
    OpenFileInExcel(missing, prompter, opener);
    ASSERT_EQ(prompter.messages.size(), 2);
    for (const auto &m : prompter.messages) {
        EXPECT_EQ(m.first, Prompter::Icon::Error);
        EXPECT_EQ(m.second, QStringLiteral("Не е намерен файл:\r\n") + missing);
    }
    EXPECT_TRUE(opener.opened.isEmpty());

    // A view with no program for the type names the output, not the copy.
    RecordingPrompter unassociated;
    FakeOpener none(DesktopOpener::Result::NoAssociation);
    OpenFileInExcel(file, unassociated, none);
    ASSERT_EQ(unassociated.messages.size(), 1);
    EXPECT_EQ(unassociated.messages[0].second, QStringLiteral("Няма асоциирана програма с този тип файл:\r\n") + file);
    RemoveViewCopies();
}

// The workbook is shown from a copy, so the output itself stays unlocked and unchanged.
// The copy is read-only, so that a save in the program showing it asks for a name instead
// of writing into a file removed when the program ends; at the end only the program's own
// copies go, and a folder only when nothing of the user's is left in it.
TEST(FileHelpers, AViewCopyIsReadOnlyAndOnlyTheProgramsCopiesAreRemoved)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/Контрола.xlsx");
    touch(file);
    RecordingPrompter prompter;
    FakeOpener opener(DesktopOpener::Result::Opened);
    for (int i = 0; i < 4; ++i)
        OpenFileInExcel(file, prompter, opener);
    EXPECT_TRUE(prompter.messages.isEmpty());
    ASSERT_EQ(opener.opened.size(), 4);
    QSet<QString> folders;
    for (const QString &copy : opener.opened) {
        EXPECT_NE(copy, file);
        EXPECT_EQ(QFileInfo(copy).fileName(), QFileInfo(file).fileName());
        EXPECT_EQ(testutil::readAll(copy), "x");
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0222, 0u) << copy.toStdString() << " is writable";
        folders.insert(QFileInfo(copy).path());
    }
    EXPECT_EQ(folders.size(), 4) << "each copy in a folder of its own";

    // What the user may leave: an edit saved beside a copy under a name of its own; an
    // edit saved over a copy (a new file at its name); a copy written in place after
    // its permission was given back.
    const QString savedBeside = QFileInfo(opener.opened[1]).path() + QStringLiteral("/Моя редакция.xlsx");
    writeAll(savedBeside, "edit beside");
    const QString replacement = opener.opened[2] + QStringLiteral(".new");
    writeAll(replacement, "edit over");
    ASSERT_TRUE(QFile::remove(opener.opened[2]));
    ASSERT_TRUE(QFile::rename(replacement, opener.opened[2]));
    ASSERT_TRUE(QFile::setPermissions(opener.opened[3], QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    writeAll(opener.opened[3], "edit in place");

    RemoveViewCopies();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(opener.opened[0]).path())) << "an emptied folder stays";
    EXPECT_FALSE(QFileInfo::exists(opener.opened[1])) << "the copy beside the user's edit stays";
    EXPECT_EQ(testutil::readAll(savedBeside), QByteArray("edit beside")) << "the user's edit beside the copy was removed";
    EXPECT_EQ(testutil::readAll(opener.opened[2]), QByteArray("edit over")) << "the user's edit over the copy was removed";
    EXPECT_EQ(testutil::readAll(opener.opened[3]), QByteArray("edit in place")) << "the user's edit in the copy was removed";
    EXPECT_EQ(testutil::readAll(file), "x");
    for (const QString &copy : opener.opened.mid(1))
        QDir(QFileInfo(copy).path()).removeRecursively();
}

TEST(FileHelpers, SaveWorkbookAsPicksTheFormatByTheName)
{
    QTemporaryDir dir;
    xl::automation::ExcelApplication excel;
    xl::automation::ExcelWorkbook book = excel.Workbooks().Add();
    book.Sheets().Item(1).Range("A1").setValue(QStringLiteral("Сума"));
    struct Case {
        const char *name;
        QByteArray magic;
    } cases[] = {
        {"/out.XLS", QByteArray("\xD0\xCF\x11\xE0", 4)}, // compound file: Excel 97-2003
        {"/out.xls", QByteArray("\xD0\xCF\x11\xE0", 4)},
        {"/out.xlsx", QByteArray("PK")},
    };
    for (const Case &c : cases) {
        const QString path = dir.path() + c.name;
        (void)SaveWorkbookAs(book, path, QString());
        EXPECT_TRUE(testutil::readAll(path).startsWith(c.magic)) << c.name;
    }
    excel.Quit();
}
