// The remote-support tool: found in the user's data folder and started, or asked for,
// downloaded from a loopback server with the download window, and started; a stopped
// or failed download leaves nothing behind and starts nothing.

#include "app/dialogs/download.h"
#include "app/dialogs/downloaddialog.h"
#include "app/dialogs/remotesupport.h"
#include "app_testutil.h"
#include "loopbackserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Answer = model::Prompter::Answer;

class RemoteSupport : public ::testing::Test {
protected:
    void SetUp() override
    {
        apptest::ensureApplication();
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        app::SetDownloadLibraryFileName(QStringLiteral(TARSELX_BINARY_DIR "/libkwDownloadU.so"));
        app::SetDownloadSite(server.site());
        tool = app::remoteSupportTool(QSysInfo::currentCpuArchitecture());
    }
    void TearDown() override
    {
        app::SetDownloadSite({});
        app::SetDownloadLibraryFileName({});
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    }
    QStringList folderContents() const
    {
        return QDir(tool.folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    void serveTool(const apptest::LoopbackServer::Answer &answer)
    {
        server.serve(tool.url.mid(server.site().size()).toStdString(), answer);
    }

    QTemporaryDir home;
    apptest::LoopbackServer server;
    apptest::ScriptedPrompter prompter;
    apptest::RecordingOpener starter;
    app::RemoteSupportTool tool;

private:
    QByteArray m_oldDataHome;
};

const QByteArray kTool = QByteArray("#!/bin/sh\necho remote support\n") + QByteArray(300'000, '#');

} // namespace

TEST_F(RemoteSupport, TheToolLivesInTheUsersDataFolderAndComesInTheBuildOfTheProcessor)
{
    EXPECT_EQ(tool.folder, home.path() + QStringLiteral("/Kivor/Farlink/"));
    EXPECT_EQ(tool.fileName, tool.folder + QStringLiteral("Farlink"));
    EXPECT_TRUE(QFileInfo(tool.folder).isDir()); // made when it was built
    const struct {
        const char *cpu;
        const char *path;
    } cases[] = {{"x86_64", "/downloads/Farlink/Farlink_x64"},
                 {"ia64", "/downloads/Farlink/Farlink_x64"},
                 {"i386", "/downloads/Farlink/Farlink_x86"},
                 {"arm64", "/downloads/Farlink/Farlink_x86"}};
    for (const auto &c : cases)
        EXPECT_EQ(app::remoteSupportTool(QLatin1String(c.cpu)).url, server.site() + QLatin1String(c.path)) << c.cpu;
    app::SetDownloadSite({});
    EXPECT_TRUE(app::remoteSupportTool(QStringLiteral("x86_64")).url.startsWith(u"https://download.kivor.bg/"));
}

// A program is started only when it came over HTTPS from a server that proved who it is:
// from a plain site, or one whose certificate nobody vouches for, nothing is kept or run.
TEST_F(RemoteSupport, AToolFromAnUncheckedServerIsNeitherKeptNorStarted)
{
    apptest::LoopbackServer plain(apptest::LoopbackServer::Scheme::Http);
    apptest::LoopbackServer untrusted(apptest::LoopbackServer::Scheme::UntrustedHttps);
    for (apptest::LoopbackServer *site : {&plain, &untrusted}) {
        SCOPED_TRACE(site->site().toStdString());
        app::SetDownloadSite(site->site());
        const app::RemoteSupportTool unchecked = app::remoteSupportTool(QSysInfo::currentCpuArchitecture());
        site->serve(unchecked.url.mid(site->site().size()).toStdString(), {.body = kTool});
        prompter.answers = {Answer::Yes};
        app::RunRemoteSupport(prompter, starter);
        EXPECT_TRUE(prompter.texts().last().contains(QStringLiteral("Нищо не е изтеглено"))
                    || prompter.texts().last().contains(QStringLiteral("само по защитена връзка (HTTPS)")))
            << prompter.texts().last().toStdString();
        EXPECT_TRUE(folderContents().isEmpty()) << folderContents().join(u' ').toStdString();
        EXPECT_TRUE(starter.opened.isEmpty());
    }
    EXPECT_EQ(plain.requestCount(), 0);
}

TEST_F(RemoteSupport, APresentToolStartsAtOnceWithoutAQuestionOrADownload)
{
    testfiles::writeAll(tool.fileName, "#!/bin/sh\n");
    app::RunRemoteSupport(prompter, starter);
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(starter.opened, QStringList{tool.fileName});
}

TEST_F(RemoteSupport, NoToTheQuestionDownloadsNothingAndSaysNothingMore)
{
    serveTool({.body = kTool});
    prompter.answers = {Answer::No};
    app::RunRemoteSupport(prompter, starter);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_TRUE(prompter.shown[0].question);
    EXPECT_EQ(prompter.shown[0].text, QStringLiteral("Download and run remote support software?"));
    EXPECT_EQ(prompter.shown[0].caption, QString()); // the box is titled after the program
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(folderContents().isEmpty());
    EXPECT_TRUE(starter.opened.isEmpty());
}

TEST_F(RemoteSupport, AMissingToolIsDownloadedWithTheWindowAndStarted)
{
    serveTool({.body = kTool, .pieceSize = 16384, .pauseMs = 2});
    prompter.answers = {Answer::Yes};
    int progressSeen = 0;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (app::TDefaultDownloadDialog *d = app::DownloadDialog())
            progressSeen = std::max(progressSeen, d->ProgressBar1()->value());
    });
    watcher.start(1);
    app::RunRemoteSupport(prompter, starter);
    EXPECT_GT(progressSeen, 0);
    EXPECT_EQ(app::DownloadDialog(), nullptr);
    EXPECT_EQ(testfiles::readAll(tool.fileName), kTool);
    EXPECT_TRUE(QFileInfo(tool.fileName).isExecutable());
    EXPECT_EQ(folderContents(), QStringList{QStringLiteral("Farlink")}); // no temporary file left
    EXPECT_EQ(starter.opened, QStringList{tool.fileName});
    EXPECT_EQ(prompter.shown.size(), 1u); // the question only
}

