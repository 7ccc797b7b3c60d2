// The one table of the texts of model::Error, and how a text takes its details and place.

#include "model/error.h"

#include "xl/core/error.h"

#include <iterator>
#include <utility>

namespace model {

namespace {

// "%1".."%9" stand for the details, "%f" for the file as the caller named it. A text
// without "%f" is prefixed with the file when the file is known.
struct CatalogueEntry {
    Fault fault;
    const char *text;
};

constexpr CatalogueEntry kCatalogue[] = {
    {Fault::Composed, "%1"},
    {Fault::Unexpected, "Неочаквана грешка: %1"},
    {Fault::UnexpectedUnknown, "Неочаквана грешка."},
    {Fault::FileCheckFailed, "Проверката на файла не завърши: %1"},
    {Fault::FileNotFound, "Не е намерен файл:\r\n%f"},
    {Fault::FileNotOpened, "Файлът %f не може да бъде отворен: %1"},
    {Fault::FileNotRead, "Файлът %f не може да бъде прочетен."},
    {Fault::FileNotWritten, "Файлът %f не може да бъде записан."},
    {Fault::FileNotWrittenBecause, "Файлът %f не може да бъде записан: %1"},
    {Fault::FileNotDeleted, "Файлът %f не може да бъде изтрит: %1"},
    {Fault::SettingsNotWritten, "Unable to write to %f"},
    {Fault::XmlEncodingUnknown, "Непознато кодиране на XML файл: %1"},
    {Fault::EncodingMissing, "Липсва кодировка %1"},
    {Fault::DataBlockTooLarge,
     "Блокът с данни на лист \"%1\" (редове %2 - %3, колони %4 - %5) е твърде голям: "
     "%6 клетки, а се приемат най-много %7. Поправете границите му в настройките."},
    {Fault::TemplateNotRead, "Шаблонът %f не може да бъде прочетен: %1"},
    {Fault::FolderNotFound, "Не е намерена директория:\r\n%1"},
    {Fault::ComparisonRulesNotFound, "Не са намерени настройките за сравнение:\r\n%f"},
    {Fault::ComparisonRulesBroken, "Грешка в настройките за сравнение:\r\n%1"},
    {Fault::RegularExpressionInvalid, "Грешка в регулярен израз %1: %2"},
    {Fault::SheetNotNamed, "Листът не може да бъде наречен %1"},
    {Fault::CellAddressInvalid, "Невалиден адрес на клетка: %1"},
};

// The catalogue is written in the order of the enum, so a fault is its own index; the
// check makes a missing or misplaced entry a compile error.
constexpr bool catalogueInOrder()
{
    if (std::size(kCatalogue) != static_cast<size_t>(Fault::Count))
        return false;
    for (size_t i = 0; i < std::size(kCatalogue); ++i) {
        if (static_cast<size_t>(kCatalogue[i].fault) != i)
            return false;
    }
    return true;
}
static_assert(catalogueInOrder(), "one catalogue entry per Fault, in the enum's order");

QString placeText(const ErrorPlace &place)
{
    QStringList parts;
    if (!place.sheet.isEmpty())
        parts << QStringLiteral("лист \"%1\"").arg(place.sheet);
    if (!place.cell.isEmpty())
        parts << QStringLiteral("клетка %1").arg(place.cell);
    if (place.line >= 0)
        parts << QStringLiteral("ред %1").arg(place.line);
    if (place.offset >= 0)
        parts << QStringLiteral("позиция %1").arg(place.offset);
    return parts.join(QStringLiteral(", "));
}

// One pass over the text, so a detail that itself holds "%2" is left as it is.
QString fill(const QString &text, const QStringList &details, const QString &file)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        if (text[i] == u'%' && next == u'f') {
            out += file;
            ++i;
        } else if (text[i] == u'%' && next >= u'1' && next <= u'9') {
            const qsizetype index = next.unicode() - u'1';
            out += index < details.size() ? details[index] : QString();
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

QString errorText(Fault fault, const QStringList &details, const ErrorPlace &place)
{
    const QString pattern = QString::fromUtf8(kCatalogue[static_cast<size_t>(fault)].text);
    QString text = fill(pattern, details, place.file);
    if (const QString where = placeText(place); !where.isEmpty()) {
        // keep a closing full stop last
        const bool stop = text.endsWith(u'.');
        if (stop)
            text.chop(1);
        text += QStringLiteral(" (%1)").arg(where) + (stop ? QStringLiteral(".") : QString());
    }
    if (!pattern.contains(QStringLiteral("%f")) && !place.file.isEmpty())
        text = QStringLiteral("Файл %1: %2").arg(place.file, text);
    return text;
}

Error::Error(Fault fault, QStringList details, ErrorPlace place)
    : std::runtime_error(errorText(fault, details, place).toStdString()), m_fault(fault),
      m_details(std::move(details)), m_place(std::move(place)), m_message(QString::fromStdString(what()))
{
}

QString exceptionText(std::exception_ptr error)
{
    if (!error)
        return errorText(Fault::UnexpectedUnknown);
    try {
        std::rethrow_exception(error);
    } catch (const Error &e) {
        return e.message();
    } catch (const xl::Error &e) {
        // the engine's catalogue already names the file and the place
        return QString::fromStdString(e.what());
    } catch (const std::exception &e) {
        const QString what = QString::fromUtf8(e.what());
        return what.isEmpty() ? errorText(Fault::UnexpectedUnknown) : errorText(Fault::Unexpected, {what});
    } catch (...) {
        return errorText(Fault::UnexpectedUnknown);
    }
}

} // namespace model
