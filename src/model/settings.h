#pragma once
// The settings of a report period: TarselX.dat and the twenty cell lists in the
// period's data folder, plus the period-wide values that live elsewhere. One object
// holds them all; the main window owns it, the settings dialog edits it in place and
// every run reads it.

#include "model/error.h"
#include "model/layout.h"
#include "model/reportfiles.h"
#include "model/textfile.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <utility>

namespace model {

struct SheetSettings {
    QString name;       // passed through ExcelSafeSheetName when loaded or set
    bool use = true;
    SheetRange range;   // zero for the kinds without a block
};

// The group names of section [MacroNames]: the "<Група>" value of each output path.
enum class GroupName {
    grpOut, grpCheck, grpSalda, grpNFKSF, grpDES, grpDMP, grpRA, grpZadB,
    grpIntra, grpMunicipality, grpIncome, grpBal, grpRetain, grpData,
};
constexpr int kGroupNameCount = 14;
QString groupNameKey(GroupName group); // "grpOut"

// The main window's common code lists (section [Common]) and their "Общи" boxes.
enum class CommonList {
    CommonA, CommonB, CommonR, CommonIncome, CommonIntra, CommonMunicipality,
    CommonRA, CommonNF, CommonDES, CommonDMP,
};
constexpr int kCommonListCount = 10;
QString commonListKey(CommonList list);    // "CommonA"
QString useCommonListKey(CommonList list); // "UseCommonA"

// One cell list with the encoding its file had, so that it is written back the same way.
struct CellListData {
    QStringList lines;
    TextEncoding encoding = TextEncoding::Windows1251;
};

// "C14=Описание": the address before the first "=" and the description after it; a
// line without "=" is an address alone.
QString cellListAddress(const QString &line);
QString cellListDescription(const QString &line);
// What stops a run on line `index` (0-based) of a list whose address is no cell.
Error invalidCellListLine(CellList list, qsizetype index, const QString &line);
// The addresses the lists' readers take, blanks around them aside: a check list's is a
// cell or a range, a sum list's a cell.
bool isCheckListAddress(const QString &address);
bool isSumListAddress(const QString &address);

// The number format of every amount a writer puts into a workbook. The stored format
// uses '.' as its decimal point (the file format's own syntax); spreadsheet programs
// show it with the reader's separator.
QString AmountNumberFormat();

class PeriodSettings final {
public:
    PeriodSettings(); // every value at its default

    SheetSettings &sheet(SheetKind kind) { return m_sheets.at(static_cast<size_t>(kind)); }
    const SheetSettings &sheet(SheetKind kind) const { return m_sheets.at(static_cast<size_t>(kind)); }
    // Sets a sheet name as the settings keep it (at most 31 characters, no / \ [ ] : * ?).
    void setSheetName(SheetKind kind, const QString &name);

    QString &group(GroupName g) { return m_groups.at(static_cast<size_t>(g)); }
    const QString &group(GroupName g) const { return m_groups.at(static_cast<size_t>(g)); }
    // Sets a group name as the settings keep it (file-name characters replaced by "_").
    void setGroup(GroupName g, const QString &name);

    QString &common(CommonList list) { return m_common.at(static_cast<size_t>(list)); }
    const QString &common(CommonList list) const { return m_common.at(static_cast<size_t>(list)); }
    bool &useCommon(CommonList list) { return m_useCommon.at(static_cast<size_t>(list)); }
    bool useCommon(CommonList list) const { return m_useCommon.at(static_cast<size_t>(list)); }

    CellListData &cellList(CellList list) { return m_lists.at(static_cast<size_t>(list)); }
    const CellListData &cellList(CellList list) const { return m_lists.at(static_cast<size_t>(list)); }
    QStringList &lines(CellList list) { return cellList(list).lines; }
    const QStringList &lines(CellList list) const { return cellList(list).lines; }

