// Extraction of period settings archives, against archives written by libarchive.

#include "common/sevenzip_writer.h"
#include "common/small_disk.h"
#include "common/testfiles.h"
#include "model/archive.h"
#include "model/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <lzma.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace {

using testarchive::Entry;
using testfiles::everythingUnder;
using testfiles::readAll;

QString errorOf(const QString &archive, const QString &target, const model::ArchiveLimits &limits = {},
                const model::ExtractProgress &progress = nullptr)
{
    try {
        model::ExtractSettingsArchive(archive, target, progress, limits);
    } catch (const model::Error &e) {
        return e.message();
    }
    return {};
}

// Runs 7-Zip's own archiver in `folder`: `a <options> <archive> <files>`; "" when it made the
// archive, else what it said.
QString archiveBy7Zip(const QString &folder, const QStringList &options, const QString &archive,
                      const QStringList &files)
{
    QProcess sevenZip;
    sevenZip.setWorkingDirectory(folder);
    sevenZip.start(QStringLiteral("7z"), QStringList{QStringLiteral("a"), QStringLiteral("-bd")} + options
                                             + QStringList{archive} + files);
    if (sevenZip.waitForFinished(60000) && sevenZip.exitStatus() == QProcess::NormalExit && sevenZip.exitCode() == 0)
        return {};
    return QStringLiteral("7z: exit %1, %2")
        .arg(sevenZip.exitCode())
        .arg(QString::fromLocal8Bit(sevenZip.readAllStandardError()));
}

std::vector<Entry> emptyFiles(int count)
{
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({.path = QStringLiteral("f%1").arg(i), .data = ""});
    return entries;
}

