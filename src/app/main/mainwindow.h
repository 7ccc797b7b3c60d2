#pragma once
// The program's one working window: a tab per profile, the report folder with the
// scan and check actions, one group per output, and the consolidation. All tabs share
// the controls; a tab change stores them into the profile that is left and shows the
// profile that is entered. Creating the window loads the period's settings and
// profiles; destroying it writes them back. The action table is MainActions, the tab
// strip and the profile box are ProfileTabs, the output groups' controls OutputGroups;
// the window ties them to its controls and runs what the actions ask.

#include "app/main/mainactions.h"
#include "app/main/outputgroups.h"
#include "app/main/profiletabs.h"
#include "app/shared/prompters.h"
#include "engine/convertoptions.h"
#include "model/presets.h"
#include "model/reportfiles.h"
#include "model/scan.h"
#include "model/settings.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QTabBar;
class QToolButton;
class QWidget;

namespace Ui {
class Main;
}

// Named here only: the window's header stays clear of the consolidation run and the
// workbook engine, which only its sources need.
namespace engine {
class IConvertHost;
class TConvertThread;
} // namespace engine
namespace model {
class DesktopOpener;
} // namespace model

namespace app {

class PathEdit;
class TCompareForm;
class TDM;
class TkwCustomizeActionList;

struct MainContext {
    QString programFolder;
    QString periodName = QStringLiteral("Отчет 2015");
    QString periodFolder = QStringLiteral("2015");
    TDM *dm = nullptr;                        // storage and placeholder menu; may be absent in tests
    model::Prompter *prompter = nullptr;      // message boxes when absent
    model::DesktopOpener *opener = nullptr;   // the desktop's associations when absent
    // How F5 checks each report; the full check when empty (tests hold a scan on a report).
    model::FolderScan::FileChecker scanChecker;
};

// The dialogs the actions open; tests replace them.
struct MainDialogs {
    // The workbook to check alone; "" when cancelled.
    std::function<QString()> openReport;
    // Where to copy the checked workbook; "" when cancelled.
    std::function<QString(const QString &folder, const QString &fileName)> saveCopy;
    // The profile's new name; nullopt when cancelled.
    std::function<std::optional<QString>(const QString &current)> renameProfile;
    // The code picker: true when the user confirmed, `codes` then holds the choice.
    std::function<bool(const QString &cacheFile, QString &codes)> chooseCodes;
    // The accepted/unbalanced window, modal.
    std::function<void(model::TReportFiles &files, const QString &reportFolderText)> correctFiles;
    // A path field's browse button: the chosen path, "" when cancelled.
    std::function<QString(PathEdit *edit)> browse;
    // The comparison dialog, filled and ready: shown modally.
    std::function<void(TCompareForm &form)> compare;
};

class TMain final : public QMainWindow {
    Q_OBJECT
public:
    explicit TMain(const MainContext &context, QWidget *parent = nullptr);
    ~TMain() override;

    void setDialogs(const MainDialogs &dialogs);

    // ---- what other parts and tests read
    model::PeriodSettings &settings() { return m_settings; }
    model::TReportFiles &ReportFiles() { return m_reportFiles; }
    model::TPresets &Presets() { return m_presets; }
    QTabBar *tc() const { return m_profiles.tabs(); }
    QComboBox *diPresets() const { return m_profiles.box(); }
    PathEdit *deForms() const { return m_deForms; }
    PathEdit *fileEdit(Output output) const { return m_outputs[output].file; }
    QCheckBox *createBox(Output output) const { return m_outputs[output].create; }
    QCheckBox *separateBox(Output output) const { return m_outputs[output].separate; }
    QCheckBox *commonBox(Output output) const { return m_outputs[output].common; }
    QAction *viewAction(Output output) const { return m_outputs[output].view; }
    QAction *chooseAction(Output output) const { return m_outputs[output].choose; }
    // The code list of the profile shown (cSmetki ... cDMPShif).
    QString &profileCodes(Output output) { return m_outputs[output].codes; }
    QAction *action(const QString &name) const { return m_actions.action(name); }
    QString counterText(const QString &label) const;
    // A scan, a consolidation or a comparison is under way: the others wait.
    bool isRunning() const;

