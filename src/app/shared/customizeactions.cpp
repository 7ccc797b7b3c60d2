#include "app/shared/customizeactions.h"

#include "model/appstorage.h"
#include "app/shared/shortcutcode.h"
#include "model/error.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace app {

namespace {

constexpr int kActionRole = Qt::UserRole + 1;

QString categoryOf(const QAction *action)
{
    return action->property("category").toString();
}

QString keyText(const QKeySequence &shortcut)
{
    return shortcut.toString(QKeySequence::NativeText);
}

QAction *actionOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, kActionRole).value<QAction *>() : nullptr;
}

} // namespace

void ShowKeyInToolTip(QAction *action)
{
    const QString plain = action->toolTip();
    const auto update = [action, plain] {
        QString tip = plain;
        if (!action->shortcut().isEmpty()) {
            tip = QStringLiteral("%1 (%2)").arg(action->text(), keyText(action->shortcut()));
            if (!action->statusTip().isEmpty() && action->statusTip() != action->text())
                tip += u'\n' + action->statusTip();
        }
        // Setting the tip announces a change: only a different one is set.
        if (tip != action->toolTip())
            action->setToolTip(tip);
    };
    QObject::connect(action, &QAction::changed, action, update);
    update();
}

QString ActionDisplayText(const QAction *action)
{
    if (!action->text().isEmpty())
        return action->text();
    if (!action->statusTip().isEmpty())
        return action->statusTip();
    return action->objectName();
}

// ---------------------------------------------------------------- the component

TkwCustomizeActionList::TkwCustomizeActionList(QWidget *window, model::AppStorage *storage, const QString &storagePath,
                                               const QString &name)
    : QObject(nullptr), m_window(window), m_storage(storage), m_storagePath(storagePath)
{
    setObjectName(name);
    for (QAction *a : m_window->actions())
        if (!categoryOf(a).isEmpty())
            ShowKeyInToolTip(a);
}

TkwCustomizeActionList::~TkwCustomizeActionList()
{
    setAddToMenu(false);
    if (AutoSetProps && !m_saved) {
        m_saved = true;
        SaveProperties();
    }
}

void TkwCustomizeActionList::setAutoSetProps(bool on)
{
    AutoSetProps = on;
    if (on)
        LoadProperties();
}

void TkwCustomizeActionList::setAddToMenu(bool on)
{
    if (on == m_addToMenu)
        return;
    m_addToMenu = on;
    if (on) {
        m_menuAction = new QAction(MenuItemCaption, this);
        m_menuAction->setObjectName(QStringLiteral("ActionMenuItem"));
        connect(m_menuAction, &QAction::triggered, this, [this] {
            Execute();
            SaveProperties();
            emit customized();
        });
        // The keys of a context menu do what a right click on the control in focus does:
        // its own menu where it has one, else the window's with "Действия". (Where the
        // platform turns the Menu key into a context menu itself, its menu comes first
        // and takes the key.)
        m_keyMenuAction = new QAction(MenuItemCaption, this);
        m_keyMenuAction->setObjectName(QStringLiteral("ActionMenuKeys"));
        m_keyMenuAction->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
        m_keyMenuAction->setShortcutContext(Qt::WindowShortcut);
        connect(m_keyMenuAction, &QAction::triggered, this, [this] {
            QWidget *focus = m_window->focusWidget();
            QWidget *target = focus && m_window->isAncestorOf(focus) && focus->isVisible() ? focus : m_window;
            const QPoint at(target->width() / 2, target->height() / 2);
            QContextMenuEvent event(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at));
            QApplication::sendEvent(target, &event);
        });
        m_window->addAction(m_keyMenuAction);
        m_window->installEventFilter(this);
    } else {
        m_window->removeEventFilter(this);
        delete m_keyMenuAction;
        m_keyMenuAction = nullptr;
        delete m_menuAction;
        m_menuAction = nullptr;
    }
}

void TkwCustomizeActionList::showMenu(const QPoint &globalPos)
{
    QMenu menu(m_window);
    menu.addAction(m_menuAction);
    menu.exec(globalPos);
}

