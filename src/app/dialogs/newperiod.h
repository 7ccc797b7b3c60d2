#pragma once
// The dialog "Нов отчет": a new report period, its folder empty, copied from an
// existing period, or filled from a settings archive chosen on disk or downloaded from
// the list on the download site.

#include "model/periodlist.h"
#include "model/prompter.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class NewPeriod;
}

namespace model {
class AppStorage;
}

namespace app {

class TkwCustomizeActionList;

class TNewPeriod final : public QDialog {
    Q_OBJECT
public:
    // `dirs`: the chooser's list, appended to on success. `storage` keeps the dialog's
    // placement and action shortcuts (none in tests).
    TNewPeriod(model::PeriodList &dirs, const QString &programFolder, model::Prompter *prompter,
               QWidget *parent = nullptr, model::AppStorage *storage = nullptr);
    ~TNewPeriod() override;

    Ui::NewPeriod &ui() { return *m_ui; }
    // "Потвърждение": creates and fills the folder and appends the entry. Returns the
    // message that kept the dialog open ("" when the period was added).
    QString acOkExecute();

    // The local archive chosen with "Избор на файл" and the downloaded one.
    QString infofile;
    QString netfile;
    void acChooseFileExecute();
    void acFromInternetExecute();

    // The dialogs these open; tests replace them. The file dialog gives "" when
    // cancelled; the download dialog gives the chosen entry's name and the file it came
    // down to, nullopt when cancelled.
    struct Downloaded {
        QString name;
        QString file;
    };
    void setChooseFileDialog(std::function<QString()> dialog) { m_chooseFile = std::move(dialog); }
    void setInternetDialog(std::function<std::optional<Downloaded>()> dialog) { m_internet = std::move(dialog); }

private:
    // Extracts with a progress window whose "Отказ" stops it; throws model::Error.
    void extractWithProgress(const QString &archive, const QString &target);
    std::unique_ptr<Ui::NewPeriod> m_ui;
    model::PeriodList &Dirs;
    QString m_programFolder;
    model::Prompter *m_prompter;
    model::AppStorage *m_storage;
    std::unique_ptr<TkwCustomizeActionList> m_customizeActions;
    std::function<QString()> m_chooseFile;
    std::function<std::optional<Downloaded>()> m_internet;
};

// Why `folder` cannot be a period folder directly under the program folder ("" when it can);
// the period list keeps it in `listEncoding`.
QString periodFolderNameProblem(const QString &folder,
                                model::TextEncoding listEncoding = model::TextEncoding::Windows1251);

} // namespace app
