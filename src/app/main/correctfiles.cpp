#include "app/main/correctfiles.h"

#include "app/shared/customizeactions.h"

#include "app/main/statusform.h"
#include "model/filehelpers.h"

#include "ui_correctfiles.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace app {

using model::TReportStatus;

TCorrectFiles::TCorrectFiles(model::TReportFiles &files, const QString &reportFolderText, model::Prompter *prompter,
                             QWidget *parent, model::DesktopOpener *opener)
    : QDialog(parent), m_ui(std::make_unique<Ui::CorrectFiles>()), m_files(files), m_prompter(prompter),
      m_opener(opener)
{
    m_ui->setupUi(this);
    s = reportFolderText;
    if (!s.isEmpty() && !s.endsWith(u'/'))
        s += u'/';
    m_ui->lv->header()->setStretchLastSection(true);
    m_ui->lv->setColumnWidth(0, 260);
    // File names differ at their ends: a long one is cut in the middle.
    m_ui->lv->setTextElideMode(Qt::ElideMiddle);

    const auto makeAction = [this](const char *name, const QString &caption) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setProperty("category", QStringLiteral("Бутони"));
        addAction(a);
        return a;
    };
    QAction *open = makeAction("acOpen", QStringLiteral("Отваряне"));
    QAction *equals = makeAction("acSelectEquals", QStringLiteral("Равнени"));
    QAction *errors = makeAction("acSelectError", QStringLiteral("Неравнени"));
    QAction *none = makeAction("acSelectNone", QStringLiteral("Никои"));
    QAction *all = makeAction("acSelectAll", QStringLiteral("Всички"));
    QAction *exitAction = makeAction("acExit", QStringLiteral("Изход"));

    const auto addButton = [this](QAction *a) {
        auto *b = new QToolButton(this);
        b->setDefaultAction(a);
        m_ui->toolbarLayout->addWidget(b);
    };
    addButton(open);
    m_ui->toolbarLayout->addWidget(new QLabel(QStringLiteral("Избор на"), this));
    addButton(equals);
    addButton(errors);
    addButton(none);
    addButton(all);
    m_ui->toolbarLayout->addStretch();
    addButton(exitAction);

    auto *menu = new QMenu(this);
    menu->addAction(open);
    menu->addSeparator();
    menu->addSection(QStringLiteral("Избор на"));
    menu->addActions({all, equals, errors, none});
    m_ui->lv->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_ui->lv, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint &pos) { menu->exec(m_ui->lv->viewport()->mapToGlobal(pos)); });

    connect(all, &QAction::triggered, this,
            [this] { select([](const model::TReportFile &f) { return f.ReportStatus != TReportStatus::rsInvalid; }); });
    connect(equals, &QAction::triggered, this,
            [this] { select([](const model::TReportFile &f) { return f.ReportStatus == TReportStatus::rsOK; }); });
    connect(errors, &QAction::triggered, this,
            [this] { select([](const model::TReportFile &f) { return f.ReportStatus == TReportStatus::rsErrors; }); });
    connect(none, &QAction::triggered, this, [this] { select([](const model::TReportFile &) { return false; }); });
    connect(exitAction, &QAction::triggered, this, &QDialog::accept);
    connect(open, &QAction::triggered, this, [this] {
        QTreeWidgetItem *row = m_ui->lv->currentItem();
        if (!row)
            return;
        const QString name = m_files.Items(m_ui->lv->indexOfTopLevelItem(row)).FileName;
        MessageBoxPrompter boxes(this);
        model::ShellOpenFile(name, m_prompter ? *m_prompter : boxes,
                             m_opener ? *m_opener : model::systemDesktopOpener());
    });
    connect(m_ui->lv, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *row, int column) {
        if (m_filling || column != 0)
            return;
        const int index = m_ui->lv->indexOfTopLevelItem(row);
        m_files.Items(index).setActive(row->checkState(0) == Qt::Checked);
    });
    connect(m_ui->lv, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *row, int) { toggle(row); });
    connect(m_ui->lv, &QTreeWidget::currentItemChanged, this, &TCorrectFiles::updateOpen);

    fillRows();
    updateOpen();
    // No storage: the changed shortcuts last while the window is open.
    m_customizeActions = std::make_unique<TkwCustomizeActionList>(this, nullptr, QString());
    m_customizeActions->setAutoSetProps(true);
    m_customizeActions->setAddToMenu(true);
}

TCorrectFiles::~TCorrectFiles() = default;

QTreeWidget *TCorrectFiles::lv() const
{
    return m_ui->lv;
}

QAction *TCorrectFiles::action(const QString &name) const
{
    return findChild<QAction *>(name);
}

QString TCorrectFiles::shownPath(const QString &fileName) const
{
    if (s.isEmpty())
        return fileName;
    const QString relative = QDir(s).relativeFilePath(fileName);
    return QDir::isAbsolutePath(relative) ? fileName : relative;
}

void TCorrectFiles::fillRows()
{
    m_filling = true;
    m_ui->lv->clear();
    for (int i = 0; i < m_files.Count(); ++i) {
        const model::TReportFile &f = m_files.Items(i);
        auto *row = new QTreeWidgetItem({f.OrgName, shownPath(f.FileName)});
        const QColor colour = f.ReportStatus == TReportStatus::rsInvalid  ? QColor(128, 128, 128)
                              : f.ReportStatus == TReportStatus::rsErrors ? QColor(255, 0, 0)
                                                                          : palette().color(QPalette::WindowText);
        row->setForeground(0, colour);
        row->setForeground(1, colour);
        if (f.ReportStatus == TReportStatus::rsInvalid)
            row->setFlags(row->flags() & ~Qt::ItemIsUserCheckable);
        else
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        m_ui->lv->addTopLevelItem(row);
    }
    m_filling = false;
    refreshChecks();
}

void TCorrectFiles::refreshChecks()
{
    m_filling = true;
    for (int i = 0; i < m_files.Count(); ++i) {
        QTreeWidgetItem *row = m_ui->lv->topLevelItem(i);
        if (m_files.Items(i).ReportStatus != TReportStatus::rsInvalid)
            row->setCheckState(0, m_files.Items(i).Active() ? Qt::Checked : Qt::Unchecked);
    }
    m_filling = false;
    m_ui->lv->viewport()->update();
}

void TCorrectFiles::toggle(QTreeWidgetItem *row)
{
    const int index = m_ui->lv->indexOfTopLevelItem(row);
    if (index < 0)
        return;
    model::TReportFile &f = m_files.Items(index);
    if (f.ReportStatus == TReportStatus::rsInvalid)
        return;
    f.setActive(!f.Active());
    refreshChecks();
}

void TCorrectFiles::select(const std::function<bool(const model::TReportFile &)> &active)
{
    for (int i = 0; i < m_files.Count(); ++i)
        m_files.Items(i).setActive(active(m_files.Items(i)));
    refreshChecks();
}

void TCorrectFiles::updateOpen()
{
    QTreeWidgetItem *row = m_ui->lv->currentItem();
    const int index = row ? m_ui->lv->indexOfTopLevelItem(row) : -1;
    action(QStringLiteral("acOpen"))->setEnabled(index >= 0 && !m_files.Items(index).FileName.isEmpty());
}

} // namespace app
