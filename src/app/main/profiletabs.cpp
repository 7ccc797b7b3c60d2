// The tab strip and the profile box change together and without running a switch while
// the strip is rebuilt: a switch stores the controls into the profile left, which would be
// the wrong one half-way through a rebuild.

#include "app/main/profiletabs.h"

#include "model/error.h"

#include "app/shared/plaincaption.h"
#include "model/presets.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QTabBar>

namespace app {

void ProfileTabs::createTabs(QBoxLayout *layout, const QList<QAction *> &menu)
{
    m_tabs = new QTabBar(m_window.widget);
    m_tabs->setObjectName(QStringLiteral("tc"));
    m_tabs->setShape(QTabBar::RoundedSouth);
    m_tabs->setExpanding(false);
    m_tabs->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_tabs->addActions(menu);
    layout->addWidget(m_tabs);
    QObject::connect(m_tabs, &QTabBar::currentChanged, m_window.widget, [this](int index) {
        if (!m_switchBlocked)
            switched(index);
    });
}

QComboBox *ProfileTabs::createBox(QWidget *parent)
{
    m_box = new QComboBox(parent);
    m_box->setObjectName(QStringLiteral("diPresets"));
    m_box->setEditable(false);
    m_box->setMinimumContentsLength(16);
    QObject::connect(m_box, &QComboBox::activated, m_window.widget, [this](int index) {
        if (index != m_tabs->currentIndex())
            m_tabs->setCurrentIndex(index);
    });
    return m_box;
}

void ProfileTabs::withoutSwitch(const std::function<void()> &change)
{
    m_switchBlocked = true;
    change();
    m_switchBlocked = false;
}

void ProfileTabs::fill()
{
    m_window.widget->setUpdatesEnabled(false);
    withoutSwitch([this] {
        while (m_tabs->count() > 0)
            m_tabs->removeTab(0);
        for (int i = 0; i < m_presets.Count(); ++i)
            m_tabs->addTab(plainCaption(m_presets.Items(i).Name));
        if (m_tabs->count() > 0)
            m_tabs->setCurrentIndex(0);
    });
    m_window.widget->setUpdatesEnabled(true);
}

void ProfileTabs::showFirst()
{
    rebuildBox();
    m_shownTab = m_tabs->currentIndex();
    m_window.loadProfile(m_shownTab);
    m_box->setCurrentIndex(m_shownTab);
}

void ProfileTabs::rebuildBox()
{
    const QSignalBlocker block(m_box);
    m_box->clear();
    for (int i = 0; i < m_tabs->count() && i < m_presets.Count(); ++i)
        m_box->addItem(m_presets.Items(i).Name);
    m_box->setCurrentIndex(m_tabs->currentIndex());
}

void ProfileTabs::setEnabled(bool enabled)
{
    m_tabs->setEnabled(enabled);
    m_box->setEnabled(enabled);
}

int ProfileTabs::currentIndex() const
{
    return m_tabs->currentIndex();
}

model::TPresetItem *ProfileTabs::currentProfile()
{
    const int index = m_tabs->currentIndex();
    return index >= 0 && index < m_presets.Count() ? &m_presets.Items(index) : nullptr;
}

QString ProfileTabs::currentName() const
{
    const int index = m_tabs->currentIndex();
    return index >= 0 && index < m_presets.Count() ? m_presets.Items(index).Name : QString();
}

void ProfileTabs::switched(int index)
{
    m_window.storeProfile(m_shownTab);
    m_shownTab = index;
    m_window.loadProfile(index);
    if (m_box->currentIndex() != index) {
        const QSignalBlocker block(m_box);
        m_box->setCurrentIndex(index);
    }
    if (index < 0)
        return;
    // The scan results belong to the profile that was left.
    m_window.forgetScan();
    m_window.updateActions();
}

void ProfileTabs::add()
{
    if (m_window.isRunning())
        return;
    m_window.widget->setUpdatesEnabled(false);
    m_window.storeProfile(m_tabs->currentIndex());
    model::TPresetItem item;
    if (const model::TPresetItem *current = currentProfile())
        item.Assign(*current);
    item.Name = QStringLiteral("Копие на %1").arg(item.Name);
    m_presets.Add(item);
    withoutSwitch([&] { m_tabs->addTab(plainCaption(item.Name)); });
    if (m_shownTab < 0) { // the first tab of an empty strip became current
        m_shownTab = m_tabs->currentIndex();
        m_window.loadProfile(m_shownTab);
    }
    {
        const QSignalBlocker block(m_box);
        m_box->addItem(item.Name);
        m_box->setCurrentIndex(m_tabs->currentIndex());
    }
    m_window.widget->setUpdatesEnabled(true);
    m_window.updateActions();
}

void ProfileTabs::rename()
{
    const int index = m_tabs->currentIndex();
    if (index < 0 || m_window.isRunning())
        return;
    const QString current = m_presets.Items(index).Name;
    const QString name = m_window.askName(current).value_or(current);
    m_tabs->setTabText(index, plainCaption(name));
    m_presets.Items(index).Name = name;
    rebuildBox();
}

void ProfileTabs::remove()
{
    if (m_window.isRunning() || m_tabs->currentIndex() < 0)
        return;
    const QString name = m_tabs->tabText(m_tabs->currentIndex());
    if (m_tabs->count() <= 1) {
        m_window.tell(model::errorText(model::Fault::ProfileOnlyOneLeft, {name}));
        return;
    }
    // What the controls show is kept first, so that answering No loses nothing.
    m_window.storeProfile(m_tabs->currentIndex());
    if (m_window.confirmRemove(name)) {
        const int index = m_tabs->currentIndex();
        const bool wasLast = index == m_tabs->count() - 1;
        if (wasLast)
            m_tabs->setCurrentIndex(index - 1); // runs the switch
        withoutSwitch([&] { m_tabs->removeTab(index); });
        m_presets.Remove(index);
        m_shownTab = m_tabs->currentIndex();
        rebuildBox();
        if (!wasLast) // another profile moved under the current tab
            m_window.forgetScan();
    }
    m_window.loadProfile(m_tabs->currentIndex());
}

} // namespace app
