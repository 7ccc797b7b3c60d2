#pragma once
// The comparison of two sets of report workbooks: "this" side (the current profile's
// report folder, "Отчети 1") against the "other" side (a folder the user chooses,
// "Отчети 2"). The driver TCompareReports scans both sides, pairs their files, reads
// the pairs' balances, checks each pair and writes the result workbooks. One driver
// serves both workbook back-ends; they differ only in the places backend.h lists.

#include "compare/backend.h"
#include "compare/comparetypes.h"
#include "compare/retcheck.h"
#include "model/settings.h"
#include "model/sinks.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace compare {

class TCompareReports;
class TReportFiles;

// The first run of digits in a path that ends in ".xls..." (written in two pieces so
// that no compiler reads "??(" as a trigraph).
inline const QString kDefaultPairingRE = QStringLiteral(".*?\\\\?" "?(\\d+).*?\\.xls");

// The sheet, row and column settings of one side.
class TSalCheckProps final {
public:
    TSalCheckProps(const TReportFiles *owner, bool isThis, const model::PeriodSettings &settings);

    int SmNameCol = 2;
    int SmetkaCol = 1;
    QString OrgAddr;
    QString TBSheet;
    // The six columns of each block (opening, turnover, closing; debit and credit).
    std::array<std::array<int, 6>, kBlockCount> blockColumns{};
    int FirstRow = 14;
    int LastRow = 887;
    QString RetainSheet;
    int RetainFirstRow = 14;
    int RetainLastRow = 461;
    int RetainSmCol = 1;
    // Debit and credit of BD, ID, DD and the total on the R & E sheet.
    std::array<int, kPositionCount> RetCols = {15, 16, 18, 19, 21, 22, 25, 26};

    const QString &DataDir() const { return m_dataDir; }
    // Stores the folder with a trailing '/' when it differs from the one stored.
    void setDataDir(const QString &dir);
    // What this side supplies of a trial-balance row under the driver's compare type.
    TCheckSal CheckSal() const;
    bool isThis() const { return m_this; }
    // The sheet and trial-balance settings of `source` (not the R & E rows, columns or side).
    void Assign(const TSalCheckProps &source);

private:
    const TReportFiles *m_owner;
    bool m_this;
    QString m_dataDir;
};

// One report workbook of one side.
class TReportFile final {
public:
    TReportFile(TReportFiles *owner, QString fileName, QString orgName)
        : FileName(std::move(fileName)), OrgName(std::move(orgName)), m_owner(owner) {}

    QString FileName; // full path
    QString OrgName;
    bool Active = false;
    // Trial-balance rows in the order read (sorted by the pair check), code -> values.
    std::vector<std::pair<QString, TRowData>> Data;
    std::vector<std::pair<QString, TRetainRowData>> RetData;
    TDataItems RetDataItem;
    bool dataRead = false;

    TReportFiles *Owner() const { return m_owner; }
    // The path relative to the side's folder.
    QString relativeName() const;
    // Exactly four digits 0-9.
    static bool CheckAccount(const QString &account);

private:
    TReportFiles *m_owner;
};

// A workbook the scan did not accept: a missing sheet (reason empty) or unreadable.
struct IncorrectFile {
    QString fileName;
    QString reason;
};

// The report set of one side.
class TReportFiles final {
public:
    TReportFiles(TCompareReports *owner, bool isThis, const model::PeriodSettings &settings);

    std::vector<std::unique_ptr<TReportFile>> List;
    TSalCheckProps &CheckProps() { return m_props; }
    const TSalCheckProps &CheckProps() const { return m_props; }
    TCompareReports *Owner() const { return m_owner; }
    bool isThis() const { return m_this; }
    // The expression whose capture group `Match` is a file's pairing key.
    QString RE = kDefaultPairingRE;
    int Match = 1;
    std::vector<IncorrectFile> IncorrectFiles;

    TReportFile *AddFile(const QString &fileName, const QString &orgName);
    int indexOf(const TReportFile *file) const;
    // Whether this side needs the R & E sheet (to accept a file, and to read it).
    bool needsRetainSheet() const;
    // Why a workbook without the needed sheets was rejected: "Не е намерен sheet ..." with
    // the trial-balance sheet and, where this side needs it, " или " and the R & E sheet.
    QString missingSheetText() const;
    // The reason of a rejected file as the user reads it.
    QString rejectionText(const IncorrectFile &file) const;

private:
    TCompareReports *m_owner;
    bool m_this;
    TSalCheckProps m_props;
};

// Element i: the other-side partner of this-side file i, or null.
struct TFilesMatch {
    std::vector<TReportFile *> Items;
    TMatchFirst MatchFirst = TMatchFirst::mfFile;
};

// One compared pair and what its check found.
class TReportPair final {
public:
    TReportPair(TCompareReports *owner, TReportFile *thisFile, TReportFile *otherFile)
        : This(thisFile), Other(otherFile), m_owner(owner) {}

    TReportFile *This;
    TReportFile *Other; // null when the this-side file has no partner
    // Trial-balance accounts with a difference, ascending by code.
    std::vector<std::pair<QString, TCheckData>> CheckList;
    // R & E accounts with a difference, ascending by code.
    std::vector<std::pair<QString, TCheckData>> RetCheckList;
    TRetDataItems RetCheckItems;

