#pragma once
// A grid's footer row: texts that stand under their columns, in the tooltip colours,
// and follow those columns when they are resized, moved or scrolled sideways.

#include <QHash>
#include <QWidget>

class QLabel;
class QTableView;

namespace app {

class GridFooter final : public QWidget {
    Q_OBJECT
public:
    // Put the footer straight under `grid`, as wide as the grid.
    GridFooter(QTableView *grid, QWidget *parent);

    void setText(int column, const QString &text);
    QString text(int column) const;
    // The cell under `column`; null when the column has no text.
    QLabel *cell(int column) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeCells();

    QTableView *m_grid;
    // The strip under the grid's cells: a cell scrolled past the row titles is cut there.
    QWidget *m_strip;
    QHash<int, QLabel *> m_cells;
};

} // namespace app