TEST(SettingsArchive, ExtractsEveryFileWithItsFolders)
{
    QTemporaryDir root;
    const QString archive = root.filePath("period.7z");
    QByteArray big(300'000, 'x');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 % 251);
    ASSERT_TRUE(testarchive::write7z(archive, {
        {.path = "./", .kind = Entry::Folder}, // the target folder itself
        {.path = "TarselX.dat", .data = "[Sheets]\r\nbsTrialBalance=TRIAL-BALANCE\r\n"},
        {.path = "Бланка", .kind = Entry::Folder},
        {.path = "Бланка/бланка.xls", .data = big},
        {.path = "./TSCheck.dat", .data = "C14=Контрола\r\n"},
        {.path = "empty.dat", .data = ""},
        {.path = "win\\sub\\file.txt", .data = "from Windows"},
        {.path = "a:b.txt", .data = "a colon is part of a Linux name"},
    }));
    const QString target = root.filePath("2016");
    QDir().mkpath(target);
    model::ExtractSettingsArchive(archive, target);
    EXPECT_EQ(everythingUnder(target),
              (QStringList{"TSCheck.dat", "TarselX.dat", "a:b.txt", "empty.dat", "win", "win/sub", "win/sub/file.txt",
                           "Бланка", "Бланка/бланка.xls"}));
    EXPECT_EQ(readAll(target + "/Бланка/бланка.xls"), big);
    EXPECT_EQ(readAll(target + "/TSCheck.dat"), QByteArray("C14=Контрола\r\n"));
    EXPECT_EQ(readAll(target + "/empty.dat"), QByteArray());
    EXPECT_EQ(readAll(target + "/win/sub/file.txt"), QByteArray("from Windows"));
}

TEST(SettingsArchive, HostileEntriesRefuseTheWholeArchiveAndWriteNothing)
{
    struct Case {
        const char *what;
        Entry entry;
    } cases[] = {
        {"parent", {.path = "../evil.txt", .data = "evil"}},
        {"deeper parent", {.path = "a/../../evil.txt", .data = "evil"}},
        {"absolute", {.path = "/tmp/tarselx-evil.txt", .data = "evil"}},
        {"drive", {.path = "C:\\evil.txt", .data = "evil"}},
        {"drive, forward slash", {.path = "d:/evil.txt", .data = "evil"}},
        {"drive alone", {.path = "C:", .data = "evil"}},
        {"Windows parent", {.path = "..\\evil.txt", .data = "evil"}},
        {"symlink", {.path = "link", .kind = Entry::Symlink, .linkTarget = "/etc"}},
        // the second of one name would overwrite the first
        {"the same name twice", {.path = "TarselX.dat", .data = "second"}},
        {"the same name spelt otherwise", {.path = "./TarselX.dat", .data = "second"}},
        {"the same name in other letters' case", {.path = "tarselx.DAT", .data = "second"}},
        {"a folder of a file's name", {.path = "TarselX.dat", .kind = Entry::Folder}},
        {"a file as the folder itself", {.path = "./", .data = "evil"}},
    };
    for (const Case &c : cases) {
        QTemporaryDir root;
        const QString archive = root.filePath("hostile.7z");
        // A good entry first: it must not be written either.
        ASSERT_TRUE(testarchive::write7z(archive, {{.path = "TarselX.dat", .data = "ok"}, c.entry})) << c.what;
        const QString target = root.filePath("new");
        QDir().mkpath(target);
        const QString error = errorOf(archive, target);
        EXPECT_TRUE(error.contains(QStringLiteral("е повреден"))) << c.what << ": " << error.toStdString();
        // both are named where their names differ
        if (c.entry.path == "tarselx.DAT") {
            EXPECT_TRUE(error.contains(QStringLiteral("„TarselX.dat“ и „tarselx.DAT“"))) << error.toStdString();
        }
        EXPECT_EQ(everythingUnder(target), QStringList()) << c.what;
        EXPECT_EQ(everythingUnder(root.path()), (QStringList{"hostile.7z", "new"})) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists("/tmp/tarselx-evil.txt"));
}

// An entry without a name is named by its place: „“ tells the user nothing.
TEST(SettingsArchive, AnEntryWithoutANameIsNamedByItsPlace)
{
    QTemporaryDir root;
    const QString archive = root.filePath("unnamed.7z");
    ASSERT_TRUE(testarchive::write7z(archive, {{.path = "TarselX.dat", .data = "ok"}, {.path = "", .data = "evil"}}));
    EXPECT_EQ(errorOf(archive, root.filePath("new")),
              QStringLiteral("Архивът %1 е повреден: записът под № 2, който няма име, излиза извън папката на отчета.")
                  .arg(QDir::toNativeSeparators(archive)));
}

TEST(SettingsArchive, AFileThatIsNoReadableArchiveRaisesAnError)
{
    QTemporaryDir root;
    const QString good = root.filePath("good.7z");
    QByteArray payload(200'000, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char((i * 7919) >> 3);
    ASSERT_TRUE(testarchive::write7z(good, {{.path = "a.bin", .data = payload}, {.path = "b.txt", .data = "b"}}));
    const QByteArray bytes = readAll(good);
    // One byte of the packed data changed: the checksum no longer matches.
    QByteArray flipped = bytes;
    flipped[100] = char(flipped[100] ^ 0x55);
    const QString notSevenZip = QStringLiteral("Файлът %1 не е 7z архив.");
    const QString broken = QStringLiteral("Архивът %1 е повреден и не може да бъде разархивиран. (");
    struct Case {
        const char *what;
        QByteArray content;
        QString expected;
    } cases[] = {
        {"text", "this is not an archive", notSevenZip},
        {"empty", "", notSevenZip},
        {"cut in half", bytes.left(bytes.size() / 2), broken},
        {"header only", bytes.left(32), broken},
        {"bad checksum", flipped, broken},
    };
    for (const Case &c : cases) {
        const QString file = root.filePath("bad.7z");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        const QString target = root.filePath(QString::fromLatin1(c.what));
        QDir().mkpath(target);
        const QString error = errorOf(file, target);
        // Every refusal says why in our words, also where the decoder gives no reason of
        // its own; the decoder's words may follow in parentheses.
        EXPECT_TRUE(error.startsWith(c.expected.arg(QDir::toNativeSeparators(file)))) << c.what << ": " << error.toStdString();
    }
    EXPECT_FALSE(errorOf(root.filePath("missing.7z"), root.path()).isEmpty());
}

// A 7-Zip archive written byte by byte: stored (copy) data and a plain header, two files
// in one folder whose unpacked size the header states as `declaredTotal`: the first file
// holds "ok", the second is said to take the rest.
QByteArray sevenZipDeclaring(quint64 declaredTotal)
{
    using namespace testarchive::bytes;
    const QByteArray packed = "ok";
    const auto name = [](const char16_t *text) {
        QByteArray out;
        for (const char16_t *c = text; *c; ++c)
            out += char(*c & 0xFF), out += char(*c >> 8);
        return out + QByteArray(2, '\0');
    };
    const QByteArray names = QByteArray(1, '\0') + name(u"TarselX.dat") + name(u"big.bin");
    QByteArray header;
    header += '\x01';                                                     // header
    header += '\x04';                                                     // main streams
    header += '\x06' + number(0) + number(1) + '\x09' + number(packed.size()) + '\0'; // one packed stream
    header += '\x07' + QByteArray("\x0B") + number(1) + '\0';             // one folder, inline
    header += number(1) + QByteArray("\x01\x00", 2);                      // one coder: copy
    header += '\x0C' + number(declaredTotal) + '\0';                      // its unpacked size
    header += '\x08' + QByteArray("\x0D") + number(2) + '\x09' + number(packed.size()) + '\0'; // two files in it
    header += '\0';
    header += '\x05' + number(2) + '\x11' + number(names.size()) + names + '\0'; // their names
    header += '\0';
    return archiveBytes(packed, header);
}

// Bombs: a few KB that unpack to more bytes or entries than a period archive could
// hold are refused before anything is written, and the message names the limit.
TEST(SettingsArchive, BombsAreRefusedBeforeAnythingIsWrittenNamingTheLimit)
{
    QTemporaryDir root;
    const QString sizeBomb = root.filePath("size.7z");
    const QString countBomb = root.filePath("count.7z");
    ASSERT_TRUE(testarchive::write7z(sizeBomb, {{.path = "TarselX.dat", .data = "ok"},
                                                {.path = "big.bin", .data = QByteArray(8 << 20, '\0')}}));
    ASSERT_TRUE(testarchive::write7z(countBomb, emptyFiles(model::ArchiveLimits{}.maxEntries + 1)));
    struct Case {
        const char *what;
        QString archive;
        model::ArchiveLimits limits;
        QString expected;
    } cases[] = {
        // The byte limit set small here: an 8 MB file against 4 MB.
        {"size", sizeBomb, {.maxBytes = 4 << 20},
         QStringLiteral("Архивът %1 не е разархивиран: файловете му заемат над 4.0 MB, а се приемат най-много 4.0 MB.")},
        {"count", countBomb, {},
         QStringLiteral("Архивът %1 не е разархивиран: съдържа повече от 10000 файла и папки, а архивът с настройки "
                        "на отчет има много по-малко.")},
    };
    for (const Case &c : cases) {
        const QString target = root.filePath(QString::fromLatin1(c.what));
        QDir().mkpath(target);
        EXPECT_EQ(errorOf(c.archive, target, c.limits), c.expected.arg(QDir::toNativeSeparators(c.archive))) << c.what;
        EXPECT_EQ(everythingUnder(target), QStringList()) << c.what;
    }
}

// `data` packed by LZMA as 7-Zip packs a list of entries, and the coder's properties.
std::pair<QByteArray, QByteArray> packedByLzma(const QByteArray &data)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    QByteArray properties(5, '\0');
    lzma_properties_encode(&filters[0], reinterpret_cast<uint8_t *>(properties.data()));
    QByteArray packed(data.size() + (64 << 10), Qt::Uninitialized);
    size_t size = 0;
    const lzma_ret r = lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t *>(data.constData()),
                                              size_t(data.size()), reinterpret_cast<uint8_t *>(packed.data()), &size,
                                              size_t(packed.size()));
    packed.resize(r == LZMA_OK ? qsizetype(size) : 0);
    return {packed, properties};
}

