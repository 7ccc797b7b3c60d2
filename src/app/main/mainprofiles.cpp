// The window's controls and a profile: every tab shares the same controls, so a tab
// change stores them into the profile that is left and shows the profile that is
// entered (the tabs themselves are ProfileTabs); showing a profile may offer to create
// its missing folders.

#include "app/main/mainwindow.h"

#include "app/main/pathedit.h"
#include "model/error.h"
#include "model/filehelpers.h"
#include "model/reportfiles.h"

#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>

namespace app {

using model::GroupName;

namespace {

// A folder name here may hold every character but "/" (the separator) and NUL, so
// < > | " * ? are no reason to keep quiet about a missing folder. What no folder should
// be made for is a placeholder the expansion left in place (a value that brought in a
// placeholder of an earlier step, such as a profile named "<Отчет>").
bool isUsablePath(const QString &path)
{
    if (path.contains(QChar(u'\0')))
        return false;
    for (const QString &placeholder : model::PathPlaceholders)
        if (path.contains(placeholder, Qt::CaseInsensitive))
            return false;
    return true;
}

// Makes the folder the user agreed to have made: "" when it stands, else why not.
QString folderNotMade(const QString &folder)
{
    if (model::CreateDirTree(folder, true))
        return {};
    return model::Error(model::Fault::FolderNotCreated, {}, {.file = QDir::toNativeSeparators(folder)}).message();
}

} // namespace

model::TPresetItem TMain::defaultPreset() const
{
    model::TPresetItem p;
    p.Name = QStringLiteral("Профил");
    p.DataFolder = m_deForms->text();
    p.CheckForProblems = m_ui->chCheckForProblems->isChecked();
    p.DeepCheck = m_ui->chDeepCheck->isChecked();
    m_outputs.storeProfile(p, false);
    return p;
}

void TMain::FillProfileTabs()
{
    m_profiles.fill();
}

void TMain::StoreProfile(int index)
{
    if (index < 0 || index >= m_presets.Count())
        return;
    model::TPresetItem &p = m_presets.Items(index);
    p.CheckForProblems = m_ui->chCheckForProblems->isChecked();
    p.DeepCheck = m_ui->chDeepCheck->isChecked();
    if (m_deForms->typedMode())
        p.DataFolder = m_deForms->text();
    m_outputs.storeProfile(p, true);
}

void TMain::LoadProfile(int index)
{
    if (index < 0 || index >= m_presets.Count())
        return;
    const model::TPresetItem &p = m_presets.Items(index);
    setPathText(m_deForms, p.DataFolder, GroupName::grpData);

    if (m_settings.AskDataFolderCreation && !m_deForms->text().isEmpty()) {
        const QString folder = expandedReportFolder();
        if (model::IsDriveLetterPath(folder)) {
            showError(model::kDriveLetterPathRefused + u'\n' + folder);
        } else if (isUsablePath(folder) && !QFileInfo(folder).isDir()) {
            const auto answer = m_prompter->ask(
                QString(), model::errorText(model::Fault::DataFolderCreateQuestion, {folder}),
                true);
            if (answer == model::Prompter::Answer::Yes) {
                if (const QString problem = folderNotMade(folder); !problem.isEmpty())
                    showError(problem);
            } else if (answer == model::Prompter::Answer::NoToAll)
                m_settings.AskDataFolderCreation = false;
        }
    }

    m_ui->chCheckForProblems->setChecked(p.CheckForProblems);
    m_ui->chDeepCheck->setChecked(p.DeepCheck);
    m_ui->chDeepCheck->setEnabled(p.CheckForProblems);
    m_outputs.showProfile(p);
    for (const OutputInfo &info : outputInfos())
        setPathText(m_outputs[info.output].file, p.*info.fileField, info.group());

    if (m_settings.AskReportFolderCreation) {
        QStringList refused;
        for (const Output output : outputFolderQuestionOrder()) {
            const OutputInfo &info = outputInfo(output);
            const QString fileName = ExpandPathMacros(p.*info.fileField, info.group());
            if (model::IsDriveLetterPath(fileName)) {
                refused << info.createCaption.trimmed() + QStringLiteral(": ") + fileName;
                continue;
            }
            if (!AskCreateFolder(fileName)) {
                m_settings.AskReportFolderCreation = false;
                break;
            }
        }
        if (!refused.isEmpty())
            showError(model::kDriveLetterPathRefused + u'\n' + refused.join(u'\n'));
    }
    m_outputs.enableRows();
    updateActions();
}

bool TMain::AskCreateFolder(const QString &fileName)
{
    if (fileName.isEmpty())
        return true;
    const QString folder = model::withTrailingDelimiter(QFileInfo(fileName).path());
    if (!isUsablePath(folder) || QFileInfo(folder).isDir())
        return true;
    const auto answer = m_prompter->ask(
        QString(), model::errorText(model::Fault::FolderCreateQuestion, {folder}), true);
    if (answer == model::Prompter::Answer::NoToAll)
        return false;
    if (answer == model::Prompter::Answer::Yes) {
        if (const QString problem = folderNotMade(folder); !problem.isEmpty())
            showError(problem);
    }
    return true;
}

} // namespace app
