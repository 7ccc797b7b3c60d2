// The one table of the texts of model::Error, and how a text takes its details and place.

#include "model/error.h"

#include "xl/core/error.h"

#include <QDir>
#include <QRegularExpression>

#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <utility>

namespace model {

namespace {

// "%1".."%9" stand for the details, "%f" for the file as the caller named it, "%p" for
// the place in parentheses where the sentence reads best. A text without "%p" ends with
// the place; a text without "%f" is prefixed with the file when the file is known. The
// file, a detail in „“ and a detail written "%n1".."%n9" are names, shown by shownName.
struct CatalogueEntry {
    // The fault this entry stands for. catalogueInOrder requires it to equal the entry's own
    // position in kCatalogue, and errorText relies on that to find an entry by indexing alone,
    // with no search.
    Fault fault;
    // The template with its placeholders, read by errorText as UTF-8. It is null only in entries
    // built by sameAsEngine, and errorText never reads it there because it checks engineText
    // first.
    const char *text;
    // A sentence the workbook engine's catalogue says already, word for word: its text
    // is taken from there, so that the two never drift apart.
    std::optional<xl::Problem> engineText{};
};

// Builds an entry whose text comes from the engine. errorText asks xl::problemText for that
// problem with "%1" as its detail, so the engine's sentence leaves "%1" where its detail goes, and
// fill then puts details[0] there like any other entry's "%1".
constexpr CatalogueEntry sameAsEngine(Fault fault, xl::Problem problem)
{
    return {fault, nullptr, problem};
}

// Indexed directly by Fault, so each entry must sit at its enum value; the static_assert below
// enforces this. For example, FileTooLarge with details {"12", "10"} and place.file "a.xlsx"
// becomes its text with "%f" replaced by shownName("a.xlsx"), "%1" by 12 and "%2" by 10. That text
// has no "%p", so any sheet or line in the place is added at the end, before the full stop. The
// "\r\n" and "\n" in some texts are kept as written.
constexpr CatalogueEntry kCatalogue[] = {
    {Fault::Unexpected, "Неочаквана грешка: %1"},
    {Fault::UnexpectedUnknown, "Неочаквана грешка."},
    {Fault::OutOfMemory, "Програмата няма достатъчно памет за тази стъпка."},
    {Fault::FileCheckFailed, "Проверката на файла не завърши: %1"},
    {Fault::FileNotFound, "Не е намерен файл:\r\n%f"},
    {Fault::FileNotOpened, "Файлът %f не може да бъде отворен: %1"},
    sameAsEngine(Fault::FileNotRead, xl::Problem::FileCannotRead),
    {Fault::FileNotReadBecause, "Файлът %f не може да бъде прочетен: %1"},
    sameAsEngine(Fault::FileNotWritten, xl::Problem::FileCannotWrite),
    sameAsEngine(Fault::FileNotWrittenBecause, xl::Problem::NotSaved),
    sameAsEngine(Fault::FileNotWrittenDiskFull, xl::Problem::DiskFull),
    {Fault::FileNotDeleted, "Файлът %f не може да бъде изтрит: %1"},
    {Fault::FileTooLarge, "Файлът %f не е прочетен: заема %1 MB, а се приемат най-много %2 MB."},
    {Fault::FileLineTooLong, "Файлът %f не е прочетен%p: редът е дълъг %1 знака, а се приемат най-много %2."},
    {Fault::FileOutOfMemory, "Файлът %f не може да бъде прочетен: няма достатъчно памет за съдържанието му."},
    {Fault::FileNotWindows1251Text,
     "Файлът %f не може да бъде прочетен: съдържа нулеви байтове, каквито текст в Windows-1251 няма (вероятно е "
     "записан в UTF-16 без знак за реда на байтовете, BOM). Запишете го в Windows-1251 или в Unicode с BOM."},
    {Fault::FileCharacterNotInCodePage,
     "Файлът %f не е записан: знакът „%1“ липсва в кодовата таблица Windows-1251 на файла и би бил записан като „?“."},
    {Fault::ReasonMissing, "файлът или папката му не съществуват"},
    {Fault::ReasonDenied, "нямате права за достъп до него"},
    {Fault::ReasonIsFolder, "това е папка, а не файл"},
    {Fault::ReasonNameTooLong, "името или пътят му са твърде дълги"},
    {Fault::ReasonLinkLoop, "връзките към него се затварят в кръг"},
    {Fault::ReasonDanglingLink, "това е връзка към файл, който не съществува"},
    {Fault::ReasonReadOnlyDisk, "дискът е само за четене"},
    {Fault::ReasonDiskFull, "дискът е пълен"},
    {Fault::ReasonFileTooLarge, "системата не позволява файл с такъв размер"},
    {Fault::ReasonTooManyOpenFiles, "отворени са твърде много файлове едновременно"},
    {Fault::ReasonOutOfMemory, "няма достатъчно памет"},
    {Fault::ReasonBusy, "файлът се използва от друга програма"},
    {Fault::ReasonDeviceError, "грешка на диска или на мрежовото устройство"},
    {Fault::ReasonOther, "системна грешка %1 (%2)"},
    {Fault::ReasonOtherWithoutCode, "системна грешка (%1)"},
    {Fault::TransferHostNotFound, "името %1 не е намерено в мрежата"},
    {Fault::TransferProxyNotFound, "прокси сървърът %1 не е намерен в мрежата"},
    {Fault::TransferRefused, "сървърът %1 отказа връзката на порт %2"},
    {Fault::TransferNoConnection, "не може да се установи връзка със сървъра %1 на порт %2"},
    {Fault::TransferNetworkUnreachable, "мрежата до сървъра не е достъпна"},
    {Fault::TransferTimedOut, "времето за изчакване изтече"},
    {Fault::TransferCertificateExpired, "сертификатът на сървъра е с изтекъл срок"},
    {Fault::TransferCertificateSelfSigned, "сертификатът на сървъра е подписан от самия него"},
    {Fault::TransferCertificateIssuerUnknown, "издателят на сертификата на сървъра не е сред доверените"},
    {Fault::TransferCertificateOtherHost, "сертификатът на сървъра не е издаден за %1"},
    {Fault::TransferCertificateRefused, "сертификатът на сървъра е отхвърлен (%1)"},
    {Fault::TransferSecureConnectionFailed, "защитената връзка със сървъра не може да бъде установена"},
    {Fault::TransferProtocolNotSupported, "протоколът %1 не се поддържа"},
    {Fault::TransferConnectionLost, "връзката със сървъра прекъсна"},
    {Fault::TransferEmptyReply, "сървърът не върна отговор"},
    {Fault::TransferTooManyRedirects, "сървърът пренасочи заявката твърде много пъти"},
    {Fault::TransferOther, "грешка при изтеглянето (%1)"},
    {Fault::FolderNotCreated, "Папката %f не може да бъде създадена."},
    {Fault::FolderNotCreatedDiskFull, "Папката %f не може да бъде създадена: дискът е пълен."},
    {Fault::SettingsNotWritten, "Unable to write to %f"},
    {Fault::XmlEncodingUnknown, "Непознато кодиране на XML файл: %1"},
    {Fault::XmlNotInDeclaredUtf8,
     "Файлът %f е обявен в кодировка UTF-8, но съдържанието му не е в нея (вероятно е записан в Windows-1251). "
     "Запишете го в UTF-8 или поправете обявената кодировка."},
    {Fault::XmlInvalid, "Грешка в файл %f%p: %1"},
    {Fault::XmlStatusFileNotFound, "файлът не е намерен (%1)"},
    {Fault::XmlStatusIoError, "файлът не може да бъде прочетен (%1)"},
    {Fault::XmlStatusOutOfMemory, "няма достатъчно памет за съдържанието му (%1)"},
    {Fault::XmlStatusInternalError, "вътрешна грешка при разчитането (%1)"},
    {Fault::XmlStatusUnrecognizedTag, "непознат етикет след „<“ (%1)"},
    {Fault::XmlStatusBadPi, "грешна декларация или инструкция „<?...?>“ (%1)"},
    {Fault::XmlStatusBadComment, "грешен коментар „<!--...-->“ (%1)"},
    {Fault::XmlStatusBadCdata, "грешна секция „<![CDATA[...]]>“ (%1)"},
    {Fault::XmlStatusBadDoctype, "грешна декларация „<!DOCTYPE ...>“ (%1)"},
    {Fault::XmlStatusBadPcdata, "грешен текст между етикетите (%1)"},
    {Fault::XmlStatusBadStartElement, "грешен начален етикет на елемент (%1)"},
    {Fault::XmlStatusBadAttribute, "грешен атрибут на елемент (%1)"},
    {Fault::XmlStatusBadEndElement, "грешен краен етикет на елемент (%1)"},
    {Fault::XmlStatusEndElementMismatch, "крайният етикет не съответства на началния или липсва (%1)"},
    {Fault::XmlStatusAppendInvalidRoot, "елементът не може да бъде добавен на това място (%1)"},
    {Fault::XmlStatusNoDocumentElement, "няма нито един елемент (%1)"},
    {Fault::XmlFormulaTooLong, "Файлът %f не е прочетен%p: формулата е дълга %1 знака, а Excel приема най-много %2."},
    {Fault::XmlRootNotExpected, "основният елемент не е %1"},
    {Fault::EncodingMissing, "Липсва кодировка %1"},
    {Fault::DataBlockTooLarge,
     "Блокът с данни на лист \"%1\" (редове %2 - %3, колони %4 - %5) е твърде голям: "
     "%6 клетки, а се приемат най-много %7. Поправете границите му в настройките."},
    {Fault::DataBlockValueOutside,
     "Границата %2=%3 на блока с данни на лист \"%1\" е извън листа (редовете са от 1 до 1048576, колоните от 1 "
     "до 16384). Използва се блокът по подразбиране (%4); поправете границите му в настройките."},
    {Fault::DataBlockReversed,
     "Блокът с данни на лист \"%1\" е обърнат: %2=%3 е преди %4=%5. Използва се блокът по подразбиране (%6); "
     "поправете границите му в настройките."},
    {Fault::DataBlockBounds, "редове %1 - %2, колони %3 - %4"},
    {Fault::DataBlockEdgeOutside,
     "%1 = %2 е извън листа (редовете са от 1 до 1048576, колоните от 1 до 16384)"},
    {Fault::DataBlockEdgesReversed, "%1 = %2 е преди %3 = %4"},
    {Fault::DataBlockRefused,
     "Блокът с данни на лист \"%1\" (%2) не може да бъде използван: %3. Поправете границите му в настройките; "
     "нищо не е обработено."},
    {Fault::TemplateNotOpened, "Бланката %f не може да бъде отворена: %1"},
    {Fault::TemplateSheetMissing, "В бланката липсва лист \"%1\"."},
    {Fault::SheetMissing, "Във файла %f липсва лист \"%1\"."},
    {Fault::RecalculationLimitMet, "При преизчисляването на формулите е достигнато ограничение: %1"},
    {Fault::StaleResultsComputed, "Файлът иска формулите му да бъдат изчислени при отварянето и те са изчислени: "
                                  "%1 от записаните им резултати бяха остарели (първият в %2)."},
    {Fault::FolderNotFound, "Не е намерена директория:\r\n%n1"},
    {Fault::ComparisonFolderNotSet, "Не е намерена директория:\r\n(не е зададена папка за „%1“)"},
    {Fault::ComparisonRulesNotFound, "Не са намерени настройките за сравнение:\r\n%f"},
    {Fault::ComparisonRulesBroken, "Грешка в настройките за сравнение:\r\n%1"},
    {Fault::ComparisonRulesBrokenIn, "Грешка в настройките за сравнение:\r\n%f\r\n%1"},
    {Fault::ComparisonRulesNotRules, "Файлът %f не е описание на правила за сравнение"},
    {Fault::ComparisonRuleCodeNotNumber, "shif=\"%1\" не е цяло число"},
    {Fault::ComparisonReportUnreadable, "Файлът не може да бъде прочетен: %1"},
    {Fault::ComparisonSheetMissing, "Не е намерен sheet %1"},
    {Fault::ComparisonSheetsMissing, "Не е намерен sheet %1 или %2"},
    {Fault::RegularExpressionInvalid, "%1: регулярният израз „%2“ е грешен: %3."},
    {Fault::SheetNotNamed, "Листът не може да бъде наречен %1"},
    {Fault::CellAddressInvalid, "Невалиден адрес на клетка: %1"},
    {Fault::CellListLineInvalid, "Невалиден адрес на клетка в списъка %f%p: „%1“"},
    {Fault::SettingCellAddressInvalid, "Невалиден адрес на клетка в настройката „%1“ (%2) на %f: „%3“"},
    {Fault::SettingsFieldCellAddressInvalid, "Невалиден адрес на клетка в настройките, раздел „%1“, поле „%2“: „%3“"},
    {Fault::SettingsTableCellAddressInvalid,
     "Невалиден адрес на клетка в настройките, раздел „%1“, таблица „%2“, ред %3: „%4“"},
    {Fault::NettingCellNotAmount,
     "Клетка %1 на лист \"%2\" в попълнената бланка не съдържа сума: %3. Обединяването е прекратено, без да бъде "
     "записан нито един изходен файл."},
    {Fault::PresetsNotRead, "Файлът %f не може да бъде прочетен: %1%p. Профилите няма да бъдат записани в него."},
    {Fault::PresetFieldTooLong, "в профила „%1“ полето %2 е дълго %3 знака, а се приемат най-много %4"},
    {Fault::PresetOptionTooLong, "полето %1 е дълго %2 знака, а се приемат най-много %3"},
    {Fault::OffBalanceChecksNotChecks, "Файлът %f не е описание на задбалансови проверки"},
    {Fault::OffBalanceChecksTooMany,
     "Файлът %f съдържа повече задбалансови проверки, отколкото се побират в отчета: проверките и групите заемат "
     "%1 колони, а се приемат най-много %2."},
    {Fault::ArchiveNotSevenZip, "Файлът %f не е 7z архив."},
    {Fault::ArchiveNotOpened, "Архивът %f е повреден и не може да бъде отворен. (%1)"},
    {Fault::ArchiveEntryIsLink, "Архивът %f е повреден: %1 е връзка или специален файл."},
    {Fault::ArchiveEntryOutside, "Архивът %f е повреден: %1 излиза извън папката на отчета."},
    {Fault::ArchiveEntryTooLong, "Архивът %f е повреден: %1 е по-дълъг от обявения си размер."},
    {Fault::ArchiveEntryTwice, "Архивът %f е повреден: %1 се среща в него повече от веднъж."},
    {Fault::ArchiveEntriesDifferInCase,
     "Архивът %f е повреден: записите „%1“ и „%2“ се различават само по главни и малки букви, а за програмата и за Windows са един файл."},
    {Fault::ArchiveEntryNamed, "записът „%1“"},
    {Fault::ArchiveEntryUnnamed, "записът под № %1, който няма име,"},
    {Fault::ArchiveUnreadable, "Архивът %f е повреден и не може да бъде разархивиран. (%1)"},
    {Fault::ArchiveNotExtracted, "Архивът %f не може да бъде разархивиран: %1. (%2)"},
    {Fault::ArchiveDataCut, "данните му не могат да бъдат прочетени докрай"},
    {Fault::ArchiveTooManyEntries,
     "Архивът %f не е разархивиран: съдържа повече от %1 файла и папки, а архивът с настройки на отчет има много "
     "по-малко."},
    {Fault::ArchiveTooLarge, "Архивът %f не е разархивиран: файловете му заемат над %1 MB, а се приемат най-много %1 MB."},
    {Fault::ArchiveNoRoom,
     "Архивът %f не е разархивиран: на диска няма достатъчно място (нужни са %1 MB, свободни са %2 MB)."},
    {Fault::ExtractionStopped, "Разархивирането е прекъснато."},
    {Fault::DownloadLibraryMissing, "Библиотеката %1 не е намерена."},
    {Fault::DownloadOutOfMemory, "Няма достатъчно памет за изтеглянето на %1."},
    {Fault::DownloadStopped, "Изтеглянето на %1 е прекъснато."},
    {Fault::DownloadTooLarge, "Файлът %1 е по-голям от допустимите %2 MB; изтеглянето е спряно."},
    {Fault::DownloadHeadersTooLarge,
     "Изтеглянето на %1 е спряно: заглавните редове на отговора на сървъра надхвърлят допустимите %2 KB."},
    {Fault::DownloadTimedOut,
     "Изтеглянето на %1 е спряно: сървърът не отговаря или предава твърде бавно (по-малко от %2 байта в секунда за "
     "%3 секунди или общо над %4 секунди). (%5)"},
    {Fault::ServerUnreachable, "Няма връзка със сървъра %1. Проверете връзката с интернет. (%2)"},
    {Fault::ServerRefusedFile, "Сървърът %1 не предостави файла %2 (отговор %3)."},
    {Fault::DownloadNotStored, "Изтегленото от %1 не може да бъде записано: %2. (%3)"},
    {Fault::DownloadFailed, "Файлът %1 не може да бъде изтеглен. (%2)"},
    {Fault::DownloadNotHttps, "Файлът %1 не е изтеглен: програмата изтегля само по защитена връзка (HTTPS)."},
    {Fault::DownloadRedirectNotHttps,
     "Файлът %1 не е изтеглен: сървърът го пренасочи към незащитен адрес, а програмата изтегля само по защитена "
     "връзка (HTTPS). (%2)"},
    {Fault::ServerNotTrusted,
     "Сървърът %1 не доказа самоличността си: сертификатът му не премина проверката. Нищо не е изтеглено. (%2)"},
    {Fault::TemplatesListEmpty, "Списъкът с настройки е празен."},
    {Fault::TemplatesListNotLoaded, "Натиснете „Обновяване“, за да се изтегли списъкът с настройки."},
    {Fault::TemplatesListNotTemplates,
     "Списъкът с настройки не е в очаквания вид: коренният елемент е „%1“, а не „templates“."},
    {Fault::TemplatesListInvalidXml, "Списъкът с настройки не е валиден XML%p: %1."},
    {Fault::TemplatesListEntriesWithoutLink,
     "%1 от записите в списъка с настройки нямат връзка https и са пропуснати."},
    {Fault::ReportFolderNotSet, "Не е зададена папка с отчети."},
    {Fault::ReportFolderMissing, "Папката с отчети не съществува:\n%n1"},
    {Fault::ReportFolderNotFolder, "Пътят до отчетите не е папка:\n%n1"},
    {Fault::ReportListOfOtherFolder,
     "Списъкът с отчети е от сканирането на папка\n%n1,\nа в полето за отчети е папка\n%n2.\n"
     "Сканирайте папката отново (F5)."},
    {Fault::StorageNotKept,
     "%1\n\nНастройките от тази сесия (разположение на прозорците, тема, клавиши на действията, подредба) "
     "няма да бъдат запазени, докато файлът не бъде поправен или премахнат."},
    {Fault::OutputPathWithoutFileName, "Не е зададен правилен път до файл\n%1: няма име на файл"},
    {Fault::OutputPathDriveLetter, "Не е зададен правилен път до файл\n%1\n%2: %n3"},
    {Fault::OutputPathNotAPath, "Не е зададен правилен път до файл\n%1: %n2"},
    {Fault::HomeFolderUnknown,
     "Домашната папка на потребителя не е известна (променливата HOME не е зададена, а системата не намира "
     "потребителя), затова %1 не може да бъде заменено с папка:\n%n2"},
    {Fault::FileNotCopied, "Файлът не може да бъде копиран в %n1"},
    {Fault::TemplateNotFound, "Бланката %n1 не може да бъде намерена."},
    {Fault::TemplateNotSet,
     "Не е зададена бланка. Изберете я в „Настройки“ (Ctrl+O), страница „Основни“, поле „Бланка“."},
    {Fault::TemplateNotRegularFile, "Бланката %f не е обикновен файл (а канал, устройство или сокет) и не е прочетена."},
    {Fault::TemplateIsFolder, "Бланката %f е папка, а не файл."},
    {Fault::CheckListUnread,
     "Списъкът за проверка %1 съществува, но не може да бъде прочетен, а без него отчетите не могат да бъдат "
     "проверени: нищо не е обработено.\n%2"},
    {Fault::SumListUnread,
     "Списъкът за сумиране %1 съществува, но не може да бъде прочетен, а без него отчетите не могат да бъдат "
     "обединени: нищо не е обработено.\n%2"},
    {Fault::SettingsFileUnread,
     "Настройките на периода (%1) съществуват, но не могат да бъдат прочетени: нищо не е обработено.\n%2"},
    {Fault::ReaderNotAvailable, "Функцията не е имплементирана в тази версия"},
    {Fault::ArchiveEncrypted, "Архивът %f е защитен с парола и не може да бъде разархивиран."},
    {Fault::CellValueBad, "Грешна стойност в клетка %1: %2"},
    {Fault::CellValueOutOfRange, "Стойност извън допустимия обхват в клетка %1: %2 (приета за 0)"},
    {Fault::CellTextInsteadOfAmount, "Текст вместо сума в клетка %1: \"%2\" (приет за 0)"},
    {Fault::CellNumberUnreadable,
     "Числото, записано във файла в клетка %1, не може да бъде прочетено (прието за 0): файлът съдържа на негово "
     "място текст, който не е число."},
    {Fault::ValueInfinite, "безкрайност"},
    {Fault::ValueMinusInfinite, "минус безкрайност"},
    {Fault::ValueNotANumber, "не е число"},
    {Fault::AmountsOutOfRange, "%1 излиза извън допустимия обхват на сумите (%2)"},
    {Fault::AmountsSumInCell, "Сборът в клетка %1: %2 + %3"},
    {Fault::AmountsNettingOfCells, "Нетирането на клетки %1 и %2: %3 - %4"},
    {Fault::OutcomeValueNotAdded, "стойността от файла не е прибавена"},
    {Fault::OutcomeCellsNotNetted, "клетките не са нетирани"},
    {Fault::OutcomeRowValueNotAdded, "стойността от реда не е прибавена"},
    {Fault::AmountsSumRowDifference, "Разликата ИД - НФ - РА - ДЕС - ДМП на сборния ред"},
    {Fault::OutcomeNumInReconciliationCell, "в клетка %1 на лист „Отчети“ стои #NUM!"},
    {Fault::ReportSheetsMissing, "Некоректен файл (липсващи листове): %1"},
    {Fault::ReportUnreadable, "Некоректен файл (не може да бъде прочетен): %1"},
    {Fault::ClosingBalanceProblem, "Възможен проблем в КС на %1: %2"},
    {Fault::DriveLetterPathRefused, "Път с буква на устройство (от Windows) не може да се използва тук:"},
    {Fault::OutputsNotAllWritten, "Не всички изходни файлове са записани:\n%1"},
    {Fault::OutputNotWrittenAskNewName, "%1 Желаете ли да въведете ново име?"},
    {Fault::RunCellsSummed, "Клетките са сумирани..."},
    {Fault::RunTemplateFilled, "Бланката е попълнена..."},
    {Fault::RunControlFilled, "Контролната таблица е попълнена..."},
    {Fault::RunReportsSummed, "Отчети в списъка от сканирането: %1, обединени: %2"},
    {Fault::RunNothingSummed,
     "Няма нито един отчет за обединяване: всички са изключени или вече ги няма. Нищо не е записано, резултатите "
     "от предишната обработка са непроменени."},
    {Fault::RunTime, "Време за обработка: %1"},
    {Fault::RunStopped, "Обработката е прекъсната."},
    {Fault::RunStoppedNothingChanged, "Обработката е прекъсната: нито един изходен файл не е променен."},
    {Fault::RunStoppedWrittenHeading, "Записани преди прекъсването:"},
    {Fault::RunStoppedRestKept, "Останалите изходни файлове не са променени: предишните им версии са запазени."},
    {Fault::OutputsWrittenHeading, "Записани файлове:"},
    {Fault::OutputsNotWrittenHeading, "Незаписани файлове:"},
    {Fault::OutputsNotWrittenKeptHeading, "Незаписани файлове (предишните им версии са запазени):"},
    {Fault::OutputsUnlistedKept, "Файловете, които не са изброени като записани, са запазени с предишните им версии."},
    {Fault::OutputSetOfFiles, "%1 (по един файл за всеки код, записани от тях: %2)"},
    {Fault::OrganisationSheetMissing, "Липсва лист \"%1\": наименованието на организацията не е прочетено."},
    {Fault::AmountsSumOfCodeWithCell, "Сборът на %1 с клетка %2: %3 + %4"},
    sameAsEngine(Fault::NotRegularFile, xl::Problem::NotRegularFile),
    {Fault::ReportChangedAfterScan,
     "Отчетът е променен след сканирането и вече не преминава проверката: не е включен в обединяването. "
     "Сканирайте папката отново (F5)."},
    {Fault::FolderNamedLikeReport,
     "Това е папка, а не отчет, макар името ѝ да е като на отчет, и в нея няма отчети."},
    {Fault::ReportOrganisationChangedAfterScan,
     "Отчетът е подменен след сканирането: сканирането го прие като отчет на „%1“, а сега е на „%2“. Не е включен в "
     "обединяването. Сканирайте папката отново (F5)."},
    {Fault::ScanLeftOutOutputs, "Не са проверени като отчети, защото са изходни файлове на програмата: %1"},
    {Fault::ScanLeftOutMarkedOutputs,
     "Не се обединяват като отчети, защото програмата ги е записала от тази папка с отчети: %1"},
    {Fault::ScanWithoutControlCells,
     "Не е зададена нито една контролна клетка: отчетите не са проверени за неравнения и всеки отчет с нужните "
     "листове е приет. Задайте контролните клетки в „Настройки“ (Ctrl+O), група „Контроли“ на страницата на листа "
     "(например „Trial-Balance“)."},
    {Fault::ScanReportsOfOneOrganisation,
     "Отчети на една и съща организация „%1“: всички са включени. Ако единият замества другия, изключете излишния в "
     "„Приети/неравнени“."},
    {Fault::OutputsInReportFolder,
     "Изходни файлове в папката с отчетите (не се обединяват като отчети): %1"},
    {Fault::RunWithoutTemplateCaches,
     "Индексът на шаблона не е записан в папката на периода и обединяването е направено без него (той само ускорява "
     "следващите обединявания): %1"},
    {Fault::PickerWithoutCodeCaches,
     "Списъците с шифри не са записани в папката на периода и шифрите са прочетени направо от бланката (списъците "
     "само ускоряват следващия избор): %1"},
    {Fault::OutputFolderInUse,
     "В папката %1 в момента записва друга обработка (програма %2, процес %3). Опитайте отново, когато тя "
     "завърши; нищо не е променено."},
    {Fault::OutputFolderInUseElsewhere,
     "В папката %1 записва обработка от друг компютър (%4: програма %2, процес %3); нищо не е променено. Опитайте "
     "отново, когато тя завърши. Ако на %4 не върви обработка, изтрийте файла %5 и опитайте отново."},
    {Fault::OutputFolderLockStale,
     "В папката %1 е останала ключалката на обработка, която вече не работи (програма %2, процес %3), и тя не може "
     "да бъде премахната: %4. Изтрийте файла %5 или разрешете записа в папката и опитайте отново; нищо не е "
     "променено."},
    {Fault::OutputFolderLockNotALock,
     "Папката %1 не може да бъде заключена за записа: на мястото на ключалката %3 стои друго (%2). Преместете или "
     "изтрийте го и опитайте отново; нищо не е променено."},
    {Fault::LockNameNotPlainFile, "това е връзка, канал, устройство или сокет, а не обикновен файл"},
    {Fault::LockNameNotALock, "файлът не е ключалка на програмата или не може да бъде прочетен"},
    {Fault::PeriodInUse,
     "Отчетът в папка %1 е отворен в друга програма (%2, процес %3, компютър %4): две програми върху един отчет "
     "биха записали настройките и профилите си една върху друга. Затворете другата програма и опитайте отново; "
     "нищо от този отчет не е отворено."},
    {Fault::PeriodInUseElsewhere,
     "Отчетът в папка %1 е отворен в програма на друг компютър (%4: %2, процес %3): две програми върху един отчет "
     "биха записали настройките и профилите си една върху друга. Затворете другата програма и опитайте отново. Ако "
     "на %4 програмата не е отворена, изтрийте файла %5 и опитайте отново; нищо от този отчет не е отворено."},
    {Fault::ComparisonRulePartFailed, "%1 - %2"},
    {Fault::ComparisonValueNotNumber, "стойността не е число"},
    {Fault::ComparisonRuleTotalOutOfRange, "сборът излиза извън допустимия обхват на сумите"},
    {Fault::ComparisonResultChanged,
     "Файлът %1 е променен, след като сравнението го записа. Да бъде ли изтрит, за да се запишат новите резултати?"},
    {Fault::ComparisonResultKept, "Сравнението не е извършено: файлът %1 е запазен непроменен."},
    {Fault::ComparisonStopped,
     "Сравнението е прекъснато. Резултатите от предишното сравнение са запазени непроменени."},
    {Fault::ComparisonStoppedAfterSaving,
     "Сравнението е прекъснато. Преди прекъсването са записани:\n%1\nОстаналите резултати от предишното сравнение "
     "са запазени непроменени."},
    {Fault::ComparisonResultFromEarlierRun,
     "Файлът %1 е от предишно сравнение: при това сравнение този резултат не е записан."},
    {Fault::ComparisonDifferenceOutOfRange, "Разликата по сметка %1 спрямо %2 (%3, %4): %5 - %6"},
    {Fault::ComparisonRuleDifferenceOutOfRange, "Разликата по правило %1 спрямо %2 (%3)"},
    {Fault::ComparisonDifferenceShownAsNum, "в резултата стои #NUM!"},
    // The remote-support window's two texts are in English, as that window has always been.
    {Fault::RemoteSupportQuestion, "Download and run remote support software?"},
    {Fault::RemoteSupportNotStarted, "Remote support could not be started."},
    {Fault::OpenFileNoProgram, "Няма асоциирана програма с този тип файл"},
    {Fault::OpenFileFailed, "Грешка при опит за отваряне на файл"},
    {Fault::PeriodNameMissing, "Не е въведено наименование"},
    {Fault::PeriodNameInvalid, "Наименованието не може да съдържа \"=\" и не може да започва с \"[\" или \";\"."},
    {Fault::CharacterNotInCodePage,
     "%1: знакът „%2“ липсва в кодовата таблица Windows-1251, в която се записва, и при следващото отваряне би "
     "се показал като „?“. Заменете го с друг знак."},
    {Fault::PeriodNameTaken, "Отчет с такова наименование вече съществува."},
    {Fault::PeriodFolderMissing, "Не е въведена директория"},
    {Fault::PeriodFolderNotAName, "Директорията трябва да е име на папка, без път."},
    {Fault::PeriodFolderInUse, "Директория с такова име вече се използва"},
    {Fault::PeriodFolderExists, "Съществува директория с такова име."},
    {Fault::PeriodSourceNotChosen, "Не е избран отчет, от който да се копират настройките."},
    {Fault::PeriodSettingsNotCopied, "Настройките не могат да бъдат копирани в %1"},
    {Fault::PeriodArchiveNotDownloaded, "Не е изтеглен файл от интернет."},
    {Fault::PeriodInfoFileMissing, "Не намерен информационния файл."},
    {Fault::PeriodDataFolderNotCreated, "Директорията%1не може да бъде създадена"},
    {Fault::PeriodDeleteQuestion, "Желаете ли да изтриете избрания отчет?"},
    {Fault::SettingsNoActiveSheet, "Трябва да изберете поне един активен лист (Sheet)"},
    {Fault::SettingsBoundNotInteger, "Граници, %1, %2: „%3“ не е цяло число."},
    {Fault::SettingsBoundsRefused, "Граници, %1: %2."},
    {Fault::SettingsKeptUnsaved,
     "%1\nПромените в настройките са приети, но не са записани на диска. Програмата ще опита да ги запише отново, "
     "когато бъде затворена."},
    {Fault::SettingsRowsWithoutDescriptionQuestion,
     "Редовете без описание няма да бъдат запазени:\n%1\nЖелаете ли да продължите без тях?"},
    {Fault::SettingsRowWithoutDescription, "раздел „%1“, таблица „%2“, ред %3: „%4“"},
    {Fault::SettingsMoreRowsWithoutDescription, "и още %1 реда"},
    {Fault::ShortcutNotKept, "Клавишната комбинация %1 не може да бъде запазена. Изберете друга."},
    {Fault::ShortcutTaken, "Клавишната комбинация %1 вече е зададена на действието „%2“%3."},
    {Fault::ProfileDeleteQuestion, "Искате ли да се изтрие профила „%1“?"},
    {Fault::ProfileOnlyOneLeft,
     "Профилът „%1“ е единственият и не може да бъде премахнат: трябва да остане поне един профил."},
    {Fault::DataFolderCreateQuestion, "Папката с данни не съществува. Желаете ли да бъде създадена?\n%n1"},
    {Fault::FolderCreateQuestion, "Папката не съществува. Желаете ли да бъде създадена?\n%n1"},
    {Fault::ReportFolderEmpty, "В папката няма отчети (файлове .xls, .xlsx):\n%n1"},
    {Fault::CheckedFileBalances, "Файлът няма неравнения."},
    {Fault::CopyToDataFolderQuestion, "Искате ли да копирате файла в директорията с данни?"},
    {Fault::NoActiveSheets, "Няма активни листове за обработка."},
    {Fault::OutputOverwriteQuestion, "Съществува изходен/контролен файл с това име. Искате ли да бъде препокрит?\n%n1"},
    {Fault::OutputOverwriteManyQuestion,
     "Съществуват изходни/контролни файлове с тези имена. Искате ли да бъдат препокрити?\n%n1"},
    {Fault::OpenManyFilesQuestion, "Желаете ли да се отворят %1 файла?"},
    {Fault::StopScanQuestion, "Да се прекъсне ли сканирането?"},
    {Fault::StopRunQuestion, "Да се прекъсне ли обработката?"},
};

// The catalogue is written in the order of the enum, so a fault is its own index; the
// check makes a missing or misplaced entry a compile error.
constexpr bool catalogueInOrder()
{
    // A table with one entry too many or too few fails here, before the order is checked.
    // Fault::Count must therefore equal the number of entries.
    if (std::size(kCatalogue) != static_cast<size_t>(Fault::Count))
        return false;
    // Each entry's fault must equal its index. Two entries swapped, or one left out in the middle
    // with another added at the end, would keep the size right but fail this loop.
    for (size_t i = 0; i < std::size(kCatalogue); ++i) {
        // Comparing through size_t means the check works on the enum's underlying values, the same
        // values errorText uses as indexes.
        if (static_cast<size_t>(kCatalogue[i].fault) != i)
            return false;
    }
    // Only reached when the size matches and every position holds its own fault.
    return true;
}
// Being constexpr, the check runs at compile time, so a catalogue out of step with Fault stops the
// build instead of showing a wrong sentence at run time.
static_assert(catalogueInOrder(), "one catalogue entry per Fault, in the enum's order");

QString placeText(const ErrorPlace &place)
{
    // Collected first and joined at the end, so the ", " separators fall only between parts that
    // are present.
    QStringList parts;
    // The sheet name is placed in straight double quotes, inside the sentence's own text.
    if (!place.sheet.isEmpty())
        parts << QStringLiteral("лист \"%1\"").arg(place.sheet);
    if (!place.cell.isEmpty())
        parts << QStringLiteral("клетка %1").arg(place.cell);
    // The line, column and offset are each tested against zero separately, so a place may carry an
    // offset with no line, or a line with no column.
    if (place.line >= 0)
        parts << QStringLiteral("ред %1").arg(place.line);
    if (place.column >= 0)
        parts << QStringLiteral("колона %1").arg(place.column);
    if (place.offset >= 0)
        parts << QStringLiteral("позиция %1").arg(place.offset);
    // One part gives no separator, and none gives an empty string.
    return parts.join(QStringLiteral(", "));
}

// One pass over the text, so a detail that itself holds "%2" is left as it is.
QString fill(const QString &text, const QStringList &details, const QString &file, const QString &where)
{
    // The output is built separately from the template, and every inserted detail goes only into
    // the output. So a detail holding "%2" or "%f" is never read again as a placeholder.
    QString out;
    // The result is usually close to the template's length, so one allocation covers most texts;
    // longer details just make the string grow.
    out.reserve(text.size());
    // Maps the digit '1'..'9' to index 0..8 of details. A digit beyond the list gives an empty
    // string, so "%3" with only two details disappears instead of going out of range.
    const auto detail = [&details](QChar digit) {
        const qsizetype index = digit.unicode() - u'1';
        return index < details.size() ? details[index] : QString();
    };
    // Only 1 to 9 are placeholders. "%0" is copied as it stands, and in "%10" only "%1" is
    // replaced, followed by a literal "0".
    const auto isDigit = [](QChar c) { return c >= u'1' && c <= u'9'; };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Past the end of the template the lookahead is a null QChar, which matches none of the
        // tests. So a "%" at the very end, or one followed by nothing known, is copied literally.
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        const QChar after = i + 2 < text.size() ? text[i + 2] : QChar();
        // The file is shown through shownName, the same way as the names below, so a file in "%f"
        // and a file in the "Файл …:" prefix from errorText read alike.
        if (text[i] == u'%' && next == u'f') {
            out += shownName(file);
            ++i;
        } else if (text[i] == u'%' && next == u'p') {
            if (!where.isEmpty())
                out += QStringLiteral(" (%1)").arg(where);
            ++i;
        } else if (text[i] == u'%' && next == u'n' && isDigit(after)) {
            QStringList names = detail(after).split(u'\n');
            for (QString &name : names)
                name = shownName(name);
            out += names.join(u'\n');
            // Skips both the 'n' and the digit, since this placeholder is three characters long.
            i += 2;
        } else if (text[i] == u'%' && isDigit(next)) {
            const bool quoted = i > 0 && text[i - 1] == u'„';
            // Outside „“ the detail is inserted exactly as given, with no shownName.
            out += quoted ? shownName(detail(next)) : detail(next);
            ++i;
        } else {
            // Any other character, including a "%" followed by something else, is copied
            // unchanged.
            out += text[i];
        }
    }
    return out;
}

// Turns the engine's classification of a system error into the catalogue's reason sentence. A
// reason with its own sentence is then shown without a number, while Other, or any value not
// listed, leads to ReasonOther, and systemReasonText then adds the code and the system's words.
Fault reasonFault(xl::SystemReason reason)
{
    switch (reason) {
    case xl::SystemReason::Missing: return Fault::ReasonMissing;
    case xl::SystemReason::Denied: return Fault::ReasonDenied;
    case xl::SystemReason::IsFolder: return Fault::ReasonIsFolder;
    case xl::SystemReason::NameTooLong: return Fault::ReasonNameTooLong;
    case xl::SystemReason::LinkLoop: return Fault::ReasonLinkLoop;
    case xl::SystemReason::ReadOnlyDisk: return Fault::ReasonReadOnlyDisk;
    case xl::SystemReason::DiskFull: return Fault::ReasonDiskFull;
    case xl::SystemReason::FileTooLarge: return Fault::ReasonFileTooLarge;
    case xl::SystemReason::TooManyOpenFiles: return Fault::ReasonTooManyOpenFiles;
    case xl::SystemReason::OutOfMemory: return Fault::ReasonOutOfMemory;
    case xl::SystemReason::Busy: return Fault::ReasonBusy;
    case xl::SystemReason::DeviceError: return Fault::ReasonDeviceError;
    // Other leaves the switch so that it shares the fallback return below. That return also covers
    // any value of the enum that has no case here.
    case xl::SystemReason::Other: break;
    }
    // ReasonOther is how systemReasonText knows it still has to fetch the system's own
    // description.
    return Fault::ReasonOther;
}

} // namespace

