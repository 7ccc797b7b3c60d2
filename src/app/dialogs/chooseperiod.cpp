#include "app/dialogs/chooseperiod.h"

#include "model/appstorage.h"
#include "app/shared/buttonaction.h"
#include "app/shared/formplacement.h"
#include "app/dialogs/splashform.h"
#include "app/shared/customizeactions.h"
#include "app/dialogs/newperiod.h"
#include "app/main/statusform.h"
#include "model/filehelpers.h"
#include "model/textfile.h"
#include "model/error.h"

#include "ui_chooseperiod.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>

namespace app {

namespace {

const QString kStoragePath = QStringLiteral("ChoosePeriod\\");
constexpr int kEntryRole = Qt::UserRole + 1;

// A row of the list. Its columns sort by their character codes, case-sensitive, in any
// language: the item view's own order follows the user's language.
class PeriodRow final : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return text(column).compare(other.text(column), Qt::CaseSensitive) < 0;
    }
};

} // namespace

TChoosePeriod::TChoosePeriod(const QString &programFolder, model::AppStorage *storage, model::Prompter *prompter,
                             QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ChoosePeriod>()), m_programFolder(programFolder),
      m_iniFile(model::FileInFolder(programFolder, QStringLiteral("TarselX.ini"))), m_storage(storage),
      m_prompter(prompter)
{
    m_ui->setupUi(this);
    if (!m_prompter) {
        m_ownPrompter = std::make_unique<MessageBoxPrompter>(this);
        m_prompter = m_ownPrompter.get();
    }
    m_ui->vst->setColumnWidth(0, 341);
    m_ui->vst->setColumnWidth(1, 80);

    const auto makeAction = [this](const char *name, const QString &caption, QPushButton *button) {
        return makeButtonAction(this, name, button, caption);
    };
    connect(makeAction("acAdd", QStringLiteral("Добавяне"), m_ui->btAdd), &QAction::triggered, this,
            &TChoosePeriod::acAddExecute);
    connect(makeAction("acDelete", QStringLiteral("Изтриване"), m_ui->btDelete), &QAction::triggered, this,
            &TChoosePeriod::acDeleteExecute);
    connect(makeAction("acChoose", QStringLiteral("Избор"), m_ui->btChoose), &QAction::triggered, this,
            &TChoosePeriod::acChooseExecute);
    connect(makeAction("acCancel", QStringLiteral("Отказ"), m_ui->btCancel), &QAction::triggered, this,
            &QDialog::reject);
    connect(m_ui->vst, &QTreeWidget::itemDoubleClicked, this, [this] { acChooseExecute(); });
    connect(m_ui->vst, &QTreeWidget::currentItemChanged, this, &TChoosePeriod::updateActions);
    connect(m_ui->vst, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *row, int column) {
        if (m_filling)
            return;
        const int index = row->data(0, kEntryRole).toInt();
        const QString problem = column == 0 ? renameEntry(index, row->text(0)) : QString();
        // Folder names are not edited here, and a refused name goes back.
        m_filling = true;
        row->setText(0, m_dirs.entries.at(index).name);
        row->setText(1, m_dirs.entries.at(index).dir);
        m_filling = false;
        if (!problem.isEmpty())
            showError(problem);
    });

    m_newPeriod = [this](model::PeriodList &dirs) {
        TNewPeriod dialog(dirs, m_programFolder, m_prompter, this, m_storage);
        return dialog.exec() == QDialog::Accepted;
    };

    try {
        m_dirs = model::PeriodList::load(m_iniFile);
    } catch (const model::Error &e) {
        showError(e.message());
    }
    fillRows();

    if (m_storage) {
        const int column = m_storage->readInteger(kStoragePath + QStringLiteral("SortColumn"), -1);
        const int direction = m_storage->readInteger(kStoragePath + QStringLiteral("SortDirection"), 0);
        if (column >= 0 && column < 2) {
            m_ui->vst->setSortingEnabled(true);
            m_ui->vst->sortByColumn(column, direction == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
        }
    }
    // Where the user left it, else over the splash the program starts with.
    if (!RestoreFormPlacement(this, m_storage, kStoragePath))
        KeepCentredOver(this, [] { return SplashForm(); });
    connect(m_ui->vst->header(), &QHeaderView::sectionClicked, this, [this] { m_ui->vst->setSortingEnabled(true); });
    m_customizeActions = std::make_unique<TkwCustomizeActionList>(this, m_storage, kStoragePath);
    m_customizeActions->setAutoSetProps(true);
    m_customizeActions->setAddToMenu(true);
    updateActions();
}

