#include "app/comparison/matchfiles.h"

#include "app/shared/buttonaction.h"
#include "app/shared/customizeactions.h"
#include "app/shared/gridfooter.h"
#include "app/shared/gridextensions.h"
#include "app/shared/twolevelheader.h"
#include "compare/comparereports.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace app {

namespace {

const QString kNone = QStringLiteral("<няма>");
// The partner lists drop down wider than their column, with their title on top.
constexpr int kPartnerListWidth = 250;
// The read-only columns keep their own light background under every theme, so their
// text is dark under every theme too.
const QColor kReadOnlyBackground(236, 238, 255);
const QColor kReadOnlyText(Qt::black);
const QColor kNoPartnerText(0x6d, 0x6d, 0x6d); // greyed, yet readable on that background
// Where a row keeps the position of its report in side 1's list (on its "активен" cell).
constexpr int kThisIdRole = Qt::UserRole + 2;

// A partner drop-down over one of the dialog's shared lists of the other side's files.
// Its titled list is made only when it first drops down: a dialog has two per report.
class PartnerBox final : public QComboBox {
public:
    PartnerBox(QStandardItemModel *list, QWidget *parent) : QComboBox(parent)
    {
        setModel(list);
        setMinimumContentsLength(12);
        setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }

    void showPopup() override
    {
        if (!m_titled) {
            auto *list = new QTreeView;
            list->setRootIsDecorated(false);
            list->setItemsExpandable(false);
            list->setUniformRowHeights(true);
            list->setAllColumnsShowFocus(true);
            list->header()->setStretchLastSection(true);
            list->setMinimumWidth(kPartnerListWidth);
            setView(list);
            m_titled = true;
        }
        QComboBox::showPopup();
    }

private:
    bool m_titled = false;
};

// The "активен" column is 16 px wide: the check box stands centred in it, and a click
// anywhere in the cell ticks it.
class CentredCheckDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        cell.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
        QStyleOptionViewItem check = cell;
        const QSize box(style->pixelMetric(QStyle::PM_IndicatorWidth, &option, widget),
                        style->pixelMetric(QStyle::PM_IndicatorHeight, &option, widget));
        check.rect = QRect(QPoint(), box);
        check.rect.moveCenter(option.rect.center());
        check.state &= ~QStyle::State_HasFocus;
        check.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        const bool click = event->type() == QEvent::MouseButtonRelease
                           && option.rect.contains(static_cast<QMouseEvent *>(event)->position().toPoint());
        const bool key = event->type() == QEvent::KeyPress
                         && (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space
                             || static_cast<QKeyEvent *>(event)->key() == Qt::Key_Select);
        if (!(click || key) || !(index.flags() & Qt::ItemIsUserCheckable))
            return event->type() == QEvent::MouseButtonDblClick;
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
};

// The partner columns: each cell shows its partner as a closed drop-down, and the
// drop-down itself is made only for the cell being edited. Thousands of reports made
// two drop-downs a row, which kept the window from painting for many seconds.
class PartnerDelegate final : public QStyledItemDelegate {
public:
    // `list`: the shared list of the column; `chosen(row, entry)`: an entry picked.
    PartnerDelegate(QStandardItemModel *list, std::function<void(int, int)> chosen, QObject *parent)
        : QStyledItemDelegate(parent), m_list(list), m_chosen(std::move(chosen))
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *box = new PartnerBox(m_list, parent);
        // The row as it stands when the choice is made: the rows may be sorted meanwhile.
        const QPersistentModelIndex cell(index);
        connect(box, &QComboBox::activated, box, [this, cell](int entry) {
            if (cell.isValid())
                m_chosen(cell.row(), entry);
        });
        return box;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor))
            box->setCurrentIndex(index.data(kEntryRole).toInt());
    }
    // The choice is taken over when it is made (activated), not when the editor closes.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        editor->setGeometry(option.rect);
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        cell.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
        QStyleOptionComboBox box;
        box.initFrom(widget);
        box.rect = option.rect;
        box.state = option.state & ~QStyle::State_HasFocus;
        style->drawComplexControl(QStyle::CC_ComboBox, &box, painter, widget);
        // Report names differ at their ends: a long one is cut in the middle, as in the
        // columns of side 1.
        const QRect field = style->subControlRect(QStyle::CC_ComboBox, &box, QStyle::SC_ComboBoxEditField, widget);
        box.currentText = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                                        field.width() - 2);
        painter->save();
        painter->setPen(index.data(Qt::ForegroundRole).value<QBrush>().color());
        style->drawControl(QStyle::CE_ComboBoxLabel, &box, painter, widget);
        painter->restore();
    }

    static constexpr int kEntryRole = Qt::UserRole + 1; // the entry of the list the cell shows

