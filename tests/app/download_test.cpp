// The download library through the program's wrappers and the download window,
// against loopback HTTPS servers the tests start themselves.

#include "app/dialogs/download.h"
#include "app/dialogs/downloaddialog.h"
#include "kwdownload/kwdownload.h"
#include "common/bounded.h"
#include "common/cpu_time_limit.h"
#include "common/error_of.h"
#include "common/small_disk.h"
#include "common/testfiles.h"
#include "app_testutil.h"
#include "loopbackserver.h"
#include "model/textfile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Memory the tests make run out: the first allocation of at least this many bytes fails,
// once (0: none fails). Replacing the allocator of the test program replaces it for the
// download library it loads too. Every form of the plain new and delete is replaced, so
// that no block is taken by one allocator and given back to another (a sanitizer's own
// new[] freed by this free, say), which AddressSanitizer stops on.
static std::atomic<size_t> g_failAllocationFrom{0};

static void *allocate(size_t size) noexcept
{
    size_t from = g_failAllocationFrom.load();
    if (from != 0 && size >= from && g_failAllocationFrom.compare_exchange_strong(from, 0))
        return nullptr;
    return std::malloc(size != 0 ? size : 1);
}
static void *allocateOrThrow(size_t size)
{
    if (void *p = allocate(size))
        return p;
    throw std::bad_alloc();
}

