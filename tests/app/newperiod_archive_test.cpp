// The new-period dialog's archive choices and the list of settings archives on the
// download site, served by a loopback HTTP server; the archives are written with
// libarchive.

#include "common/sevenzip_writer.h"
#include "common/small_disk.h"
#include "app/dialogs/download.h"
#include "app/dialogs/internetinfofile.h"
#include "app/dialogs/newperiod.h"
#include "model/archive.h"
#include "app_testutil.h"
#include "loopbackserver.h"

#include <QCoreApplication>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using apptest::LoopbackServer;
using testarchive::Entry;
using testfiles::everythingUnder;

const QByteArray kListPath = "/downloads/TarselXU/tarselx.xml";

// Writes the entries to a 7z file in a temporary folder and returns its bytes; the folder is
// removed when dir goes out of scope, so only the bytes survive. A failed write is only a
// non-fatal failure, and the bytes read back are still returned.
QByteArray archiveBytes(const std::vector<Entry> &entries)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.7z");
    EXPECT_TRUE(testarchive::write7z(file, entries));
    return testfiles::readAll(file);
}

// Two settings files plus a 50,000-byte file in a Cyrillic-named subfolder, so extraction must
// create a folder and write a file larger than one small piece. Static, so the vector is built
// once and shared by every test that uses it.
const std::vector<Entry> &periodEntries()
{
    static const std::vector<Entry> entries = {
        {.path = "TarselX.dat", .data = "[Sheets]\r\nbsTrialBalance=TRIAL-BALANCE\r\n"},
        {.path = "TSCheck.dat", .data = "AI14=Контрола\r\n"},
        {.path = "Бланка/бланка.xls", .data = QByteArray(50'000, 'b')},
    };
    return entries;
}

// Each test gets its own loopback server, an empty temporary program folder and a scripted
// prompter that records each message in shown, so tests count and compare messages instead of
// dismissing windows.
class DownloadSiteTest : public ::testing::Test {
protected:
    // Points the download code at the library built beside the tests and at this test's server;
    // TearDown clears both so no later test keeps this server's address.
    void SetUp() override
    {
        apptest::ensureApplication();
        app::SetDownloadLibraryFileName(QStringLiteral(TARSELX_BINARY_DIR "/libkwDownloadU.so"));
        app::SetDownloadSite(server.site());
    }
    void TearDown() override
    {
        app::SetDownloadSite({});
        app::SetDownloadLibraryFileName({});
    }
    // Serves the list at kListPath as text/xml; the tests call this again with other bodies, and
    // serve the same path directly, to change what the next refresh receives.
    void serveList(const QByteArray &xml) { server.serve(kListPath.toStdString(), {.body = xml, .contentType = "text/xml"}); }
    // pieceSize and pauseMs make the server send the body in chunks with pauses between them, so a
    // download spans many progress calls; the zero defaults are passed through as they are.
    void serveArchive(const std::string &path, const QByteArray &bytes, int pieceSize = 0, int pauseMs = 0)
    {
        server.serve(path, {.body = bytes, .pieceSize = pieceSize, .pauseMs = pauseMs});
    }
    // The downloaded archive lands in this folder as tmp_data.7z, and extracted period folders
    // appear here too.
    QString programFile(const QString &name) const { return QDir(program.path()).filePath(name); }

    LoopbackServer server;
    QTemporaryDir program;
    apptest::ScriptedPrompter prompter;
};

// A server that never answers gives no size: the bar, busy while it waited, is empty
// again once the message is there.
TEST_F(DownloadSiteTest, AnUnreachableServerLeavesTheProgressBarIdle)
{
    // Overrides the site from SetUp with port 1 on the loopback address, where the test expects no
    // server to answer, so the refresh fails on connecting.
    app::SetDownloadSite(QStringLiteral("https://127.0.0.1:1"));
    app::TInternetInfoFile dialog(program.path(), &prompter);
    dialog.acRefreshExecute();
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_TRUE(prompter.shown[0].text.startsWith(QStringLiteral("Няма връзка със сървъра"))) << prompter.shown[0].text.toStdString();
    // Qt draws a busy bar when minimum and maximum are both 0; a positive maximum with value 0
    // means the bar is a plain empty range again.
    EXPECT_GT(dialog.ProgressBar()->maximum(), 0) << "the bar still has the busy look";
    EXPECT_EQ(dialog.ProgressBar()->value(), 0);
}

TEST_F(DownloadSiteTest, TheListIsShownOnceAndAListThatIsNotXmlLeavesItEmpty)
{
    serveList("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<templates>"
              "<template name=\"\xce\xf2\xf7\xe5\xf2 2016\" url=\"/files/2016.7z\"/>"
              "<template name=\"Other\" url=\"https://127.0.0.1:1/other.7z\"/></templates>");
    app::TInternetInfoFile dialog(program.path(), &prompter);
    // Before any refresh the tree is empty and acChoose stays disabled, because no row can be
    // selected.
    EXPECT_EQ(dialog.vst()->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog.action("acChoose")->isEnabled());
    // Refreshing twice must still give two rows, not four: a refresh replaces the list instead of
    // appending to it.
    dialog.acRefreshExecute();
    dialog.acRefreshExecute();
    ASSERT_EQ(dialog.vst()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.vst()->topLevelItem(0)->text(0), QStringLiteral("Отчет 2016"));
    // A relative url is joined to the server's site; the absolute https one is kept as written.
    EXPECT_EQ(dialog.links()[0].url, server.site() + "/files/2016.7z");
    EXPECT_EQ(dialog.links()[1].url, "https://127.0.0.1:1/other.7z");
    EXPECT_TRUE(prompter.shown.empty());
    // Selecting a row is what enables acChoose.
    dialog.vst()->setCurrentItem(dialog.vst()->topLevelItem(0));
    EXPECT_TRUE(dialog.action("acChoose")->isEnabled());

    // Each case is served in turn to the same dialog, which at first still holds the two entries
    // above, so each case also checks that a failed or empty refresh clears the earlier rows and
    // disables acChoose again.
    struct Case {
        const char *what;
        QByteArray list;
        QString error; // none: no message
    } cases[] = {
        // an empty list is told as such, not as XML cut short at its first character
        {"no entries", "<templates/>", QStringLiteral("Списъкът с настройки е празен.")},
        {"entries of another kind only", "<templates><note/></templates>", QStringLiteral("Списъкът с настройки е празен.")},
        {"an empty file", "", QStringLiteral("Списъкът с настройки е празен.")},
        {"only white space", " \r\n\t\n", QStringLiteral("Списъкът с настройки е празен.")},
        {"only the declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", QStringLiteral("Списъкът с настройки е празен.")},
        {"a web page", "<html><body>Not found</body>",
         QStringLiteral("Списъкът с настройки не е в очаквания вид: коренният елемент е „html“, а не „templates“.")},
        {"other root", "<list><template name=\"a\" url=\"b\"/></list>",
         QStringLiteral("Списъкът с настройки не е в очаквания вид: коренният елемент е „list“, а не „templates“.")},
        // where the parser stopped, what it found in Bulgarian and its own words after
        {"cut short", "<templates>\n<template name=\"a\" url=\"b\">",
         QStringLiteral("Списъкът с настройки не е валиден XML (ред 2, колона 27): крайният етикет не съответства на "
                        "началния или липсва (Start-end tags mismatch).")},
    };
    for (const Case &c : cases) {
        // Cleared so each case counts only its own messages.
        prompter.shown.clear();
        serveList(c.list);
        dialog.acRefreshExecute();
        EXPECT_EQ(dialog.vst()->topLevelItemCount(), 0) << c.what;
        EXPECT_FALSE(dialog.action("acChoose")->isEnabled()) << c.what;
        // An empty error means no message is expected; otherwise exactly one must have been shown.
        EXPECT_EQ(prompter.shown.size(), c.error.isEmpty() ? 0u : 1u) << c.what;
        if (!prompter.shown.empty()) {
            EXPECT_EQ(prompter.shown[0].text, c.error) << c.what;
        }
    }
    // Nothing served at all: the transfer's error, the list empty.
    server.serve(kListPath.toStdString(), {.body = "gone", .status = 404});
    prompter.shown.clear();
    dialog.acRefreshExecute();
    EXPECT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(dialog.vst()->topLevelItemCount(), 0);
}

// Only https links are offered: an entry without a link once became a link to the list
// itself, file, script, ftp and UNC links were listed only to be refused on download, and
// a plain http one would bring the archive unchecked. The entries left out are said once.
TEST_F(DownloadSiteTest, OnlyHttpsLinksAreListedAndTheOthersAreSaidOnce)
{
    // Nine entries, of which only "relative" and "secure" survive, so the single message counts
    // the other seven. "secure" shows that the scheme is matched without regard to case and comes
    // back as lower-case https.
    serveList("<templates>"
              "<template name=\"no link\"/>"
              "<template name=\"empty\" url=\" \"/>"
              "<template name=\"relative\" url=\"/files/a.7z\"/>"
              "<template name=\"file\" url=\"file:///etc/passwd\"/>"
              "<template name=\"script\" url=\"javascript:alert(1)\"/>"
              "<template name=\"ftp\" url=\"ftp://example.org/a.7z\"/>"
              "<template name=\"unc\" url=\"\\\\server\\share\\a.7z\"/>"
              "<template name=\"plain\" url=\"http://example.org/a.7z\"/>"
              "<template name=\"secure\" url=\"HTTPS://example.org/b.7z\"/>"
              "</templates>");
    app::TInternetInfoFile dialog(program.path(), &prompter);
    dialog.acRefreshExecute();
    const std::vector<app::TemplateLink> expected = {{"relative", server.site() + "/files/a.7z"},
                                                     {"secure", "https://example.org/b.7z"}};
    EXPECT_EQ(dialog.links(), expected);
    EXPECT_EQ(dialog.vst()->topLevelItemCount(), 2);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text,
              QStringLiteral("7 от записите в списъка с настройки нямат връзка https и са пропуснати."));
}

TEST_F(DownloadSiteTest, ChoosingDownloadsTheArchiveWholeOrNotAtAll)
{
    // Two different archives, so an overwrite is visible by content; A comes in 8192-byte pieces
    // so its transfer spans several progress updates. Nothing is served for /missing.7z.
    const QByteArray first = archiveBytes(periodEntries());
    const QByteArray second = archiveBytes({{.path = "TarselX.dat", .data = "second"}});
    serveList("<templates><template name=\"A\" url=\"/a.7z\"/><template name=\"B\" url=\"/b.7z\"/>"
              "<template name=\"Missing\" url=\"/missing.7z\"/></templates>");
    serveArchive("/a.7z", first, 8192);
    serveArchive("/b.7z", second);
    const QString target = programFile("tmp_data.7z");
    // Builds a fresh dialog for each choice and returns it, so its result, n(), u() and progress
    // bar can be read afterwards. The prompter is shared, so messages accumulate across the three
    // choices.
    const auto choose = [&](int row) {
        auto dialog = std::make_unique<app::TInternetInfoFile>(program.path(), &prompter);
        dialog->acRefreshExecute();
        dialog->vst()->setCurrentItem(dialog->vst()->topLevelItem(row));
        dialog->acChooseExecute();
        return dialog;
    };
    auto a = choose(0);
    EXPECT_EQ(a->result(), QDialog::Accepted);
    EXPECT_EQ(a->n(), "A");
    EXPECT_EQ(a->u(), target);
    EXPECT_EQ(testfiles::readAll(target), first);
    // Once the download ends, the bar's value equals the archive's byte count.
    EXPECT_EQ(a->ProgressBar()->value(), first.size());
    // A second choice overwrites the file; a failed one leaves it and keeps the dialog open.
    EXPECT_EQ(choose(1)->result(), QDialog::Accepted);
    EXPECT_EQ(testfiles::readAll(target), second);
    // The failed choice adds exactly one message, leaves the second archive's bytes in place, and
    // leaves no other file, such as a partial copy, in the program folder.
    auto missing = choose(2);
    EXPECT_NE(missing->result(), QDialog::Accepted);
    EXPECT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(testfiles::readAll(target), second);
    EXPECT_EQ(everythingUnder(program.path()), QStringList{"tmp_data.7z"});
}

// The archive fills the disk while it comes down (during the transfer) or only when the
// last buffer goes out: either way the user reads that the disk is full, in Bulgarian,
// and nothing of the archive stays.
TEST_F(DownloadSiteTest, AFullDiskWhileDownloadingTheArchiveIsNamed)
{
    // Mounts a 256 KiB tmpfs, which needs root; without it the test is skipped rather than failed.
    testfiles::SmallDisk disk("size=256k");
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (it needs root)";
    // 1 MiB of varied bytes, four times the disk, sent in 64 KiB pieces, so the disk fills while
    // the transfer is still running.
    QByteArray big(1 << 20, '\0');
    for (int i = 0; i < big.size(); ++i) // in unsigned arithmetic, which wraps where int would overflow
        big[i] = char(static_cast<unsigned>(i) * 7919u >> 5);
    serveList("<templates><template name=\"Big\" url=\"/big.7z\"/><template name=\"Small\" url=\"/small.7z\"/>"
              "</templates>");
    serveArchive("/big.7z", big, 65536);
    // fits the disk's blocks but not with the large file beside it (filled below)
    serveArchive("/small.7z", QByteArray(8000, 's'));
    // The expected text names the target with native separators, as the dialog shows it to the
    // user.
    const QString target = QDir::toNativeSeparators(disk.filePath("tmp_data.7z"));
    const QString full = QStringLiteral("Файлът %1 не може да бъде записан: дискът е пълен.").arg(target);
    // The dialog lives only inside the lambda; only its result leaves, and the messages stay in
    // the shared prompter.
    const auto choose = [&](int row) {
        app::TInternetInfoFile dialog(disk.path(), &prompter);
        dialog.acRefreshExecute();
        dialog.vst()->setCurrentItem(dialog.vst()->topLevelItem(row));
        dialog.acChooseExecute();
        return dialog.result();
    };
    // The big archive must fail with the full-disk text and leave the disk empty.
    EXPECT_NE(choose(0), QDialog::Accepted);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text, full);
    EXPECT_EQ(everythingUnder(disk.path()), QStringList());

    // Writes 4096-byte blocks until a write or flush falls short, so the disk is full before the
    // small archive is chosen.
    QFile filler(disk.filePath("filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush()) {
    }
    filler.close();
    // The small archive now fails too, with the same text as the first case, and only the filler
    // stays.
    EXPECT_NE(choose(1), QDialog::Accepted);
    ASSERT_EQ(prompter.shown.size(), 2u);
    EXPECT_EQ(prompter.shown[1].text, full);
    EXPECT_EQ(everythingUnder(disk.path()), QStringList{"filler"});
}

// Both downloads of the dialog, the list's and the archive's, from servers that trickle
// or send without end: "Отказ" stops each and closes the dialog, with nothing left.
TEST_F(DownloadSiteTest, CancelDuringEitherDownloadStopsItAndLeavesNoFile)
{
    // In the list cases the archive path gets a one-byte answer and the slow answer goes on the
    // list. In the archive cases the list is served normally, refreshed and its row selected
    // first, so only the archive download is slow.
    const QByteArray list = "<templates><template name=\"Slow\" url=\"/slow.7z\"/></templates>";
    struct Case {
        const char *what;
        bool archive; // else the list
        LoopbackServer::Answer answer;
    } cases[] = {
        {"list, trickled", false, {.body = list, .pieceSize = 1, .pauseMs = 20}},
        {"list, endless", false, {.body = list, .pieceSize = 1024, .pauseMs = 1, .repeatUpTo = 64 << 20, .announcedLength = -2}},
        {"archive, slow", true, {.body = QByteArray(400'000, 's'), .pieceSize = 4096, .pauseMs = 5}},
        {"archive, endless", true, {.body = QByteArray(4096, 's'), .pieceSize = 4096, .pauseMs = 1, .repeatUpTo = 64 << 20, .announcedLength = -2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        serveList(list);
        server.serve("/slow.7z", c.archive ? c.answer : LoopbackServer::Answer{.body = "x"});
        app::TInternetInfoFile dialog(program.path(), &prompter);
        if (c.archive) {
            dialog.acRefreshExecute();
            dialog.vst()->setCurrentItem(dialog.vst()->topLevelItem(0));
        } else {
            // The slow answer replaces the list served just above, before any refresh asks for it.
            server.serve(kListPath.toStdString(), c.answer);
        }
        // clicked makes the timer cancel only once; actionsDisabled records, at the moment of the
        // click, that both acRefresh and acChoose were off during the transfer.
        bool clicked = false;
        bool actionsDisabled = false;
        QTimer clicker;
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            // The timer runs only inside the progress calls of a transfer under way.
            if (clicked || !dialog.isDownloading())
                return;
            actionsDisabled = !dialog.action("acRefresh")->isEnabled() && !dialog.action("acChoose")->isEnabled();
            dialog.findChild<QPushButton *>("btCancel")->click();
            clicked = true;
        });
        // Fires every millisecond, but only while events are processed, and the lambda acts only
        // when isDownloading() is true.
        clicker.start(1);
        if (c.archive)
            dialog.acChooseExecute();
        else
            dialog.acRefreshExecute();
        // After the cancel the dialog is rejected with no file name and no message, and the
        // program folder is empty again: no partial list or archive is left.
        EXPECT_TRUE(clicked);
        EXPECT_TRUE(actionsDisabled);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_TRUE(dialog.u().isEmpty());
        EXPECT_TRUE(prompter.shown.empty());
        EXPECT_EQ(everythingUnder(program.path()), QStringList());
    }
}

// The new-period dialog unpacks with a progress window: "Отказ" in it stops the
// extraction, and a bomb is refused naming its limit; neither leaves a folder.
TEST_F(DownloadSiteTest, ExtractionShowsProgressAndCancelOrALimitLeavesNoFolder)
{
    QTemporaryDir elsewhere;
    // 200 files of 10,000 bytes each, enough work for the extraction to still be running when the
    // timer first sees the progress window.
    std::vector<Entry> many;
    for (int i = 0; i < 200; ++i)
        many.push_back({.path = QStringLiteral("f%1.dat").arg(i), .data = QByteArray(10'000, char('a' + i % 26))});
    const QString slow = elsewhere.filePath("many.7z");
    testfiles::writeAll(slow, archiveBytes(many));
    std::vector<Entry> tooMany;
    // The loop runs to maxEntries inclusive, so the archive holds one entry more than the limit
    // allows; the text checked below names 10000.
    for (int i = 0; i <= model::ArchiveLimits{}.maxEntries; ++i)
        tooMany.push_back({.path = QStringLiteral("f%1").arg(i), .data = ""});
    const QString bomb = elsewhere.filePath("bomb.7z");
    testfiles::writeAll(bomb, archiveBytes(tooMany));

    // Shared by both attempts, so it must still be empty after the cancel and the refusal.
    model::PeriodList dirs;
    app::TNewPeriod dialog(dirs, program.path(), &prompter);
    apptest::fillNewPeriod(dialog, "Нов", "new", "rbFile");
    dialog.infofile = slow;
    int shownValue = -1;
    QTimer clicker;
    // Looks the progress window up by object name, records its value the first time it is visible,
    // and cancels it; shownValue >= 0 also stops a second cancel.
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        auto *progress = dialog.findChild<QProgressDialog *>("ExtractProgress");
        if (!progress || shownValue >= 0 || !progress->isVisible())
            return;
        shownValue = progress->value();
        progress->cancel();
    });
    clicker.start(1);
    EXPECT_EQ(dialog.acOkExecute(), model::errorText(model::Fault::ExtractionStopped));
    EXPECT_GE(shownValue, 0);
    // Stopped so the bomb is refused by its entry limit alone, not by a cancel.
    clicker.stop();
    dialog.infofile = bomb;
    EXPECT_TRUE(dialog.acOkExecute().contains(QStringLiteral("съдържа повече от 10000 файла и папки")));
    EXPECT_TRUE(dirs.entries.isEmpty());
    EXPECT_EQ(everythingUnder(program.path()), QStringList());
}

TEST_F(DownloadSiteTest, NewPeriodFromALocalOrADownloadedArchive)
{
    // The same bytes are used as a local file and as a download, so the two period folders must
    // end up alike.
    const QByteArray archive = archiveBytes(periodEntries());
    QTemporaryDir elsewhere;
    const QString local = elsewhere.filePath("settings.7z");
    testfiles::writeAll(local, archive);
    serveList("<templates><template name=\"Отчет 2016\" url=\"/2016.7z\"/></templates>");
    serveArchive("/2016.7z", archive, 16384);
    model::PeriodList dirs;

    app::TNewPeriod fromFile(dirs, program.path(), &prompter);
    // Disabled at first; it is expected to be enabled once rbFile is chosen and a chooser is set.
    EXPECT_FALSE(fromFile.findChild<QPushButton *>("btChooseFile")->isEnabled());
    apptest::fillNewPeriod(fromFile, "Отчет 2016", "2016", "rbFile");
    // OK with no file chosen yet returns this text and creates nothing.
    EXPECT_EQ(fromFile.acOkExecute(), QStringLiteral("Не намерен информационния файл."));
    // Replaces the file dialog with a lambda returning the local archive, so clicking the button
    // opens no window.
    fromFile.setChooseFileDialog([&] { return local; });
    ASSERT_TRUE(fromFile.findChild<QPushButton *>("btChooseFile")->isEnabled());
    fromFile.findChild<QPushButton *>("btChooseFile")->click();
    // The label shows only the file name, not the full path.
    EXPECT_EQ(fromFile.findChild<QLabel *>("lInfoFile")->text(), "settings.7z");
    EXPECT_EQ(fromFile.acOkExecute(), QString());
    EXPECT_EQ(everythingUnder(programFile("2016")),
              (QStringList{"TSCheck.dat", "TarselX.dat", "Бланка", "Бланка/бланка.xls"}));
    EXPECT_TRUE(QFileInfo::exists(local)); // the user's own file stays

    app::TNewPeriod fromInternet(dirs, program.path(), &prompter);
    apptest::fillNewPeriod(fromInternet, "Отчет 2016 (2)", "2016b", "rbInternet");
    EXPECT_EQ(fromInternet.acOkExecute(), QStringLiteral("Не е изтеглен файл от интернет."));
    // Runs the real download dialog, parented to fromInternet, against the loopback server; a
    // dialog that is not accepted yields nullopt, otherwise its name and downloaded file are
    // returned.
    fromInternet.setInternetDialog([&]() -> std::optional<app::TNewPeriod::Downloaded> {
        app::TInternetInfoFile dialog(program.path(), &prompter, &fromInternet);
        dialog.acRefreshExecute();
        dialog.vst()->setCurrentItem(dialog.vst()->topLevelItem(0));
        dialog.acChooseExecute();
        if (dialog.result() != QDialog::Accepted)
            return std::nullopt;
        return app::TNewPeriod::Downloaded{dialog.n(), dialog.u()};
    });
    fromInternet.findChild<QPushButton *>("btFromInternet")->click();
    EXPECT_EQ(fromInternet.findChild<QLabel *>("lNetFile")->text(), QStringLiteral("Отчет 2016"));
    // The download is stored as tmp_data.7z in the program folder; after a successful OK it is
    // removed (checked below).
    EXPECT_EQ(fromInternet.netfile, programFile("tmp_data.7z"));
    EXPECT_EQ(fromInternet.acOkExecute(), QString());
    EXPECT_EQ(everythingUnder(programFile("2016b")), everythingUnder(programFile("2016")));
    EXPECT_EQ(testfiles::readAll(programFile("2016b/Бланка/бланка.xls")), QByteArray(50'000, 'b'));
    EXPECT_FALSE(QFileInfo::exists(programFile("tmp_data.7z")));
    // Each successful OK appends one entry, in order, with the name and folder entered.
    ASSERT_EQ(dirs.entries.size(), 2);
    EXPECT_EQ(dirs.entries[0], (model::PeriodEntry{QStringLiteral("Отчет 2016"), "2016"}));
    EXPECT_EQ(dirs.entries[1], (model::PeriodEntry{QStringLiteral("Отчет 2016 (2)"), "2016b"}));
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(DownloadSiteTest, AHostileOrDamagedArchiveLeavesNoNewFolder)
{
    // Cases marked downloaded are written to tmp_data.7z in the program folder, as a download
    // would be; the others sit elsewhere as the user's own file. Two cases cut the last 40 bytes
    // off a good archive.
    QTemporaryDir elsewhere;
    const QByteArray good = archiveBytes(periodEntries());
    struct Case {
        const char *what;
        QByteArray archive;
        bool downloaded;
    } cases[] = {
        {"parent entry", archiveBytes({{.path = "TarselX.dat", .data = "x"}, {.path = "../escaped.txt", .data = "x"}}),
         false},
        {"absolute entry", archiveBytes({{.path = "/tmp/tarselx-escaped.txt", .data = "x"}}), true},
        {"link", archiveBytes({{.path = "link", .kind = Entry::Symlink, .linkTarget = "/"}}), false},
        {"cut", good.left(good.size() - 40), false},
        {"cut, downloaded", good.left(good.size() - 40), true},
        {"not an archive", "plain text", false},
    };
    for (const Case &c : cases) {
        model::PeriodList dirs;
        app::TNewPeriod dialog(dirs, program.path(), &prompter);
        const QString file = c.downloaded ? programFile("tmp_data.7z") : elsewhere.filePath("x.7z");
        testfiles::writeAll(file, c.archive);
        apptest::fillNewPeriod(dialog, "Нов", "new", c.downloaded ? "rbInternet" : "rbFile");
        (c.downloaded ? dialog.netfile : dialog.infofile) = file;
        const QString error = dialog.acOkExecute();
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_TRUE(dirs.entries.isEmpty()) << c.what;
        // A failed extraction leaves no new folder; a downloaded archive is still in place, so it
        // is removed at the end of each pass to give the next case a clean folder.
        EXPECT_EQ(everythingUnder(program.path()), c.downloaded ? QStringList{"tmp_data.7z"} : QStringList())
            << c.what << ": " << error.toStdString();
        QFile::remove(programFile("tmp_data.7z"));
    }
    // The user's own archive is left in place after every failed case.
    EXPECT_EQ(everythingUnder(elsewhere.path()), QStringList{"x.7z"});
    // The absolute entry must not have been written outside the new folder.
    EXPECT_FALSE(QFileInfo::exists("/tmp/tarselx-escaped.txt"));
}

TEST(NewPeriodFolderName, OnlyOnePlainFolderNameIsTaken)
{
    // Separators, dot-only names, characters Windows forbids in file names, and a tab all get the
    // same message.
    for (const char *bad : {"a/b", "a\\b", ".", "..", "a:b", "a*b", "a?b", "a|b", "a<b", "a\"b", "a\tb"})
        EXPECT_EQ(app::periodFolderNameProblem(QString::fromLatin1(bad)),
                  QStringLiteral("Директорията трябва да е име на папка, без път."))
            << bad;
    // Dots inside a name or before other characters, spaces, Cyrillic letters and brackets are all
    // accepted.
    for (const char *good : {"2016", "Отчет 2016", "a.b", "...x", "a-b_c (2)"})
        EXPECT_EQ(app::periodFolderNameProblem(QString::fromUtf8(good)), QString()) << good;
    // Kept in TarselX.ini, which is Windows-1251: "fü" came back as "f?", a new empty folder.
    EXPECT_EQ(app::periodFolderNameProblem(QStringLiteral("fü")),
              QStringLiteral("Директория: знакът „ü“ липсва в кодовата таблица Windows-1251, в която се записва, и "
                             "при следващото отваряне би се показал като „?“. Заменете го с друг знак."));
    // The same name passes when the list is kept in UTF-8 with a BOM, so the check depends on the
    // encoding passed in.
    EXPECT_EQ(app::periodFolderNameProblem(QStringLiteral("fü"), model::TextEncoding::Utf8Bom), QString())
        << "a list kept in Unicode holds it";
}

} // namespace
