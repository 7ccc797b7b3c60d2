#include "xl/io.h"

#include "xl/error.h"
#include "xl/formula.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <new>

namespace xl {

namespace {

constexpr std::string_view kZipMagic("PK\x03\x04", 4);
constexpr std::string_view kEmptyZipMagic("PK\x05\x06", 4);
constexpr std::string_view kCompoundMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

std::string fileNameOnly(const std::string &path)
{
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

Place fileOnly(const std::string &file) { return {.file = file}; }

// Every reader error reaches the user as one line: name the file, keep the reader's
// own account of what is wrong and where.
[[noreturn]] void rethrowNamed(const std::string &name)
{
    try {
        throw;
    } catch (const Error &e) {
        throw e.inFile(name);
    } catch (const std::bad_alloc &) {
        throw Error(Problem::TooLargeForMemory, {}, fileOnly(name));
    } catch (const std::exception &e) {
        throw Error(Problem::ReadUnexpected, e.what(), fileOnly(name));
    }
}

} // namespace

std::unique_ptr<Workbook> loadWorkbookFromBytes(std::string_view bytes, const std::string &nameForMessages)
{
    const std::string &name = nameForMessages;
    // Excel and LibreOffice leave "~$Name.xlsx" owner files beside open workbooks; they
    // match "*.xls*" but hold only the name of whoever has the file open.
    if (fileNameOnly(name).starts_with("~$"))
        throw Error(Problem::OwnerFile, {}, fileOnly(name));
    if (bytes.empty())
        throw Error(Problem::FileEmpty, {}, fileOnly(name));
    std::unique_ptr<Workbook> wb;
    try {
        if (bytes.starts_with(kZipMagic) || bytes.starts_with(kEmptyZipMagic))
            wb = readXlsx(bytes);
        else if (bytes.starts_with(kCompoundMagic))
            wb = readBiff8(bytes);
    } catch (...) {
        rethrowNamed(name);
    }
    if (wb)
        return wb;
    throw Error(Problem::UnknownFormat, {}, fileOnly(name));
}

std::unique_ptr<Workbook> loadWorkbook(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.exists())
        throw Error(Problem::FileNotFound, {}, fileOnly(path));
    if (QFileInfo(file).isDir())
        throw Error(Problem::FileIsFolder, {}, fileOnly(path));
    if (fileNameOnly(path).starts_with("~$"))
        return loadWorkbookFromBytes({}, path); // refused by name, without reading someone's lock
    if (!file.open(QIODevice::ReadOnly)) {
        if (!QFileInfo(file).isReadable())
            throw Error(Problem::ReadDenied, {}, fileOnly(path));
        throw Error(Problem::FileCannotOpen, file.errorString().toStdString(), fileOnly(path));
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(Problem::FileCannotRead, file.errorString().toStdString(), fileOnly(path));
    return loadWorkbookFromBytes(std::string_view(data.constData(), static_cast<size_t>(data.size())), path);
}

namespace {

FileFormat formatFromExtension(const std::string &path)
{
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    if (suffix == u"xls")
        return FileFormat::Biff8;
    if (suffix == u"xlsm")
        return FileFormat::Xlsm;
    return FileFormat::Xlsx; // the default format of a current spreadsheet program
}

} // namespace

SaveWarnings saveWorkbook(Workbook &wb, const std::string &path, FileFormat format)
{
    if (format == FileFormat::FromExtension)
        format = formatFromExtension(path);
    std::string bytes;
    SaveWarnings warnings;
    try {
        recalculateIfNeeded(wb);
        bytes = format == FileFormat::Biff8 ? writeBiff8(wb, &warnings) : writeXlsx(wb, format == FileFormat::Xlsm);
    } catch (const Error &e) {
        throw e.savingTo(path);
    } catch (const std::exception &e) {
        throw Error(Problem::SaveUnexpected, e.what()).savingTo(path);
    }

    // The old file stays as it was until the new content is complete on disk.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
        // The system's own reason is English; the two an accountant meets are said plainly.
        const QFileInfo folder(QFileInfo(file.fileName()).absolutePath());
        if (!folder.isDir())
            throw Error(Problem::FolderMissing, folder.filePath().toStdString(), fileOnly(path));
        if (!folder.isWritable())
            throw Error(Problem::WriteDenied, folder.filePath().toStdString(), fileOnly(path));
        throw Error(Problem::FileCannotWrite, file.errorString().toStdString(), fileOnly(path));
    }
    const auto written = file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // A full disk shows only once the buffer goes out, and commit() would still put the
    // cut file in place of the old one: the flush is checked before committing.
    if (written != static_cast<qint64>(bytes.size()) || !file.flush()) {
        const bool diskFull = file.error() == QFileDevice::ResourceError;
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        if (diskFull)
            throw Error(Problem::DiskFull, {}, fileOnly(path));
        throw Error(Problem::FileCannotWrite, reason, fileOnly(path));
    }
    if (!file.commit())
        throw Error(Problem::FileCannotWrite, file.errorString().toStdString(), fileOnly(path));
    return warnings;
}

} // namespace xl