    bool CorrectNS = true;
    bool AskDataFolderCreation = true;
    bool AskReportFolderCreation = false;
    QString tsOrgName = QStringLiteral("E2");
    QString tsBulstat = QStringLiteral("C6");
    QString cvNerawnenie = QStringLiteral("НЕРАВНЕНИЕ !");
    QString cvError = QStringLiteral("ERROR !");
    QString cvOK = QStringLiteral("O K");

    // Period-wide values kept outside TarselX.dat.
    QString PeriodName = QStringLiteral("Отчет 2015");
    QString PeriodFolder = QStringLiteral("2015");
    TTxDataReader DataReader = TTxDataReader::drExcel;
    QString TemplateFileName;

    // The period files that were there but could not be read at the last load, by name,
    // each with the message why. Saving leaves them alone so that the user's settings are
    // not replaced by defaults, and a run that needs one is refused (UnreadFileProblem).
    QMap<QString, QString> unreadFiles;
    // The encoding TarselX.dat was read in, in which it is written back.
    TextEncoding settingsEncoding = TextEncoding::Windows1251;

private:
    std::array<SheetSettings, kSheetKindCount> m_sheets;
    std::array<QString, kGroupNameCount> m_groups;
    std::array<QString, kCommonListCount> m_common;
    std::array<bool, kCommonListCount> m_useCommon{};
    std::array<CellListData, kCellListCount> m_lists;
};

// Why a run cannot go on with these settings: TarselX.dat, or `list` when given, was there
// but could not be read. A run without them would go on with defaults or without the
// list's checks or sums, as if the file were missing.
std::optional<Error> UnreadFileProblem(const PeriodSettings &settings, std::optional<CellList> list = std::nullopt);

// The organisation cell of the reports as the settings name it: an error naming the
// setting when it is no cell address (every report would be unreadable with it).
std::optional<Error> OrgCellProblem(const PeriodSettings &settings);

// The four edges of a data block, in the order TarselX.dat lists them.
enum class BlockEdge { Top, Left, Bottom, Right };
int SheetRange::*blockEdgeField(BlockEdge edge);
// Why a data block cannot be used: an edge outside the sheet (rows 1 to 1048576, columns
// 1 to 16384), or a bottom above the top (a right edge left of the left one). One row or
// one column is a block. This is the one rule of the settings reader, the settings dialog
// and the runs.
struct DataBlockFault {
    BlockEdge edge;                      // outside the sheet, or the bottom or right edge of a reversed block
    std::optional<BlockEdge> reversedOf; // the top or left edge `edge` stands before
};
std::optional<DataBlockFault> dataBlockFault(const SheetRange &range);
// The fault said with each edge named by `edgeName` and its value taken from `range`
// (`valueText` replaces the value of the edge outside the sheet when given: as written).
QString dataBlockFaultText(const DataBlockFault &fault, const SheetRange &range,
                           const std::function<QString(BlockEdge)> &edgeName, const QString &valueText = {});
// The first data block of the settings that the reader would refuse, naming its sheet and
// its keys: no run starts on it.
std::optional<Error> DataBlockProblem(const PeriodSettings &settings);
// Why no run may start on these settings: TarselX.dat could not be read, a data block is
// refused, or the organisation cell is no cell.
std::optional<Error> SettingsProblem(const PeriodSettings &settings);

// The first and last template rows a kind's codes stand on: its data block, or the fixed
// rows of the income statement, which has no block in the settings.
std::pair<int, int> codeRows(const PeriodSettings &settings, SheetKind kind);

inline const QString kSettingsFileName = QStringLiteral("TarselX.dat");

// Loads TarselX.dat and the twenty lists from `dataDir`. Missing files and keys keep
// the current values (a missing list becomes empty). Returns one Bulgarian message per
// file that could not be read; whatever was read before stays loaded.
QStringList LoadPeriodSettings(PeriodSettings &settings, const QString &dataDir);
// Writes every list and every key into `dataDir`: a key is replaced in place, a new
// one added at the end of its section, every other line kept. Files listed in
// `unreadFiles` are not touched. Throws Error on the first file that cannot be written.
void SavePeriodSettings(const PeriodSettings &settings, const QString &dataDir);

} // namespace model
