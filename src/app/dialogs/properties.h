#pragma once
// The dialog "Настройки": every setting of the current period, the data reader and the
// template (kept with the profiles) and the skip list of the closing-balance
// reconciliation. It edits copies; "ОК" checks every field first and then takes
// everything over at once, so a refused confirmation changes nothing, and saves the
// period's settings at once.

#include "model/filehelpers.h"
#include "model/prompter.h"
#include "model/settings.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QTableView;

namespace model {
class AppStorage;
}

namespace app {

class CellTableModel;

class TProperties final : public QDialog {
    Q_OBJECT
public:
    // `storage` keeps the dialog's size and position (none in tests).
    TProperties(model::PeriodSettings &settings, const QString &dataDir, model::Prompter *prompter,
                model::DesktopOpener *opener, QWidget *parent = nullptr, model::AppStorage *storage = nullptr);
    ~TProperties() override;

    // "ОК": returns the message that kept the dialog open; "" when it was confirmed, or
    // when the user chose to go back to check rows that would not be kept.
    QString acOkExecute();
    // "Преглед": opens the template named in the field with its associated program.
    void acOpenFileExecute();

    // The tables behind the grids, by their names ("mtTBCheck", "mtRetCheckSkip").
    CellTableModel *table(const QString &name) const;
    QTableView *grid(const QString &name) const;

private:
    void buildMainTab(QTabWidget *tabs);
    void buildSheetsTab(QTabWidget *tabs);
    void buildParametersTab(QTabWidget *tabs);
    void buildCellListTabs(QTabWidget *tabs);
    void buildSkipTab(QTabWidget *tabs);
    QWidget *makeGrid(const QString &gridName, CellTableModel *table, bool pasteRows);
    void fill();
    QLineEdit *edit(const QString &name) const;
    QCheckBox *box(const QString &name) const;
    // Brings forward the tab that holds `widget`, gives the widget the focus and returns
    // the tab's caption: a refusal leaves the user where the refused value stands.
    QString showTabOf(QWidget *widget);
    // The first row typed into a cell list's grid that its list's readers would refuse
    // (its address) or its file could not hold (a character its code page lacks), as the
    // message that names its tab, table and row ("" when there is none).
    QString cellListRowProblem(const model::PeriodSettings &next);
    // The first field whose text TarselX.dat's code page cannot hold, as the message that
    // names its tab and caption ("" when there is none).
    QString fieldCharacterProblem(const model::PeriodSettings &next);
    // Check rows typed without a description are left out of their lists: names them
    // (tab, table, row) and asks whether to go on; on "No" shows the first of them.
    bool confirmRowsWithoutDescription();
    // The caption of the group ("Контроли", "Суми") a cell-list grid stands in.
    static QString tableCaption(const QTableView *view);

    model::PeriodSettings &m_settings;
    QString m_dataDir;
    model::Prompter *m_prompter;
    std::unique_ptr<model::Prompter> m_ownPrompter;
    model::DesktopOpener *m_opener;
    model::AppStorage *m_storage;
    std::vector<QRadioButton *> m_dataReader;
    bool m_skipListUnread = false;
};

} // namespace app
