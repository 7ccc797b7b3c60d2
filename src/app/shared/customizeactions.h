#pragma once
// The user's own shortcuts for a window's actions. A window carries one
// TkwCustomizeActionList: it loads the stored shortcuts when the window is built,
// offers the dialog "Действия" from the window's context menu (the place of the
// system-menu item a Windows window would have) and stores the shortcuts when the
// window goes, under base + action name + "\Shortcut" in the application storage.
// Which actions take part: those with a non-empty "category" property outside the
// hidden categories, in the window's order.

#include <QDialog>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace model {
class AppStorage;
}

namespace app {

class TkwCustomizeActionList final : public QObject {
    Q_OBJECT
public:
    // `window` holds the actions (QWidget::actions()); `storage` and `storagePath` are
    // those of the window's placement ("Main\\"); without a storage nothing is loaded
    // or saved. The component's name goes into the stored paths.
    TkwCustomizeActionList(QWidget *window, model::AppStorage *storage, const QString &storagePath,
                           const QString &name = QStringLiteral("kwCustomizeActionList"));
    // Saves unless saved already, when AutoSetProps is on.
    ~TkwCustomizeActionList() override;

    bool AutoSetProps = false;
    bool SaveCaptions = false;
    bool SaveHints = false;
    QStringList HiddenCategories;
    QString MenuItemCaption = QStringLiteral("Действия");

    // Loads at once when `on`, as a window does when it has been built.
    void setAutoSetProps(bool on);
    void setAddToMenu(bool on);
    bool AddToMenu() const { return m_addToMenu; }

    QList<QAction *> actions() const;
    QString basePath() const;
    void LoadProperties();
    void SaveProperties();
    // Opens the dialog; returns true when it closed with OK (its "Close" never does).
    bool Execute();

    // Gives `action` the shortcut; "" when done, otherwise
    // why it was refused (another action has it, or it cannot be stored).
    QString assignShortcut(QAction *action, const QKeySequence &shortcut);
    // The context-menu item that opens the dialog (while AddToMenu is on).
    QAction *menuAction() const { return m_menuAction; }

signals:
    // The dialog opened from the menu closed; what it changed is in the storage's memory.
    void customized();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showMenu(const QPoint &globalPos);

    QWidget *m_window;
    model::AppStorage *m_storage;
    QString m_storagePath;
    bool m_addToMenu = false;
    bool m_saved = false;
    QAction *m_menuAction = nullptr;
    QAction *m_keyMenuAction = nullptr;
};

// A field that takes one key combination, as the hot-key control of Windows: the keys
// pressed are shown and kept; Backspace or Delete alone clears it.
class HotKeyEdit final : public QLineEdit {
    Q_OBJECT
public:
    explicit HotKeyEdit(QWidget *parent = nullptr);
    QKeySequence shortcut() const { return m_shortcut; }
    void setShortcut(const QKeySequence &shortcut);

signals:
    void shortcutEdited(const QKeySequence &shortcut);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    QKeySequence m_shortcut;
};

class TdlgKwCustomizeAction final : public QDialog {
    Q_OBJECT
public:
    explicit TdlgKwCustomizeAction(TkwCustomizeActionList &list, QWidget *parent = nullptr);

    QTreeWidget *tvActions() const { return m_tvActions; }
    HotKeyEdit *hkShortcut() const { return m_hkShortcut; }
    QLineEdit *edCaption() const { return m_edCaption; }
    QLineEdit *edHint() const { return m_edHint; }
    QPushButton *bbtCancel() const { return m_bbtCancel; }
    // The action of the selected node (nullptr on a category).
    QAction *selectedAction() const;

private:
    void FillActionTree();
    void StoreActionProps(QAction *action);
    void ShowActionProps(QAction *action);
    void SetEditorsVisible(bool visible);
    void shortcutEdited(const QKeySequence &shortcut);

    TkwCustomizeActionList &m_list;
    QTreeWidget *m_tvActions = nullptr;
    QList<QWidget *> m_editors;
    QLineEdit *m_edCaption = nullptr;
    QLineEdit *m_edHint = nullptr;
    HotKeyEdit *m_hkShortcut = nullptr;
    QPushButton *m_bbtCancel = nullptr;
};

// The action's tip names its key, "Сканиране на файлове (F5)", with the hint below it, and
// follows the key the user gives it; without a key the tip stays as it was made.
void ShowKeyInToolTip(QAction *action);

// The text the dialog lists an action under: caption, else hint, else name.
QString ActionDisplayText(const QAction *action);

} // namespace app