// How much the peak of the process's resident memory grows while `run` runs, in MB;
// nullopt where the system does not let the peak be set back.
std::optional<qint64> peakGrowthMb(const std::function<void()> &run)
{
    const auto peakKb = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').front().toLongLong();
        }
        return qint64(-1);
    };
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    const bool setBack = fd >= 0 && ::write(fd, "5", 1) == 1;
    if (fd >= 0)
        ::close(fd);
    const qint64 before = peakKb();
    if (!setBack || before < 0)
        return std::nullopt;
    run();
    return (peakKb() - before) / 1024;
}

// The library builds every entry of an archive's list as it opens the list: eight million
// entries, listed in a MB or packed into a few KB, cost it most of a GB before its first
// entry is counted. Such a list is refused before the library reads it, at next to no cost.
TEST(SettingsArchive, AListOfMillionsOfEntriesIsRefusedBeforeTheLibraryBuildsIt)
{
    using namespace testarchive::bytes;
    constexpr quint64 kEntries = 8'000'000;
    // entries without a name or data: all the list holds of each is a bit (no data)
    const QByteArray noData(kEntries / 8, '\xFF');
    const QByteArray list = '\x01' + ('\x05' + number(kEntries)) + '\x0E' + number(quint64(noData.size())) + noData
                            + '\0' + '\0';
    const auto [lzmaList, lzmaProperties] = packedByLzma(list);
    ASSERT_FALSE(lzmaList.isEmpty());
    struct Case {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"a plain list", archiveBytes({}, list)},
        {"a list packed by LZMA",
         archiveWithPackedList("\x03\x01\x01", lzmaProperties, lzmaList, quint64(list.size()), crc32(list))},
        // packed by a method only the library reads: the size it says it unpacks to is refused
        {"a list said to unpack to 1 GB",
         archiveWithPackedList("\x04\x02\x02", {}, "BZh9" + QByteArray(60, '\x17'), quint64(1) << 30)},
    };
    QTemporaryDir root;
    for (const Case &c : cases) {
        const QString archive = root.filePath("millions.7z");
        testfiles::writeAll(archive, c.bytes);
        const QString target = root.filePath(QString::fromLatin1(c.what));
        QDir().mkpath(target);
        QString message;
        const std::optional<qint64> growth = peakGrowthMb([&] { message = errorOf(archive, target); });
        EXPECT_EQ(message, QStringLiteral("Архивът %1 не е разархивиран: съдържа повече от 10000 файла и папки, а "
                                          "архивът с настройки на отчет има много по-малко.")
                               .arg(QDir::toNativeSeparators(archive)))
            << c.what;
        if (growth) {
            EXPECT_LT(*growth, 64) << c.what << ": the peak of memory grew by " << *growth << " MB";
        }
        EXPECT_EQ(everythingUnder(target), QStringList()) << c.what;
    }
}

