#include "app/main/shifform.h"

#include "app/shared/customizeactions.h"
#include "app/shared/formplacement.h"
#include "app/shared/gridextensions.h"

#include "model/codecaches.h"
#include "model/commatext.h"
#include "model/textfile.h"

#include "ui_shifform.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QSet>

namespace app {

namespace {

const QString kStoragePath = QStringLiteral("ShifForm\\");

} // namespace

TShifForm::TShifForm(QWidget *parent, model::AppStorage *storage)
    : QDialog(parent), m_ui(std::make_unique<Ui::ShifForm>()), m_storage(storage)
{
    m_ui->setupUi(this);
    m_ui->grid->verticalHeader()->setVisible(false);
    // Ticked rows are drawn in the theme's highlight colours; selected cells (whose
    // summary shows under the grid) take a paler tone of it and the plain text colour, so
    // that a selected row never looks ticked.
    m_ui->grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_ui->grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    QPalette selection = m_ui->grid->palette();
    const QColor base = selection.color(QPalette::Base);
    const QColor highlight = selection.color(QPalette::Highlight);
    const auto blend = [](int a, int b) { return (a * 2 + b) / 3; };
    selection.setColor(QPalette::Highlight, QColor(blend(base.red(), highlight.red()), blend(base.green(), highlight.green()),
                                                   blend(base.blue(), highlight.blue())));
    selection.setColor(QPalette::HighlightedText, selection.color(QPalette::Text));
    m_tickPalette = m_ui->grid->palette();
    m_ui->grid->setPalette(selection);
    m_ui->grid->horizontalHeader()->setStretchLastSection(true);
    m_ui->grid->setColumnWidth(0, 30);
    m_ui->grid->setColumnWidth(1, 70);

    const auto makeAction = [this](const char *name, const QString &caption, QPushButton *button) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setProperty("category", QStringLiteral("Бутони"));
        addAction(a);
        connect(button, &QPushButton::clicked, a, &QAction::trigger);
        return a;
    };
    m_acSelectAll = makeAction("acSelectAll", QStringLiteral("Всички"), m_ui->btSelectAll);
    m_acSelectInvert = makeAction("acSelectInvert", QStringLiteral("Обръщане"), m_ui->btSelectInvert);
    m_acSelectNone = makeAction("acSelectNone", QStringLiteral("Никои"), m_ui->btSelectNone);
    QAction *ok = makeAction("acOk", QStringLiteral("Избор"), m_ui->btOk);
    QAction *cancel = makeAction("acCancel", QStringLiteral("Отказ"), m_ui->btCancel);
    connect(m_acSelectAll, &QAction::triggered, this, [this] { mark(Mark::All); });
    connect(m_acSelectInvert, &QAction::triggered, this, [this] { mark(Mark::Invert); });
    connect(m_acSelectNone, &QAction::triggered, this, [this] { mark(Mark::None); });
    connect(ok, &QAction::triggered, this, &QDialog::accept);
    connect(cancel, &QAction::triggered, this, &QDialog::reject);
    connect(m_ui->grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() == 0)
            paintRow(item->row());
    });
    // The grid keeps the defaults of every grid: F2 enters the editor, nothing stored.
    auto *extension = new TkwGridExtension(m_ui->grid);
    m_ui->gridColumn->addWidget(extension->summaryBar());
    RestoreFormPlacement(this, m_storage, kStoragePath);
    m_customizeActions =
        std::make_unique<TkwCustomizeActionList>(this, storage, kStoragePath, QStringLiteral("kwCustomizeActionList1"));
    m_customizeActions->setAutoSetProps(true);
    m_customizeActions->setAddToMenu(true);
}

TShifForm::~TShifForm()
{
    SaveFormPlacement(this, m_storage, kStoragePath);
}

QTableWidget *TShifForm::grid() const
{
    return m_ui->grid;
}

void TShifForm::fill(const QString &cacheFile, const QString &shifs)
{
    QSet<QString> selected;
    for (const QString &code : model::parseCommaText(shifs))
        selected.insert(code.toLower());
    std::vector<model::CodeEntry> entries;
    try {
        entries = model::LoadCodeCache(cacheFile);
    } catch (const model::Error &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
    QTableWidget *g = m_ui->grid;
    const QSignalBlocker block(g);
    g->setRowCount(static_cast<int>(entries.size()));
    for (int row = 0; row < g->rowCount(); ++row) {
        const model::CodeEntry &e = entries.at(static_cast<size_t>(row));
        auto *tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        tick->setCheckState(selected.contains(e.code.toLower()) ? Qt::Checked : Qt::Unchecked);
        g->setItem(row, 0, tick);
        auto *code = new QTableWidgetItem(e.code.left(kCodeWidth));
        code->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        g->setItem(row, 1, code);
        auto *name = new QTableWidgetItem(e.name.left(kNameWidth));
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        g->setItem(row, 2, name);
        paintRow(row);
    }
    if (g->rowCount() > 0)
        g->setCurrentCell(0, 0);
}

QString TShifForm::chosen() const
{
    QStringList codes;
    const QTableWidget *g = m_ui->grid;
    for (int row = 0; row < g->rowCount(); ++row)
        if (g->item(row, 0)->checkState() == Qt::Checked)
            codes << g->item(row, 1)->text();
    return model::toCommaText(codes);
}

bool TShifForm::Execute(const QString &cacheFile, QString &shifs)
{
    fill(cacheFile, shifs);
    if (exec() != QDialog::Accepted)
        return false;
    shifs = chosen();
    return true;
}

void TShifForm::mark(Mark how)
{
    QTableWidget *g = m_ui->grid;
    const int current = g->currentRow();
    g->setUpdatesEnabled(false);
    for (int row = 0; row < g->rowCount(); ++row) {
        QTableWidgetItem *tick = g->item(row, 0);
        const bool on = how == Mark::All || (how == Mark::Invert && tick->checkState() != Qt::Checked);
        tick->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    g->setUpdatesEnabled(true);
    if (current >= 0)
        g->setCurrentCell(current, 0);
}

void TShifForm::paintRow(int row)
{
    QTableWidget *g = m_ui->grid;
    const bool on = g->item(row, 0) && g->item(row, 0)->checkState() == Qt::Checked;
    const QPalette &p = m_tickPalette;
    const QSignalBlocker block(g);
    for (int col = 0; col < g->columnCount(); ++col)
        if (QTableWidgetItem *item = g->item(row, col)) {
            item->setBackground(on ? p.brush(QPalette::Highlight) : QBrush());
            // The tick is drawn in the cell's text colour inside a box of the plain base
            // colour: the highlighted text colour (white on most themes) hid it there.
            const bool text = col > 0;
            item->setForeground(on && text ? p.brush(QPalette::HighlightedText) : QBrush());
        }
}

} // namespace app
