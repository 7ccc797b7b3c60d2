#pragma once
// What the system adds to its data grids (QTableView here): setting one value into
// every selected cell, F2 that enters the editor (or first asks for that value),
// the summary of the selected numbers with its own format for the average, and the
// machinery to keep a grid's layout (column order, widths, visibility, sort and the
// common switches) in the application storage. In this program every grid keeps the
// defaults: no switch on and no storage attached, so F2 only enters the editor and no
// grid writes or reads anything in TarselX.xml. A window may switch them on.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QTableView;

namespace model {
class AppStorage;
}

namespace app {

enum class TkwDBGridOption { dgkPostOnNextCol = 1, dgkSetSelectionValue = 2, dgkEditModeOnF2 = 4 };

struct TkwDBGridSettings {
    int Options = 0; // TkwDBGridOption bits
    // The number format of the average in the selection summary; empty = general.
    QString RecordsInfoAvgFormat;
    bool has(TkwDBGridOption option) const { return (Options & static_cast<int>(option)) != 0; }
};

enum TGridLoadOption { gloCommon = 1, gloColumns = 2, gloCommonSettings = 4 };

class TGridPersistence {
public:
    QString SavePath = QStringLiteral("%Name%\\");
    bool Active = false;
    bool UseDefault = true;
    bool AutoLoadCommon = true;
    bool AutoLoadColumns = true;
    bool AutoLoad = true;
    bool StoreColumnTitle = false;
    bool PersistentGroups = false;
    bool PersistentSearch = false;
    bool PersistentSort = false;
    bool PersistentFilter = false;
    // The window's storage and its path ("ShifForm\\"); none in this program.
    model::AppStorage *Storage = nullptr;
    QString storagePath;

    // SavePath with "%Name%" replaced by the grid's name.
    QString resolvedSavePath(const QString &gridName) const;
    QString basePath(const QString &gridName, int options) const;
};

class TkwGridExtension final : public QObject {
    Q_OBJECT
public:
    explicit TkwGridExtension(QTableView *grid);

    TkwDBGridSettings kwSettings;
    TGridPersistence Persistence;
    // The input box "Set value to selection" / "Value"; nullopt when cancelled.
    std::function<std::optional<QString>()> askValue;

    // The key each column is stored under, in the columns' current order.
    QStringList columnKeys() const;
    void SaveProperties(int options);
    void LoadProperties(int options);
    // What the window's placement storage calls when it restores or saves the window.
    void LoadFromIni();
    void SaveToIni();

    // Sets `value` into every editable selected cell (the current cell when nothing is
    // selected); a text the cell's type cannot take leaves that cell as it was.
    void SetValueToGridSelection(const QString &value);
    // "Sum: … Count: … Average: … Min: … Max: …" over the selected numbers; empty when the
    // selection holds none.
    QString selectionSummary() const;
    // The line that shows selectionSummary() while cells are selected (empty otherwise),
    // for the window to put right under the grid; made on the first call, once the grid
    // has its model.
    QLabel *summaryBar();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void keyF2();
    QString fieldName(int logical) const;

    QTableView *m_grid;
    QLabel *m_summaryBar = nullptr;
};

} // namespace app
