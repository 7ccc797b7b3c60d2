#include "model/settings.h"

#include "model/cellhelpers.h"
#include "model/filehelpers.h"
#include "model/inifile.h"
#include "xl/core/address.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace model {

namespace {

const QString kSheets = QStringLiteral("Sheets");
const QString kMacroNames = QStringLiteral("MacroNames");
const QString kCommon = QStringLiteral("Common");
const QString kRanges = QStringLiteral("Ranges");
const QString kInfo = QStringLiteral("Info");

constexpr std::array<const char *, kGroupNameCount> kGroupKeys = {
    "grpOut", "grpCheck", "grpSalda", "grpNFKSF", "grpDES", "grpDMP", "grpRA",
    "grpZadB", "grpIntra", "grpMunicipality", "grpIncome", "grpBal", "grpRetain", "grpData",
};
constexpr std::array<const char *, kGroupNameCount> kGroupDefaults = {
    "Result", "Check", "Salda", "NFKSF", "DES", "DMP", "RA",
    "ZadB", "Intra", "Municipality", "Income", "Balance", "Retain", "Data",
};
constexpr std::array<const char *, kCommonListCount> kCommonKeys = {
    "CommonA", "CommonB", "CommonR", "CommonIncome", "CommonIntra", "CommonMunicipality",
    "CommonRA", "CommonNF", "CommonDES", "CommonDMP",
};

// The orders in which keys are written: a key new to the file goes to the end of its
// section, so these orders decide how a new file looks.
constexpr std::array<GroupName, kGroupNameCount> kGroupSaveOrder = {
    GroupName::grpOut,   GroupName::grpCheck,  GroupName::grpSalda,        GroupName::grpNFKSF,
    GroupName::grpDES,   GroupName::grpDMP,    GroupName::grpRA,           GroupName::grpZadB,
    GroupName::grpIncome, GroupName::grpIntra, GroupName::grpMunicipality, GroupName::grpBal,
    GroupName::grpRetain, GroupName::grpData,
};
constexpr std::array<SheetKind, kSheetKindCount> kUseSaveOrder = {
    SheetKind::TrialBalance, SheetKind::IntraBalances, SheetKind::MunicipalityBalances, SheetKind::Provisions,
    SheetKind::RetainEarnings, SheetKind::BalanceLV, SheetKind::Income, SheetKind::IncomeLV,
    SheetKind::Balance, SheetKind::NFTB, SheetKind::RATB, SheetKind::DESTB, SheetKind::DMPTB,
};
constexpr std::array<SheetKind, 10> kRangeSaveOrder = {
    SheetKind::TrialBalance, SheetKind::IntraBalances, SheetKind::MunicipalityBalances, SheetKind::RetainEarnings,
    SheetKind::Provisions, SheetKind::BalanceLV, SheetKind::NFTB, SheetKind::DESTB, SheetKind::DMPTB,
    SheetKind::RATB,
};
constexpr std::array<CommonList, kCommonListCount> kUseCommonSaveOrder = {
    CommonList::CommonA, CommonList::CommonB, CommonList::CommonR, CommonList::CommonIntra,
    CommonList::CommonMunicipality, CommonList::CommonIncome, CommonList::CommonNF, CommonList::CommonRA,
    CommonList::CommonDES, CommonList::CommonDMP,
};

QString rangeKey(SheetKind kind, const char *suffix)
{
    return QString::fromLatin1(sheetKindInfo(kind).rangeStem) + QString::fromLatin1(suffix);
}

bool hasRange(SheetKind kind)
{
    return sheetKindInfo(kind).rangeStem != nullptr;
}

// What a period's files may hold at most, far above any real period: a real TarselX.dat
// takes some KB with lines of a sheet name, a group name or a list of account codes; a
// real cell list some thousand lines of an address and its description.
constexpr FileLimits kSettingsFileLimits{.maxBytes = 1 << 20, .maxLineLength = 32 * 1024};
constexpr FileLimits kCellListLimits{.maxBytes = 16 << 20, .maxLineLength = 4096};

// A whole number however large: a value past the sheet, not a text such as "abc".
bool isWholeNumberText(const QString &text)
{
    const QString t = text.trimmed();
    const qsizetype digits = t.startsWith(u'-') || t.startsWith(u'+') ? 1 : 0;
    return t.size() > digits && std::all_of(t.begin() + digits, t.end(), [](QChar c) { return c.isDigit(); });
}

QString blockText(const SheetRange &r)
{
    return errorText(Fault::DataBlockBounds,
                     {QString::number(r.TY), QString::number(r.BY), QString::number(r.TX), QString::number(r.BX)});
}

const char *edgeSuffix(BlockEdge edge)
{
    constexpr const char *kSuffixes[] = {"TY", "TX", "BY", "BX"};
    return kSuffixes[static_cast<int>(edge)];
}

constexpr BlockEdge kBlockEdges[] = {BlockEdge::Top, BlockEdge::Left, BlockEdge::Bottom, BlockEdge::Right};

// The data block of `kind` as TarselX.dat gives it; a text that is no number keeps the
// current value. A block the rule refuses keeps the whole current block and is told
// naming the key and its line.
SheetRange readDataBlock(const IniFile &ini, SheetKind kind, const QString &sheetName, const SheetRange &current,
                         const QString &file, QStringList &errors)
{
    SheetRange r = current;
    for (const BlockEdge edge : kBlockEdges) {
        const std::optional<QString> text = ini.value(kRanges, rangeKey(kind, edgeSuffix(edge)));
        if (!text)
            continue;
        const std::optional<int> value = parseIniInteger(*text);
        if (value)
            r.*blockEdgeField(edge) = *value;
        else if (isWholeNumberText(*text))
            r.*blockEdgeField(edge) = -1; // past any integer: outside the sheet whatever its sign
    }
    const std::optional<DataBlockFault> fault = dataBlockFault(r);
    if (!fault)
        return r;
    const QString key = rangeKey(kind, edgeSuffix(fault->edge));
    const ErrorPlace place{.file = file, .line = ini.lineOf(kRanges, key)};
    if (fault->reversedOf) {
        const BlockEdge low = *fault->reversedOf;
        errors.append(errorText(Fault::DataBlockReversed,
                                {sheetName, key, QString::number(r.*blockEdgeField(fault->edge)),
                                 rangeKey(kind, edgeSuffix(low)), QString::number(r.*blockEdgeField(low)),
                                 blockText(current)},
                                place));
    } else {
        errors.append(errorText(Fault::DataBlockValueOutside,
                                {sheetName, key, ini.value(kRanges, key).value_or(QString()), blockText(current)},
                                place));
    }
    return current;
}

} // namespace

