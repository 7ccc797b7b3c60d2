// What the main window's actions run: the four working actions of the "Файлове" group
// and the bottom bar (scan the report folder, check one workbook, correct the scanned
// files, consolidate), the comparison, and the dialogs of the toolbar.

#include "app/main/mainwindow.h"

#include "app/dialogs/aboutbox.h"
#include "app/comparison/compareform.h"
#include "app/shared/datamodule.h"
#include "app/main/pathedit.h"
#include "app/dialogs/properties.h"
#include "app/dialogs/remotesupport.h"
#include "app/main/resultform.h"
#include "app/shared/skinhelperform.h"
#include "app/main/statusform.h"
#include "compare/comparereports.h"
#include "engine/convertthread.h"
#include "model/check.h"
#include "model/error.h"
#include "model/scan.h"
#include "model/textfile.h"

#include "ui_mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace app {

void TMain::acPropertiesExecute()
{
    const model::TTxDataReader reader = m_settings.DataReader;
    const QString templateFile = m_settings.TemplateFileName;
    bool accepted = false;
    {
        TProperties dialog(m_settings, m_dataDir, m_prompter, m_context.opener, this,
                           m_context.dm ? &m_context.dm->JvAppXMLFileStorage() : nullptr);
        accepted = dialog.exec() == QDialog::Accepted;
    } // the dialog keeps its place as it goes
    if (accepted) {
        updateActions();
        // The dialog saved the period's settings; the two options of the profiles file go
        // with them.
        if (m_settings.DataReader != reader || m_settings.TemplateFileName != templateFile)
            if (const std::optional<QString> problem = savePresets())
                showError(model::errorText(model::Fault::SettingsKeptUnsaved, {*problem}));
    }
    if (m_context.dm)
        m_context.dm->saveStorage(*m_prompter);
}

void TMain::acRemoteSupportExecute()
{
    DetachedStarter starter;
    RunRemoteSupport(*m_prompter, starter);
}

void TMain::acAboutExecute()
{
    TAboutBox box(this);
    box.exec();
}

void TMain::acChangeSkinExecute()
{
    if (!m_context.dm)
        return;
    ShowSkinDialog(m_context.dm->skinController(), this);
    m_context.dm->saveStorage(*m_prompter);
}

void TMain::acScanFilesExecute()
{
    if (isRunning())
        return;
    // A refused scan leaves no list: the one there may be of another folder, and F9
    // would consolidate it under the folder now shown.
    forgetScan();
    // An empty or wrong folder would give a silent row of zeros.
    const QString folder = expandedReportFolder();
    if (m_deForms->text().trimmed().isEmpty()) {
        showError(model::errorText(model::Fault::ReportFolderNotSet));
        return;
    }
    if (model::IsDriveLetterPath(folder)) {
        showError(model::kDriveLetterPathRefused + u'\n' + folder);
        return;
    }
    if (const QString left = model::UserFolderPlaceholderLeft(folder); !left.isEmpty()) {
        showError(model::errorText(model::Fault::HomeFolderUnknown, {left, folder}));
        return;
    }
    const QFileInfo folderInfo(QDir::cleanPath(folder));
    if (!folderInfo.exists()) {
        showError(model::errorText(model::Fault::ReportFolderMissing, {folder}));
        return;
    }
    if (!folderInfo.isDir()) {
        showError(model::errorText(model::Fault::ReportFolderNotFolder, {folder}));
        return;
    }
    if (!checkListsSound())
        return;
    m_scannedFolder = folder;
    TResultForm *findings = GetResultForm();
    findings->Clear();
    TStatusForm *status = GetStatusForm();
    status->setPrompter(m_prompter);
    model::CheckOptions options;
    options.checkForProblems = m_ui->chCheckForProblems->isChecked();
    options.deepCheck = options.checkForProblems && m_ui->chDeepCheck->isChecked();
    auto *thread = new model::TScanThread(m_settings, options, folder, m_deForms->text(),
                                          m_reportFiles, *findings, *status);
    if (m_context.scanChecker)
        thread->scan().setFileChecker(m_context.scanChecker);
    thread->scan().setOwnOutputs(profileOutputFiles());
    m_scanThread = thread;
    connect(thread, &model::TScanThread::scanDone, this, &TMain::scanDone);
    connect(thread, &QThread::finished, this, [this, thread] {
        thread->deleteLater();
        m_scanThread = nullptr;
        updateActions();
        emit runFinished();
    });
    updateActions();
    thread->start();
}

void TMain::scanDone()
{
    // A stopped or failed scan left no list (TakeScanResults), so no folder either.
    const bool completed = m_scanThread && m_scanThread->scan().completed();
    if (!completed)
        m_scannedFolder.clear();
    setCounters(m_reportFiles.AcceptedCount(), m_reportFiles.ErrorCount(), m_reportFiles.InvalidCount());
    m_actions.setConvertCaption(m_reportFiles.ActiveCount());
    updateActions();
    if (completed && m_reportFiles.Count() == 0 && !m_closing)
        m_prompter->showMessage(model::Prompter::Icon::Information,
                                model::errorText(model::Fault::ReportFolderEmpty, {expandedReportFolder()}));
}

