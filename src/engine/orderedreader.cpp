/*
 * Worker threads claim files in increasing order under one mutex, read them outside the lock and
 * park each result in m_done under its index. take() waits for its index, removes it and moves
 * m_taken past it, which lets the workers start files further ahead. With at most one thread no
 * worker is started and take() reads on the caller's thread.
 */
#include "engine/orderedreader.h"

#include <algorithm>

namespace engine {

OrderedReader::OrderedReader(QStringList files, const ReadPlan &plan, int threads)
    : m_files(std::move(files)), m_plan(plan)
{
    if (threads <= 0)
        threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min<int>(threads, static_cast<int>(m_files.size()));
    if (threads <= 1)
        return; // read on demand in take()
    // A worker may start a file only while m_next < m_taken + m_window; with 4 threads the window
    // is 8, so after file 2 is taken (m_taken 3) files up to index 10 may be started.
    m_window = threads * 2;
    for (int i = 0; i < threads; ++i)
        m_workers.emplace_back([this] { work(); });
}

OrderedReader::~OrderedReader()
{
    stop();
    for (std::thread &t : m_workers)
        t.join();
}

void OrderedReader::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
}

void OrderedReader::work()
{
    for (;;) {
        int index = 0;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] {
                return m_stop || m_next >= m_files.size() || m_next < m_taken + m_window;
            });
            if (m_stop || m_next >= m_files.size())
                return;
            index = m_next++;
        }
        ReportData data = readReport(m_files.at(index), m_plan);
        {
            const std::lock_guard lock(m_mutex);
            // After stop() a finished result is dropped rather than stored.
            if (!m_stop)
                m_done.emplace(index, std::move(data));
        }
        m_changed.notify_all();
    }
}

ReportData OrderedReader::take(int index)
{
    if (m_workers.empty())
        return readReport(m_files.at(index), m_plan);
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_done.count(index) > 0; });
    ReportData data = std::move(m_done.at(index));
    m_done.erase(index);
    m_taken = index + 1;
    lock.unlock();
    m_changed.notify_all();
    return data;
}

} // namespace engine