QString groupNameKey(GroupName group)
{
    return QString::fromLatin1(kGroupKeys.at(static_cast<size_t>(group)));
}

QString commonListKey(CommonList list)
{
    return QString::fromLatin1(kCommonKeys.at(static_cast<size_t>(list)));
}

QString useCommonListKey(CommonList list)
{
    return QStringLiteral("Use") + commonListKey(list);
}

QString cellListAddress(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.left(eq);
}

QString cellListDescription(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.mid(eq + 1);
}

Error invalidCellListLine(CellList list, qsizetype index, const QString &line)
{
    return Error(Fault::CellListLineInvalid, {line}, {.file = cellListFileName(list), .line = int(index + 1)});
}

bool isCheckListAddress(const QString &address)
{
    const std::string text = address.trimmed().toStdString();
    return xl::parseA1(text) || xl::parseA1Range(text);
}

bool isSumListAddress(const QString &address)
{
    return bool(xl::parseA1(address.trimmed().toStdString()));
}

std::optional<Error> UnreadFileProblem(const PeriodSettings &settings, std::optional<CellList> list)
{
    if (const auto settingsFile = settings.unreadFiles.constFind(kSettingsFileName);
        settingsFile != settings.unreadFiles.cend())
        return Error(Fault::SettingsFileUnread, {kSettingsFileName, *settingsFile});
    if (!list)
        return std::nullopt;
    const auto unread = settings.unreadFiles.constFind(cellListFileName(*list));
    if (unread == settings.unreadFiles.cend())
        return std::nullopt;
    const bool checks = std::any_of(kAllSheetKinds.begin(), kAllSheetKinds.end(),
                                    [&](SheetKind kind) { return sheetKindInfo(kind).checkList == list; });
    return Error(checks ? Fault::CheckListUnread : Fault::SumListUnread, {unread.key(), *unread});
}

int SheetRange::*blockEdgeField(BlockEdge edge)
{
    constexpr int SheetRange::*kFields[] = {&SheetRange::TY, &SheetRange::TX, &SheetRange::BY, &SheetRange::BX};
    return kFields[static_cast<int>(edge)];
}

std::optional<DataBlockFault> dataBlockFault(const SheetRange &range)
{
    for (const BlockEdge edge : kBlockEdges) {
        const bool row = edge == BlockEdge::Top || edge == BlockEdge::Bottom;
        const int value = range.*blockEdgeField(edge);
        if (value < 1 || value > (row ? xl::kMaxRows : xl::kMaxCols))
            return DataBlockFault{.edge = edge};
    }
    if (range.BY < range.TY)
        return DataBlockFault{.edge = BlockEdge::Bottom, .reversedOf = BlockEdge::Top};
    if (range.BX < range.TX)
        return DataBlockFault{.edge = BlockEdge::Right, .reversedOf = BlockEdge::Left};
    return std::nullopt;
}

