#pragma once
// The captions, headings and status texts of the comparison; its failures, warnings and
// questions are in the program's one catalogue (model/error.h).

#include <QString>

namespace compare::msg {

// The captions of the two sides in the comparison window.
inline const QString kThisSide = QStringLiteral("Отчети 1");
inline const QString kOtherSide = QStringLiteral("Отчети 2");
// The groups of the two sides' pairing expressions.
inline const QString kThisPattern = QStringLiteral("Данни 1");
inline const QString kOtherPattern = QStringLiteral("Данни 2");
inline const QString kFormulaError = QStringLiteral("Грешка във формула");
inline const QString kResultsCaption = QStringLiteral("Сравнение");
inline const QString kResultsCategory = QStringLiteral("Резултати от сравнението");
inline const QString kResultsSaved = QStringLiteral("Записани файлове с резултатите от сравнението:");

// The window of rejected files.
inline const QString kIncorrectFilesCaption = QStringLiteral("Грешни файлове");
inline const QString kThisReport = QStringLiteral("текущ отчет");
inline const QString kOtherReport = QStringLiteral("отчет за сравнение");
inline const QString kErrorHeading = QStringLiteral("грешка");

// Status window.
inline const QString kScanCaption = QStringLiteral("Сканиране на файлове");
inline const QString kSearching = QStringLiteral("Търсене");
inline const QString kReading1 = QStringLiteral("Прочитане на данни - 1");
inline const QString kReading2 = QStringLiteral("Прочитане на данни - 2");
inline const QString kComparing = QStringLiteral("Сравняване");
// How far a step is: "12 от 3000".
inline const QString kCountOf = QStringLiteral("%1 от %2");
// The scan's frame: the side it searches and how far it is, "Отчети 1: 12 от 950".
inline const QString kSideCount = QStringLiteral("%1: %2");
inline const QString kPairSeparator = QStringLiteral(" ↔ ");

// Summary sheets.
inline const QString kThisReportHeader = QStringLiteral("текущ отчет");
inline const QString kOtherReportHeader = QStringLiteral("отчет за сравнение");
inline const QString kStatus = QStringLiteral("Статус");
inline const QString kOrganisation = QStringLiteral("Организация");
inline const QString kFile = QStringLiteral("Файл");
inline const QString kChoose = QStringLiteral("избор...");
inline const QString kOK = QStringLiteral("OK");
inline const QString kUnbalanced = QStringLiteral("НЕРАВНЕН");
inline const QString kBalancedCount = QStringLiteral("Равнени:");
inline const QString kUnbalancedCount = QStringLiteral("Неравнени:");
inline const QString kOpenFileTip = QStringLiteral("Отваряне на файла");

// Pair sheets.
inline const QString kAccount = QStringLiteral("Сметка");
inline const QString kDebit = QStringLiteral("Дебит");
inline const QString kCredit = QStringLiteral("Кредит");
inline const QString kDifference = QStringLiteral("Разлика");
inline const QString kTotal = QStringLiteral("Общо:");

} // namespace compare::msg
