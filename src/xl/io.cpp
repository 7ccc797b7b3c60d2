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

std::string quoted(const std::string &name) { return "\"" + name + "\""; }

std::string fileNameOnly(const std::string &path)
{
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

// Every reader error reaches the user as one line: name the file, keep the reader's
// own account of what is wrong.
[[noreturn]] void rethrowNamed(const std::string &name)
{
    try {
        throw;
    } catch (const Error &e) {
        throw Error(e.kind(), "Грешка при четене на файла " + quoted(name) + ": " + e.what());
    } catch (const std::bad_alloc &) {
        throw Error(Error::Kind::Corrupt, "Файлът " + quoted(name) + " е повреден: не може да бъде зареден в паметта.");
    } catch (const std::exception &e) {
        throw Error(Error::Kind::Corrupt, "Файлът " + quoted(name) + " е повреден: " + e.what());
    }
}

} // namespace

std::unique_ptr<Workbook> loadWorkbookFromBytes(std::string_view bytes, const std::string &nameForMessages)
{
    const std::string &name = nameForMessages;
    // Excel and LibreOffice leave "~$Name.xlsx" owner files beside open workbooks; they
    // match "*.xls*" but hold only the name of whoever has the file open.
    if (fileNameOnly(name).starts_with("~$"))
        throw Error(Error::Kind::NotAWorkbook,
                    "Файлът " + quoted(name) + " не е работна книга (временен файл на отворена книга).");
    if (bytes.empty())
        throw Error(Error::Kind::NotAWorkbook, "Файлът " + quoted(name) + " е празен и не е работна книга.");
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
    throw Error(Error::Kind::NotAWorkbook,
                "Файлът " + quoted(name) + " не е работна книга (нито .xlsx, нито .xls на Excel 97-2003).");
}

std::unique_ptr<Workbook> loadWorkbook(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.exists())
        throw Error(Error::Kind::Io, "Файлът " + quoted(path) + " не е намерен.");
    if (QFileInfo(file).isDir())
        throw Error(Error::Kind::NotAWorkbook, quoted(path) + " е папка, а не работна книга.");
    if (fileNameOnly(path).starts_with("~$"))
        return loadWorkbookFromBytes({}, path); // refused by name, without reading someone's lock
    if (!file.open(QIODevice::ReadOnly))
        throw Error(Error::Kind::Io,
                    "Файлът " + quoted(path) + " не може да бъде отворен: " + file.errorString().toStdString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(Error::Kind::Io,
                    "Файлът " + quoted(path) + " не може да бъде прочетен: " + file.errorString().toStdString());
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

void saveWorkbook(Workbook &wb, const std::string &path, FileFormat format)
{
    if (format == FileFormat::FromExtension)
        format = formatFromExtension(path);
    std::string bytes;
    try {
        recalculateIfNeeded(wb);
        bytes = format == FileFormat::Biff8 ? writeBiff8(wb) : writeXlsx(wb, format == FileFormat::Xlsm);
    } catch (const Error &e) {
        throw Error(e.kind(), "Файлът " + quoted(path) + " не може да бъде записан: " + e.what());
    } catch (const std::exception &e) {
        throw Error(Error::Kind::Invalid, "Файлът " + quoted(path) + " не може да бъде записан: " + e.what());
    }

    // The old file stays as it was until the new content is complete on disk.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        throw Error(Error::Kind::Io,
                    "Файлът " + quoted(path) + " не може да бъде записан: " + file.errorString().toStdString());
    const auto written = file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (written != static_cast<qint64>(bytes.size()) || !file.commit())
        throw Error(Error::Kind::Io,
                    "Файлът " + quoted(path) + " не може да бъде записан: " + file.errorString().toStdString());
}

} // namespace xl
