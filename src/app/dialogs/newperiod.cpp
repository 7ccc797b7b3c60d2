#include "app/dialogs/newperiod.h"

#include "app/shared/buttonaction.h"
#include "app/shared/customizeactions.h"
#include "app/shared/formplacement.h"
#include "app/dialogs/internetinfofile.h"
#include "app/main/statusform.h"
#include "model/archive.h"
#include "model/error.h"
#include "model/filehelpers.h"
#include "model/textfile.h"

#include "ui_newperiod.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>

#include <algorithm>

namespace app {

namespace {
const QString kStoragePath = QStringLiteral("NewPeriod\\");
}

QString periodFolderNameProblem(const QString &folder, model::TextEncoding listEncoding)
{
    // One plain folder name, also valid where the period may be copied to Windows.
    static const QString kInvalid = QStringLiteral("/\\<>:\"|?*");
    const bool invalidCharacter = std::any_of(folder.begin(), folder.end(), [](QChar c) {
        return kInvalid.contains(c) || c.unicode() < 0x20;
    });
    if (invalidCharacter || folder == u"." || folder == u"..")
        return model::errorText(model::Fault::PeriodFolderNotAName);
    // The folder's name is kept in TarselX.ini: a letter that file cannot hold would bring
    // the period back pointing at another folder.
    if (const QString character = model::characterNotEncodable(folder, listEncoding); !character.isEmpty())
        return model::errorText(model::Fault::CharacterNotInCodePage, {QStringLiteral("Директория"), character});
    return {};
}

TNewPeriod::TNewPeriod(model::PeriodList &dirs, const QString &programFolder, model::Prompter *prompter,
                       QWidget *parent, model::AppStorage *storage)
    : QDialog(parent), m_ui(std::make_unique<Ui::NewPeriod>()), Dirs(dirs), m_programFolder(programFolder),
      m_prompter(prompter), m_storage(storage)
{
    m_ui->setupUi(this);
    for (const model::PeriodEntry &e : Dirs.entries)
        m_ui->cbDirs->addItem(e.name);
    if (Dirs.entries.isEmpty())
        m_ui->rbCopy->setEnabled(false);
    else
        m_ui->cbDirs->setCurrentIndex(0);

    QAction *chooseFile = makeButtonAction(this, "acChooseFile", m_ui->btChooseFile);
    QAction *fromInternet = makeButtonAction(this, "acFromInternet", m_ui->btFromInternet);
    QAction *ok = makeButtonAction(this, "acOk", m_ui->btOk);
    QAction *cancel = makeButtonAction(this, "acCancel", m_ui->btCancel);
    chooseFile->setEnabled(false);
    fromInternet->setEnabled(false);
    connect(m_ui->rbCopy, &QRadioButton::toggled, m_ui->cbDirs, &QWidget::setEnabled);
    connect(m_ui->rbFile, &QRadioButton::toggled, chooseFile, &QAction::setEnabled);
    connect(m_ui->rbInternet, &QRadioButton::toggled, fromInternet, &QAction::setEnabled);
    connect(chooseFile, &QAction::triggered, this, &TNewPeriod::acChooseFileExecute);
    connect(fromInternet, &QAction::triggered, this, &TNewPeriod::acFromInternetExecute);
    m_chooseFile = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Избор на файл"), QString(),
                                            QStringLiteral("7-Zip файлове (*.7z);;Всички файлове (*)"));
    };
    m_internet = [this]() -> std::optional<Downloaded> {
        TInternetInfoFile dialog(m_programFolder, m_prompter, this, m_storage);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return Downloaded{dialog.n(), dialog.u()};
    };
    connect(cancel, &QAction::triggered, this, &QDialog::reject);
    connect(ok, &QAction::triggered, this, [this] {
        const QString problem = acOkExecute();
        if (problem.isEmpty()) {
            accept();
            return;
        }
        if (m_prompter) {
            m_prompter->showMessage(model::Prompter::Icon::Error, problem);
        } else {
            MessageBoxPrompter boxes(this);
            boxes.showMessage(model::Prompter::Icon::Error, problem);
        }
    });
    // Where the user left it, else centred over the chooser that opened it.
    if (!RestoreFormPlacement(this, m_storage, kStoragePath) && parent)
        KeepCentredOver(this, [this] { return parentWidget(); });
    m_customizeActions = std::make_unique<TkwCustomizeActionList>(this, m_storage, kStoragePath);
    m_customizeActions->setAutoSetProps(true);
    m_customizeActions->setAddToMenu(true);
}

