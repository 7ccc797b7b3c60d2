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
                  QStringLiteral("Файлът %1 не може да бъде отворен: %2").arg(c.path, QString::fromUtf8(c.reason)));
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

} // namespace
