#pragma once
// Workbooks described cell by cell and written by the peers (write_workbooks.py:
// openpyxl, xlwt, or LibreOffice from openpyxl's file).

#include "precondition.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <vector>

namespace testpeers {

// What a peer writes into one sheet: cells (row, column, value; 1-based; a text starting
// with "=" is a formula) and unlocked rectangles (row1, column1, row2, column2).
struct SheetPlan {
    QString name;
    QJsonArray cells;
    QJsonArray unlocked;
    void set(int row, int col, const QJsonValue &value) { cells.append(QJsonArray{row, col, value}); }
    // A text cell even when the text begins with "=".
    void setText(int row, int col, const QString &text)
    {
        cells.append(QJsonArray{row, col, QJsonObject{{QStringLiteral("text"), text}}});
    }
    void unlock(int row1, int col1, int row2, int col2) { unlocked.append(QJsonArray{row1, col1, row2, col2}); }
};

// A workbook for the peers to write: its path, writer and sheets.
struct BookPlan {
    QString path;
    QString format; // "xlsx", "xls", "lo-xls", "lo-xlsx"
    std::vector<SheetPlan> sheets;
    // The named sheet, added after the others when the book has none of that name.
    SheetPlan &sheet(const QString &name);
};

// Writes the books with the peers, the description kept in `workDir`; when they cannot,
// the current test ends there.
void writeWorkbooks(const std::vector<BookPlan> &books, const QString &workDir,
                    const precondition::Where &where = precondition::Where::current());

} // namespace testpeers