TNewPeriod::~TNewPeriod()
{
    SaveFormPlacement(this, m_storage, kStoragePath);
}

void TNewPeriod::acChooseFileExecute()
{
    const QString file = m_chooseFile();
    if (file.isEmpty())
        return;
    infofile = file;
    m_ui->lInfoFile->setText(QFileInfo(file).fileName());
}

void TNewPeriod::acFromInternetExecute()
{
    const std::optional<Downloaded> downloaded = m_internet();
    if (!downloaded)
        return;
    m_ui->lNetFile->setText(downloaded->name);
    netfile = downloaded->file;
}

void TNewPeriod::extractWithProgress(const QString &archive, const QString &target)
{
    // The window stays alive while the archive unpacks: the progress shows and "Отказ"
    // stops it (the half-filled folder then goes, as after any failure).
    QProgressDialog progress(QStringLiteral("Разархивиране на %1").arg(QFileInfo(archive).fileName()),
                             QStringLiteral("Отказ"), 0, 100, this);
    progress.setObjectName(QStringLiteral("ExtractProgress"));
    progress.setWindowTitle(QStringLiteral("Нов отчет"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumWidth(360);
    progress.show();
    model::ExtractSettingsArchive(archive, target, [&progress](qint64 written, qint64 total) {
        progress.setValue(total > 0 ? int(written * 100 / total) : 0);
        QApplication::processEvents();
        return !progress.wasCanceled();
    });
}

QString TNewPeriod::acOkExecute()
{
    const QString name = m_ui->edName->text().trimmed();
    if (name.isEmpty())
        return model::errorText(model::Fault::PeriodNameMissing);
    const QString folder = m_ui->edDir->text().trimmed();
    if (folder.isEmpty())
        return model::errorText(model::Fault::PeriodFolderMissing);
    if (const QString problem = Dirs.nameProblem(name); !problem.isEmpty())
        return problem;
    for (const model::PeriodEntry &e : Dirs.entries)
        if (e.dir == folder)
            return model::errorText(model::Fault::PeriodFolderInUse);
    // The folder lies directly under the program folder; anything else would reach
    // outside it.
    if (const QString problem = periodFolderNameProblem(folder, Dirs.encoding); !problem.isEmpty())
        return problem;
    const QString target = QDir(m_programFolder).filePath(folder);
    if (QFileInfo::exists(target) && !m_ui->rbEmpty->isChecked())
        return model::errorText(model::Fault::PeriodFolderExists);
    const QString notCreated =
        model::Error(model::Fault::FolderNotCreated, {}, {.file = QDir::toNativeSeparators(target)}).message();
    if (m_ui->rbEmpty->isChecked()) {
        if (!model::CreateDirTree(target, false))
            return notCreated;
    } else if (m_ui->rbCopy->isChecked()) {
        const int source = m_ui->cbDirs->currentIndex();
        if (source < 0 || source >= Dirs.entries.size())
            return model::errorText(model::Fault::PeriodSourceNotChosen);
        if (!model::CopyFolderTree(QDir(m_programFolder).filePath(Dirs.entries.at(source).dir), target))
            return model::errorText(model::Fault::PeriodSettingsNotCopied, {QDir::toNativeSeparators(target)});
    } else {
        const bool internet = m_ui->rbInternet->isChecked();
        const QString archive = internet ? netfile : infofile;
        if (archive.isEmpty() || !QFileInfo(archive).isFile())
            return internet ? model::errorText(model::Fault::PeriodArchiveNotDownloaded)
                            : model::errorText(model::Fault::PeriodInfoFileMissing);
        // A folder this step made is removed again when the archive cannot be
        // extracted, so a failure leaves no half-filled period behind.
        const bool created = !QFileInfo::exists(target);
        if (!model::CreateDirTree(target, false))
            return notCreated;
        try {
            extractWithProgress(archive, target);
        } catch (const model::Error &e) {
            if (created)
                QDir(target).removeRecursively();
            return e.message();
        }
        if (internet)
            QFile::remove(archive);
    }
    Dirs.entries.push_back({name, folder});
    return {};
}

} // namespace app
