#include "app/shared/twolevelheader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>

namespace app {

namespace {
const QChar kLevelBar = u'|';
} // namespace

TwoLevelHeader::TwoLevelHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    // A selected row must not turn the titles bold: a bold title no longer fits its column.
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
}

void TwoLevelHeader::setVerticalTitle(int logicalIndex)
{
    m_vertical.insert(logicalIndex);
    updateGeometries();
}

QString TwoLevelHeader::title(int logicalIndex) const
{
    return model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
}

QString TwoLevelHeader::upperTitle(int logicalIndex) const
{
    const QString text = title(logicalIndex);
    const qsizetype bar = text.indexOf(kLevelBar);
    return bar < 0 ? QString() : text.left(bar);
}

QString TwoLevelHeader::lowerTitle(int logicalIndex) const
{
    const QString text = title(logicalIndex);
    return text.mid(text.indexOf(kLevelBar) + 1);
}

std::pair<int, int> TwoLevelHeader::upperSpan(int logicalIndex) const
{
    const QString upper = upperTitle(logicalIndex);
    int first = visualIndex(logicalIndex);
    int last = first;
    if (upper.isEmpty())
        return {logicalIndex, logicalIndex};
    while (first > 0 && upperTitle(this->logicalIndex(first - 1)) == upper)
        --first;
    while (last + 1 < count() && upperTitle(this->logicalIndex(last + 1)) == upper)
        ++last;
    return {this->logicalIndex(first), this->logicalIndex(last)};
}

void TwoLevelHeader::paintTitle(QPainter *painter, const QRect &rect, int logicalIndex, const QString &text,
                                bool upwards, bool lower) const
{
    QStyleOptionHeader option;
    if (lower)
        initStyleOptionForIndex(&option, logicalIndex);
    else
        initStyleOption(&option);
    option.rect = rect;
    option.section = logicalIndex;
    option.text.clear();
    option.textAlignment = Qt::AlignCenter;
    option.position = QStyleOptionHeader::Middle;
    // The style places the sort arrow by the header's direction.
    if (orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    // Qt's own order of the arrows: an ascending column shows SortDown.
    option.sortIndicator = QStyleOptionHeader::None;
    if (lower && isSortIndicatorShown() && sortIndicatorSection() == logicalIndex)
        option.sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                          : QStyleOptionHeader::SortUp;
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
    QRect textRect = rect.adjusted(2, 0, -2, 0);
    if (option.sortIndicator != QStyleOptionHeader::None) {
        QStyleOptionHeader arrow = option;
        arrow.rect = style()->subElementRect(QStyle::SE_HeaderArrow, &option, this);
        style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &arrow, painter, this);
        // The title keeps clear of an arrow at its side.
        if (arrow.rect.width() < rect.width() / 2) {
            if (arrow.rect.center().x() > rect.center().x())
                textRect.setRight(std::min(textRect.right(), arrow.rect.left() - 2));
            else
                textRect.setLeft(std::max(textRect.left(), arrow.rect.right() + 2));
        }
    }
    painter->save();
    painter->setPen(option.palette.color(QPalette::ButtonText));
    if (upwards) {
        painter->translate(rect.bottomLeft());
        painter->rotate(-90);
        painter->drawText(QRect(0, 0, rect.height(), rect.width()), Qt::AlignCenter, text);
    } else {
        painter->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                          fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    }
    painter->restore();
}

void TwoLevelHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    if (upperTitle(logicalIndex).isEmpty()) {
        paintTitle(painter, rect, logicalIndex, lowerTitle(logicalIndex), verticalTitle(logicalIndex), true);
        return;
    }
    const int half = rect.height() / 2;
    paintTitle(painter, QRect(rect.left(), rect.top() + half, rect.width(), rect.height() - half), logicalIndex,
               lowerTitle(logicalIndex), false, true);
    // The upper title across every column that shares it; each of them paints the same.
    const auto [first, last] = upperSpan(logicalIndex);
    const int left = sectionViewportPosition(first);
    const int right = sectionViewportPosition(last) + sectionSize(last);
    painter->save();
    painter->setClipRect(rect);
    paintTitle(painter, QRect(left, rect.top(), right - left, half), first, upperTitle(logicalIndex), false, false);
    painter->restore();
}

QSize TwoLevelHeader::sectionSizeFromContents(int logicalIndex) const
{
    const QSize single = QHeaderView::sectionSizeFromContents(logicalIndex);
    const int line = fontMetrics().height() + 6;
    if (verticalTitle(logicalIndex))
        return {line, std::max(2 * line, fontMetrics().horizontalAdvance(lowerTitle(logicalIndex)) + 8)};
    return {single.width(), std::max(single.height(), 2 * line)};
}

void TwoLevelHeader::mousePressEvent(QMouseEvent *event)
{
    // QHeaderView makes every title clickable or none: the press decides for its column,
    // on the column's own title, not on the upper one it shares. Dragging a column's edge
    // to resize it works on every column alike.
    const QPoint at = event->position().toPoint();
    const int column = logicalIndexAt(at);
    setSectionsClickable(titleButton(column) && (upperTitle(column).isEmpty() || at.y() >= height() / 2));
    QHeaderView::mousePressEvent(event);
}

} // namespace app