namespace {

// The expression library's descriptions of the mistakes a user typing a pairing
// expression makes; any other is told in general words.
struct ExpressionFault {
    // Compared with the library's message for equality, as a whole string, not as a pattern or a
    // prefix.
    const char *library;
    // The sentence shown instead, written to complete the catalogue's "регулярният израз „%2“ е
    // грешен: %3."
    const char *text;
};

// Searched from the start. Since matching is by exact equality, at most one entry can match and
// the order of the entries does not matter.
constexpr ExpressionFault kExpressionFaults[] = {
    {"missing closing parenthesis", "липсва затваряща скоба „)“"},
    {"missing closing parenthesis for condition", "липсва затваряща скоба „)“ на условието"},
    {"unmatched closing parenthesis", "затварящата скоба „)“ няма отваряща"},
    {"missing terminating ] for character class", "липсва затваряща скоба „]“ на групата знаци"},
    {"range out of order in character class", "обхватът в групата знаци е в обратен ред"},
    {"invalid range in character class", "неправилен обхват в групата знаци"},
    {"quantifier does not follow a repeatable item", "знакът за повторение („*“, „+“, „?“ или „{}“) не следва нищо, което да се повтаря"},
    {"numbers out of order in {} quantifier", "числата в „{}“ са в обратен ред"},
    {"number too big in {} quantifier", "число в „{}“ е твърде голямо"},
    {"\\ at end of pattern", "изразът завършва с „\\“"},
    {"unrecognized character follows \\", "непознат знак след „\\“"},
    {"unrecognized character after (? or (?-", "непознат знак след „(?“"},
    {"reference to non-existent subpattern", "препратка към група, която не съществува"},
    {"lookbehind assertion is not fixed length", "условието за предхождащ текст няма постоянна дължина"},
    {"missing ) after (?# comment", "липсва „)“ след коментара „(?#“"},
    {"parentheses are too deeply nested", "твърде много вложени скоби"},
    {"regular expression is too large", "изразът е твърде голям"},
};

} // namespace

