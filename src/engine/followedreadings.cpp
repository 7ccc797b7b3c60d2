#include "engine/followedreadings.h"

#include "engine/output_writers.h"

namespace engine {

FollowedReadings::FollowedReadings(ReportStatus &status, int count)
    : m_status(status), m_readings(static_cast<size_t>(std::max(0, count)))
{
}

template <class Change>
void FollowedReadings::change(int index, Change &&change)
{
    // One lock over the change and its showing: a reading never shows over the report the
    // run has turned to since.
    const std::lock_guard lock(m_mutex);
    Reading &reading = m_readings.at(static_cast<size_t>(index));
    change(reading);
    if (index == m_followed)
        show(reading);
}

void FollowedReadings::Progress::step(const QString &sheet, const QString &text, int count)
{
    m_readings.change(m_index, [&](Reading &r) {
        // A step without a text of its own goes on under the report's last one.
        if (!text.isEmpty())
            r.text = text;
        else if (!r.begun)
            r.text = kReadingData;
        r.begun = true;
        r.sheet = sheet;
        r.count = count;
        r.done = 0;
    });
}

void FollowedReadings::Progress::done(int count)
{
    m_readings.change(m_index, [&](Reading &r) { r.done = count; });
}

void FollowedReadings::follow(int index, const QString &shownName, const QString &caption)
{
    const std::lock_guard lock(m_mutex);
    m_followed = index;
    m_status.Update([&](model::LargeStatus &s) {
        s.groupBoxCaption = caption;
        s.statusTop = shownName;
        s.statusBottom = QStringLiteral("Зареждане на файл");
    });
    show(m_readings.at(static_cast<size_t>(index)));
}

void FollowedReadings::show(const Reading &reading)
{
    m_status.Update([&](model::LargeStatus &s) {
        s.statusMiddle = reading.sheet;
        if (reading.begun)
            s.statusBottom = reading.text;
        // while the report loads, a busy bar
        s.subProgressMax = reading.count;
        s.subProgress = reading.done;
    });
    m_status.Refresh();
}

} // namespace engine
