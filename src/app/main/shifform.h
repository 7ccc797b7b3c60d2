#pragma once
// The code picker "Избор...": every code of one sheet kind of the template with its
// name, from a template code cache, the current selection ticked; confirming returns
// the ticked codes as comma text.

#include <QDialog>
#include <QPalette>

#include <memory>

class QAction;
class QTableWidget;

namespace Ui {
class ShifForm;
}

namespace model {
class AppStorage;
}

namespace app {

class TkwCustomizeActionList;

class TShifForm final : public QDialog {
    Q_OBJECT
public:
    // `storage`: where the buttons' shortcuts are kept (none in tests).
    explicit TShifForm(QWidget *parent = nullptr, model::AppStorage *storage = nullptr);
    ~TShifForm() override;

    // Fills the list from `cacheFile` (a missing file gives an empty list) with the
    // codes of `shifs` ticked, shows the dialog modally, and on "Избор" replaces `shifs`
    // by the ticked codes in list order. Returns true when confirmed.
    bool Execute(const QString &cacheFile, QString &shifs);

    // The two halves of Execute, for callers that show the dialog themselves.
    void fill(const QString &cacheFile, const QString &shifs);
    QString chosen() const;

    QTableWidget *grid() const;
    QAction *acSelectAll() const { return m_acSelectAll; }
    QAction *acSelectInvert() const { return m_acSelectInvert; }
    QAction *acSelectNone() const { return m_acSelectNone; }

    // The widths of the table's fields; longer texts are cut.
    static constexpr int kCodeWidth = 4;
    static constexpr int kNameWidth = 150;

private:
    enum class Mark { All, None, Invert };
    void mark(Mark how);
    void paintRow(int row);

    std::unique_ptr<Ui::ShifForm> m_ui;
    model::AppStorage *m_storage;
    QAction *m_acSelectAll = nullptr;
    QAction *m_acSelectInvert = nullptr;
    QAction *m_acSelectNone = nullptr;
    std::unique_ptr<TkwCustomizeActionList> m_customizeActions;
    // The theme's colours, in which ticked rows are drawn (the grid's own highlight is
    // the paler one of a selection).
    QPalette m_tickPalette;
};

} // namespace app
