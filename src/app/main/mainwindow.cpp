// The main window itself: its creation and end, the dialogs its parts open, which
// actions are enabled, the counters, and its placement under "Main\". What the actions
// run is in mainruns.cpp, the outputs with the path fields in mainoutputs.cpp, and the
// controls of a profile in mainprofiles.cpp.

#include "app/main/mainwindow.h"

#include "app/main/correctfiles.h"
#include "app/shared/customizeactions.h"
#include "app/shared/datamodule.h"
#include "app/shared/formplacement.h"
#include "app/shared/screenorder.h"
#include "app/main/pathedit.h"
#include "app/main/resultform.h"
#include "app/main/shifform.h"
#include "app/main/statusform.h"
#include "engine/convertthread.h"
#include "model/error.h"
#include "model/filehelpers.h"

#include "ui_mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include <atomic>

namespace app {

namespace {

const QString kStoragePath = QStringLiteral("Main\\");

} // namespace

// What the consolidation thread asks of the windows; every call comes from the worker
// and is carried out in the GUI thread while the worker waits.
class TMain::ConvertHost final : public engine::IConvertHost {
public:
    explicit ConvertHost(TMain &main) : m_main(main) {}

    void ShowStatus(model::ILargeStatusSource &run, const QString &caption) override
    {
        runInGuiThread([&] {
            TLargeStatusForm *form = GetLargeStatusForm();
            form->setPrompter(m_main.m_prompter);
            form->setMainThread(&run);
            form->setWindowTitle(caption);
            form->show();
        });
    }
    void FinishConversion() override
    {
        runInGuiThread([&] {
            TLargeStatusForm *form = GetLargeStatusForm();
            form->setMainThread(nullptr);
            form->hide();
            m_main.m_ui->lFiles->setText(QString::number(m_main.m_reportFiles.ActiveCount()));
            m_main.updateActions();
            if (!m_main.m_closing)
                GetResultForm()->ShowModal();
        });
    }
    QString AskOutputFileName(const QString &proposed) override
    {
        QString name;
        runInGuiThread([&] {
            // Above the status window that stays on top, where the user is looking.
            name = AskSaveWorkbookName(QuestionParent(&m_main), proposed);
        });
        return name;
    }
    // One update at a time waits in the window's queue, and the window takes a few a
    // second: a run that refreshes faster than the window paints adds nothing to it.
    void RefreshStatus() override
    {
        if (m_refreshQueued.exchange(true))
            return;
        QMetaObject::invokeMethod(
            &m_main,
            [this] {
                m_refreshQueued = false;
                GetLargeStatusForm()->RefreshSoon();
            },
            Qt::QueuedConnection);
    }

private:
    TMain &m_main;
    std::atomic_bool m_refreshQueued = false;
};

TMain::TMain(const MainContext &context, QWidget *parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::Main>()), m_context(context)
{
    m_ui->setupUi(this);
    if (m_context.prompter) {
        m_prompter = m_context.prompter;
    } else {
        m_ownPrompter = std::make_unique<MessageBoxPrompter>(this);
        m_prompter = m_ownPrompter.get();
    }
    m_threadPrompter = std::make_unique<GuiThreadPrompter>(*m_prompter);
    m_host = std::make_unique<ConvertHost>(*this);
    setDialogs({});

    m_settings.PeriodName = m_context.periodName;
    m_settings.PeriodFolder = m_context.periodFolder;
    m_dataDir = model::PeriodDataDir(m_context.programFolder, m_context.periodFolder);

    m_actions.create(actionHandlers(), [this](QToolBar *bar) { return m_profiles.createBox(bar); });
    m_actions.showOnButtons({
        {m_ui->btScanFiles, "acScanFiles"}, {m_ui->btScanFile, "acScanFile"}, {m_ui->btCorrectFiles, "acCorrectFiles"},
        {m_ui->btCompare, "acCompare"},     {m_ui->btConvert, "acConvert"},   {m_ui->btExit, "acExit"},
    });
    createReportFolderField();
    m_profiles.createTabs(m_ui->tabsLayout,
                          {m_actions.action("acAdd"), m_actions.action("acRename"), m_actions.action("acRemove")});
    createOutputGroups();
    followScreenOrder();

    // Creation, in the order the rest of the program relies on: profiles first (the
    // default profile takes the controls' initial state), then the period settings.
    const QString presetProblem =
        m_presets.Load(model::PresetsFileName(m_dataDir), m_presetOptions, defaultPreset());
    if (!presetProblem.isEmpty())
        m_loadProblems << presetProblem;
    m_settings.DataReader = m_presetOptions.DataReader;
    m_settings.TemplateFileName = m_presetOptions.TemplateFileName;
    m_loadProblems << model::LoadPeriodSettings(m_settings, m_dataDir);
    m_settingsLoaded = true;
    m_outputs.showCommon(m_settings);

    FillProfileTabs();
    m_profiles.showFirst();
    restorePlacement();
    m_customizeActions = std::make_unique<TkwCustomizeActionList>(
        this, m_context.dm ? &m_context.dm->JvAppXMLFileStorage() : nullptr, kStoragePath);
    m_customizeActions->setAutoSetProps(true);
    m_customizeActions->setAddToMenu(true);
    if (m_context.dm)
        connect(m_customizeActions.get(), &TkwCustomizeActionList::customized, this,
                [this] { m_context.dm->saveStorage(*m_prompter); });
    updateActions();
    // The window opens where its work starts: the report folder.
    deForms()->setFocus(Qt::OtherFocusReason);

    if (!m_loadProblems.isEmpty())
        m_prompter->showMessage(model::Prompter::Icon::Error, m_loadProblems.join(u'\n'));
}

bool TMain::isRunning() const
{
    return m_scanThread || m_convertThread || m_comparing;
}

TMain::~TMain()
{
    m_closing = true;
    waitForRuns();
    const QStringList problems = saveAll();
    if (!problems.isEmpty())
        m_prompter->showMessage(model::Prompter::Icon::Error, problems.join(u'\n'));
}

void TMain::followScreenOrder()
{
    // The report folder field, the profile tabs and the output groups are made after the
    // form's own controls; without this Tab went from "Корекция…" to the bottom row.
    QList<QWidget *> order;
    for (QToolBar *bar : findChildren<QToolBar *>(Qt::FindDirectChildrenOnly)) {
        order << controlsInScreenOrder(bar);
        // The extension button stands at the toolbar's end when it shows.
        if (auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
            order << more;
    }
    order << controlsInScreenOrder(centralWidget());
    chainTabOrder(order);
}

void TMain::setDialogs(const MainDialogs &dialogs)
{
    m_dialogs = dialogs;
    if (!m_dialogs.openReport)
        m_dialogs.openReport = [this] {
            return QFileDialog::getOpenFileName(this, QString(), QString(),
                                                QStringLiteral("Excel Worksheet (*.xls);;All Files (*.*)"));
        };
    if (!m_dialogs.saveCopy)
        m_dialogs.saveCopy = [this](const QString &folder, const QString &fileName) {
            return QFileDialog::getSaveFileName(this, QString(), QDir(folder).filePath(fileName),
                                                QStringLiteral("Excel Worksheet (*.xls);;All Files (*.*)"));
        };
    if (!m_dialogs.renameProfile)
        m_dialogs.renameProfile = [this](const QString &current) -> std::optional<QString> {
            return AskProfileName(this, current);
        };
    if (!m_dialogs.chooseCodes)
        m_dialogs.chooseCodes = [this](const QString &cacheFile, QString &codes) {
            TShifForm picker(this, m_context.dm ? &m_context.dm->JvAppXMLFileStorage() : nullptr);
            return picker.Execute(cacheFile, codes);
        };
    if (!m_dialogs.correctFiles)
        m_dialogs.correctFiles = [this](model::TReportFiles &files, const QString &folderText) {
            TCorrectFiles dialog(files, folderText, m_prompter, this);
            dialog.exec();
        };
    if (!m_dialogs.browse)
        m_dialogs.browse = [this](PathEdit *edit) {
            if (edit->browseKind() == PathEdit::Browse::Folder)
                return QFileDialog::getExistingDirectory(this, QString(), edit->text());
            QFileDialog dialog(this, QString(), edit->text(),
                               QStringLiteral("Excel Worksheet (*.xls);;All files (*.*)"));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setDefaultSuffix(QStringLiteral("xls"));
            return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                       ? dialog.selectedFiles().constFirst()
                       : QString();
        };
}

MainActions::Handlers TMain::actionHandlers()
{
    return {
        .scanFiles = [this] { acScanFilesExecute(); },
        .scanFile = [this] { acScanFileExecute(); },
        .correctFiles = [this] { acCorrectFilesExecute(); },
        .convert = [this] { acConvertExecute(); },
        .compare = [this] { acCompareExecute(); },
        .properties = [this] { acPropertiesExecute(); },
        .about = [this] { acAboutExecute(); },
        .exit = [this] { close(); },
        .changeSkin = [this] { acChangeSkinExecute(); },
        .remoteSupport = [this] { acRemoteSupportExecute(); },
        .addProfile = [this] { m_profiles.add(); },
        .renameProfile = [this] { m_profiles.rename(); },
        .removeProfile = [this] { m_profiles.remove(); },
    };
}

ProfileTabs::Window TMain::profileWindow()
{
    return {
        .widget = this,
        .storeProfile = [this](int index) { StoreProfile(index); },
        .loadProfile = [this](int index) { LoadProfile(index); },
        .forgetScan = [this] { forgetScan(); },
        .updateActions = [this] { updateActions(); },
        .isRunning = [this] { return isRunning(); },
        .askName = [this](const QString &current) { return m_dialogs.renameProfile(current); },
        .confirmRemove =
            [this](const QString &name) {
                return m_prompter->askWithoutIcon(QStringLiteral("Изтриване..."),
                                                  model::errorText(model::Fault::ProfileDeleteQuestion, {name}))
                       == model::Prompter::Answer::Yes;
            },
        .tell = [this](const QString &text) { m_prompter->showMessage(model::Prompter::Icon::Information, text); },
    };
}

void TMain::updateActions()
{
    const bool running = isRunning();
    m_outputs.enableActions();
    m_actions.enable({.running = running,
                      .reportFolderGiven = !m_deForms->text().isEmpty(),
                      .activeReports = m_reportFiles.ActiveCount() > 0,
                      .anyOutputTicked = m_outputs.anyTicked(),
                      .profileCurrent = m_profiles.currentIndex() >= 0});
    m_profiles.setEnabled(!running);
}

void TMain::setCounters(int accepted, int unbalanced, int rejected)
{
    m_ui->lFiles->setText(QString::number(accepted));
    m_ui->lProblemFiles->setText(QString::number(unbalanced));
    m_ui->lNotAccepted->setText(QString::number(rejected));
}

void TMain::forgetScan()
{
    m_reportFiles.Clear();
    m_scannedFolder.clear();
    m_actions.setConvertCaption(0);
    setCounters(0, 0, 0);
    updateActions();
}

QString TMain::counterText(const QString &label) const
{
    const QLabel *l = findChild<QLabel *>(label);
    return l ? l->text() : QString();
}

void TMain::restorePlacement()
{
    if (!m_context.dm) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        FitToScreen(this);
        return;
    }
    model::AppStorage &s = m_context.dm->JvAppXMLFileStorage();
    if (s.hasValue(kStoragePath + QStringLiteral("Width"))) {
        const QRect r(s.readInteger(kStoragePath + QStringLiteral("Left"), x()),
                      s.readInteger(kStoragePath + QStringLiteral("Top"), y()),
                      s.readInteger(kStoragePath + QStringLiteral("Width"), width()),
                      s.readInteger(kStoragePath + QStringLiteral("Height"), height()));
        // The stored place is that of the client area, as geometry() gives it; move()
        // would place the frame there and the window would creep down at every start.
        setGeometry(r);
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    FitToScreen(this);
    if (s.readBool(kStoragePath + QStringLiteral("Maximized"), false))
        setWindowState(windowState() | Qt::WindowMaximized);
    m_outputs.restoreCollapsed(s, kStoragePath);
}

void TMain::storePlacement()
{
    if (!m_context.dm)
        return;
    model::AppStorage &s = m_context.dm->JvAppXMLFileStorage();
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    s.writeInteger(kStoragePath + QStringLiteral("Left"), r.x());
    s.writeInteger(kStoragePath + QStringLiteral("Top"), r.y());
    s.writeInteger(kStoragePath + QStringLiteral("Width"), r.width());
    s.writeInteger(kStoragePath + QStringLiteral("Height"), r.height());
    s.writeBool(kStoragePath + QStringLiteral("Maximized"), isMaximized());
    m_outputs.storeCollapsed(s, kStoragePath);
}

std::optional<QString> TMain::savePresets()
{
    StoreProfile(m_profiles.currentIndex());
    m_presetOptions.DataReader = m_settings.DataReader;
    m_presetOptions.TemplateFileName = m_settings.TemplateFileName;
    try {
        m_presets.Save(model::PresetsFileName(m_dataDir), m_presetOptions);
    } catch (const model::Error &e) {
        return e.message();
    }
    return std::nullopt;
}

QStringList TMain::saveAll()
{
    QStringList problems;
    if (!m_settingsLoaded)
        return problems;
    if (const std::optional<QString> problem = savePresets())
        problems << *problem;
    m_outputs.storeCommon(m_settings);
    try {
        model::SavePeriodSettings(m_settings, m_dataDir);
    } catch (const model::Error &e) {
        problems << e.message();
    }
    storePlacement();
    return problems;
}

void TMain::waitForRuns()
{
    if (m_convertThread)
        m_convertThread->RequestCancel();
    // The workers call into this thread and wait for it, so the events go on while
    // they finish.
    while (m_scanThread || m_convertThread) {
        QEventLoop loop;
        if (m_scanThread)
            connect(m_scanThread, &QThread::finished, &loop, &QEventLoop::quit);
        if (m_convertThread)
            connect(m_convertThread, &QThread::finished, &loop, &QEventLoop::quit);
        if ((m_scanThread && m_scanThread->isFinished()) || (m_convertThread && m_convertThread->isFinished()))
            QCoreApplication::processEvents();
        else
            loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool TMain::event(QEvent *event)
{
    // A window manager places the frame where the client area was asked for, so a window
    // fitted with a guessed frame can stand lower than the screen: once the real frame
    // is there (the framed window reports its move), the window is fitted again.
    const bool handled = QMainWindow::event(event);
    if (!m_frameMeasured && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible()
        && frameGeometry() != geometry()) {
        m_frameMeasured = true;
        if (!isMaximized() && !isFullScreen())
            FitToScreen(this);
    }
    return handled;
}

void TMain::closeEvent(QCloseEvent *event)
{
    if (isRunning()) {
        // A scan is stopped with the status window's own question, a consolidation with
        // the large window's.
        bool stop = false;
        if (m_scanThread) {
            TStatusForm *status = GetStatusForm();
            status->setPrompter(m_prompter);
            stop = status->askToStopRun();
        } else if (TLargeStatusForm *large = GetLargeStatusForm(); large->MainThread()) {
            large->setPrompter(m_prompter);
            // The run waits while the question is open; one that ended behind it keeps
            // the window open, and the user closes it again once the results are seen.
            stop = large->askToStopRun();
        } else {
            stop = m_prompter->ask(QString(), model::errorText(model::Fault::StopRunQuestion))
                   == model::Prompter::Answer::Yes;
        }
        if (!stop) {
            event->ignore();
            return;
        }
        m_closing = true;
        if (m_scanThread)
            m_scanThread->abandon();
        waitForRuns();
    }
    event->accept();
}

void TMain::showError(const QString &text)
{
    m_prompter->showMessage(model::Prompter::Icon::Error, text);
}

} // namespace app