TChoosePeriod::~TChoosePeriod()
{
    try {
        m_dirs.save(m_iniFile);
    } catch (const model::Error &) {
        // The program is on its way out; the list as last saved stays in the file.
    }
    if (m_storage) {
        const bool sorted = m_ui->vst->isSortingEnabled();
        m_storage->writeInteger(kStoragePath + QStringLiteral("SortColumn"),
                                sorted ? m_ui->vst->header()->sortIndicatorSection() : -1);
        m_storage->writeInteger(kStoragePath + QStringLiteral("SortDirection"),
                                sorted && m_ui->vst->header()->sortIndicatorOrder() == Qt::DescendingOrder ? 1 : 0);
    }
    SaveFormPlacement(this, m_storage, kStoragePath);
}

QTreeWidget *TChoosePeriod::vst() const
{
    return m_ui->vst;
}

QAction *TChoosePeriod::action(const QString &name) const
{
    return findChild<QAction *>(name);
}

void TChoosePeriod::showError(const QString &text)
{
    m_prompter->showMessage(model::Prompter::Icon::Error, text);
}

void TChoosePeriod::fillRows()
{
    m_filling = true;
    const bool sorted = m_ui->vst->isSortingEnabled();
    m_ui->vst->setSortingEnabled(false);
    m_ui->vst->clear();
    for (int i = 0; i < m_dirs.entries.size(); ++i) {
        auto *row = new PeriodRow(QStringList{m_dirs.entries.at(i).name, m_dirs.entries.at(i).dir});
        row->setData(0, kEntryRole, i);
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        m_ui->vst->addTopLevelItem(row);
    }
    m_ui->vst->setSortingEnabled(sorted);
    // Turning sorting off also made the header deaf to clicks; until the user sorts, the
    // rows keep the order of the file, yet the header takes clicks from the start and the
    // first click turns sorting on.
    m_ui->vst->header()->setSectionsClickable(true);
    m_filling = false;
    updateActions();
}

int TChoosePeriod::focusedEntry() const
{
    const QTreeWidgetItem *row = m_ui->vst->currentItem();
    return row ? row->data(0, kEntryRole).toInt() : -1;
}

void TChoosePeriod::updateActions()
{
    const bool focused = focusedEntry() >= 0;
    action(QStringLiteral("acDelete"))->setEnabled(focused);
    action(QStringLiteral("acChoose"))->setEnabled(focused);
}

void TChoosePeriod::saveList()
{
    try {
        m_dirs.save(m_iniFile);
    } catch (const model::Error &e) {
        showError(e.message());
    }
}

QString TChoosePeriod::renameEntry(int index, const QString &name)
{
    const QString problem = m_dirs.nameProblem(name, index);
    if (problem.isEmpty()) {
        m_dirs.entries[index].name = name.trimmed();
        saveList();
    }
    return problem;
}

void TChoosePeriod::acAddExecute()
{
    const qsizetype before = m_dirs.entries.size();
    const bool added = m_newPeriod(m_dirs);
    // The keyboard comes back to the list, whichever window had it last (the unpacking
    // of an archive shows one of its own).
    activateWindow();
    raise();
    m_ui->vst->setFocus(Qt::OtherFocusReason);
    if (!added)
        return;
    fillRows();
    saveList();
    if (m_dirs.entries.size() > before)
        for (int i = 0; i < m_ui->vst->topLevelItemCount(); ++i)
            if (QTreeWidgetItem *row = m_ui->vst->topLevelItem(i); row->data(0, kEntryRole).toInt() == before)
                m_ui->vst->setCurrentItem(row);
}

void TChoosePeriod::acDeleteExecute()
{
    const int index = focusedEntry();
    if (index < 0)
        return;
    if (m_prompter->ask(QString(), model::errorText(model::Fault::PeriodDeleteQuestion)) != model::Prompter::Answer::Yes)
        return;
    // Only a folder that belongs to this entry alone goes to the trash with it.
    const QString folder = QDir(m_programFolder).filePath(m_dirs.entries.at(index).dir);
    if (m_dirs.folderIsOwnedBy(index) && QFileInfo(folder).isDir())
        model::MoveFolderToTrash(folder);
    m_dirs.entries.removeAt(index);
    fillRows();
    saveList();
}

void TChoosePeriod::acChooseExecute()
{
    const int index = focusedEntry();
    if (index < 0)
        return;
    m_periodName = m_dirs.entries.at(index).name;
    m_periodFolder = m_dirs.entries.at(index).dir;
    const QString dataDir = model::PeriodDataDir(m_programFolder, m_periodFolder);
    if (QFileInfo(dataDir).isDir() || QDir().mkdir(dataDir)) {
        accept();
        return;
    }
    m_prompter->showMessage(model::Prompter::Icon::Information,
                            model::errorText(model::Fault::PeriodDataFolderNotCreated, {QDir::toNativeSeparators(dataDir)}));
}

} // namespace app
