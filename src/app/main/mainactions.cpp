// The main window's action table and toolbar. The names, captions, hints, shortcuts and
// categories are those users know from the other copies of the program; the shortcuts
// can be changed by the user (customizeactions.h), so the table gives only the defaults.

#include "app/main/mainactions.h"

#include "app/shared/themedicon.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace app {

namespace {

const QString kConvertCaption = QStringLiteral("Обработка (%1)");

// An action of the window; the views and choices of the outputs are made with their groups.
struct ActionRow {
    const char *name;
    QString caption;
    QString hint;
    QKeySequence shortcut;
    QString category;
    std::function<void()> MainActions::Handlers::*execute;
};

} // namespace

QAction *MainActions::make(const char *name, const QString &caption, const QString &hint, const QKeySequence &key,
                           const QString &category)
{
    auto *a = new QAction(caption, &m_window);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint.isEmpty() ? caption : hint);
    a->setStatusTip(hint);
    a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    a->setProperty("category", category);
    m_window.addAction(a);
    return a;
}

void MainActions::create(const Handlers &handlers, const ProfileBoxMaker &profileBox)
{
    using H = Handlers;
    const QString buttons = QStringLiteral("Бутони");
    const QString profiles = QStringLiteral("Профили");
    const ActionRow rows[] = {
        {.name = "acScanFiles", .caption = QStringLiteral("Сканиране на файлове"),
         .hint = QStringLiteral("Сканиране на файловете от\nдиректорията с отчетите и \nподготовката им за обработка."),
         .shortcut = Qt::Key_F5, .category = buttons, .execute = &H::scanFiles},
        {.name = "acScanFile", .caption = QStringLiteral("Сканиране на файл"), .category = buttons,
         .execute = &H::scanFile},
        {.name = "acCorrectFiles", .caption = QStringLiteral("Корекция приети/неравнени файлове"),
         .shortcut = Qt::Key_F8, .category = buttons, .execute = &H::correctFiles},
        {.name = "acConvert", .caption = kConvertCaption.arg(0),
         .hint = QStringLiteral("Обработка на сканираните и\nподготвени файлове"), .shortcut = Qt::Key_F9,
         .category = buttons, .execute = &H::convert},
        {.name = "acCompare", .caption = QStringLiteral("Сравнение"), .shortcut = QKeySequence(Qt::CTRL | Qt::Key_F5),
         .category = buttons, .execute = &H::compare},
        {.name = "acProperties", .caption = QStringLiteral("Настройки"),
         .hint = QStringLiteral("Настройки за отчетния период"), .shortcut = QKeySequence(Qt::CTRL | Qt::Key_O),
         .category = buttons, .execute = &H::properties},
        {.name = "acAbout", .caption = QStringLiteral("За програмата"), .hint = QStringLiteral("За програмата"),
         .shortcut = Qt::Key_F1, .category = buttons, .execute = &H::about},
        {.name = "acExit", .caption = QStringLiteral("Изход"), .shortcut = QKeySequence(Qt::ALT | Qt::Key_X),
         .category = buttons, .execute = &H::exit},
        {.name = "acChangeSkin", .caption = QStringLiteral("Избор на тема"), .hint = QStringLiteral("Избор на тема"),
         .category = buttons, .execute = &H::changeSkin},
        {.name = "acRemoteSupport", .caption = QStringLiteral("Отдалечена поддръжка"),
         .hint = QStringLiteral("Отдалечена поддръжка"), .category = buttons, .execute = &H::remoteSupport},
        {.name = "acAdd", .caption = QStringLiteral("Добавяне"), .hint = QStringLiteral("Добавяне на профил"),
         .category = profiles, .execute = &H::addProfile},
        // The last letter of the caption is a Latin "e", as users of the other copies know it.
        {.name = "acRename", .caption = QStringLiteral("Преименуванe"), .hint = QStringLiteral("Преименуване на профил"),
         .category = profiles, .execute = &H::renameProfile},
        {.name = "acRemove", .caption = QStringLiteral("Премахване"), .hint = QStringLiteral("Премахване на профил"),
         .category = profiles, .execute = &H::removeProfile},
    };
    for (const ActionRow &row : rows)
        QObject::connect(make(row.name, row.caption, row.hint, row.shortcut, row.category), &QAction::triggered,
                         &m_window, handlers.*row.execute);
    createToolBar(profileBox);
}