    // ---- the window's operations, named as the other parts know them
    QString ExpandPathMacros(const QString &text, model::GroupName group) const;
    QString expandedReportFolder() const;
    static QStringList BuildSeparateFileList(const QString &fileName, const QStringList &codes);
    // The output's file, expanded, and its file mode as the profile shown gives them
    // (whether it is to be written left aside).
    engine::OutputOptions profileOutput(Output output) const;
    // Every file the profile's outputs are written to: never reports.
    QStringList profileOutputFiles() const;
    void StoreProfile(int index);
    void LoadProfile(int index);
    bool AskCreateFolder(const QString &fileName);
    // F9 up to the start of the run: every check, the overwrite question and the
    // deletion, then everything the run is given. nullopt when the run cannot start.
    std::optional<engine::ConvertOptions> prepareConversion();
    // Writes tarsel.xml, TarselX.dat, the cell lists and the window's placement; the
    // destructor calls it. Returns the messages of what could not be written.
    QStringList saveAll();
    // The profiles file with the period options kept in it (the data reader, the template);
    // why it could not be written.
    std::optional<QString> savePresets();
    // Recomputes which actions are enabled (after a change the window did not make).
    void updateActions();

signals:
    // A scan or a consolidation ended (after its windows were shown).
    void runFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    class ConvertHost;

    // ---- the window (mainwindow.cpp)
    MainActions::Handlers actionHandlers();
    ProfileTabs::Window profileWindow();
    void restorePlacement();
    void storePlacement();
    void showError(const QString &text);
    void setCounters(int accepted, int unbalanced, int rejected);
    // The scan results belong to the profile shown: another one forgets them.
    void forgetScan();
    void waitForRuns();

    // ---- what the actions run (mainruns.cpp)
    // Appends why the ticked output's name cannot be written to (and, for the first such
    // output, moves the focus to its field); false then.
    bool CheckOutputPath(const QString &fileName, PathEdit *edit, const QString &outputCaption, QStringList &problems);
    bool checkListsSound();
    // The scanned list belongs to the folder it was scanned from: F9 refuses it, naming
    // both folders, once the report folder field shows another.
    bool reportListOfFolderShown();
    void acScanFilesExecute();
    void acScanFileExecute();
    void acCorrectFilesExecute();
    void acConvertExecute();
    void acCompareExecute();
    void acPropertiesExecute();
    void acAboutExecute();
    void acChangeSkinExecute();
    void acRemoteSupportExecute();
    void scanDone();
    void conversionFinished();

    // ---- the outputs and the path fields (mainoutputs.cpp)
    void createReportFolderField();
    void createOutputGroups();
    // Tab through the toolbar and the window as the controls stand on the screen.
    void followScreenOrder();
    void connectPathEdit(PathEdit *edit, const std::function<QString &(model::TPresetItem &)> &field,
                         model::GroupName group);
    void setPathText(PathEdit *edit, const QString &value, model::GroupName group);
    void viewExecute(Output output);
    void ChooseCodes(Output output);

    // ---- the controls of a profile (mainprofiles.cpp)
    model::TPresetItem defaultPreset() const;
    void FillProfileTabs();

    std::unique_ptr<Ui::Main> m_ui;
    MainContext m_context;
    MainDialogs m_dialogs;
    model::Prompter *m_prompter = nullptr;
    std::unique_ptr<model::Prompter> m_ownPrompter;
    std::unique_ptr<GuiThreadPrompter> m_threadPrompter;
    std::unique_ptr<engine::IConvertHost> m_host;
    model::PeriodSettings m_settings;
    model::TReportFiles m_reportFiles;
    model::TPresets m_presets;
    model::PresetOptions m_presetOptions;
    QString m_dataDir;
    // The folder the scanned list comes from; empty when no scan filled it.
    QString m_scannedFolder;
    QStringList m_loadProblems;
    bool m_settingsLoaded = false;

    MainActions m_actions{*this};
    ProfileTabs m_profiles{m_presets, profileWindow()};
    PathEdit *m_deForms = nullptr;
    OutputGroups m_outputs;

    QPointer<model::TScanThread> m_scanThread;
    QPointer<engine::TConvertThread> m_convertThread;
    bool m_closing = false;
    // The comparison dialog is open; its run is modal and one at a time.
    bool m_comparing = false;
    // Until the window manager has framed the shown window, its frame is only guessed.
    bool m_frameMeasured = false;
    // Last, so that it stores the shortcuts while the actions still exist.
    std::unique_ptr<TkwCustomizeActionList> m_customizeActions;
};

} // namespace app
