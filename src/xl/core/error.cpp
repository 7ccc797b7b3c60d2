#include "xl/core/error.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace xl {

namespace {

// "%1" stands for the detail, "%f" for the quoted file name. A text without "%f" is
// prefixed with the file when the file is known.
struct CatalogueEntry {
    Problem problem;
    Error::Kind kind;
    const char *text;
};

using K = Error::Kind;

constexpr CatalogueEntry kCatalogue[] = {
    {.problem = Problem::FileNotFound, .kind = K::Io, .text = "Файлът %f не е намерен."},
    {.problem = Problem::FileIsFolder, .kind = K::NotAWorkbook, .text = "%f е папка, а не работна книга."},
    {.problem = Problem::FileCannotOpen, .kind = K::Io, .text = "Файлът %f не може да бъде отворен."},
    {.problem = Problem::FileCannotRead, .kind = K::Io, .text = "Файлът %f не може да бъде прочетен."},
    {.problem = Problem::FileEmpty, .kind = K::NotAWorkbook, .text = "Файлът %f е празен и не е работна книга."},
    {.problem = Problem::OwnerFile,
     .kind = K::NotAWorkbook,
     .text = "Файлът %f не е работна книга (временен файл на отворена книга)."},
    {.problem = Problem::UnknownFormat,
     .kind = K::NotAWorkbook,
     .text = "Файлът %f не е работна книга (нито .xlsx, нито .xls на Excel 97-2003)."},
    {.problem = Problem::TooLargeForMemory,
     .kind = K::Io,
     .text = "Файлът %f не е прочетен: програмата няма достатъчно памет, за да го зареди. Файлът не е повреден."},
    {.problem = Problem::FileCannotWrite, .kind = K::Io, .text = "Файлът %f не може да бъде записан."},
    {.problem = Problem::NotSaved, .kind = K::Io, .text = "Файлът %f не може да бъде записан: %1"},
    {.problem = Problem::ReadDenied, .kind = K::Io, .text = "Файлът %f не може да бъде отворен: нямате право да го четете."},
    {.problem = Problem::FolderMissing,
     .kind = K::Io,
     .text = "Файлът %f не може да бъде записан: папката \"%1\" не съществува."},
    {.problem = Problem::WriteDenied,
     .kind = K::Io,
     .text = "Файлът %f не може да бъде записан: нямате право да записвате в папката \"%1\"."},
    {.problem = Problem::FileReadOnly,
     .kind = K::Io,
     .text = "Файлът %f не може да бъде записан: файлът е само за четене."},
    {.problem = Problem::DiskFull, .kind = K::Io, .text = "Файлът %f не може да бъде записан: дискът е пълен."},
    {.problem = Problem::ReadOnlyDisk,
     .kind = K::Io,
     .text = "Файлът %f не може да бъде записан: дискът е само за четене."},
    {.problem = Problem::FileTooLarge,
     .kind = K::Io,
     .text = "Файлът %f не може да бъде записан: системата не позволява файл с такъв размер."},
    {.problem = Problem::SaveTargetIsFolder,
     .kind = K::Io,
     .text = "Файлът %f не може да бъде записан: на това място има папка със същото име."},
    {.problem = Problem::TooManyOpenFiles,
     .kind = K::Io,
     .text = "Файлът %f не може да бъде отворен: отворени са твърде много файлове едновременно."},
    {.problem = Problem::PathTooLong,
     .kind = K::Io,
     .text = "Файлът %f не може да бъде отворен: името или пътят му са твърде дълги."},
    {.problem = Problem::DeviceError,
     .kind = K::Io,
     .text = "Файлът %f не е достъпен: грешка на диска или на мрежовото устройство."},
    {.problem = Problem::LinkLoop,
     .kind = K::Io,
     .text = "Файлът %f не е достъпен: връзките в пътя му се затварят в кръг."},
    {.problem = Problem::ReadUnexpected,
     .kind = K::Corrupt,
     .text = "Файлът %f е повреден: съдържанието му не може да бъде разчетено."},
    {.problem = Problem::NotRegularFile,
     .kind = K::NotAWorkbook,
     .text = "Файлът %f не е обикновен файл (а канал, устройство или сокет) и не е прочетен."},

    {.problem = Problem::PackageNotZip, .kind = K::NotAWorkbook, .text = "файлът не е валиден .xlsx пакет (zip): не е zip архив"},
    {.problem = Problem::PackageInconsistent,
     .kind = K::NotAWorkbook,
     .text = "файлът не е валиден .xlsx пакет (zip): структурата на архива е несъвместима (вероятно е непълен)"},
    {.problem = Problem::PackageTruncated,
     .kind = K::NotAWorkbook,
     .text = "файлът не е валиден .xlsx пакет (zip): файлът е непълен"},
    {.problem = Problem::PackageUnreadable,
     .kind = K::NotAWorkbook,
     .text = "файлът не е валиден .xlsx пакет (zip): грешка %1"},
    {.problem = Problem::PartTruncated, .kind = K::Corrupt, .text = "повреден .xlsx пакет: частта е непълна"},
    {.problem = Problem::PartChecksum,
     .kind = K::Corrupt,
     .text = "повреден .xlsx пакет: частта е повредена (грешна контролна сума)"},
    {.problem = Problem::PartCompressedData,
     .kind = K::Corrupt,
     .text = "повреден .xlsx пакет: частта е повредена (повредени компресирани данни)"},
    {.problem = Problem::PartCompressionMethod,
     .kind = K::Unsupported,
     .text = "повреден .xlsx пакет: частта е компресирана с непознат метод"},
    {.problem = Problem::PartTooLarge, .kind = K::Corrupt, .text = "повреден .xlsx пакет: частта е твърде голяма"},
    {.problem = Problem::PartUnreadable,
     .kind = K::Corrupt,
     .text = "повреден .xlsx пакет: частта не може да бъде прочетена"},
    {.problem = Problem::PartCount, .kind = K::Corrupt, .text = "повреден .xlsx пакет: невалиден брой части"},
    {.problem = Problem::PartDuplicate,
     .kind = K::Corrupt,
     .text = "повреден .xlsx пакет: две части имат едно и също име"},
    {.problem = Problem::PartsOverlap,
     .kind = K::Corrupt,
     .text = "повреден .xlsx пакет: части, които споделят едни и същи данни"},
    {.problem = Problem::PartUsedTwice,
     .kind = K::Corrupt,
     .text = "повреден .xlsx пакет: частта е посочена повече от веднъж"},
    {.problem = Problem::PackageTooLarge,
     .kind = K::Corrupt,
     .text = "повреден .xlsx пакет: разархивираните части надхвърлят %1 MiB"},
    {.problem = Problem::PackageEncrypted,
     .kind = K::Encrypted,
     .text = "Работната книга е шифрована (защитена с парола за отваряне)."},
    {.problem = Problem::BinaryWorkbook,
     .kind = K::Unsupported,
     .text = "двоична работна книга на Excel (.xlsb) не се поддържа; запишете я като .xlsx или .xls"},
    {.problem = Problem::NoWorkbookPart,
     .kind = K::NotAWorkbook,
     .text = "пакетът не съдържа работна книга на Excel (xl/workbook.xml)"},

    {.problem = Problem::PartMissing, .kind = K::Corrupt, .text = "повреден .xlsx файл: липсва част"},
    {.problem = Problem::PartEmpty, .kind = K::Corrupt, .text = "повреден .xlsx файл: частта е празна"},
    {.problem = Problem::XmlMalformed, .kind = K::Corrupt, .text = "повреден .xlsx файл: частта не е валиден XML"},
    {.problem = Problem::XmlPartOutOfMemory,
     .kind = K::Unsupported,
     .text = "частта съдържа повече XML елементи, отколкото паметта побира"},
    {.problem = Problem::XmlUnclosedElement,
     .kind = K::Corrupt,
     .text = "повреден .xlsx файл: частта не е валиден XML: незатворен елемент"},
    {.problem = Problem::XmlBadCharacter,
     .kind = K::Corrupt,
     .text = "повреден .xlsx файл: частта не е валиден XML: недопустим знак"},
    {.problem = Problem::XmlUnfinishedInstruction,
     .kind = K::Corrupt,
     .text = "повреден .xlsx файл: частта не е валиден XML: незавършена инструкция"},
    {.problem = Problem::XmlUnfinishedComment,
     .kind = K::Corrupt,
     .text = "повреден .xlsx файл: частта не е валиден XML: незавършен коментар"},
    {.problem = Problem::XmlUnfinishedCdata,
     .kind = K::Corrupt,
     .text = "повреден .xlsx файл: частта не е валиден XML: незавършена секция CDATA"},
    {.problem = Problem::XmlUnfinishedDeclaration,
     .kind = K::Corrupt,
     .text = "повреден .xlsx файл: частта не е валиден XML: незавършена декларация"},
    {.problem = Problem::XmlBadStartTag,
     .kind = K::Corrupt,
     .text = "повреден .xlsx файл: частта не е валиден XML: невалиден начален таг"},
    {.problem = Problem::XmlBadTag,
     .kind = K::Corrupt,
     .text = "повреден .xlsx файл: частта не е валиден XML: невалиден таг"},
    {.problem = Problem::XmlUnfinishedTag,
     .kind = K::Corrupt,
     .text = "повреден .xlsx файл: частта не е валиден XML: незавършен таг"},
    {.problem = Problem::XmlBadAttribute,
     .kind = K::Corrupt,
     .text = "повреден .xlsx файл: частта не е валиден XML: невалиден атрибут"},
    {.problem = Problem::XmlUnfinishedAttribute,
     .kind = K::Corrupt,
     .text = "повреден .xlsx файл: частта не е валиден XML: незавършен атрибут"},
    {.problem = Problem::XmlEndWithoutStart,
     .kind = K::Corrupt,
     .text = "повреден .xlsx файл: частта не е валиден XML: краен таг без начален"},
    {.problem = Problem::XmlEndTagMismatch,
     .kind = K::Corrupt,
     .text = "повреден .xlsx файл: частта не е валиден XML: крайният таг не съответства на началния"},
    {.problem = Problem::SheetNameInvalid,
     .kind = K::Corrupt,
     .text = "повреден .xlsx файл: невалидно или повторено име на лист \"%1\""},
    {.problem = Problem::RowNumberInvalid, .kind = K::Corrupt, .text = "повреден .xlsx файл: невалиден номер на ред %1"},
    {.problem = Problem::CellReferenceInvalid,
     .kind = K::Corrupt,
     .text = "повреден .xlsx файл: невалиден адрес на клетка %1"},
    {.problem = Problem::TooManyRows, .kind = K::Corrupt, .text = "повреден .xlsx файл: твърде много редове"},
    {.problem = Problem::TooManyColumns, .kind = K::Corrupt, .text = "повреден .xlsx файл: твърде много колони"},
    {.problem = Problem::SharedStringMissing,
     .kind = K::Corrupt,
     .text = "повреден .xlsx файл: препратка към несъществуващ низ %1"},
    {.problem = Problem::NotCompoundFile,
     .kind = K::NotAWorkbook,
     .text = "файлът не е работна книга на Excel 97-2003 (не е съставен файл)."},
    {.problem = Problem::CompoundTruncated,
     .kind = K::Corrupt,
     .text = "повреден файл на Excel 97-2003 (съставен файл): файлът е отрязан."},
    {.problem = Problem::CompoundSectorSize,
     .kind = K::Corrupt,
     .text = "повреден файл на Excel 97-2003 (съставен файл): неизвестен размер на сектора."},
    {.problem = Problem::CompoundTableTooLarge,
     .kind = K::Corrupt,
     .text = "повреден файл на Excel 97-2003 (съставен файл): таблицата за разпределение е по-голяма от файла."},
    {.problem = Problem::CompoundNoRoot,
     .kind = K::Corrupt,
     .text = "повреден файл на Excel 97-2003 (съставен файл): липсва коренът на директорията."},
    {.problem = Problem::CompoundBadChain,
     .kind = K::Corrupt,
     .text = "повреден файл на Excel 97-2003 (съставен файл): невалидна верига от сектори."},
    {.problem = Problem::CompoundChainLoop,
     .kind = K::Corrupt,
     .text = "повреден файл на Excel 97-2003 (съставен файл): зациклена верига от сектори."},
    {.problem = Problem::CompoundStreamOutOfBounds,
     .kind = K::Corrupt,
     .text = "повреден файл на Excel 97-2003 (съставен файл): поток извън границите на файла."},
    {.problem = Problem::NoWorkbookStream,
     .kind = K::NotAWorkbook,
     .text = "съставният файл не съдържа работна книга на Excel (няма поток Workbook)."},
    {.problem = Problem::BiffExcel95, .kind = K::Unsupported, .text = "неподдържан формат: работна книга от Excel 5.0/95 или по-стар."},
    {.problem = Problem::BiffExcel2To4, .kind = K::Unsupported, .text = "неподдържан формат: работна книга от Excel 2-4."},
    {.problem = Problem::BiffStreamEmpty, .kind = K::Corrupt, .text = "повреден файл на Excel 97-2003: потокът Workbook е празен."},
    {.problem = Problem::BiffStreamTruncated,
     .kind = K::Corrupt,
     .text = "повреден файл на Excel 97-2003: потокът Workbook е отрязан."},
    {.problem = Problem::BiffNoBof, .kind = K::Corrupt, .text = "повреден файл на Excel 97-2003: липсва начален запис BOF."},
    {.problem = Problem::BiffUnknownVersion,
     .kind = K::Corrupt,
     .text = "повреден файл на Excel 97-2003: непозната версия на BIFF (0x%1)."},
    {.problem = Problem::BiffNoGlobals,
     .kind = K::Corrupt,
     .text = "повреден файл на Excel 97-2003: потокът Workbook не започва с общата част на книгата."},
    {.problem = Problem::BiffRecordShort, .kind = K::Corrupt, .text = "повреден файл на Excel 97-2003: непълен запис %1."},
    {.problem = Problem::BiffStringTableDamaged,
     .kind = K::Corrupt,
     .text = "повреден файл на Excel 97-2003: повредена таблица на текстовете (SST), текст %1."},
    {.problem = Problem::BiffSheetBadStart,
     .kind = K::Corrupt,
     .text = "повреден файл на Excel 97-2003: невалидно начало на лист \"%1\"."},
    {.problem = Problem::BiffSheetNoBof,
     .kind = K::Corrupt,
     .text = "повреден файл на Excel 97-2003: листът \"%1\" не започва със запис BOF."},
    {.problem = Problem::BiffSheetTruncated,
     .kind = K::Corrupt,
     .text = "повреден файл на Excel 97-2003: листът \"%1\" е отрязан."},
    {.problem = Problem::BiffStringMissing,
     .kind = K::Corrupt,
     .text = "повреден файл на Excel 97-2003: препратка към несъществуващ текст."},
    {.problem = Problem::WorkbookEncrypted, .kind = K::Encrypted, .text = "Работната книга е защитена с парола за отваряне."},
    {.problem = Problem::FilePassDamaged,
     .kind = K::Corrupt,
     .text = "повреден файл на Excel 97-2003: повреден запис за шифроване."},
    {.problem = Problem::EncryptionXor,
     .kind = K::Encrypted,
     .text = "Работната книга е шифрована по неподдържан начин (XOR) и не може да бъде прочетена."},
    {.problem = Problem::EncryptionVersion,
     .kind = K::Encrypted,
     .text = "Работната книга е шифрована по неподдържан начин (версия %1) и не може да бъде прочетена."},
    {.problem = Problem::NoSheets, .kind = K::Corrupt, .text = "повреден файл: работната книга няма нито един лист"},
    {.problem = Problem::FormulaTooLong,
     .kind = K::Corrupt,
     .text = "повреден файл: формулата в %1 е по-дълга от 8192 знака"},
    {.problem = Problem::FormulasTooLarge,
     .kind = K::Corrupt,
     .text = "повреден файл: текстът на формулите надхвърля %1 MiB"},
    {.problem = Problem::EvaluationArrayTooLarge,
     .kind = K::Unsupported,
     .text = "формулата в %1 изгражда масив, по-голям от 64 MiB, и дава #NUM!"},
    {.problem = Problem::EvaluationTextTooLarge,
     .kind = K::Unsupported,
     .text = "формулата в %1 дава #VALUE!: текстът на изчислените формули в книгата надхвърля 64 MiB"},
    {.problem = Problem::EvaluationOutOfMemory,
     .kind = K::Unsupported,
     .text = "формулите на работната книга не могат да бъдат изчислени: не стига паметта"},
    {.problem = Problem::EvaluationNestedTooDeeply,
     .kind = K::Unsupported,
     .text = "формулата в %1 влага функции на повече от 64 нива и дава #NAME?"},
    {.problem = Problem::EvaluationNameTooLong,
     .kind = K::Unsupported,
     .text = "формулата в %1 използва име с формула, по-дълга от 8192 знака, и дава #NAME?"},
    {.problem = Problem::EvaluationTooDeep,
     .kind = K::Unsupported,
     .text = "формулата в %1 се изчислява през повече от 1500 вложени нива (функции, имена и клетки, изчислявани "
             "една през друга) и дава #VALUE!"},
    {.problem = Problem::EvaluationFormulaUnreadable,
     .kind = K::Corrupt,
     .text = "формулата в %1 не може да бъде прочетена от файла (повредена е или сочи лист, какъвто файлът няма) и "
             "дава #REF!"},

    {.problem = Problem::SheetNameEmpty, .kind = K::Invalid, .text = "Листът не може да бъде наименуван \"%1\": името е празно."},
    {.problem = Problem::SheetNameTooLong, .kind = K::Invalid, .text = "Листът не може да бъде наименуван \"%1\": името е по-дълго от 31 знака."},
    {.problem = Problem::SheetNameBadCharacter,
     .kind = K::Invalid,
     .text = "Листът не може да бъде наименуван \"%1\": името съдържа недопустим знак (/ \\ [ ] : * ?)."},
    {.problem = Problem::SheetNameApostrophe,
     .kind = K::Invalid,
     .text = "Листът не може да бъде наименуван \"%1\": името не може да започва или да завършва с апостроф."},
    {.problem = Problem::SheetNameTaken, .kind = K::Invalid, .text = "Листът не може да бъде наименуван \"%1\": в работната книга вече има лист с това име."},

    {.problem = Problem::FormulaNotInXls,
     .kind = K::Unsupported,
     .text = "формулата не може да бъде записана във формат .xls; клетката пази само стойността си"},

    {.problem = Problem::SaveUnexpected,
     .kind = K::Invalid,
     .text = "неочаквана грешка при подготовката на работната книга за запис."},
    {.problem = Problem::PackageNotWritten, .kind = K::Io, .text = "грешка при сглобяването на .xlsx пакета."},
    {.problem = Problem::XlsTooManyFormats,
     .kind = K::Unsupported,
     .text = "Работната книга има повече от 4000 различни формата на клетки, колкото позволява .xls."},
    {.problem = Problem::XlsCellOutOfBounds,
     .kind = K::Unsupported,
     .text = "Клетка %1 е извън границите на лист във формат .xls (65536 реда и 256 колони)."},
    {.problem = Problem::XlsTextTooLong,
     .kind = K::Unsupported,
     .text = "Текстът в клетка %1 е по-дълъг от 32767 знака, колкото побира клетка в .xls."},
    {.problem = Problem::CompoundStreamNameInvalid,
     .kind = K::Invalid,
     .text = "Невалидно име на поток в съставния файл: \"%1\"."},
    {.problem = Problem::CompoundStreamNameTaken, .kind = K::Invalid, .text = "Повтарящо се име на поток в съставния файл."},

    {.problem = Problem::XlsFormulaTextTooLong,
     .kind = K::Unsupported,
     .text = "Текстът във формулата е по-дълъг от 255 знака."},
    {.problem = Problem::XlsFormulaReferenceOutOfBounds,
     .kind = K::Unsupported,
     .text = "Препратката във формулата е извън границите на лист в .xls (65536 реда, 256 колони)."},
    {.problem = Problem::XlsFormulaExternalReference,
     .kind = K::Unsupported,
     .text = "Формули с препратки към други работни книги не се записват в .xls."},
    {.problem = Problem::XlsFormulaUnknownName, .kind = K::Unsupported, .text = "Неизвестно име във формулата: %1."},
    {.problem = Problem::XlsFormulaBadArray, .kind = K::Unsupported, .text = "Невалиден масив от константи във формулата."},
    {.problem = Problem::XlsFormulaUnknownFunction,
     .kind = K::Unsupported,
     .text = "Функцията %1 не е известна и не може да бъде записана в .xls."},
    {.problem = Problem::XlsFormulaArgumentCount,
     .kind = K::Unsupported,
     .text = "Функцията %1 има неправилен брой аргументи."},
    {.problem = Problem::XlsFormulaTooManyArguments,
     .kind = K::Unsupported,
     .text = "Функцията %1 има твърде много аргументи за .xls."},
    {.problem = Problem::XlsFormulaTooLong, .kind = K::Unsupported, .text = "Формулата е твърде дълга за .xls."},
    {.problem = Problem::XlsFormulaUnparsed, .kind = K::Unsupported, .text = "Формулата не може да бъде разчетена."},

    {.problem = Problem::HorizontalAlignmentInvalid,
     .kind = K::Invalid,
     .text = "Недопустимо хоризонтално подравняване: %1."},
    {.problem = Problem::VerticalAlignmentInvalid, .kind = K::Invalid, .text = "Недопустимо вертикално подравняване: %1."},
    {.problem = Problem::ColorIndexInvalid, .kind = K::Invalid, .text = "Недопустим номер на цвят: %1."},
    {.problem = Problem::LineWeightInvalid, .kind = K::Invalid, .text = "Недопустима дебелина на линия: %1."},
    {.problem = Problem::LineStyleInvalid, .kind = K::Invalid, .text = "Недопустим вид на линия: %1."},
    {.problem = Problem::BorderIndexInvalid, .kind = K::Invalid, .text = "Недопустим номер на граница: %1."},
    {.problem = Problem::ColumnWidthInvalid, .kind = K::Invalid, .text = "Недопустима ширина на колона: %1."},
    {.problem = Problem::FontSizeInvalid, .kind = K::Invalid, .text = "Недопустим размер на шрифт: %1."},
    {.problem = Problem::FormulaInvalid, .kind = K::Invalid, .text = "Недопустима формула \"%1\"."},
    {.problem = Problem::AddressInvalid, .kind = K::Invalid, .text = "Недопустим адрес на клетка: \"%1\"."},
    {.problem = Problem::CellInvalid, .kind = K::Invalid, .text = "Недопустима клетка (ред, колона): %1."},
    {.problem = Problem::CellOutsideRange,
     .kind = K::Invalid,
     .text = "Недопустима клетка в областта (ред, колона): %1."},
    {.problem = Problem::ColumnInvalid, .kind = K::Invalid, .text = "Недопустима колона: %1."},
    {.problem = Problem::FileFormatUnsupported, .kind = K::Unsupported, .text = "Неподдържан формат на файл: %1."},
    {.problem = Problem::HyperlinkAnchorElsewhere,
     .kind = K::Invalid,
     .text = "Връзката трябва да е в клетка на същия лист."},

    {.problem = Problem::ApplicationClosed, .kind = K::Invalid, .text = "Приложението вече е затворено."},
    {.problem = Problem::NoWorkbook, .kind = K::Invalid, .text = "Няма работна книга."},
    {.problem = Problem::NoActiveWorkbook, .kind = K::Invalid, .text = "Няма активна работна книга."},
    {.problem = Problem::WorkbookClosed, .kind = K::Invalid, .text = "Работната книга %1 вече е затворена."},
    {.problem = Problem::WorkbookWithoutFile, .kind = K::Invalid, .text = "Работната книга %1 още няма файл."},
    {.problem = Problem::WorkbookNumberInvalid,
     .kind = K::Invalid,
     .text = "Няма отворена работна книга с номер %1."},
    {.problem = Problem::WorkbookWithoutSheets, .kind = K::Invalid, .text = "Работната книга няма нито един лист."},
    {.problem = Problem::SheetDeleted, .kind = K::Invalid, .text = "Листът вече е изтрит от работната книга %1."},
    {.problem = Problem::SheetNumberInvalid, .kind = K::Invalid, .text = "Няма лист с номер %1."},
    {.problem = Problem::SheetNameUnknown, .kind = K::Invalid, .text = "Няма лист с име \"%1\"."},
    {.problem = Problem::LastSheet, .kind = K::Invalid, .text = "Работната книга трябва да съдържа поне един лист."},
};

constexpr size_t kProblemCount = static_cast<size_t>(Problem::Count);

// The catalogue is written in the order of the enum, so a problem is its own index; the
// check makes a missing or misplaced entry a compile error.
constexpr bool catalogueInOrder()
{
    if (std::size(kCatalogue) != kProblemCount)
        return false;
    for (size_t i = 0; i < std::size(kCatalogue); ++i) {
        if (static_cast<size_t>(kCatalogue[i].problem) != i)
            return false;
    }
    return true;
}
static_assert(catalogueInOrder(), "one catalogue entry per Problem, in the enum's order");

const CatalogueEntry &entryOf(Problem p) { return kCatalogue[static_cast<size_t>(p)]; }

void replaceAll(std::string &s, std::string_view key, const std::string &with)
{
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + with.size()))
        s.replace(at, key.size(), with);
}