void *operator new(size_t size) { return allocateOrThrow(size); }
void *operator new[](size_t size) { return allocateOrThrow(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return allocate(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return allocate(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

using apptest::LoopbackServer;
using testfiles::errorOf;
using testfiles::readAll;

QByteArray bytesOf(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xFF);
    return data;
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        apptest::ensureApplication();
        app::SetDownloadLibraryFileName(QStringLiteral(TARSELX_BINARY_DIR "/libkwDownloadU.so"));
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { app::SetDownloadLibraryFileName({}); }
    QString url(const char *path) const { return server.site() + QString::fromLatin1(path); }

    LoopbackServer server;
    QTemporaryDir dir;
};

TEST_F(DownloadTest, ThreeOperationsDeliverTheBytesAndReportProgressToTheEnd)
{
    const QByteArray data = bytesOf(300'000);
    server.serve("/a.7z", {.body = data, .pieceSize = 65536});
    quint32 lastPosition = 0, lastTotal = 0;
    int calls = 0;
    const app::DownloadProgressProc progress = [&](quint32 position, quint32 total, qint32 &) {
        EXPECT_GE(position, lastPosition);
        lastPosition = position;
        lastTotal = std::max(lastTotal, total);
        ++calls;
    };
    const QString file = dir.filePath("a.7z");
    app::DownloadToFile(url("/a.7z"), file, progress, true);
    EXPECT_EQ(readAll(file), data);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(lastPosition, quint32(data.size()));
    EXPECT_EQ(lastTotal, quint32(data.size()));
    EXPECT_FALSE(QFile::exists(file + ".part"));

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    app::DownloadToStream(url("/a.7z"), buffer, nullptr, true);
    EXPECT_EQ(buffer.data(), data);
}

TEST_F(DownloadTest, TextIsDecodedByItsDeclaredCharacterSet)
{
    const QString text = QStringLiteral("<templates><template name=\"Отчет 2015\" url=\"x\"/></templates>");
    auto cp1251 = QStringEncoder("windows-1251");
    const QByteArray declared = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>" + QByteArray(cp1251(text));
    struct Case {
        const char *path;
        QByteArray body;
        QByteArray contentType;
        QString expected;
    } cases[] = {
        {.path = "/utf8.xml", .body = text.toUtf8(), .contentType = "text/xml", .expected = text},
        {.path = "/bom.xml", .body = "\xEF\xBB\xBF" + text.toUtf8(), .contentType = "text/xml", .expected = text},
        {.path = "/header.xml", .body = cp1251(text), .contentType = "text/xml; charset=windows-1251", .expected = text},
        {.path = "/declared.xml", .body = declared, .contentType = "text/xml",
         .expected = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>") + text},
    };
    for (const Case &c : cases)
        server.serve(c.path, {.body = c.body, .contentType = c.contentType});
    for (const Case &c : cases)
        EXPECT_EQ(app::DownloadToString(url(c.path), nullptr, true), c.expected) << c.path;
}

TEST_F(DownloadTest, FailuresRaiseErrorsAndLeaveTheOldFile)
{
    server.serve("/big.7z", {.body = bytesOf(200'000), .pieceSize = 4096, .pauseMs = 2});
    const QString file = dir.filePath("tmp_data.7z");
    testfiles::writeAll(file, "old");
    // Not on the server, stopped by the callback, nobody listening.
    const QString missing = errorOf([&] { app::DownloadToFile(url("/none.7z"), file, nullptr, true); });
    EXPECT_TRUE(missing.contains(QStringLiteral("не предостави файла"))) << missing.toStdString();
    const QString stopped = errorOf([&] {
        app::DownloadToFile(url("/big.7z"), file, [](quint32 position, quint32, qint32 &status) {
            if (position > 0)
                status = -1;
        }, true);
    });
    EXPECT_TRUE(stopped.contains(QStringLiteral("прекъснато"))) << stopped.toStdString();
    const QString refused = errorOf([&] { app::DownloadToString(QStringLiteral("https://127.0.0.1:1/x"), nullptr, true); });
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_EQ(readAll(file), "old");
    EXPECT_FALSE(QFile::exists(file + ".part"));
    // Only web addresses are fetched.
    EXPECT_FALSE(errorOf([&] { app::DownloadToString(QStringLiteral("file:///etc/passwd"), nullptr, true); }).isEmpty());
    // An error thrown by the caller's callback stops the transfer and reaches the caller.
    const model::Error callers(model::Fault::FileNotRead, {}, {.file = "own.dat"});
    const QString own = errorOf([&] {
        app::DownloadToFile(url("/big.7z"), file, [&](quint32, quint32, qint32 &) { throw callers; }, true);
    });
    EXPECT_EQ(own, callers.message());
    EXPECT_EQ(readAll(file), "old");
}

// Whatever stands where the download goes, under its name or the name of a partial
// download beside it (a link to a file elsewhere, a named pipe), is neither written
// through nor waited on: the download takes the file's place once it is whole.
TEST_F(DownloadTest, ALinkOrAPipeWhereTheFileGoesIsNeverWrittenThroughOrWaitedOn)
{
    const QByteArray data = bytesOf(100'000);
    server.serve("/a.7z", {.body = data, .pieceSize = 65536});
    const struct Case {
        const char *what;
        const char *name; // beside the target "a.7z"
        bool pipe;
    } cases[] = {
        {"a link as the file", "a.7z", false},
        {"a link as the partial file", "a.7z.part", false},
        {"a pipe as the file", "a.7z", true},
        {"a pipe as the partial file", "a.7z.part", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString file = root.filePath("a.7z");
        const QString outside = root.filePath("own.dat");
        const QString placed = root.filePath(c.name);
        testfiles::writeAll(outside, "the user's own file");
        if (c.pipe)
            ASSERT_EQ(::mkfifo(QFile::encodeName(placed).constData(), 0600), 0);
        else
            ASSERT_TRUE(QFile::link(outside, placed));
        QString error;
        EXPECT_TRUE(testbounded::endsWithin(
            [&] { error = errorOf([&] { app::DownloadToFile(url("/a.7z"), file, nullptr, true); }); },
            {placed}, 20));
        EXPECT_EQ(error, QString());
        EXPECT_EQ(readAll(outside), "the user's own file");
        EXPECT_FALSE(QFileInfo(file).isSymLink());
        EXPECT_EQ(readAll(file), data);
    }
}

// A failure thrown inside the library while a file is downloaded (here: no memory for
// the address) closes the file and removes its .part name, as a failed transfer does.
TEST_F(DownloadTest, AFailureThrownInsideTheTransferClosesTheFileAndRemovesItsPart)
{
    const QString file = dir.filePath("thrown.7z");
    const QString longUrl = server.site() + u'/' + QString(2 << 20, u'a');
    const auto openFiles = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
    };
    const qsizetype before = openFiles();
    g_failAllocationFrom = 1 << 20;
    const QString error = errorOf([&] { app::DownloadToFile(longUrl, file, nullptr, true); });
    EXPECT_EQ(g_failAllocationFrom.exchange(0), 0u) << "nothing ran out of memory";
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(file + ".part"));
    EXPECT_EQ(openFiles(), before);
}

// A full disk is told in the words the archive download uses, whether it fills during the
// transfer or is full before it; the cut file never takes the final name.
TEST_F(DownloadTest, AFullDiskWhileDownloadingToAFileIsNamed)
{
    testfiles::SmallDisk disk("size=256k");
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (it needs root)";
    server.serve("/big.exe", {.body = bytesOf(1 << 20), .pieceSize = 65536});
    server.serve("/small.exe", {.body = bytesOf(8000)});
    const QString file = disk.filePath("tool.exe");
    const QString full = QStringLiteral("Файлът %1 не може да бъде записан: дискът е пълен.").arg(file);
    EXPECT_EQ(errorOf([&] { app::DownloadToFile(url("/big.exe"), file, nullptr, true); }), full);
    EXPECT_EQ(testfiles::everythingUnder(disk.path()), QStringList());

    QFile filler(disk.filePath("filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush()) {
    }
    filler.close();
    EXPECT_EQ(errorOf([&] { app::DownloadToFile(url("/small.exe"), file, nullptr, true); }), full);
    EXPECT_EQ(testfiles::everythingUnder(disk.path()), QStringList{"filler"});
}

TEST_F(DownloadTest, MissingLibraryGivesItsMessageForEveryOperation)
{
    // the message names the file the program looks for, not a Windows library
    app::SetDownloadLibraryFileName(dir.filePath("libnothere.so"));
    const QString expected = QStringLiteral("Библиотеката %1 не е намерена.").arg(dir.filePath("libnothere.so"));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_EQ(errorOf([&] { app::DownloadToStream(url("/a"), buffer, nullptr, true); }), expected);
    EXPECT_EQ(errorOf([&] { app::DownloadToFile(url("/a"), dir.filePath("a"), nullptr, true); }), expected);
    EXPECT_EQ(errorOf([&] { app::DownloadToString(url("/a"), nullptr, true); }), expected);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(DownloadTest, DownloadWindowShowsProgressAndIsGoneAfterwards)
{
    const QByteArray data = bytesOf(100'000);
    server.serve("/tool.bin", {.body = data, .pieceSize = 16384, .pauseMs = 5});
    const QString file = dir.filePath("tool.bin");
    int maximumSeen = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (app::TDefaultDownloadDialog *d = app::DownloadDialog()) {
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(d->Label1()->text(), "Изтегляне на инструмента");
            maximumSeen = std::max(maximumSeen, d->ProgressBar1()->maximum());
        }
    });
    watch.start(1);
    app::DownloadFileWithDialog(url("/tool.bin"), file, QStringLiteral("Изтегляне на инструмента"));
    EXPECT_EQ(readAll(file), data);
    EXPECT_EQ(maximumSeen, data.size());
    EXPECT_EQ(app::DownloadDialog(), nullptr);
}

TEST_F(DownloadTest, CancelInTheDownloadWindowStopsTheTransferForGood)
{
    server.serve("/tool.bin", {.body = bytesOf(400'000), .pieceSize = 4096, .pauseMs = 5});
    const QString file = dir.filePath("tool.bin");
    bool clicked = false, disabledAfterClick = false;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        app::TDefaultDownloadDialog *d = app::DownloadDialog();
        if (!d || clicked || d->ProgressBar1()->value() <= 0)
            return;
        d->btCancel()->click();
        clicked = true;
        disabledAfterClick = !d->btCancel()->isEnabled() && d->tag() == 1;
    });
    clicker.start(1);
    const QString error = errorOf([&] { app::DownloadFileWithDialog(url("/tool.bin"), file, "x"); });
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(disabledAfterClick);
    EXPECT_TRUE(error.contains(QStringLiteral("прекъснато"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(file + ".part"));
    EXPECT_EQ(app::DownloadDialog(), nullptr);

    // Once cancelled, every later progress call asks to stop.
    app::TDefaultDownloadDialog dialog;
    dialog.btCancel()->click();
    qint32 status = 0;
    dialog.DownloadProgress(1, 10, status);
    EXPECT_EQ(status, -1);
    status = 0;
    dialog.DownloadProgress(2, 10, status);
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(dialog.btCancel()->isEnabled());
}


long peakMemoryKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Servers that send without end (a body or trailers), more than they announce, or a byte
// now and then: each download ends at its limits (set small here) with a message saying
// which, keeps no file under its final name, and holds no more than its limit in memory.
TEST_F(DownloadTest, HostileServersEndAtTheLimitsWithAMessageSayingWhich)
{
    const app::DownloadLimits limits{.maxBytes = 1 << 20, .totalSeconds = 60, .lowSpeedBytes = 1000, .lowSpeedSeconds = 1};
    const QByteArray piece = bytesOf(4096);
    server.serve("/endless", {.body = piece, .repeatUpTo = qint64(512) << 20, .announcedLength = -2});
    server.serve("/announced-big", {.body = piece, .repeatUpTo = 2 << 20});
    server.serve("/more-than-announced", {.body = piece, .repeatUpTo = qint64(512) << 20, .announcedLength = 1000});
    server.serve("/trickle", {.body = piece, .pieceSize = 1, .pauseMs = 50, .repeatUpTo = 600});
    server.serve("/endless-trailers", {.body = piece, .trailersUpTo = qint64(512) << 20});
    const QString tooLarge = QStringLiteral("е по-голям от допустимите 1 MB; изтеглянето е спряно.");
    const QString tooSlow = QStringLiteral("сървърът не отговаря или предава твърде бавно");
    const QString headsTooLarge = QStringLiteral("заглавните редове на отговора на сървъра надхвърлят допустимите 256 KB");
    struct Case {
        const char *path;
        QString error; // "" when the transfer succeeds
        qsizetype bytes;
    } cases[] = {
        {"/endless", tooLarge, 0},
        {"/announced-big", tooLarge, 0},
        {"/more-than-announced", QString(), 1000},
        {"/trickle", tooSlow, 0},
        {"/endless-trailers", headsTooLarge, 0},
    };
    const QString file = dir.filePath("tmp_data.7z");
    const long memoryBefore = peakMemoryKiB();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        QString text;
        const QString toString = errorOf([&] { text = app::DownloadToString(url(c.path), nullptr, true, limits); });
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const QString toStream = errorOf([&] { app::DownloadToStream(url(c.path), buffer, nullptr, true, limits); });
        const QString toFile = errorOf([&] { app::DownloadToFile(url(c.path), file, nullptr, true, limits); });
        for (const QString &error : {toString, toStream, toFile}) {
            if (c.error.isEmpty())
                EXPECT_EQ(error, QString());
            else
                EXPECT_TRUE(error.contains(c.error) && error.contains(url(c.path))) << error.toStdString();
        }
        EXPECT_EQ(buffer.data().size(), c.error.isEmpty() ? c.bytes : buffer.data().size());
        EXPECT_LE(buffer.data().size(), limits.maxBytes);
        EXPECT_EQ(QFile::exists(file), c.error.isEmpty());
        EXPECT_FALSE(QFile::exists(file + ".part"));
        QFile::remove(file);
    }
    // Half a gigabyte was offered three times in each of two ways; a few MB stayed at most.
    // A sanitizer keeps freed blocks aside (up to 256 MB) to catch their later use, which
    // the peak counts too; half a gigabyte kept still passes that bound.
    const long boundKiB = (testfiles::kUnderSanitizer ? 256 + 64 : 64) * 1024;
    EXPECT_LT(peakMemoryKiB() - memoryBefore, boundKiB);
}

// Whatever is downloaded comes over HTTPS from a server whose certificate a trusted
// authority signed: a plain address is refused before anything is sent, and so are a
// certificate nobody vouches for and a redirect from HTTPS to plain HTTP. Nothing is kept.
TEST_F(DownloadTest, OnlyHttpsWithACheckedCertificateIsFetched)
{
    LoopbackServer plain(LoopbackServer::Scheme::Http);
    LoopbackServer untrusted(LoopbackServer::Scheme::UntrustedHttps);
    const QByteArray data = bytesOf(5000);
    for (LoopbackServer *s : {&server, &plain, &untrusted})
        s->serve("/tool", {.body = data});
    server.serve("/to-plain", {.status = 302, .location = (plain.site() + "/tool").toLatin1()});
    server.serve("/to-secure", {.status = 302, .location = (server.site() + "/tool").toLatin1()});
    const QString plainTool = plain.site() + "/tool";
    // libcurl reads "https:" with one slash as https too: the redirect from it is refused
    // as from any other https address.
    const QString oneSlash = QString(url("/to-plain")).replace(QStringLiteral("https://"), QStringLiteral("https:/"));
    struct Case {
        QString url;
        QString error; // "" when the download succeeds; else how the message begins
    } cases[] = {
        {url("/tool"), {}},
        {url("/to-secure"), {}},
        {plainTool, QStringLiteral("Файлът %1 не е изтеглен: програмата изтегля само по защитена връзка (HTTPS).")
                        .arg(plainTool)},
        {url("/to-plain"), QStringLiteral("Файлът %1 не е изтеглен: сървърът го пренасочи към незащитен адрес, а "
                                          "програмата изтегля само по защитена връзка (HTTPS). (")
                               .arg(url("/to-plain"))},
        {oneSlash, QStringLiteral("Файлът %1 не е изтеглен: сървърът го пренасочи към незащитен адрес, а "
                                  "програмата изтегля само по защитена връзка (HTTPS). (")
                       .arg(oneSlash)},
        {QString(url("/tool")).replace(QStringLiteral("https"), QStringLiteral("HTTPS")), {}},
        {untrusted.site() + "/tool",
         QStringLiteral("Сървърът 127.0.0.1 не доказа самоличността си: сертификатът му не премина проверката. "
                        "Нищо не е изтеглено. (")},
    };
    const QString file = dir.filePath("tool");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        QString text;
        const QString toString = errorOf([&] { text = app::DownloadToString(c.url, nullptr, true); });
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const QString toStream = errorOf([&] { app::DownloadToStream(c.url, buffer, nullptr, true); });
        const QString toFile = errorOf([&] { app::DownloadToFile(c.url, file, nullptr, true); });
        for (const QString &error : {toString, toStream, toFile}) {
            if (c.error.isEmpty())
                EXPECT_EQ(error, QString());
            else
                EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
        }
        EXPECT_EQ(buffer.data(), c.error.isEmpty() ? data : QByteArray());
        EXPECT_EQ(QFile::exists(file), c.error.isEmpty());
        EXPECT_FALSE(QFile::exists(file + ".part"));
        QFile::remove(file);
    }
    EXPECT_EQ(plain.requestCount(), 0) << "a request went out in the clear";

    // The library refuses by itself what is not https, whatever its caller checked.
    QLibrary library(QStringLiteral(TARSELX_BINARY_DIR "/libkwDownloadU.so"));
    using StringProc = int (*)(const uint16_t *, KwTextProc, void *, KwProgressProc, void *, int,
                               const KwDownloadLimits *, char *, size_t);
    const auto toString = reinterpret_cast<StringProc>(library.resolve("DownloadToString"));
    ASSERT_NE(toString, nullptr) << library.errorString().toStdString();
    const KwTextProc ignore = [](void *, const uint16_t *, size_t) { return 0; };
    for (const QString &address : {plainTool, QString(plainTool).replace(QStringLiteral("http://"), QStringLiteral("http:/")),
                                   QStringLiteral("ftp://127.0.0.1:1/tool"), QStringLiteral("file:///etc/passwd")}) {
        SCOPED_TRACE(address.toStdString());
        char detail[256] = {};
        EXPECT_EQ(toString(reinterpret_cast<const uint16_t *>(address.utf16()), ignore, nullptr, nullptr, nullptr, 1,
                           nullptr, detail, sizeof detail),
                  KW_DOWNLOAD_NOT_HTTPS)
            << detail;
    }
    EXPECT_EQ(plain.requestCount(), 0) << "a request went out in the clear";
}

TEST_F(DownloadTest, FailuresSayWhatHappenedInBulgarianToTheLastWord)
{
    const QString refused = errorOf([&] { app::DownloadToString(QStringLiteral("https://127.0.0.1:1/x"), nullptr, true); });
    EXPECT_EQ(refused, QStringLiteral("Няма връзка със сървъра 127.0.0.1. Проверете връзката с интернет. (не може да "
                                      "се установи връзка със сървъра 127.0.0.1 на порт 1)"));
    LoopbackServer untrusted(LoopbackServer::Scheme::UntrustedHttps);
    untrusted.serve("/x", {.body = "x"});
    const QString selfSigned = errorOf([&] { app::DownloadToString(untrusted.site() + "/x", nullptr, true); });
    EXPECT_EQ(selfSigned, QStringLiteral("Сървърът 127.0.0.1 не доказа самоличността си: сертификатът му не премина "
                                         "проверката. Нищо не е изтеглено. (издателят на сертификата на сървъра не е "
                                         "сред доверените)"));
    const QString missing = errorOf([&] { app::DownloadToString(url("/none.xml"), nullptr, true); });
    EXPECT_EQ(missing, QStringLiteral("Сървърът 127.0.0.1 не предостави файла %1 (отговор 404).").arg(url("/none.xml")));
}

} // namespace