QString dataBlockFaultText(const DataBlockFault &fault, const SheetRange &range,
                           const std::function<QString(BlockEdge)> &edgeName, const QString &valueText)
{
    const QString value = QString::number(range.*blockEdgeField(fault.edge));
    if (!fault.reversedOf)
        return errorText(Fault::DataBlockEdgeOutside, {edgeName(fault.edge), valueText.isEmpty() ? value : valueText});
    return errorText(Fault::DataBlockEdgesReversed, {edgeName(fault.edge), value, edgeName(*fault.reversedOf),
                                                     QString::number(range.*blockEdgeField(*fault.reversedOf))});
}

std::optional<Error> DataBlockProblem(const PeriodSettings &settings)
{
    for (const SheetKind kind : kAllSheetKinds) {
        if (!hasRange(kind))
            continue;
        const SheetRange &range = settings.sheet(kind).range;
        if (const std::optional<DataBlockFault> fault = dataBlockFault(range)) {
            const auto key = [kind](BlockEdge edge) { return rangeKey(kind, edgeSuffix(edge)); };
            return Error(Fault::DataBlockRefused,
                         {settings.sheet(kind).name, blockText(range), dataBlockFaultText(*fault, range, key)});
        }
    }
    return std::nullopt;
}

std::optional<Error> SettingsProblem(const PeriodSettings &settings)
{
    if (std::optional<Error> problem = UnreadFileProblem(settings))
        return problem;
    if (std::optional<Error> problem = DataBlockProblem(settings))
        return problem;
    return OrgCellProblem(settings);
}

std::optional<Error> OrgCellProblem(const PeriodSettings &settings)
{
    if (isCheckListAddress(settings.tsOrgName))
        return std::nullopt;
    return Error(Fault::SettingCellAddressInvalid,
                 {QStringLiteral("Организация"), QStringLiteral("tsOrgName"), settings.tsOrgName},
                 {.file = kSettingsFileName});
}

QString AmountNumberFormat()
{
    return QStringLiteral("_-* # ### ### ##0.00_-;-* # ### ### ##0.00_-;_-* \"-\"??_-;_-@_-");
}

PeriodSettings::PeriodSettings()
{
    for (SheetKind kind : kAllSheetKinds) {
        const SheetKindInfo &info = sheetKindInfo(kind);
        SheetSettings &s = sheet(kind);
        s.name = QString::fromUtf8(info.defaultName);
        s.use = true;
        s.range = hasRange(kind) ? info.defaultRange : SheetRange{};
    }
    for (size_t i = 0; i < m_groups.size(); ++i)
        m_groups[i] = QString::fromLatin1(kGroupDefaults[i]);
}

void PeriodSettings::setSheetName(SheetKind kind, const QString &name)
{
    sheet(kind).name = model::ExcelSafeSheetName(name);
}

void PeriodSettings::setGroup(GroupName g, const QString &name)
{
    group(g) = SanitizeFileName(name);
}

QStringList LoadPeriodSettings(PeriodSettings &s, const QString &dataDir)
{
    QStringList errors;
    s.unreadFiles.clear();

    for (int i = 0; i < kCellListCount; ++i) {
        const auto list = static_cast<CellList>(i);
        const QString path = FileInFolder(dataDir, cellListFileName(list));
        CellListData &data = s.cellList(list);
        data = CellListData{};
        if (isAbsent(path))
            continue;
        try {
            const TextLines text = readTextLines(path, kCellListLimits);
            data.lines = text.lines;
            data.encoding = text.encoding;
        } catch (const Error &e) {
            s.unreadFiles.insert(cellListFileName(list), e.message());
            errors.append(e.message());
        }
    }

    IniFile ini;
    const QString settingsFile = FileInFolder(dataDir, kSettingsFileName);
    try {
        ini = IniFile::load(settingsFile, kSettingsFileLimits);
    } catch (const Error &e) {
        s.unreadFiles.insert(kSettingsFileName, e.message());
        errors.append(e.message());
        return errors;
    }

    s.settingsEncoding = ini.encoding();
    for (SheetKind kind : kAllSheetKinds)
        s.setSheetName(kind, ini.readString(kSheets, sheetNameKey(kind), s.sheet(kind).name));
    for (int i = 0; i < kGroupNameCount; ++i) {
        const auto g = static_cast<GroupName>(i);
        s.setGroup(g, ini.readString(kMacroNames, groupNameKey(g), s.group(g)));
    }
    for (SheetKind kind : kAllSheetKinds)
        s.sheet(kind).use = ini.readBool(kSheets, useKey(kind), s.sheet(kind).use);
    s.CorrectNS = ini.readBool(kSheets, QStringLiteral("CorrectNS"), s.CorrectNS);
    s.AskDataFolderCreation = ini.readBool(kCommon, QStringLiteral("AskDataFolderCreation"), s.AskDataFolderCreation);
    s.AskReportFolderCreation =
        ini.readBool(kCommon, QStringLiteral("AskReportFolderCreation"), s.AskReportFolderCreation);
    for (SheetKind kind : kAllSheetKinds) {
        if (!hasRange(kind))
            continue;
        SheetSettings &sheet = s.sheet(kind);
        sheet.range = readDataBlock(ini, kind, sheet.name, sheet.range, settingsFile, errors);
    }
    s.tsOrgName = ini.readString(kInfo, QStringLiteral("tsOrgName"), s.tsOrgName);
    s.tsBulstat = ini.readString(kInfo, QStringLiteral("tsBulstat"), s.tsBulstat);
    s.cvNerawnenie = ini.readString(kInfo, QStringLiteral("cvNerawnenie"), s.cvNerawnenie);
    s.cvError = ini.readString(kInfo, QStringLiteral("cvError"), s.cvError);
    s.cvOK = ini.readString(kInfo, QStringLiteral("cvOK"), s.cvOK);
    for (int i = 0; i < kCommonListCount; ++i) {
        const auto list = static_cast<CommonList>(i);
        s.common(list) = ini.readString(kCommon, commonListKey(list), QString());
    }
    for (int i = 0; i < kCommonListCount; ++i) {
        const auto list = static_cast<CommonList>(i);
        s.useCommon(list) = ini.readBool(kCommon, useCommonListKey(list), false);
    }
    return errors;
}

