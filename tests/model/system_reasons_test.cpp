// Why the system refused a file, told in the catalogue's Bulgarian: the usual reasons in
// words of their own, the system's words (English in most locales) only after them.

#include "common/error_of.h"
#include "common/printing.h"
#include "common/small_disk.h"
#include "model/archive.h"
#include "model/error.h"
#include "model/textfile.h"
#include "common/sevenzip_writer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/mount.h>

#include <gtest/gtest.h>

namespace {

using testfiles::errorOf;

bool startsInCyrillic(const QString &text)
{
    return !text.isEmpty() && text.at(0).unicode() >= 0x0400 && text.at(0).unicode() <= 0x04FF;
}

TEST(SystemReasons, AFileThatCannotBeOpenedIsToldWhyInBulgarian)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.dat"));
    ASSERT_TRUE(QFile::link(dir.filePath("loop2.dat"), dir.filePath("loop1.dat")));
    ASSERT_TRUE(QFile::link(dir.filePath("loop1.dat"), dir.filePath("loop2.dat")));
    const struct Case {
        QString path;
        const char *reason;
    } cases[] = {
        {dir.filePath("folder.dat"), "това е папка, а не файл"},
        {dir.filePath("missing.dat"), "файлът или папката му не съществуват"},
        {dir.filePath(QString(300, u'x')), "името или пътят му са твърде дълги"},
        {dir.filePath("loop1.dat"), "връзките към него се затварят в кръг"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(errorOf([&] { model::readFileBytes(c.path); }),
                  QStringLiteral("Файлът %1 не може да бъде отворен: %2")
                      .arg(model::shownName(c.path), QString::fromUtf8(c.reason)));
    }
}

TEST(SystemReasons, AWriteTheSystemRefusesIsToldWhyInBulgarian)
{
    testfiles::SmallDisk readOnly("size=1m", MS_RDONLY);
    if (!readOnly.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (it needs root)";
    // a settings file saved whole
    QSaveFile file(readOnly.filePath("TarselX.dat"));
    ASSERT_FALSE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(model::writeFailure(file).message(),
              QStringLiteral("Файлът %1 не може да бъде записан: дискът е само за четене")
                  .arg(QDir::toNativeSeparators(file.fileName())));
    // a file of a settings archive
    QTemporaryDir dir;
    const QString archive = dir.filePath("period.7z");
    ASSERT_TRUE(testarchive::write7z(archive, {{.path = "TarselX.dat", .data = "ok"}}));
    EXPECT_EQ(errorOf([&] { model::ExtractSettingsArchive(archive, readOnly.path()); }),
              QStringLiteral("Файлът %1 не може да бъде записан: дискът е само за четене")
                  .arg(readOnly.filePath("TarselX.dat")));
    // Qt's own words for a folder in the file's place
    QSaveFile folder(dir.path());
    ASSERT_FALSE(folder.open(QIODevice::WriteOnly));
    EXPECT_EQ(model::writeFailure(folder).message(),
              QStringLiteral("Файлът %1 не може да бъде записан: това е папка, а не файл")
                  .arg(QDir::toNativeSeparators(dir.path())));
}

// The usual codes each have a reason of their own; an account that gives the system's
// words without the code (Qt's, libarchive's) is told by the reason its words name.
TEST(SystemReasons, TheUsualCodesAndTheirWordsHaveReasonsOfTheirOwn)
{
    const struct Case {
        int code;
        const char *reason;
    } codes[] = {
        {EACCES, "нямате права за достъп до него"},
        {EPERM, "нямате права за достъп до него"},
        {ENOSPC, "дискът е пълен"},
        {EDQUOT, "дискът е пълен"},
        {ENOMEM, "няма достатъчно памет"},
        {ENAMETOOLONG, "името или пътят му са твърде дълги"},
        {EISDIR, "това е папка, а не файл"},
        {EROFS, "дискът е само за четене"},
        {EIO, "грешка на диска или на мрежовото устройство"},
    };
    for (const Case &c : codes) {
        EXPECT_EQ(model::systemReasonText(c.code), QString::fromUtf8(c.reason)) << c.code;
        // the same said by the system's words inside another account
        EXPECT_EQ(model::systemReasonText(QStringLiteral("Error while renaming: ") + QString::fromLocal8Bit(strerror(c.code))),
                  QString::fromUtf8(c.reason))
            << c.code;
    }
    EXPECT_EQ(model::systemReasonText(QStringLiteral("Lzma library error: Cannot allocate memory")),
              QStringLiteral("няма достатъчно памет"));
    // Any other: the catalogue's words first, the system's after them.
    EXPECT_EQ(model::systemReasonText(QStringLiteral("Damaged 7-Zip archive")),
              QStringLiteral("системна грешка (Damaged 7-Zip archive)"));
    EXPECT_EQ(model::systemReasonText(EILSEQ),
              QStringLiteral("системна грешка %1 (%2)").arg(EILSEQ).arg(QString::fromLocal8Bit(strerror(EILSEQ))));
    for (int code = 1; code < 134; ++code)
        EXPECT_TRUE(startsInCyrillic(model::systemReasonText(code))) << model::systemReasonText(code).toStdString();
}

// The download library's accounts of a failure, told in Bulgarian as the system's are;
// one it does not know keeps its words after the catalogue's.
TEST(SystemReasons, TheDownloadLibrarysWordsAreToldInBulgarian)
{
    const struct {
        const char *library;
        const char *told;
    } cases[] = {
        {"Could not resolve host: templates.example.bg", "името templates.example.bg не е намерено в мрежата"},
        {"Could not resolve proxy: proxy.local", "прокси сървърът proxy.local не е намерен в мрежата"},
        {"Failed to connect to 127.0.0.1 port 1 after 0 ms: Connection refused",
         "сървърът 127.0.0.1 отказа връзката на порт 1"},
        {"Failed to connect to 10.0.0.1 port 443 after 3 ms: No route to host", "мрежата до сървъра не е достъпна"},
        {"Failed to connect to example.bg port 443 after 9 ms: Couldn't connect to server",
         "не може да се установи връзка със сървъра example.bg на порт 443"},
        {"Connection timed out after 30001 milliseconds", "времето за изчакване изтече"},
        {"Operation timed out after 120000 milliseconds with 0 out of 0 bytes received", "времето за изчакване изтече"},
        {"SSL certificate problem: self-signed certificate", "сертификатът на сървъра е подписан от самия него"},
        {"SSL certificate problem: self signed certificate in certificate chain",
         "сертификатът на сървъра е подписан от самия него"},
        {"SSL certificate problem: certificate has expired", "сертификатът на сървъра е с изтекъл срок"},
        {"SSL certificate problem: unable to get local issuer certificate",
         "издателят на сертификата на сървъра не е сред доверените"},
        {"SSL: no alternative certificate subject name matches target host name 'example.bg'",
         "сертификатът на сървъра не е издаден за example.bg"},
        {"SSL certificate problem: certificate is not yet valid",
         "сертификатът на сървъра е отхвърлен (certificate is not yet valid)"},
        {"OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to example.bg:443",
         "защитената връзка със сървъра не може да бъде установена"},
        {"Protocol \"http\" not supported or disabled in libcurl", "протоколът http не се поддържа"},
        {"Recv failure: Connection reset by peer", "връзката със сървъра прекъсна"},
        {"Empty reply from server", "сървърът не върна отговор"},
        {"Maximum (5) redirects followed", "сървърът пренасочи заявката твърде много пъти"},
        {"A libcurl function was given a bad argument", "грешка при изтеглянето (A libcurl function was given a bad argument)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(model::transferReasonText(QString::fromUtf8(c.library)), QString::fromUtf8(c.told)) << c.library;
}

} // namespace