// Returns the known Bulgarian words for an exact library message, and general words otherwise. Any
// difference in case, or any added words such as an offset appended to a message, sends it to the
// general text below.
QString regularExpressionFault(const QString &libraryText)
{
    // QLatin1String compares without building a QString for each table entry; the library texts
    // are plain ASCII.
    for (const ExpressionFault &known : kExpressionFaults)
        if (libraryText == QLatin1String(known.library))
            return QString::fromUtf8(known.text);
    // Used for every message the table does not hold, so the user still gets a sentence in the
    // catalogue's language.
    return QStringLiteral("изразът не е написан правилно");
}

namespace {

// The download library's accounts of the failures a user meets, each with the catalogue's
// words for it; the captures fill the catalogue's places in order.
struct TransferFault {
    // Written as a QRegularExpression and anchored by transferReasonText, so it must match the
    // whole trimmed message, not just a part of it.
    const char *library; // a pattern over the library's whole account
    Fault fault;
};

// Tried in order, and the first match wins, so narrower patterns must come before broader ones.
// "Connection refused" and the unreachable-network forms come before the plain "Failed to connect
// to (\S+) port (\d+).*", which would match them all. Likewise, the specific certificate problems
// come before the catch-all "SSL certificate problem: (.+)". For example, "Failed to connect to
// srv port 443 after 20 ms: Connection refused" becomes TransferRefused with the details {"srv",
// "443"}.
const TransferFault kTransferFaults[] = {
    {R"(Could not resolve host: (.+))", Fault::TransferHostNotFound},
    {R"(Could not resolve proxy: (.+))", Fault::TransferProxyNotFound},
    {R"(Failed to connect to (\S+) port (\d+).*: Connection refused)", Fault::TransferRefused},
    {R"(Failed to connect to (\S+) port (\d+).*: (No route to host|Network is unreachable))",
     Fault::TransferNetworkUnreachable},
    {R"(Failed to connect to (\S+) port (\d+).*)", Fault::TransferNoConnection},
    {R"((Connection|Operation|Resolving) timed out.*)", Fault::TransferTimedOut},
    {R"(SSL certificate problem: certificate has expired)", Fault::TransferCertificateExpired},
    {R"(SSL certificate problem: self[- ]signed certificate.*)", Fault::TransferCertificateSelfSigned},
    {R"(SSL certificate problem: unable to get (local issuer|issuer) certificate.*)",
     Fault::TransferCertificateIssuerUnknown},
    {R"(SSL: no alternative certificate subject name matches target host name '(.+)')",
     Fault::TransferCertificateOtherHost},
    {R"(SSL: certificate subject name '.*' does not match target host name '(.+)')",
     Fault::TransferCertificateOtherHost},
    {R"(SSL certificate problem: (.+))", Fault::TransferCertificateRefused},
    {R"((OpenSSL SSL_connect|SSL connect error|TLS connect error).*)", Fault::TransferSecureConnectionFailed},
    {R"x(Protocol "?([^" ]+)"? not supported.*)x", Fault::TransferProtocolNotSupported},
    {R"((Recv failure|Send failure|Failure when receiving data from the peer).*)", Fault::TransferConnectionLost},
    {R"(Empty reply from server)", Fault::TransferEmptyReply},
    {R"(Maximum \(\d+\) redirects followed)", Fault::TransferTooManyRedirects},
};

// The captures a fault's text takes: the groups of its pattern that stand for a place
// in the text (the connection's host and port), not the alternatives the pattern allows.
QStringList transferDetails(Fault fault, const QRegularExpressionMatch &match)
{
    // Picks which capture groups become details, by the fault and not by the pattern. For
    // TransferNetworkUnreachable the pattern captures a host and port but passes none, because its
    // text has no placeholder. For TransferTimedOut the group is only an alternative and is
    // dropped.
    switch (fault) {
    case Fault::TransferHostNotFound:
    case Fault::TransferProxyNotFound:
    case Fault::TransferCertificateOtherHost:
    case Fault::TransferCertificateRefused:
    case Fault::TransferProtocolNotSupported:
        // For TransferCertificateRefused the single capture is the rest of the library's words
        // after "SSL certificate problem:", shown in parentheses by its text.
        return {match.captured(1)};
    case Fault::TransferRefused:
    case Fault::TransferNoConnection:
        // The first two groups of the connect patterns are the host and port, matching "%1" and
        // "%2" in these two texts.
        return {match.captured(1), match.captured(2)};
    default:
        // Every other fault's text takes no details, so an empty list leaves nothing to fill.
        return {};
    }
}

} // namespace

// Translates the download library's message into a catalogue sentence. Surrounding whitespace is
// trimmed first so that a trailing newline cannot stop an anchored pattern from matching.
QString transferReasonText(const QString &libraryWords)
{
    const QString words = libraryWords.trimmed();
    for (const TransferFault &known : kTransferFaults) {
        // anchoredPattern wraps the pattern so only a whole-string match counts. The expression is
        // built anew for each entry on each call.
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(QString::fromUtf8(known.library)));
        // The first entry that matches decides the sentence, with its details taken from that
        // entry's own captures.
        if (const QRegularExpressionMatch match = pattern.match(words); match.hasMatch())
            return errorText(known.fault, transferDetails(known.fault, match));
    }
    // No pattern matched, so the whole trimmed message is shown inside the general transfer text.
    return errorText(Fault::TransferOther, {words});
}

// A code with a known reason gets that reason's fixed sentence and no number. Any other code is
// shown as "системна грешка <code> (<system's words>)".
QString systemReasonText(int code)
{
    const Fault reason = reasonFault(xl::systemReason(code));
    if (reason != Fault::ReasonOther)
        return errorText(reason);
    // The returned pointer is used rather than buffer, because this form of strerror_r may return
    // a string other than the buffer it was given.
    char buffer[256];
    return errorText(Fault::ReasonOther,
                     {QString::number(code), QString::fromLocal8Bit(::strerror_r(code, buffer, sizeof buffer))});
}

// For a system message given only as text: if the engine finds a code in it, the code takes the
// numeric route above. A result of zero means no code was found, and the words are then shown as
// they are.
QString systemReasonText(const QString &systemWords)
{
    // The text goes to the engine in the local 8-bit encoding, the same encoding fromLocal8Bit
    // reads strerror_r's words back in.
    if (const int code = xl::systemCodeInText(systemWords.toLocal8Bit().toStdString()))
        return systemReasonText(code);
    return errorText(Fault::ReasonOtherWithoutCode, {systemWords});
}

// Goes through the engine's shownName, so names read the same in this catalogue and in the
// engine's. toStdString writes UTF-8 and fromStdString reads UTF-8, so non-ASCII names survive the
// round trip.
QString shownName(const QString &name)
{
    return QString::fromStdString(xl::shownName(name.toStdString()));
}

// Builds the shown sentence in four steps: pick the template, fill its placeholders, add the place
// if the template has no "%p", and prefix the file if the template has no "%f". The "%p" and "%f"
// checks look at the template, not the filled text, so a detail containing "%p" changes nothing.
// For example, CellAddressInvalid with the detail "Z0" and a place on sheet "A" gives `Невалиден
// адрес на клетка: Z0 (лист "A")`.
QString errorText(Fault fault, const QStringList &details, const ErrorPlace &place)
{
    // A direct index, valid because catalogueInOrder holds. fault must be a real entry below
    // Fault::Count, which is itself outside the table.
    const CatalogueEntry &entry = kCatalogue[static_cast<size_t>(fault)];
    // the engine's text keeps its own "%1" for the detail
    const QString pattern = entry.engineText ? QString::fromStdString(xl::problemText(*entry.engineText, "%1"))
                                             : QString::fromUtf8(entry.text);
    // Computed once and used both by fill, for "%p", and by the appending below.
    const QString where = placeText(place);
    QString text = fill(pattern, details, place.file, where);
    if (!where.isEmpty() && !pattern.contains(QStringLiteral("%p"))) {
        // keep a closing full stop last
        const bool stop = text.endsWith(u'.');
        // Only one trailing full stop is moved; a text ending in "?" or ":" gets the place after
        // that mark.
        if (stop)
            text.chop(1);
        text += QStringLiteral(" (%1)").arg(where) + (stop ? QStringLiteral(".") : QString());
    }
    // A template that never names the file still gets it when the place knows it: "Файл <name>:
    // <sentence>", with the name shown through shownName.
    if (!pattern.contains(QStringLiteral("%f")) && !place.file.isEmpty())
        text = QStringLiteral("Файл %1: %2").arg(shownName(place.file), text);
    return text;
}

// The sentence is built once. The runtime_error base is always constructed before the members, so
// what() already holds the text when m_message is read from it, and message() and what() carry the
// same words.
Error::Error(Fault fault, const QStringList &details, ErrorPlace place)
    : std::runtime_error(errorText(fault, details, place).toStdString()), m_fault(fault),
      m_place(std::move(place)), m_message(QString::fromStdString(what()))
{
}

// Turns any thrown value into a sentence for the user. A null pointer gives the general
// "unexpected error" text instead of rethrowing.
QString exceptionText(std::exception_ptr error)
{
    if (!error)
        return errorText(Fault::UnexpectedUnknown);
    // The handlers are tried from the most specific down. model::Error derives from
    // std::runtime_error and std::bad_alloc from std::exception, so moving the std::exception
    // handler above them would turn their own sentences into "Неочаквана грешка: …".
    try {
        std::rethrow_exception(error);
    } catch (const Error &e) {
        // Already a finished catalogue sentence, with its place and file added when it was built.
        return e.message();
    } catch (const xl::Error &e) {
        // the engine's catalogue already names the file and the place
        return QString::fromStdString(e.what());
    } catch (const std::bad_alloc &) {
        // An allocation failure gets the fixed out-of-memory sentence, not the library's what()
        // text.
        return errorText(Fault::OutOfMemory);
    } catch (const std::exception &e) {
        // Read as UTF-8. An empty what() gives the sentence without details, so the user never
        // sees "Неочаквана грешка: " followed by nothing.
        const QString what = QString::fromUtf8(e.what());
        return what.isEmpty() ? errorText(Fault::UnexpectedUnknown) : errorText(Fault::Unexpected, {what});
    } catch (...) {
        // A value that is not a std::exception carries no text, so only the general sentence can
        // be given.
        return errorText(Fault::UnexpectedUnknown);
    }
}

// Explains why a file was not written. If the error's own place already names that same file, its
// sentence is returned unchanged, because it already says which file it is. Otherwise the sentence
// becomes the detail of FileNotWrittenBecause, with the file as the place, so errorText names the
// file either through "%f" or by its "Файл …:" prefix.
QString notWrittenText(const QString &file, std::exception_ptr error)
{
    // Computed first, so every path below uses the same sentence; this also covers a null error,
    // which gives the "unexpected error" text.
    const QString text = exceptionText(error);
    // Paths are compared after QDir::cleanPath, so "out/./a.xlsx" and "out/a.xlsx" count as the
    // same file. An empty place never counts, even when file is also empty, so an error with no
    // file is always wrapped.
    const auto names = [&file](const QString &placed) {
        return !placed.isEmpty() && QDir::cleanPath(placed) == QDir::cleanPath(file);
    };
    // The error is rethrown a second time only to read its place; exceptionText has already taken
    // its sentence from the first rethrow.
    try {
        // With a null error nothing is thrown, and the wrapped form below is used.
        if (error)
            std::rethrow_exception(error);
    } catch (const Error &e) {
        // model::Error keeps its place as a QString, and xl::Error as a std::string, so each has
        // its own handler and conversion.
        if (names(e.place().file))
            return text;
    } catch (const xl::Error &e) {
        if (names(QString::fromStdString(e.place().file)))
            return text;
    } catch (...) {
    }
    // Reached when the error names another file, no file, or is not one of the two error types.
    // The place carries only the file, so no sheet or line is added to the wrapper.
    return errorText(Fault::FileNotWrittenBecause, {text}, {.file = file});
}

} // namespace model