void SavePeriodSettings(const PeriodSettings &s, const QString &dataDir)
{
    CreateDirTree(dataDir, true);

    for (int i = 0; i < kCellListCount; ++i) {
        const auto list = static_cast<CellList>(i);
        if (s.unreadFiles.contains(cellListFileName(list)))
            continue;
        const CellListData &data = s.cellList(list);
        writeTextLines(FileInFolder(dataDir, cellListFileName(list)), data.lines, data.encoding);
    }

    if (s.unreadFiles.contains(kSettingsFileName))
        return;
    const QString path = FileInFolder(dataDir, kSettingsFileName);
    // Read again: whatever another program wrote to the file meanwhile stays.
    IniFile ini;
    try {
        ini = IniFile::load(path, kSettingsFileLimits);
    } catch (const Error &) {
        throw Error(Fault::SettingsNotWritten, {}, {.file = path});
    }

    for (SheetKind kind : kAllSheetKinds)
        ini.writeString(kSheets, sheetNameKey(kind), s.sheet(kind).name);
    for (GroupName g : kGroupSaveOrder)
        ini.writeString(kMacroNames, groupNameKey(g), s.group(g));
    for (SheetKind kind : kUseSaveOrder)
        ini.writeBool(kSheets, useKey(kind), s.sheet(kind).use);
    ini.writeBool(kSheets, QStringLiteral("CorrectNS"), s.CorrectNS);
    ini.writeBool(kCommon, QStringLiteral("AskDataFolderCreation"), s.AskDataFolderCreation);
    ini.writeBool(kCommon, QStringLiteral("AskReportFolderCreation"), s.AskReportFolderCreation);
    for (SheetKind kind : kRangeSaveOrder) {
        const SheetRange &r = s.sheet(kind).range;
        ini.writeInteger(kRanges, rangeKey(kind, "TY"), r.TY);
        ini.writeInteger(kRanges, rangeKey(kind, "TX"), r.TX);
        ini.writeInteger(kRanges, rangeKey(kind, "BY"), r.BY);
        ini.writeInteger(kRanges, rangeKey(kind, "BX"), r.BX);
    }
    ini.writeString(kInfo, QStringLiteral("tsOrgName"), s.tsOrgName);
    ini.writeString(kInfo, QStringLiteral("tsBulstat"), s.tsBulstat);
    ini.writeString(kInfo, QStringLiteral("cvNerawnenie"), s.cvNerawnenie);
    ini.writeString(kInfo, QStringLiteral("cvError"), s.cvError);
    ini.writeString(kInfo, QStringLiteral("cvOK"), s.cvOK);
    for (int i = 0; i < kCommonListCount; ++i) {
        const auto list = static_cast<CommonList>(i);
        ini.writeString(kCommon, commonListKey(list), s.common(list));
    }
    for (CommonList list : kUseCommonSaveOrder)
        ini.writeBool(kCommon, useCommonListKey(list), s.useCommon(list));
    ini.save(path);
}

std::pair<int, int> codeRows(const PeriodSettings &settings, SheetKind kind)
{
    if (kind == SheetKind::IncomeLV)
        return {IncomeLvFirstRow, IncomeLvLastRow};
    const SheetRange &r = settings.sheet(kind).range;
    return {r.TY, r.BY};
}

} // namespace model