bool TMain::checkListsSound()
{
    // A wrong address would reject every report as unreadable: nothing is read then.
    const std::optional<model::Error> problem = model::CheckListProblem(m_settings);
    if (problem)
        showError(problem->message());
    return !problem;
}

void TMain::acScanFileExecute()
{
    if (isRunning() || !checkListsSound())
        return;
    const QString fileName = m_dialogs.openReport();
    if (fileName.isEmpty())
        return;
    TResultForm *findings = GetResultForm();
    findings->Clear();
    findings->SetCaption(QStringLiteral("Проверка на файл %1").arg(QDir::toNativeSeparators(fileName)));
    model::CheckOptions options;
    options.checkForProblems = m_ui->chCheckForProblems->isChecked();
    options.deepCheck = options.checkForProblems && m_ui->chDeepCheck->isChecked();
    bool accepted = false;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        accepted = model::CheckReportWorkbook(m_reportFiles, fileName, m_settings, options, *findings);
        QApplication::restoreOverrideCursor();
    }
    if (accepted)
        m_prompter->showMessage(model::Prompter::Icon::Information, model::errorText(model::Fault::CheckedFileBalances));
    else
        findings->ShowModal();
    if (m_prompter->ask(QString(), model::errorText(model::Fault::CopyToDataFolderQuestion))
        != model::Prompter::Answer::Yes)
        return;
    const QString target = m_dialogs.saveCopy(expandedReportFolder(), QFileInfo(fileName).fileName());
    if (target.isEmpty())
        return;
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(fileName).absoluteFilePath())
        return;
    // An old file of that name stays as it was when the copy fails.
    if (!model::copyFileWhole(fileName, target))
        showError(model::errorText(model::Fault::FileNotCopied, {QDir::toNativeSeparators(target)}));
}

void TMain::acCorrectFilesExecute()
{
    if (isRunning())
        return;
    m_dialogs.correctFiles(m_reportFiles, m_deForms->text());
    m_reportFiles.RecheckActive();
    m_actions.setConvertCaption(m_reportFiles.ActiveCount());
    updateActions();
}

bool TMain::CheckOutputPath(const QString &fileName, PathEdit *edit, const QString &outputCaption,
                            QStringList &problems)
{
    const QString output = outputCaption.trimmed(); // "Контролен документ " ends with a blank
    QString problem;
    if (fileName.trimmed().isEmpty())
        problem = model::errorText(model::Fault::OutputPathWithoutFileName, {output});
    else if (model::IsDriveLetterPath(fileName))
        problem = model::errorText(model::Fault::OutputPathDriveLetter, {model::kDriveLetterPathRefused, output, fileName});
    else if (!fileName.contains(u'/'))
        problem = model::errorText(model::Fault::OutputPathNotAPath, {output, fileName});
    else if (const QString left = model::UserFolderPlaceholderLeft(fileName); !left.isEmpty())
        problem = model::errorText(model::Fault::HomeFolderUnknown, {left, fileName});
    if (problem.isEmpty())
        return true;
    // The first wrong field takes the focus; the message names every one.
    if (problems.isEmpty() && edit->isVisibleTo(this) && edit->isEnabled())
        edit->setFocus(Qt::OtherFocusReason);
    problems << problem;
    return false;
}

bool TMain::reportListOfFolderShown()
{
    const QString shown = expandedReportFolder();
    if (m_scannedFolder.isEmpty() || QDir::cleanPath(m_scannedFolder) == QDir::cleanPath(shown))
        return true;
    showError(model::errorText(model::Fault::ReportListOfOtherFolder,
                               {QDir::toNativeSeparators(m_scannedFolder), QDir::toNativeSeparators(shown)}));
    return false;
}

engine::OutputOptions TMain::profileOutput(Output output) const
{
    const OutputInfo &info = outputInfo(output);
    engine::OutputOptions out{.file = ExpandPathMacros(m_outputs[output].file->text(), info.group())};
    if (info.byCode) {
        out.separateFiles = m_outputs[output].separate->isChecked();
        out.codes = m_outputs.codes(output, m_settings);
    }
    return out;
}

QStringList TMain::profileOutputFiles() const
{
    QStringList files;
    for (const OutputInfo &info : outputInfos())
        files << engine::outputFileNames(profileOutput(info.output));
    return files;
}