std::string compose(Problem problem, const std::string &detail, const Place &place)
{
    std::string text = entryOf(problem).text;
    const bool namesFile = text.find("%f") != std::string::npos;
    replaceAll(text, "%1", detail);
    replaceAll(text, "%f", "\"" + shownName(place.file) + "\"");
    if (!place.part.empty() || place.offset >= 0) {
        std::string where;
        if (!place.part.empty())
            where = place.part;
        if (place.offset >= 0)
            where += (where.empty() ? "" : ", ") + std::string("отместване ") + std::to_string(place.offset);
        // keep a closing full stop last
        const bool stop = !text.empty() && text.back() == '.';
        if (stop)
            text.pop_back();
        text += " (" + where + ")" + (stop ? "." : "");
    }
    if (!namesFile && !place.file.empty())
        text = "Грешка при четене на файла \"" + shownName(place.file) + "\": " + text;
    return text;
}

} // namespace

std::string shownName(std::string_view name)
{
    // a letter begins at every byte but a continuation byte (10xxxxxx)
    const auto begins = [&name](size_t i) { return (static_cast<unsigned char>(name[i]) & 0xC0) != 0x80; };
    const size_t head = (kShownNameChars - 1) / 2;
    const size_t tail = kShownNameChars - 1 - head;
    size_t letters = 0;
    size_t headEnd = name.size();
    for (size_t i = 0; i < name.size() && letters <= kShownNameChars; ++i) {
        if (!begins(i))
            continue;
        if (letters == head)
            headEnd = i;
        ++letters;
    }
    if (letters <= kShownNameChars)
        return std::string(name);
    size_t tailBegin = name.size();
    for (size_t kept = 0; kept < tail && tailBegin > headEnd;) {
        --tailBegin;
        if (begins(tailBegin))
            ++kept;
    }
    return std::string(name.substr(0, headEnd)) + "\u2026" + std::string(name.substr(tailBegin));
}

