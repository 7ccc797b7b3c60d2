#pragma once
// A grid's column titles on two levels: a title "Upper|Lower" stands under the upper
// title that it shares with its neighbours of the same upper title, written once above
// them all; a title without a bar fills both levels. A narrow column can have its title
// written upwards. Only the columns given title buttons answer a click on their title
// (QHeaderView::sectionClicked, and the sort indicator when it is shown), which stands
// in their lower title.

#include <QHeaderView>
#include <QSet>

namespace app {

class TwoLevelHeader final : public QHeaderView {
    Q_OBJECT
public:
    explicit TwoLevelHeader(QWidget *parent = nullptr);

    // The title of `logicalIndex` is written bottom to top.
    void setVerticalTitle(int logicalIndex);
    bool verticalTitle(int logicalIndex) const { return m_vertical.contains(logicalIndex); }
    void setTitleButtons(const QSet<int> &logicalIndexes) { m_buttons = logicalIndexes; }
    bool titleButton(int logicalIndex) const { return m_buttons.contains(logicalIndex); }
    // The two levels of a column's title; the upper one is empty for a single-level title.
    QString upperTitle(int logicalIndex) const;
    QString lowerTitle(int logicalIndex) const;
    // The columns, first and last in visual order, that share the upper title of
    // `logicalIndex` (the column alone when it has none).
    std::pair<int, int> upperSpan(int logicalIndex) const;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString title(int logicalIndex) const;
    // `lower`: the column's own title (with its pressed state and sort indicator), not
    // the upper one it shares.
    void paintTitle(QPainter *painter, const QRect &rect, int logicalIndex, const QString &text, bool upwards,
                    bool lower) const;

    QSet<int> m_vertical;
    QSet<int> m_buttons;
};

} // namespace app