bool TkwCustomizeActionList::eventFilter(QObject *watched, QEvent *event)
{
    // A right click on the window itself (no child took it) offers "Действия" where a
    // Windows window has it in its system menu.
    if (watched == m_window && event->type() == QEvent::ContextMenu && m_menuAction) {
        showMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QList<QAction *> TkwCustomizeActionList::actions() const
{
    QList<QAction *> list;
    for (QAction *a : m_window->actions()) {
        const QString category = categoryOf(a);
        if (!category.isEmpty() && !HiddenCategories.contains(category) && a != m_menuAction)
            list << a;
    }
    return list;
}

QString TkwCustomizeActionList::basePath() const
{
    QString base = m_storagePath;
    if (!base.isEmpty() && !base.endsWith(u'\\'))
        base += u'\\';
    return base + objectName() + u'\\';
}

void TkwCustomizeActionList::LoadProperties()
{
    if (!m_storage)
        return;
    const QString base = basePath();
    QList<QKeySequence> taken;
    for (QAction *a : actions()) {
        const QString path = base + a->objectName() + u'\\';
        if (SaveCaptions)
            a->setText(m_storage->readString(path + QStringLiteral("Caption"), a->text()));
        if (SaveHints)
            a->setStatusTip(m_storage->readString(path + QStringLiteral("Hint"), a->statusTip()));
        const std::optional<int> current = shortcutToCode(a->shortcut());
        const int code = m_storage->readInteger(path + QStringLiteral("Shortcut"), current.value_or(0));
        QKeySequence shortcut = codeToShortcut(code);
        // A file written by hand or by an older copy may give two actions one key; the
        // first keeps it, because Qt would fire neither.
        if (!shortcut.isEmpty() && taken.contains(shortcut))
            shortcut = QKeySequence();
        if (!shortcut.isEmpty())
            taken << shortcut;
        a->setShortcut(shortcut);
    }
}

void TkwCustomizeActionList::SaveProperties()
{
    if (!m_storage)
        return;
    const QString base = basePath();
    for (QAction *a : actions()) {
        const QString path = base + a->objectName() + u'\\';
        if (SaveCaptions)
            m_storage->writeString(path + QStringLiteral("Caption"), a->text());
        if (SaveHints)
            m_storage->writeString(path + QStringLiteral("Hint"), a->statusTip());
        m_storage->writeInteger(path + QStringLiteral("Shortcut"), shortcutToCode(a->shortcut()).value_or(0));
    }
}

bool TkwCustomizeActionList::Execute()
{
    TdlgKwCustomizeAction dialog(*this, m_window);
    return dialog.exec() == QDialog::Accepted;
}

QString TkwCustomizeActionList::assignShortcut(QAction *action, const QKeySequence &shortcut)
{
    if (!shortcutToCode(shortcut))
        return model::errorText(model::Fault::ShortcutNotKept, {keyText(shortcut)});
    if (!shortcut.isEmpty())
        for (QAction *other : m_window->actions())
            if (other != action && other->shortcut() == shortcut)
            {
                // Several groups of a window may hold actions of one caption.
                const QString group = categoryOf(other).isEmpty() ? QString() : QStringLiteral(" (%1)").arg(categoryOf(other));
                return model::errorText(model::Fault::ShortcutTaken, {keyText(shortcut), ActionDisplayText(other), group});
            }
    action->setShortcut(shortcut);
    return {};
}

// ---------------------------------------------------------------- the hot-key field

HotKeyEdit::HotKeyEdit(QWidget *parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void HotKeyEdit::setShortcut(const QKeySequence &shortcut)
{
    m_shortcut = shortcut;
    setText(shortcut.isEmpty() ? QStringLiteral("Няма") : keyText(shortcut));
}

bool HotKeyEdit::event(QEvent *event)
{
    // Tab and Shift+Tab are keys to take, not a move to the next field.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

void HotKeyEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        event->ignore(); // the dialog closes
        return;
    }
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
        || key == Qt::Key_AltGr || key == Qt::Key_unknown || key == 0)
        return;
    QKeySequence chosen;
    if (!((key == Qt::Key_Backspace || key == Qt::Key_Delete) && mods == Qt::NoModifier))
        chosen = QKeySequence(event->keyCombination());
    setShortcut(chosen);
    emit shortcutEdited(chosen);
}

// ---------------------------------------------------------------- the dialog

TdlgKwCustomizeAction::TdlgKwCustomizeAction(TkwCustomizeActionList &list, QWidget *parent)
    : QDialog(parent), m_list(list)
{
    setObjectName(QStringLiteral("dlgKwCustomizeAction"));
    setWindowTitle(QStringLiteral("Действия"));

    m_tvActions = new QTreeWidget(this);
    m_tvActions->setObjectName(QStringLiteral("tvActions"));
    m_tvActions->setHeaderHidden(true);
    m_tvActions->setMinimumSize(260, 320);

    auto *lCaption = new QLabel(QStringLiteral("Надпис"), this);
    m_edCaption = new QLineEdit(this);
    m_edCaption->setObjectName(QStringLiteral("edCaption"));
    m_edCaption->setReadOnly(!list.SaveCaptions);
    auto *lHint = new QLabel(QStringLiteral("Подсказка"), this);
    m_edHint = new QLineEdit(this);
    m_edHint->setObjectName(QStringLiteral("edHint"));
    m_edHint->setReadOnly(!list.SaveHints);
    auto *lShortcut = new QLabel(QStringLiteral("Клавишна комбинация"), this);
    m_hkShortcut = new HotKeyEdit(this);
    m_hkShortcut->setObjectName(QStringLiteral("hkShortcut"));
    m_editors = {lCaption, m_edCaption, lHint, m_edHint, lShortcut, m_hkShortcut};
    connect(m_hkShortcut, &HotKeyEdit::shortcutEdited, this, &TdlgKwCustomizeAction::shortcutEdited);

    auto *editors = new QVBoxLayout;
    for (QWidget *w : m_editors)
        editors->addWidget(w);
    editors->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(m_tvActions, 1);
    top->addLayout(editors, 1);

    m_bbtCancel = new QPushButton(QStringLiteral("Close"), this);
    m_bbtCancel->setObjectName(QStringLiteral("bbtCancel"));
    connect(m_bbtCancel, &QPushButton::clicked, this, [this] {
        StoreActionProps(selectedAction());
        reject();
    });
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_bbtCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);

    FillActionTree();
    SetEditorsVisible(false);
    connect(m_tvActions, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *previous) {
                StoreActionProps(actionOf(previous));
                QAction *action = actionOf(current);
                if (action)
                    ShowActionProps(action);
                SetEditorsVisible(action != nullptr);
            });
    // The window cannot be resized, so the list is made wide enough for its longest caption.
    m_tvActions->resizeColumnToContents(0);
    m_tvActions->setMinimumWidth(std::max(m_tvActions->minimumWidth(),
                                          m_tvActions->columnWidth(0) + 2 * m_tvActions->frameWidth()
                                              + m_tvActions->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4));
    // The editors beside it, hidden until an action is chosen, keep as much room as before.
    setFixedSize(sizeHint().expandedTo(QSize(std::max(560, m_tvActions->minimumWidth() + 300), 380)));
}