std::string problemText(Problem problem, const std::string &detail)
{
    std::string text = entryOf(problem).text;
    replaceAll(text, "%1", detail);
    return text;
}

Error::Kind problemKind(Problem problem) { return entryOf(problem).kind; }

Error::Error(Problem problem, std::string detail, Place place)
    : Error(problem, problemKind(problem), std::move(detail), std::move(place), {})
{
}

Error::Error(Problem problem, Kind kind, std::string detail, Place place, const std::string &text)
    : std::runtime_error(text.empty() ? compose(problem, detail, place) : text), m_problem(problem), m_kind(kind),
      m_detail(std::move(detail)), m_place(std::move(place))
{
}

Error Error::inFile(const std::string &file) const
{
    Place place = m_place;
    place.file = file;
    return Error(m_problem, m_kind, m_detail, place, {});
}

Error Error::savingTo(const std::string &file) const
{
    Place place = m_place;
    place.file = file;
    return Error(m_problem, m_kind, m_detail, place, compose(Problem::NotSaved, what(), {.file = file}));
}

namespace {

struct SortedCode {
    int code;
    SystemReason reason;
};

constexpr SortedCode kSortedCodes[] = {
    {ENOENT, SystemReason::Missing},
    {ENOTDIR, SystemReason::Missing},
    {EACCES, SystemReason::Denied},
    {EPERM, SystemReason::Denied},
    {EISDIR, SystemReason::IsFolder},
    {ENAMETOOLONG, SystemReason::NameTooLong},
    {ELOOP, SystemReason::LinkLoop},
    {EROFS, SystemReason::ReadOnlyDisk},
    {ENOSPC, SystemReason::DiskFull},
    {EDQUOT, SystemReason::DiskFull},
    {EFBIG, SystemReason::FileTooLarge},
    {EMFILE, SystemReason::TooManyOpenFiles},
    {ENFILE, SystemReason::TooManyOpenFiles},
    {ENOMEM, SystemReason::OutOfMemory},
    {EBUSY, SystemReason::Busy},
    {ETXTBSY, SystemReason::Busy},
    {EIO, SystemReason::DeviceError},
    {ENXIO, SystemReason::DeviceError},
    {ENODEV, SystemReason::DeviceError},
    {ESTALE, SystemReason::DeviceError},
    {ETIMEDOUT, SystemReason::DeviceError},
    {EHOSTDOWN, SystemReason::DeviceError},
    {EHOSTUNREACH, SystemReason::DeviceError},
};

} // namespace

SystemReason systemReason(int code)
{
    for (const SortedCode &sorted : kSortedCodes) {
        if (sorted.code == code)
            return sorted.reason;
    }
    return SystemReason::Other;
}

int systemCodeInText(std::string_view text)
{
    // The longest words found win: one code's words may stand inside another's.
    int found = 0;
    size_t foundLength = 0;
    for (const SortedCode &sorted : kSortedCodes) {
        char buffer[256];
        const std::string_view words = ::strerror_r(sorted.code, buffer, sizeof buffer);
        if (words.size() > foundLength && text.find(words) != std::string_view::npos) {
            found = sorted.code;
            foundLength = words.size();
        }
    }
    return found;
}

std::string SaveWarning::text() const
{
    return "Лист \"" + sheet + "\", клетка " + formatA1(cell) + ", формула =" + formula + ": " + problemText(problem);
}

} // namespace xl
