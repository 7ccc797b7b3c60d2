#include "app/newperiod.h"

#include "app/statusform.h"
#include "model/filehelpers.h"

#include "ui_newperiod.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace app {

bool CopyFolderTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    bool ok = true;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir source(from);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = QDir(to).filePath(source.relativeFilePath(path));
        if (it.fileInfo().isDir())
            ok = QDir().mkpath(target) && ok;
        else
            ok = QFile::copy(path, target) && ok;
    }
    return ok;
}

TNewPeriod::TNewPeriod(PeriodList &dirs, const QString &programFolder, model::Prompter *prompter, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::NewPeriod>()), Dirs(dirs), m_programFolder(programFolder),
      m_prompter(prompter)
{
    m_ui->setupUi(this);
    for (const PeriodEntry &e : Dirs.entries)
        m_ui->cbDirs->addItem(e.name);
    if (Dirs.entries.isEmpty())
        m_ui->rbCopy->setEnabled(false);
    else
        m_ui->cbDirs->setCurrentIndex(0);
    // Settings archives, local or downloaded, are not handled by this version.
    for (QWidget *w : std::initializer_list<QWidget *>{m_ui->rbFile, m_ui->btChooseFile, m_ui->rbInternet,
                                                       m_ui->btFromInternet})
        w->setEnabled(false);
    connect(m_ui->rbCopy, &QRadioButton::toggled, m_ui->cbDirs, &QWidget::setEnabled);
    connect(m_ui->btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->btOk, &QPushButton::clicked, this, [this] {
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
}

TNewPeriod::~TNewPeriod() = default;

QString TNewPeriod::acOkExecute()
{
    const QString name = m_ui->edName->text().trimmed();
    if (name.isEmpty())
        return QStringLiteral("Не е въведено наименование");
    const QString folder = m_ui->edDir->text().trimmed();
    if (folder.isEmpty())
        return QStringLiteral("Не е въведена директория");
    if (const QString problem = Dirs.nameProblem(name); !problem.isEmpty())
        return problem;
    for (const PeriodEntry &e : Dirs.entries)
        if (e.dir == folder)
            return QStringLiteral("Директория с такова име вече се използва");
    // The folder lies directly under the program folder; anything else would reach
    // outside it.
    if (folder.contains(u'/') || folder.contains(u'\\') || folder == u"." || folder == u"..")
        return QStringLiteral("Директорията трябва да е име на папка, без път.");
    const QString target = QDir(m_programFolder).filePath(folder);
    if (QFileInfo::exists(target) && !m_ui->rbEmpty->isChecked())
        return QStringLiteral("Съществува директория с такова име.");
    if (m_ui->rbEmpty->isChecked()) {
        model::CreateDirTree(target, false);
    } else if (m_ui->rbCopy->isChecked()) {
        const int source = m_ui->cbDirs->currentIndex();
        if (source < 0 || source >= Dirs.entries.size())
            return QStringLiteral("Не е избран отчет, от който да се копират настройките.");
        if (!CopyFolderTree(QDir(m_programFolder).filePath(Dirs.entries.at(source).dir), target))
            return QStringLiteral("Настройките не могат да бъдат копирани в %1").arg(QDir::toNativeSeparators(target));
    } else {
        return QStringLiteral("Не намерен информационния файл.");
    }
    Dirs.entries.push_back({name, folder});
    return {};
}

} // namespace app
