#pragma once
// The dialog "Нов отчет": a new report period, its folder empty or copied from an
// existing period. Extraction of settings archives and downloads come with their own
// issue; their choices are shown and disabled.

#include "app/periodlist.h"
#include "model/prompter.h"

#include <QDialog>

#include <memory>

namespace Ui {
class NewPeriod;
}

namespace app {

class TNewPeriod final : public QDialog {
    Q_OBJECT
public:
    // `dirs`: the chooser's list, appended to on success.
    TNewPeriod(PeriodList &dirs, const QString &programFolder, model::Prompter *prompter, QWidget *parent = nullptr);
    ~TNewPeriod() override;

    Ui::NewPeriod &ui() { return *m_ui; }
    // "Потвърждение": creates and fills the folder and appends the entry. Returns the
    // message that kept the dialog open ("" when the period was added).
    QString acOkExecute();

private:
    std::unique_ptr<Ui::NewPeriod> m_ui;
    PeriodList &Dirs;
    QString m_programFolder;
    model::Prompter *m_prompter;
};

// Copies the folder `from` with everything in it into `to` (created when missing).
bool CopyFolderTree(const QString &from, const QString &to);

} // namespace app