// Lists as 7-Zip itself writes them (packed; plain; files in several folders, packed by
// another method) are counted to the entry: one over the limit is refused, the limit itself
// unpacks.
TEST(SettingsArchive, TheLimitHoldsToTheEntryForListsWrittenBy7Zip)
{
    QTemporaryDir root;
    const QString source = root.filePath("source");
    QDir().mkpath(source + "/sub");
    QStringList files{QStringLiteral("sub")};
    for (int i = 0; i < 10; ++i)
        files << QStringLiteral("f%1.txt").arg(i);
    for (const QString &name : files.mid(1) + QStringList{QStringLiteral("sub/x.txt")})
        testfiles::writeAll(source + u'/' + name, name.toUtf8().repeated(100));
    const int entries = 12; // the folder, its file and ten more
    const QStringList optionSets[] = {{}, {QStringLiteral("-mhc=off")}, {QStringLiteral("-ms=off"), QStringLiteral("-m0=bzip2")}};
    for (const QStringList &options : optionSets) {
        const QString what = options.join(u' ');
        const QString archive = root.filePath(QStringLiteral("period%1.7z").arg(what));
        ASSERT_EQ(archiveBy7Zip(source, options, archive, files), QString()) << what.toStdString();
        const QString refused = root.filePath("refused");
        QDir().mkpath(refused);
        EXPECT_EQ(errorOf(archive, refused, {.maxEntries = entries - 1}),
                  QStringLiteral("Архивът %1 не е разархивиран: съдържа повече от 11 файла и папки, а архивът с "
                                 "настройки на отчет има много по-малко.")
                      .arg(QDir::toNativeSeparators(archive)))
            << what.toStdString();
        EXPECT_EQ(everythingUnder(refused), QStringList()) << what.toStdString();
        const QString extracted = root.filePath("extracted" + what);
        QDir().mkpath(extracted);
        EXPECT_EQ(errorOf(archive, extracted, {.maxEntries = entries}), QString()) << what.toStdString();
        EXPECT_EQ(everythingUnder(extracted).size(), entries) << what.toStdString();
    }
}