private:
    QStandardItemModel *m_list;
    std::function<void(int, int)> m_chosen;
};

// "<няма>" first, in grey, then every file of the other side in list order.
QStandardItemModel *partnerList(const QString &title, const QStringList &entries, QObject *parent)
{
    auto *list = new QStandardItemModel(static_cast<int>(entries.size()) + 1, 1, parent);
    list->setHorizontalHeaderLabels({title});
    auto *none = new QStandardItem(kNone);
    none->setForeground(kNoPartnerText);
    list->setItem(0, 0, none);
    for (int i = 0; i < entries.size(); ++i)
        list->setItem(i + 1, 0, new QStandardItem(entries[i]));
    return list;
}

} // namespace

TFormMatchFiles::TFormMatchFiles(compare::TCompareReports &reports, QWidget *parent)
    : QDialog(parent), m_reports(reports)
{
    setObjectName(QStringLiteral("FormMatchFiles"));
    setWindowTitle(QStringLiteral("Сравнение на отчети"));
    resize(905, 387);

    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    // Report names differ at their ends: a long one is cut in the middle.
    m_grid->setTextElideMode(Qt::ElideMiddle);
    auto *gridExtension = new TkwGridExtension(m_grid); // the defaults of every grid: F2 enters the editor, nothing stored
    m_grid->setColumnCount(5);
    auto *header = new TwoLevelHeader(m_grid);
    m_grid->setHorizontalHeader(header);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("активен"), QStringLiteral("Сравнение на отчети|Име"),
                                       QStringLiteral("Сравнение на отчети|Файл"),
                                       QStringLiteral("Сравнение с отчети|Име"),
                                       QStringLiteral("Сравнение с отчети|Файл")});
    header->setVerticalTitle(ThisActive);
    header->setMinimumSectionSize(16);
    header->setSectionResizeMode(ThisActive, QHeaderView::Fixed);
    m_grid->setColumnWidth(ThisActive, 16);
    m_grid->setColumnWidth(ThisName, 143);
    m_grid->setColumnWidth(ThisFile, 210);
    m_grid->setColumnWidth(OtherName, 173);
    m_grid->setColumnWidth(OtherFile, 190);
    header->setStretchLastSection(true);
    m_grid->verticalHeader()->setHighlightSections(false);
    m_grid->setItemDelegateForColumn(ThisActive, new CentredCheckDelegate(m_grid));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // A partner cell drops its list down at the first click, as the drop-downs did when
    // every cell had one of its own.
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    connect(m_grid, &QTableWidget::pressed, this, [this](const QModelIndex &index) {
        if (index.column() != OtherName && index.column() != OtherFile)
            return;
        m_grid->edit(index);
        const QRect cell = m_grid->visualRect(index);
        for (QComboBox *box : m_grid->viewport()->findChildren<QComboBox *>())
            if (box->isVisible() && box->geometry() == cell)
                box->showPopup();
    });
    m_footer = new GridFooter(m_grid, this);
    // The report's name and file sort the rows, by name when the window opens.
    header->setTitleButtons({ThisName, ThisFile});
    for (Column column : {ThisName, ThisFile})
        m_grid->horizontalHeaderItem(column)->setData(Qt::InitialSortOrderRole, Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
    connect(header, &QHeaderView::sortIndicatorChanged, m_grid, &QTableWidget::sortItems);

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

    auto *gridWithFooter = new QVBoxLayout;
    gridWithFooter->setSpacing(0);
    gridWithFooter->addWidget(m_grid);
    gridWithFooter->addWidget(m_footer);
    auto *left = new QVBoxLayout;
    left->addLayout(gridWithFooter);
    left->addWidget(gridExtension->summaryBar());
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(panelWidget);

    fillRows();
    header->setSortIndicator(ThisName, Qt::AscendingOrder);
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
    QTableWidgetItem *cell = m_grid->item(row, column);
    if (!cell || (column != OtherName && column != OtherFile))
        return nullptr;
    m_grid->openPersistentEditor(cell);
    return qobject_cast<QComboBox *>(m_grid->indexWidget(m_grid->model()->index(row, column)));
}