std::optional<engine::ConvertOptions> TMain::prepareConversion()
{
    if (!reportListOfFolderShown())
        return std::nullopt;
    const QString formsFolder = expandedReportFolder();
    QStringList pathProblems;
    for (const OutputInfo &info : outputInfos()) {
        const OutputGroups::Controls &c = m_outputs[info.output];
        if (c.create->isChecked())
            CheckOutputPath(profileOutput(info.output).file, c.file, info.createCaption, pathProblems);
    }
    if (!pathProblems.isEmpty()) {
        showError(pathProblems.join(QStringLiteral("\n\n")));
        return std::nullopt;
    }
    GetResultForm()->Clear();

    if (!engine::anySheetToProcess(m_settings)) {
        m_prompter->showMessage(model::Prompter::Icon::Information, model::errorText(model::Fault::NoActiveSheets));
        return std::nullopt;
    }
    if (const std::optional<model::Error> problem = model::TemplateProblem(m_settings.TemplateFileName, m_dataDir)) {
        showError(problem->message());
        return std::nullopt;
    }
    const QString templateFile = model::ResolveDataFileName(m_settings.TemplateFileName, m_dataDir);
    if (m_settings.DataReader != model::TTxDataReader::drExcel) {
        showError(model::errorText(model::Fault::ReaderNotAvailable));
        return std::nullopt;
    }

    // Which outputs this run writes: the box ticked and the sheet they come from on.
    std::array<bool, kOutputCount> ticked{};
    for (const OutputInfo &info : outputInfos())
        ticked[engine::outputIndex(info.output)] = m_outputs[info.output].create->isChecked();
    const std::array<bool, kOutputCount> writes = engine::outputsToWrite(m_settings, ticked);

    QStringList existing;
    for (const OutputInfo &info : outputInfos()) {
        const size_t i = static_cast<size_t>(info.output);
        if (!writes[i])
            continue;
        for (const QString &f : engine::outputFileNames(profileOutput(info.output)))
            if (QFileInfo::exists(f))
                existing << f;
    }
    if (!existing.isEmpty()) {
        QStringList shownFiles;
        for (const QString &f : existing)
            shownFiles << QDir::toNativeSeparators(f);
        const model::Fault question =
            existing.size() == 1 ? model::Fault::OutputOverwriteQuestion : model::Fault::OutputOverwriteManyQuestion;
        if (m_prompter->ask(QStringLiteral("Потвърждение..."), model::errorText(question, {shownFiles.join(u'\n')}))
            != model::Prompter::Answer::Yes)
            return std::nullopt;
        // Nothing is deleted here: each output replaces its old file only once it is
        // saved whole, so a cancelled or failed run leaves the old ones as they were.
    }

    engine::ConvertOptions o;
    o.settings = m_settings;
    o.dataDir = m_dataDir;
    o.templateFile = templateFile;
    o.formsFolder = formsFolder;
    // The reports may have changed since the scan listed them: each is checked again as it
    // is read, by the checks the scan used.
    o.takeScannedList(m_reportFiles);
    // The run gets the code lists as they are now; a tab change later changes nothing under it.
    for (const OutputInfo &info : outputInfos()) {
        const size_t i = engine::outputIndex(info.output);
        o.outputs[i] = profileOutput(info.output);
        o.outputs[i].write = writes[i];
    }
    return o;
}

void TMain::acCompareExecute()
{
    if (isRunning())
        return;
    const compare::CompareFolders folders{
        .periodDataDir = m_dataDir,
        .resultFolder = compare::resultFolderFor(compare::backendFor(m_settings.DataReader), m_dataDir,
                                                 m_context.programFolder)};
    // Without a prompter of the caller's the comparison asks and tells over its own window.
    TCompareForm form(m_settings, folders, m_context.dm ? &m_context.dm->JvAppXMLFileStorage() : nullptr,
                      m_context.prompter, m_context.opener, this);
    compare::TSalCheckProps &thisSide = form.CompareReports->This().CheckProps();
    // An empty report folder stays empty (the run then says it is missing) instead of
    // becoming the root folder.
    thisSide.setDataDir(ExpandPathMacros(m_deForms->text(), model::GroupName::grpData));
    const model::SheetRange &retain = m_settings.sheet(model::SheetKind::RetainEarnings).range;
    thisSide.RetainFirstRow = retain.TY;
    thisSide.RetainLastRow = retain.BY;
    form.LoadProps();
    m_comparing = true;
    updateActions();
    const struct Done {
        TMain &window;
        ~Done()
        {
            window.m_comparing = false;
            window.updateActions();
        }
    } done{*this};
    if (m_dialogs.compare)
        m_dialogs.compare(form);
    else
        form.exec();
}

void TMain::acConvertExecute()
{
    if (isRunning())
        return;
    std::optional<engine::ConvertOptions> o = prepareConversion();
    if (!o)
        return;
    auto *thread = new engine::TConvertThread(std::move(*o), *GetResultForm(), m_threadPrompter.get(), m_host.get());
    m_convertThread = thread;
    connect(thread, &QThread::finished, this, &TMain::conversionFinished);
    updateActions();
    thread->start();
}

void TMain::conversionFinished()
{
    if (m_convertThread)
        m_convertThread->deleteLater();
    m_convertThread = nullptr;
    updateActions();
    emit runFinished();
}

} // namespace app