// A size the header states near the top of the 64-bit range must not wrap the total
// round to a small number that passes the limit and the free-space check.
TEST(SettingsArchive, ASizeNearTheTopOfTheRangeIsRefusedBeforeAnythingIsWritten)
{
    QTemporaryDir root;
    const quint64 int64Max = quint64(std::numeric_limits<qint64>::max());
    struct Case {
        const char *what;
        quint64 declaredTotal;
    } cases[] = {
        {"second file at the largest size", int64Max + 2},
        {"the sum just past the range", int64Max + 1},
        {"the sum at the top of the range", int64Max},
    };
    for (const Case &c : cases) {
        const QString archive = root.filePath("declared.7z");
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(sevenZipDeclaring(c.declaredTotal));
        file.close();
        const QString target = root.filePath(QString::fromLatin1(c.what));
        QDir().mkpath(target);
        EXPECT_EQ(errorOf(archive, target),
                  QStringLiteral("Архивът %1 не е разархивиран: файловете му заемат над 512.0 MB, а се приемат най-много "
                                 "512.0 MB.")
                      .arg(QDir::toNativeSeparators(archive)))
            << c.what;
        EXPECT_EQ(everythingUnder(target), QStringList()) << c.what;
    }
    // The same writer with a true size: the archive is read, so the refusal above is the size's.
    const QString honest = root.filePath("honest.7z");
    QFile file(honest);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sevenZipDeclaring(2));
    file.close();
    const QString target = root.filePath("honest");
    QDir().mkpath(target);
    EXPECT_EQ(errorOf(honest, target), QString());
    EXPECT_EQ(everythingUnder(target), (QStringList{"TarselX.dat", "big.bin"}));
}

