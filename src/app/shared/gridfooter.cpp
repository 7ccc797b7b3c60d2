#include "app/shared/gridfooter.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>

namespace app {

namespace {

// The footer keeps the tooltip yellow and dark text under every theme.
QPalette footerPalette(QPalette palette)
{
    palette.setColor(QPalette::Window, QColor(255, 255, 225));
    palette.setColor(QPalette::WindowText, Qt::black);
    return palette;
}

} // namespace

GridFooter::GridFooter(QTableView *grid, QWidget *parent)
    : QWidget(parent), m_grid(grid), m_strip(new QWidget(this))
{
    setObjectName(grid->objectName() + QStringLiteral("Footer"));
    setAutoFillBackground(true);
    setPalette(footerPalette(palette()));
    setFixedHeight(grid->verticalHeader()->defaultSectionSize());
    QHeaderView *header = grid->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, &GridFooter::placeCells);
    connect(header, &QHeaderView::sectionMoved, this, &GridFooter::placeCells);
    connect(header, &QHeaderView::geometriesChanged, this, &GridFooter::placeCells);
    connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, &GridFooter::placeCells);
    grid->installEventFilter(this);
}

void GridFooter::setText(int column, const QString &text)
{
    QLabel *&cell = m_cells[column];
    if (!cell) {
        cell = new QLabel(m_strip);
        cell->setObjectName(objectName() + QString::number(column));
        cell->setPalette(footerPalette(cell->palette()));
        cell->setIndent(2);
    }
    cell->setText(text);
    placeCells();
}

QString GridFooter::text(int column) const
{
    const QLabel *label = cell(column);
    return label ? label->text() : QString();
}

QLabel *GridFooter::cell(int column) const
{
    return m_cells.value(column);
}

void GridFooter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCells();
}

void GridFooter::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    placeCells();
}

bool GridFooter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeCells();
    return QWidget::eventFilter(watched, event);
}

void GridFooter::placeCells()
{
    const QWidget *cells = m_grid->viewport();
    const QPoint origin = cells->mapTo(window(), QPoint()) - mapTo(window(), QPoint());
    m_strip->setGeometry(origin.x(), 0, cells->width(), height());
    const QHeaderView *header = m_grid->horizontalHeader();
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        it.value()->setGeometry(header->sectionViewportPosition(it.key()), 0, header->sectionSize(it.key()), height());
        it.value()->setVisible(!header->isSectionHidden(it.key()));
    }
}

} // namespace app
