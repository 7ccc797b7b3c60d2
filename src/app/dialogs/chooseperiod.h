#pragma once
// The dialog "Избор на отчет" shown at start: the report periods of TarselX.ini, with
// adding, renaming and deleting; "Избор" names the period the program works on. The
// list goes back to TarselX.ini as soon as it changes (a period added has its folder
// already, and a program killed with the dialog open must not lose it), and once more
// when the dialog is destroyed, whatever its result.

#include "model/periodlist.h"
#include "model/prompter.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class ChoosePeriod;
}

namespace model {
class AppStorage;
}

namespace app {

class TkwCustomizeActionList;

class TChoosePeriod final : public QDialog {
    Q_OBJECT
public:
    TChoosePeriod(const QString &programFolder, model::AppStorage *storage, model::Prompter *prompter,
                  QWidget *parent = nullptr);
    ~TChoosePeriod() override;

    QString PeriodName() const { return m_periodName; }
    QString PeriodFolder() const { return m_periodFolder; }
    const model::PeriodList &Dirs() const { return m_dirs; }
    QTreeWidget *vst() const;
    QAction *action(const QString &name) const;
    // The new-period dialog; tests replace it. Returns true when a period was added.
    void setNewPeriodDialog(std::function<bool(model::PeriodList &dirs)> dialog) { m_newPeriod = std::move(dialog); }

    void acAddExecute();
    void acDeleteExecute();
    void acChooseExecute();
    // Renames entry `index` unless the name is refused; returns the refusal.
    QString renameEntry(int index, const QString &name);

private:
    void fillRows();
    int focusedEntry() const;
    void updateActions();
    void showError(const QString &text);
    // The whole list into TarselX.ini through the atomic save; a failure is said.
    void saveList();

    std::unique_ptr<Ui::ChoosePeriod> m_ui;
    QString m_programFolder;
    QString m_iniFile;
    model::AppStorage *m_storage;
    model::Prompter *m_prompter;
    std::unique_ptr<model::Prompter> m_ownPrompter;
    model::PeriodList m_dirs;
    QString m_periodName;
    QString m_periodFolder;
    std::function<bool(model::PeriodList &)> m_newPeriod;
    bool m_filling = false;
    std::unique_ptr<TkwCustomizeActionList> m_customizeActions;
};


} // namespace app
