#pragma once
// The scanned report workbooks and the small shared types around them.

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace model {

enum class TReportStatus { rsInvalid = 0, rsErrors = 1, rsOK = 2 };

struct CheckOptions {
    bool checkForProblems = true; // "Проверка за неравнения": control cells and the closing balances
    bool deepCheck = false;       // "Задълбочена проверка": the closing balances, only with the above
    bool operator==(const CheckOptions &) const = default;
};

// "Отхвърлен", "Неравнен", "Приет": what the status window shows for a checked file.
QString reportStatusWord(TReportStatus status);

class TReportFile final {
public:
    TReportStatus ReportStatus = TReportStatus::rsInvalid;
    QString FileName; // full path as the scan found it
    QString OrgName;
    // The checks the file was judged by: a consolidation judges it again by the same ones.
    CheckOptions CheckedWith;

    // A rejected file is never active, whatever was chosen for it.
    bool Active() const { return m_active && ReportStatus != TReportStatus::rsInvalid; }
    void setActive(bool active) { m_active = active; }

private:
    bool m_active = false;
};

// The one list of scanned files; owns its items.
class TReportFiles final {
public:
    // The item for `fileName`: a new one at the end, or, when the path is already
    // listed (compared exactly), that entry reset to a fresh item in its place, so
    // that a file checked again is never summed twice.
    TReportFile &AddFile(const QString &fileName);
    void Clear();

    int Count() const { return static_cast<int>(m_items.size()); }
    TReportFile &Items(int index) { return *m_items.at(static_cast<size_t>(index)); }
    const TReportFile &Items(int index) const { return *m_items.at(static_cast<size_t>(index)); }

    // Full paths of the active items, in list order.
    QStringList GetActive() const;
    // ActiveCount is a stored count: it changes only here and in Clear.
    void RecheckActive();
    int ActiveCount() const { return m_activeCount; }
    int AcceptedCount() const { return countStatus(TReportStatus::rsOK); }
    int InvalidCount() const { return countStatus(TReportStatus::rsInvalid); }
    int ErrorCount() const { return countStatus(TReportStatus::rsErrors); }

private:
    int countStatus(TReportStatus status) const;
    std::vector<std::unique_ptr<TReportFile>> m_items;
    std::unordered_map<QString, size_t> m_indexByName; // position in m_items
    int m_activeCount = 0;
};

// The folder (or address) attached to an entry of a list of names.
struct TDataObject {
    explicit TDataObject(QString dir) : Dir(std::move(dir)) {}
    QString Dir;
};

// Which workbook back-end reads the reports.
enum class TTxDataReader { drExcel = 0, drNativeExcel = 1, drHybrid = 2 };
// "drExcel", "drNativeExcel", "drHybrid" as the profiles file stores them.
QString dataReaderName(TTxDataReader reader);
std::optional<TTxDataReader> dataReaderFromName(const QString &name);

// The six path placeholders, in the order of the values ExpandPathPlaceholders takes.
enum class PathPlaceholder { Report = 0, Folder, Profile, Group, Documents, Desktop };
extern const std::array<QString, 6> PathPlaceholders;

} // namespace model
