#pragma once
// The pairing dialog "Сравнение на отчети": every report of side 1 with the report of
// side 2 it is compared with and whether it takes part. A partner is chosen by its
// organisation or by its file from a drop-down ("<няма>" for none); every change goes
// straight into the comparison's pairing, "Справка" confirms and "Отказ" ends the run.
// The rows can be sorted by the report's name or file (their titles are buttons); each
// row keeps the position of its report in side 1's list, so a sorted row still speaks
// of its own report.

#include <QDialog>

#include <memory>
#include <unordered_map>

class QAction;
class QComboBox;
class QTableWidget;

namespace compare {
class TCompareReports;
class TReportFile;
}

namespace app {

class GridFooter;
class TkwCustomizeActionList;

class TFormMatchFiles final : public QDialog {
    Q_OBJECT
public:
    enum Column { ThisActive, ThisName, ThisFile, OtherName, OtherFile };

    explicit TFormMatchFiles(compare::TCompareReports &reports, QWidget *parent = nullptr);
    ~TFormMatchFiles() override;

    QTableWidget *DBGridEh1() const { return m_grid; }
    QAction *action(const QString &name) const;
    // The drop-down of a row's partner by organisation or by file, opened for good.
    QComboBox *partnerBox(int row, Column column) const;
    // "<няма>" is entry 0 of both drop-downs, the other side's files follow in list order.
    void choosePartner(int row, int otherIndexOrNone);
    // The position in side 1's list of the report a row shows.
    int thisId(int row) const;
    // The footer row: the number of rows stands under "Име".
    GridFooter *footer() const { return m_footer; }
    QString footerText() const;

private:
    void fillRows();
    void showRow(int row);
    void setActive(int row, bool active);
    void selectAll(bool withPartner);
    void selectAllWithPartner();
    void selectNone();

    compare::TCompareReports &m_reports;
    QTableWidget *m_grid = nullptr;
    GridFooter *m_footer = nullptr;
    bool m_filling = false;
    // The entry of each other-side file in the partner lists ("<няма>" is entry 0).
    std::unordered_map<const compare::TReportFile *, int> m_otherEntry;
    std::unique_ptr<TkwCustomizeActionList> m_customizeActions;
};

} // namespace app
