#include "app/matchfiles.h"

#include "app/buttonaction.h"
#include "app/customizeactions.h"
#include "app/gridextensions.h"
#include "compare/comparereports.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace app {

namespace {

const QString kNone = QStringLiteral("<няма>");

} // namespace

TFormMatchFiles::TFormMatchFiles(compare::TCompareReports &reports, QWidget *parent)
    : QDialog(parent), m_reports(reports)
{
    setObjectName(QStringLiteral("FormMatchFiles"));
    setWindowTitle(QStringLiteral("Сравнение на отчети"));
    resize(905, 387);

    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    new TkwGridExtension(m_grid); // the defaults of every grid: F2 enters the editor, nothing stored
    m_grid->setColumnCount(5);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("активен"), QStringLiteral("Сравнение на отчети\nИме"),
                                       QStringLiteral("Сравнение на отчети\nФайл"),
                                       QStringLiteral("Сравнение с отчети\nИме"),
                                       QStringLiteral("Сравнение с отчети\nФайл")});
    m_grid->setColumnWidth(ThisActive, 16 + 40);
    m_grid->setColumnWidth(ThisName, 143);
    m_grid->setColumnWidth(ThisFile, 170);
    m_grid->setColumnWidth(OtherName, 160);
    m_grid->setColumnWidth(OtherFile, 190);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_footer = new QLabel(this);
    m_footer->setAutoFillBackground(true);
    QPalette info = m_footer->palette();
    info.setColor(QPalette::Window, QColor(255, 255, 225)); // the tooltip yellow of the footer row
    m_footer->setPalette(info);

    const auto button = [this](const char *name, const QString &caption, void (TFormMatchFiles::*slot)()) {
        auto *b = new QPushButton(this);
        b->setObjectName(QStringLiteral("bt") + QString::fromLatin1(name).mid(2));
        b->setAutoDefault(false);
        connect(makeButtonAction(this, name, b, caption), &QAction::triggered, this, slot);
        return b;
    };
    QPushButton *all = button("acSelectAll", QStringLiteral("Всички"), &TFormMatchFiles::selectAllWithPartner);
    QPushButton *none = button("acSelectNone", QStringLiteral("Никои"), &TFormMatchFiles::selectNone);
    QPushButton *ok = button("acCompare", QStringLiteral("Справка"), &QDialog::accept);
    QPushButton *cancel = button("acCancel", QStringLiteral("Отказ"), &QDialog::reject);
    auto *panel = new QVBoxLayout;
    panel->addWidget(all);
    panel->addWidget(none);
    panel->addStretch();
    ok->setDefault(true);
    panel->addWidget(ok);
    panel->addWidget(cancel);
    auto *panelWidget = new QWidget(this);
    panelWidget->setLayout(panel);
    panelWidget->setFixedWidth(135);

    auto *left = new QVBoxLayout;
    left->addWidget(m_grid);
    left->addWidget(m_footer);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(panelWidget);

    fillRows();
    connect(m_grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (m_filling || item->column() != ThisActive)
            return;
        setActive(item->row(), item->checkState() == Qt::Checked);
    });
    // The shortcuts changed here last while the dialog is open.
    m_customizeActions = std::make_unique<TkwCustomizeActionList>(this, nullptr, QString());
}

TFormMatchFiles::~TFormMatchFiles() = default;

QAction *TFormMatchFiles::action(const QString &name) const
{
    return findChild<QAction *>(name);
}

QComboBox *TFormMatchFiles::partnerBox(int row, Column column) const
{
    return qobject_cast<QComboBox *>(m_grid->cellWidget(row, column));
}

QString TFormMatchFiles::footerText() const
{
    return m_footer->text();
}

void TFormMatchFiles::fillRows()
{
    m_filling = true;
    const auto &thisFiles = m_reports.This().List;
    const auto &otherFiles = m_reports.Other().List;
    m_grid->setRowCount(static_cast<int>(thisFiles.size()));
    for (int row = 0; row < static_cast<int>(thisFiles.size()); ++row) {
        const compare::TReportFile &file = *thisFiles[static_cast<size_t>(row)];
        auto *active = new QTableWidgetItem;
        active->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        active->setCheckState(file.Active ? Qt::Checked : Qt::Unchecked);
        m_grid->setItem(row, ThisActive, active);
        for (const auto &[column, text] : {std::pair{ThisName, file.OrgName}, std::pair{ThisFile, file.relativeName()}}) {
            auto *item = new QTableWidgetItem(text);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setBackground(QColor(236, 238, 255));
            m_grid->setItem(row, column, item);
        }
        for (Column column : {OtherName, OtherFile}) {
            auto *box = new QComboBox(m_grid);
            box->addItem(kNone);
            box->setItemData(0, QColor(Qt::gray), Qt::ForegroundRole);
            for (const auto &other : otherFiles)
                box->addItem(column == OtherName ? other->OrgName : other->relativeName());
            box->setMinimumContentsLength(12);
            box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            m_grid->setCellWidget(row, column, box);
            connect(box, &QComboBox::activated, this, [this, row](int index) { choosePartner(row, index - 1); });
        }
        showRow(row);
    }
    m_footer->setText(QString::number(thisFiles.size()));
    m_filling = false;
}

void TFormMatchFiles::showRow(int row)
{
    const bool wasFilling = m_filling;
    m_filling = true;
    const compare::TReportFile *partner = m_reports.MatchFiles.Items.at(static_cast<size_t>(row));
    const int index = partner ? m_reports.Other().indexOf(partner) + 1 : 0;
    for (Column column : {OtherName, OtherFile})
        if (QComboBox *box = partnerBox(row, column))
            box->setCurrentIndex(index);
    // rows without a partner in grey
    const QColor text = partner ? palette().color(QPalette::Text) : QColor(Qt::gray);
    for (Column column : {ThisName, ThisFile})
        m_grid->item(row, column)->setForeground(text);
    m_filling = wasFilling;
}

void TFormMatchFiles::choosePartner(int row, int otherIndexOrNone)
{
    m_reports.OtherIDChange(row, otherIndexOrNone < 0 ? std::nullopt : std::optional<int>(otherIndexOrNone));
    m_filling = true;
    m_grid->item(row, ThisActive)->setCheckState(otherIndexOrNone < 0 ? Qt::Unchecked : Qt::Checked);
    m_filling = false;
    showRow(row);
}

void TFormMatchFiles::setActive(int row, bool active)
{
    m_reports.ThisActiveChange(row, active);
}

void TFormMatchFiles::selectAllWithPartner()
{
    selectAll(true);
}

void TFormMatchFiles::selectNone()
{
    selectAll(false);
}

void TFormMatchFiles::selectAll(bool withPartner)
{
    const int current = m_grid->currentRow();
    m_grid->setUpdatesEnabled(false);
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        const bool active = withPartner && m_reports.MatchFiles.Items.at(static_cast<size_t>(row)) != nullptr;
        m_filling = true;
        m_grid->item(row, ThisActive)->setCheckState(active ? Qt::Checked : Qt::Unchecked);
        m_filling = false;
        setActive(row, active);
    }
    m_grid->setUpdatesEnabled(true);
    if (current >= 0)
        m_grid->setCurrentCell(current, m_grid->currentColumn());
}

} // namespace app