QAction *TdlgKwCustomizeAction::selectedAction() const
{
    return actionOf(m_tvActions->currentItem());
}

void TdlgKwCustomizeAction::FillActionTree()
{
    for (QAction *a : m_list.actions()) {
        const QString category = a->property("category").toString();
        QTreeWidgetItem *top = nullptr;
        for (int i = 0; i < m_tvActions->topLevelItemCount() && !top; ++i)
            if (m_tvActions->topLevelItem(i)->text(0) == category)
                top = m_tvActions->topLevelItem(i);
        if (!top)
            top = new QTreeWidgetItem(m_tvActions, {category});
        auto *node = new QTreeWidgetItem(top, {ActionDisplayText(a)});
        node->setIcon(0, a->icon());
        node->setData(0, kActionRole, QVariant::fromValue(a));
    }
    m_tvActions->expandAll();
}

void TdlgKwCustomizeAction::StoreActionProps(QAction *action)
{
    if (!action)
        return;
    if (m_list.SaveHints)
        action->setStatusTip(m_edHint->text());
    if (m_list.SaveCaptions)
        action->setText(m_edCaption->text());
}

void TdlgKwCustomizeAction::ShowActionProps(QAction *action)
{
    // A text longer than its field is shown from its beginning, not scrolled to its end.
    m_edHint->setText(action->statusTip());
    m_edHint->setCursorPosition(0);
    m_edCaption->setText(action->text());
    m_edCaption->setCursorPosition(0);
    m_hkShortcut->setShortcut(action->shortcut());
}

void TdlgKwCustomizeAction::SetEditorsVisible(bool visible)
{
    setUpdatesEnabled(false);
    for (QWidget *w : m_editors)
        w->setVisible(visible);
    setUpdatesEnabled(true);
}

void TdlgKwCustomizeAction::shortcutEdited(const QKeySequence &shortcut)
{
    QAction *action = selectedAction();
    if (!action)
        return;
    const QString refusal = m_list.assignShortcut(action, shortcut);
    if (refusal.isEmpty())
        return;
    m_hkShortcut->setShortcut(action->shortcut());
    QMessageBox::warning(this, QStringLiteral("Действия"), refusal);
}

} // namespace app
