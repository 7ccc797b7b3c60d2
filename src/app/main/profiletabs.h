#pragma once
// The profiles of the main window: the tab strip `tc` with a tab per profile and the
// toolbar's profile box `diPresets`, kept in step with the profile list, and the profile
// actions (add a copy of the current profile, rename, remove). All tabs share the
// window's controls, so a switch asks the window to store its controls into the profile
// that is left and to show the profile that is entered; the controls are the window's.

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QBoxLayout;
class QComboBox;
class QTabBar;
class QWidget;

namespace model {
class TPresets;
struct TPresetItem;
} // namespace model

namespace app {

class ProfileTabs {
public:
    // What the tabs ask of the window.
    struct Window {
        QWidget *widget = nullptr;
        // The window's controls into the profile of a tab, and back.
        std::function<void(int index)> storeProfile;
        std::function<void(int index)> loadProfile;
        // Another profile came under the current tab: the scan results are not its.
        std::function<void()> forgetScan;
        std::function<void()> updateActions;
        std::function<bool()> isRunning;
        // The profile's new name; nullopt when cancelled.
        std::function<std::optional<QString>(const QString &current)> askName;
        // Whether to remove the profile of this name.
        std::function<bool(const QString &name)> confirmRemove;
        // Tells the user why nothing was done.
        std::function<void(const QString &text)> tell;
    };

    ProfileTabs(model::TPresets &presets, Window window) : m_presets(presets), m_window(std::move(window)) {}

    // The tab strip under `layout`, its context menu holding `menu`.
    void createTabs(QBoxLayout *layout, const QList<QAction *> &menu);
    // The profile box, a child of `parent`.
    QComboBox *createBox(QWidget *parent);

    // A tab per profile, the first one current; no switch is run.
    void fill();
    // The window's creation: the box lists the tabs and the current profile is shown.
    void showFirst();
    void setEnabled(bool enabled);

    QTabBar *tabs() const { return m_tabs; }
    QComboBox *box() const { return m_box; }
    int currentIndex() const;
    model::TPresetItem *currentProfile();
    QString currentName() const;

    void add();
    void rename();
    void remove();

private:
    void switched(int index);
    void rebuildBox();
    void withoutSwitch(const std::function<void()> &change);

    model::TPresets &m_presets;
    Window m_window;
    QTabBar *m_tabs = nullptr;
    QComboBox *m_box = nullptr;
    // The tab whose profile the controls show.
    int m_shownTab = -1;
    bool m_switchBlocked = false;
};

} // namespace app