void MainActions::createToolBar(const ProfileBoxMaker &profileBox)
{
    QToolBar *bar = m_window.addToolBar(QStringLiteral("Бутони"));
    bar->setObjectName(QStringLiteral("Бутони"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->toggleViewAction()->setEnabled(false);
    enum class Item { Action, Separator, ProfileBox, Stretch };
    const std::pair<Item, const char *> items[] = {
        {Item::Action, "acAbout"},       {Item::Action, "acRemoteSupport"}, {Item::Action, "acChangeSkin"},
        {Item::Separator, nullptr},      {Item::Action, "acProperties"},    {Item::ProfileBox, nullptr},
        {Item::Action, "acAdd"},         {Item::Action, "acRename"},        {Item::Action, "acRemove"},
        {Item::Stretch, nullptr},        {Item::Action, "acExit"},
    };
    for (const auto &[kind, name] : items) {
        switch (kind) {
        case Item::Action:
            bar->addAction(action(name));
            break;
        case Item::Separator:
            bar->addSeparator();
            break;
        case Item::ProfileBox:
            bar->addWidget(new QLabel(QStringLiteral(" Профили "), bar));
            bar->addWidget(profileBox(bar));
            break;
        case Item::Stretch: { // puts the exit at the right
            auto *space = new QWidget(bar);
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            bar->addWidget(space);
            break;
        }
        }
    }
    // Settings and exit carry a picture beside their caption, in the theme's text colour.
    const std::pair<const char *, QStyle::StandardPixmap> pictured[] = {
        {"acProperties", QStyle::SP_FileDialogDetailedView},
        {"acExit", QStyle::SP_DialogCloseButton},
    };
    for (const auto &[name, picture] : pictured) {
        QAction *a = action(name);
        a->setIcon(themedStandardIcon(picture));
        if (auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(a)))
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    // The toolbar's buttons take part in Tab like every other control, and so does its
    // extension button, whose menu holds the actions a narrow window has no room for.
    for (QToolButton *button : bar->findChildren<QToolButton *>())
        button->setFocusPolicy(Qt::TabFocus);
    // The first start is wide enough for the whole row, so that no item waits behind the
    // toolbar's extension button; a stored placement may still make it narrower.
    int wanted = bar->sizeHint().width();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        wanted = std::min(wanted, screen->availableGeometry().width());
    if (wanted > m_window.width())
        m_window.resize(wanted, m_window.height());
}

void MainActions::showOnButtons(const std::vector<std::pair<QToolButton *, const char *>> &buttons) const
{
    for (const auto &[button, name] : buttons) {
        button->setDefaultAction(action(name));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
}

QAction *MainActions::action(const QString &name) const
{
    return m_window.findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
}

void MainActions::setConvertCaption(int count)
{
    action("acConvert")->setText(kConvertCaption.arg(count));
}

void MainActions::enable(const State &state)
{
    const bool idle = !state.running;
    action("acScanFiles")->setEnabled(idle && state.reportFolderGiven);
    action("acScanFile")->setEnabled(idle);
    action("acCorrectFiles")->setEnabled(idle);
    action("acConvert")->setEnabled(idle && state.activeReports && state.anyOutputTicked);
    action("acCompare")->setEnabled(idle);
    action("acAdd")->setEnabled(idle);
    action("acRename")->setEnabled(idle && state.profileCurrent);
    action("acRemove")->setEnabled(idle && state.profileCurrent);
}

} // namespace app