QString TFormMatchFiles::footerText() const
{
    return m_footer->text(ThisName);
}

int TFormMatchFiles::thisId(int row) const
{
    return m_grid->item(row, ThisActive)->data(kThisIdRole).toInt();
}

void TFormMatchFiles::fillRows()
{
    m_filling = true;
    const auto &thisFiles = m_reports.This().List;
    const auto &otherFiles = m_reports.Other().List;
    QStringList otherNames, otherPaths;
    for (int i = 0; i < static_cast<int>(otherFiles.size()); ++i) {
        const compare::TReportFile &other = *otherFiles[static_cast<size_t>(i)];
        otherNames << other.OrgName;
        otherPaths << other.relativeName();
        m_otherEntry[&other] = i + 1;
    }
    const auto chosen = [this](int row, int entry) { choosePartner(row, entry - 1); };
    m_grid->setItemDelegateForColumn(
        OtherName, new PartnerDelegate(partnerList(QStringLiteral("Име"), otherNames, this), chosen, m_grid));
    m_grid->setItemDelegateForColumn(
        OtherFile, new PartnerDelegate(partnerList(QStringLiteral("Файл"), otherPaths, this), chosen, m_grid));
    m_grid->setRowCount(static_cast<int>(thisFiles.size()));
    for (int row = 0; row < static_cast<int>(thisFiles.size()); ++row) {
        const compare::TReportFile &file = *thisFiles[static_cast<size_t>(row)];
        auto *active = new QTableWidgetItem;
        active->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        active->setCheckState(file.Active ? Qt::Checked : Qt::Unchecked);
        active->setData(kThisIdRole, row);
        m_grid->setItem(row, ThisActive, active);
        for (const auto &[column, text] : {std::pair{ThisName, file.OrgName}, std::pair{ThisFile, file.relativeName()}}) {
            auto *item = new QTableWidgetItem(text);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setBackground(kReadOnlyBackground);
            m_grid->setItem(row, column, item);
        }
        for (Column column : {OtherName, OtherFile}) {
            auto *item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            m_grid->setItem(row, column, item);
        }
        showRow(row);
    }
    m_footer->setText(ThisName, QString::number(thisFiles.size()));
    m_filling = false;
}

void TFormMatchFiles::showRow(int row)
{
    const bool wasFilling = m_filling;
    m_filling = true;
    const compare::TReportFile *partner = m_reports.MatchFiles.Items.at(static_cast<size_t>(thisId(row)));
    const auto entry = partner ? m_otherEntry.find(partner) : m_otherEntry.end();
    const int index = entry != m_otherEntry.end() ? entry->second : 0;
    for (const auto &[column, text] : {std::pair{OtherName, index > 0 ? partner->OrgName : kNone},
                                       std::pair{OtherFile, index > 0 ? partner->relativeName() : kNone}}) {
        QTableWidgetItem *item = m_grid->item(row, column);
        item->setText(text);
        item->setForeground(index > 0 ? kReadOnlyText : kNoPartnerText);
        item->setData(PartnerDelegate::kEntryRole, index);
    }
    // rows without a partner in grey
    const QColor text = partner ? kReadOnlyText : kNoPartnerText;
    for (Column column : {ThisName, ThisFile})
        m_grid->item(row, column)->setForeground(text);
    m_filling = wasFilling;
}

void TFormMatchFiles::choosePartner(int row, int otherIndexOrNone)
{
    m_reports.OtherIDChange(thisId(row), otherIndexOrNone < 0 ? std::nullopt : std::optional<int>(otherIndexOrNone));
    m_filling = true;
    m_grid->item(row, ThisActive)->setCheckState(otherIndexOrNone < 0 ? Qt::Unchecked : Qt::Checked);
    m_filling = false;
    showRow(row);
}

void TFormMatchFiles::setActive(int row, bool active)
{
    m_reports.ThisActiveChange(thisId(row), active);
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
        const bool active = withPartner && m_reports.MatchFiles.Items.at(static_cast<size_t>(thisId(row))) != nullptr;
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
