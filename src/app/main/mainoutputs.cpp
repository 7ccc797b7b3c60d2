// The main window's outputs and path fields: the report folder and one collapsible
// group per output with its file, its options and its code choice. A path field shows
// the profile's value as typed while it has the focus and with its placeholders
// expanded otherwise; the profile always holds the typed value.

#include "app/main/mainwindow.h"

#include "app/shared/datamodule.h"
#include "app/main/pathedit.h"
#include "app/shared/plaincaption.h"
#include "model/codecaches.h"
#include "model/commatext.h"
#include "model/error.h"
#include "model/filehelpers.h"

#include "ui_mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace app {

using model::GroupName;

void TMain::createReportFolderField()
{
    m_deForms = new PathEdit(PathEdit::Browse::Folder, m_ui->lgfiles);
    m_deForms->setObjectName(QStringLiteral("deForms"));
    m_ui->deFormsRow->addWidget(m_deForms);
    connectPathEdit(m_deForms, [](model::TPresetItem &p) -> QString & { return p.DataFolder; }, GroupName::grpData);
    connect(m_deForms, &QLineEdit::textChanged, this, &TMain::updateActions);
    connect(m_ui->chCheckForProblems, &QCheckBox::toggled, this,
            [this](bool on) { m_ui->chDeepCheck->setEnabled(on); });
}

void TMain::connectPathEdit(PathEdit *edit, const std::function<QString &(model::TPresetItem &)> &field,
                            GroupName group)
{
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edit, &QWidget::customContextMenuRequested, this, [this, edit](const QPoint &pos) {
        if (m_context.dm)
            m_context.dm->popupPathMacros(edit, edit->mapToGlobal(pos));
    });
    connect(edit, &PathEdit::entered, this, [this, edit, field] {
        if (model::TPresetItem *p = m_profiles.currentProfile())
            edit->setText(field(*p));
        edit->setTypedMode(true);
    });
    connect(edit, &PathEdit::left, this, [this, edit, field, group] {
        if (!edit->typedMode())
            return;
        if (model::TPresetItem *p = m_profiles.currentProfile()) {
            field(*p) = edit->text();
            edit->setText(ExpandPathMacros(edit->text(), group));
        }
        edit->setTypedMode(false);
    });
    connect(edit, &PathEdit::browseRequested, this, [this, edit, field, group] {
        const QString chosen = m_dialogs.browse(edit);
        model::TPresetItem *p = m_profiles.currentProfile();
        if (chosen.isEmpty() || !p)
            return;
        // The chosen path is what the profile holds from now on.
        field(*p) = chosen;
        edit->setText(edit->typedMode() ? chosen : ExpandPathMacros(chosen, group));
    });
}

void TMain::setPathText(PathEdit *edit, const QString &value, GroupName group)
{
    if (!value.contains(u'<'))
        edit->setText(value);
    else
        edit->setText(edit->typedMode() ? value : ExpandPathMacros(value, group));
}

void TMain::createOutputGroups()
{
    m_outputs.build(m_ui->lc, m_ui->lcLayout,
                    [this](const char *name, const QString &caption, const QString &hint, const QString &category) {
                        return m_actions.make(name, caption, hint, {}, category);
                    });
    for (const OutputInfo &info : outputInfos()) {
        const Output output = info.output;
        const OutputGroups::Controls &c = m_outputs[output];
        const auto fileField = info.fileField;
        connectPathEdit(c.file, [fileField](model::TPresetItem &p) -> QString & { return p.*fileField; }, info.group());
        connect(c.view, &QAction::triggered, this, [this, output] { viewExecute(output); });
        if (c.choose)
            connect(c.choose, &QAction::triggered, this, [this, output] { ChooseCodes(output); });
        connect(c.create, &QCheckBox::toggled, this, [this] {
            m_outputs.enableRows();
            updateActions();
        });
    }
}

QString TMain::ExpandPathMacros(const QString &text, GroupName group) const
{
    const QString profile = m_profiles.currentName();
    // A folder of the user's that is unknown keeps its placeholder, which the runs then
    // name, instead of a path under the root.
    const auto orKept = [](const QString &folder, size_t placeholder) {
        return folder.isEmpty() ? model::PathPlaceholders[placeholder] : folder;
    };
    // A stored path from the Windows version separates its folders with "\".
    return model::ExpandPathPlaceholders(text, {m_settings.PeriodName, m_settings.PeriodFolder, profile,
                                                m_settings.group(group), orKept(model::DocumentsFolder(), 4),
                                                orKept(model::DesktopFolder(), 5)})
        .replace(u'\\', u'/');
}

QString TMain::expandedReportFolder() const
{
    return model::withTrailingDelimiter(ExpandPathMacros(m_deForms->text(), GroupName::grpData));
}

QStringList TMain::BuildSeparateFileList(const QString &fileName, const QStringList &codes)
{
    QStringList names;
    for (const QString &code : codes)
        names << model::PerCodeFileName(fileName, code);
    return names;
}

void TMain::viewExecute(Output output)
{
    const OutputInfo &info = outputInfo(output);
    const OutputGroups::Controls &c = m_outputs[output];
    model::DesktopOpener &opener = m_context.opener ? *m_context.opener : model::systemDesktopOpener();
    const QString fileName = ExpandPathMacros(c.file->text(), info.group());
    const auto open = [&](const QString &name) {
        try {
            model::OpenFileInExcel(name, *m_prompter, opener);
        } catch (const model::Error &e) {
            showError(e.message());
        }
    };
    if (!info.byCode || !c.separate->isChecked()) {
        open(fileName);
        return;
    }
    const QStringList names = BuildSeparateFileList(fileName, model::parseCommaText(m_outputs.codes(output, m_settings)));
    if (names.isEmpty())
        return;
    if (names.size() > 5
        && m_prompter->ask(QString(), model::errorText(model::Fault::OpenManyFilesQuestion, {QString::number(names.size())}))
               != model::Prompter::Answer::Yes)
        return;
    for (const QString &name : names)
        open(name);
}

void TMain::ChooseCodes(Output output)
{
    const OutputInfo &info = outputInfo(output);
    OutputGroups::Controls &c = m_outputs[output];
    // Lives while the picker shows: the caches go here when the period folder cannot take them.
    const QTemporaryDir scratch;
    model::PickerCaches caches;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        caches = model::RefreshCachesForPicker(m_settings, m_dataDir, scratch.path());
        QApplication::restoreOverrideCursor();
    } catch (const model::Error &e) {
        QApplication::restoreOverrideCursor();
        showError(e.message());
        return;
    }
    if (!caches.found) {
        // Without the template there is nothing to pick from; the list stays as it is.
        showError(m_settings.TemplateFileName.isEmpty()
                      ? model::errorText(model::Fault::TemplateNotSet)
                      : model::errorText(model::Fault::TemplateNotFound, {m_settings.TemplateFileName}));
        return;
    }
    QString &list = c.common->isChecked() ? m_settings.common(info.byCode->common) : c.codes;
    if (caches.notSaved)
        m_prompter->showMessage(model::Prompter::Icon::Information,
                                model::errorText(model::Fault::PickerWithoutCodeCaches, {*caches.notSaved}));
    QString chosen = list;
    if (m_dialogs.chooseCodes(model::FileInFolder(caches.folder, info.cacheFile()), chosen))
        list = chosen;
}

} // namespace app