TEST_F(RemoteSupport, CancelLeavesNothingBehindStartsNothingAndTheNextRunAsksAgain)
{
    serveTool({.body = kTool, .pieceSize = 4096, .pauseMs = 5});
    prompter.answers = {Answer::Yes};
    bool clicked = false;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        app::TDefaultDownloadDialog *d = app::DownloadDialog();
        if (d && !clicked && d->ProgressBar1()->value() > 0) {
            d->btCancel()->click();
            clicked = true;
        }
    });
    clicker.start(1);
    app::RunRemoteSupport(prompter, starter);
    clicker.stop();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(folderContents().isEmpty()) << folderContents().join(u' ').toStdString();
    EXPECT_TRUE(starter.opened.isEmpty());
    EXPECT_EQ(prompter.texts().last(), QStringLiteral("Remote support could not be started."));

    prompter.answers = {Answer::No};
    app::RunRemoteSupport(prompter, starter);
    EXPECT_EQ(prompter.texts().last(), QStringLiteral("Download and run remote support software?"));
}

TEST_F(RemoteSupport, AFailedDownloadOrAMissingLibraryIsReportedAndStartsNothing)
{
    serveTool({.body = "not here", .status = 404});
    prompter.answers = {Answer::Yes};
    app::RunRemoteSupport(prompter, starter);
    EXPECT_TRUE(prompter.texts().last().contains(tool.url)) << prompter.texts().last().toStdString();
    EXPECT_TRUE(folderContents().isEmpty());

    app::SetDownloadLibraryFileName(home.filePath(QStringLiteral("libnothere.so")));
    prompter.answers = {Answer::Yes};
    app::RunRemoteSupport(prompter, starter);
    EXPECT_EQ(prompter.texts().last(),
              QStringLiteral("Библиотеката %1 не е намерена.").arg(home.filePath(QStringLiteral("libnothere.so"))));
    EXPECT_EQ(app::DownloadDialog(), nullptr);
    EXPECT_TRUE(folderContents().isEmpty());
    EXPECT_TRUE(starter.opened.isEmpty());
}