    void Check();
    // One finding per difference of the pair that the money type cannot hold (the
    // result sheets show #NUM! there), naming the pair and the account.
    void reportDifferencesOutOfRange(model::IFindingsSink &findings) const;

private:
    TCompareReports *m_owner;
};

// What the run needs of the windows. Called from the run's thread; an implementation
// with windows carries the modal steps over to the window thread and waits.
class CompareHost {
public:
    virtual ~CompareHost() = default;
    // The one result window.
    virtual model::IFindingsSink &results() = 0;
    // The small status window (without a cancel button).
    virtual model::IStatusSink &status() = 0;
    // A separate result window captioned "Грешни файлове" with these lines, modal.
    virtual void showIncorrectFiles(const model::FindingsRecorder &lines) = 0;
    // The pairing dialog, modal: true on OK. The dialog changes pairs and active flags
    // through OtherIDChange and ThisActiveChange.
    virtual bool editPairing(TCompareReports &reports) = 0;
    // The result window, modal, at the end of a run that wrote something into it.
    virtual void showResults() = 0;
    // Opens a saved result workbook with the desktop's program.
    virtual void openResult(const QString &fileName) = 0;
    // A question with Yes and No, modal: true on Yes.
    virtual bool confirm(const QString &question) = 0;
    // A message the user reads and dismisses, modal.
    virtual void tell(const QString &text) = 0;
};

// Thrown inside a run, at its next test of the status window's stop request once the
// user asked for it; the run then ends as if its pairing had been cancelled.
struct RunStopped {};
void stopIfAsked(const model::IStatusSink &status);

// Where the run puts its result workbooks.
struct CompareFolders {
    QString periodDataDir; // retcheck.xml and retcheckskip.txt, with a trailing '/'
    QString resultFolder;  // the result workbooks, with a trailing '/'
};
// Where the program puts a back-end's result workbooks: the Excel-style ones in the
// period's data folder, the workbook library's in the program folder.
QString resultFolderFor(Backend backend, const QString &periodDataDir, const QString &programFolder);

class TCompareReports final {
public:
    TCompareReports(const model::PeriodSettings &settings, Backend backend, CompareFolders folders);
    ~TCompareReports();

    TCompareType CompareType = TCompareType::ctNSNS;
    QStringList retcheckskip;
    std::unique_ptr<TRetCheckData> retcheck;
    TFilesMatch MatchFiles;
    std::vector<std::unique_ptr<TReportPair>> ReportPairs;
    bool UseRE = false;
    QString FileMask = QStringLiteral("*.xls");
    // Reading threads: 0 takes every core.
    int threads = 0;

    TReportFiles &This() { return *m_this; }
    const TReportFiles &This() const { return *m_this; }
    TReportFiles &Other() { return *m_other; }
    const TReportFiles &Other() const { return *m_other; }
    Backend backend() const { return m_backend; }
    const CompareFolders &folders() const { return m_folders; }
    bool CheckRetain() const { return compareTypeInfo(CompareType).checkRetain; }
    bool CheckKSRet() const { return compareTypeInfo(CompareType).checkKSRet; }

    // Pairs every this-side file and sets its Active flag. Throws model::Error for an
    // expression that does not compile.
    void GetThis();
    // With pairing by expressions, throws model::Error for the first that does not compile.
    void checkPairingExpressions() const;
    bool IsMatchedToActive(const TReportFile *other) const;
    // The pairing dialog's edits: a partner chosen (or none), a box ticked or unticked.
    void OtherIDChange(int thisId, std::optional<int> otherId);
    void ThisActiveChange(int thisId, bool active);

    // Starts a run afresh: empties the pairs, the match list, the rules and the skip
    // list, then for the rule comparison loads retcheck.xml and retcheckskip.txt.
    // Throws model::Error with the user's message.
    void prepareRun();
    // Both sides scanned: every workbook opened once, its organisation and, for an
    // accepted one, the balances the compare type needs read ahead of the pairing.
    // Throws model::Error when a side's folder does not exist.
    void ScanFiles(TReportFiles &side, model::IStatusSink &status);
    // Throws model::Error when the side's folder is not given or does not exist.
    static void checkFolder(const TReportFiles &side);
    // Hands the file the balances read by the scan and replays the findings of its rules.
    void ReadData(TReportFile &file, model::IFindingsSink &findings);
    // The pairs of the active this-side files, each checked; `fileDone(i, pair)` follows
    // each this-side file gone through, with its checked pair (none for a file left out).
    void buildPairs(const std::function<void(int, const TReportPair *)> &fileDone = {});

    // The whole run; throws model::Error (or xl::Error) to stop it with a message.
    // Returns the result files written (empty when the pairing was cancelled).
    QStringList DoCheck(CompareHost &host);

private:
    struct Pending;
    SideReadPlan readPlan(const TReportFiles &side) const;

    const model::PeriodSettings &m_settings;
    Backend m_backend;
    CompareFolders m_folders;
    std::unique_ptr<TReportFiles> m_this;
    std::unique_ptr<TReportFiles> m_other;
    std::unique_ptr<Pending> m_pending;
};

} // namespace compare