// Archives protected with a password, made by 7-Zip itself: the data only, and the data
// with the list of names. Either is said to be protected, in our words.
TEST(SettingsArchive, AnArchiveWithAPasswordIsSaidToBeProtected)
{
    QTemporaryDir root;
    QFile settings(root.filePath("TarselX.dat"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Settings]\r\n");
    settings.close();
    struct Case {
        const char *what;
        QStringList options;
    } cases[] = {
        {"data", {QStringLiteral("-psecret")}},
        {"data and names", {QStringLiteral("-psecret"), QStringLiteral("-mhe=on")}},
    };
    for (const Case &c : cases) {
        const QString archive = root.filePath(QStringLiteral("%1.7z").arg(QString::fromLatin1(c.what)));
        ASSERT_EQ(archiveBy7Zip(root.path(), c.options, archive, {QStringLiteral("TarselX.dat")}), QString());
        const QString target = root.filePath(QStringLiteral("out-%1").arg(QString::fromLatin1(c.what)));
        QDir().mkpath(target);
        EXPECT_EQ(errorOf(archive, target),
                  QStringLiteral("Архивът %1 е защитен с парола и не може да бъде разархивиран.")
                      .arg(QDir::toNativeSeparators(archive)))
            << c.what;
        EXPECT_EQ(everythingUnder(target), QStringList()) << c.what;
    }
}

TEST(SettingsArchive, ADiskTooSmallIsFoundBeforeAnythingIsWrittenAndAFullOneIsNamed)
{
    QTemporaryDir root;
    const QString big = root.filePath("big.7z");
    ASSERT_TRUE(testarchive::write7z(big, {{.path = "TarselX.dat", .data = "ok"},
                                           {.path = "big.bin", .data = QByteArray(8 << 20, '\0')}}));
    const QString many = root.filePath("many.7z");
    ASSERT_TRUE(testarchive::write7z(many, emptyFiles(40)));

    testfiles::SmallDisk small("size=2m");
    if (!small.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (it needs root)";
    const QString error = errorOf(big, small.path());
    EXPECT_TRUE(error.startsWith(QStringLiteral("Архивът %1 не е разархивиран: на диска няма достатъчно място (нужни са 8.0 MB")
                                     .arg(QDir::toNativeSeparators(big))))
        << error.toStdString();
    EXPECT_EQ(everythingUnder(small.path()), QStringList());

    // Short of room by a little: the two figures are given precisely enough to differ.
    const QString nearly = root.filePath("nearly.7z");
    ASSERT_TRUE(testarchive::write7z(nearly, {{.path = "a.bin", .data = QByteArray(330'000, '\1')}}));
    testfiles::SmallDisk tight("size=320k");
    ASSERT_TRUE(tight.mounted());
    const QString shortBy = errorOf(nearly, tight.path());
    const QRegularExpressionMatch figures =
        QRegularExpression(QStringLiteral("нужни са ([0-9.]+) MB, свободни са ([0-9.]+) MB")).match(shortBy);
    ASSERT_TRUE(figures.hasMatch()) << shortBy.toStdString();
    EXPECT_GT(figures.captured(1).toDouble(), figures.captured(2).toDouble()) << shortBy.toStdString();
    EXPECT_EQ(figures.captured(1).section(u'.', 0, 0), QStringLiteral("0")) << shortBy.toStdString();

    // Room by the bytes, but no file entries left: the disk fills during the extraction.
    testfiles::SmallDisk fewFiles("size=2m,nr_inodes=20");
    ASSERT_TRUE(fewFiles.mounted());
    const QString full = errorOf(many, fewFiles.path());
    EXPECT_TRUE(full.startsWith(QStringLiteral("Файлът ")) && full.endsWith(QStringLiteral(": дискът е пълен.")))
        << full.toStdString();
}

// The target folder may hold names the extraction did not make (a race with another
// program: the dialog takes only a new folder). Each entry is written under a new name
// and renamed into place, so what stands there is replaced, never opened or followed: a
// named pipe would hold the extraction until someone reads it, a link would have it write
// into the file the link points to, outside the folder.
TEST(SettingsArchive, ANameAlreadyInTheTargetIsReplacedNeverWrittenThrough)
{
    const QByteArray settings("[Sheets]\r\nbsTrialBalance=TRIAL-BALANCE\r\n");
    const QByteArray outsideBytes("the user's own file\r\n");
    struct Case {
        const char *what;
        std::function<void(const QString &target, const QString &outside)> prepare;
        bool extracted; // else refused, naming the folder
    } cases[] = {
        {"a named pipe", [](const QString &target, const QString &) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(target + "/TarselX.dat").constData(), 0600), 0);
         }, true},
        {"a link to a file outside", [](const QString &target, const QString &outside) {
             ASSERT_TRUE(QFile::link(outside + "/own.dat", target + "/TarselX.dat"));
         }, true},
        {"a dangling link", [](const QString &target, const QString &outside) {
             ASSERT_TRUE(QFile::link(outside + "/none.dat", target + "/TarselX.dat"));
         }, true},
        {"a link to a folder outside where a folder goes", [](const QString &target, const QString &outside) {
             ASSERT_TRUE(QFile::link(outside, target + "/Бланка"));
         }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString archive = root.filePath("period.7z");
        ASSERT_TRUE(testarchive::write7z(archive, {{.path = "TarselX.dat", .data = settings},
                                                   {.path = "Бланка/own.dat", .data = "from the archive"}}));
        const QString target = root.filePath("new");
        const QString outside = root.filePath("outside");
        QDir().mkpath(target);
        QDir().mkpath(outside);
        testfiles::writeAll(outside + "/own.dat", outsideBytes);
        c.prepare(target, outside);

        // Bounded: on a pipe the old extraction waited for a reader; one comes after a while.
        auto extraction = std::async(std::launch::async, [&] { return errorOf(archive, target); });
        if (extraction.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the extraction waited on the pipe";
            const int fd = ::open(QFile::encodeName(target + "/TarselX.dat").constData(), O_RDONLY | O_NONBLOCK);
            extraction.wait();
            ::close(fd);
        }
        const QString error = extraction.get();

        EXPECT_EQ(readAll(outside + "/own.dat"), outsideBytes);
        EXPECT_EQ(everythingUnder(outside), QStringList{"own.dat"});
        if (c.extracted) {
            EXPECT_EQ(error, QString());
            const QFileInfo written(target + "/TarselX.dat");
            if (!written.isFile() || written.isSymLink()) {
                ADD_FAILURE() << "TarselX.dat is not the entry's own file"; // and a pipe would hold the reading
                continue;
            }
            EXPECT_EQ(readAll(target + "/TarselX.dat"), settings);
            EXPECT_EQ(readAll(target + "/Бланка/own.dat"), QByteArray("from the archive"));
            EXPECT_EQ(everythingUnder(target), (QStringList{"TarselX.dat", "Бланка", "Бланка/own.dat"}));
        } else {
            EXPECT_TRUE(error.contains(QDir::toNativeSeparators(target + "/Бланка"))) << error.toStdString();
        }
    }
}

TEST(SettingsArchive, ProgressGoesToTheTotalAndAFalseAnswerStops)
{
    QTemporaryDir root;
    const QString archive = root.filePath("a.7z");
    std::vector<Entry> entries = emptyFiles(3);
    entries.push_back({.path = "data.bin", .data = QByteArray(300'000, 'd')});
    ASSERT_TRUE(testarchive::write7z(archive, entries));
    const QString whole = root.filePath("whole");
    QDir().mkpath(whole);
    qint64 last = -1, total = -1;
    EXPECT_EQ(errorOf(archive, whole, {}, [&](qint64 written, qint64 all) {
                  EXPECT_GE(written, last);
                  last = written;
                  total = all;
                  return true;
              }),
              QString());
    EXPECT_EQ(total, 300'000);
    EXPECT_EQ(last, 300'000);

    const QString stopped = root.filePath("stopped");
    QDir().mkpath(stopped);
    int calls = 0;
    EXPECT_EQ(errorOf(archive, stopped, {}, [&](qint64, qint64) { return ++calls < 3; }), model::errorText(model::Fault::ExtractionStopped));
    EXPECT_EQ(calls, 3);
}

} // namespace
