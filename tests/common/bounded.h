#pragma once
// A step that may wait forever when a fault comes back (a read that opens a named pipe
// blocks until a writer appears) is given a time: when it has not ended by then, a thread
// of its own opens every pipe of the test for writing and closes it again, which lets such
// a reader go on to an empty file, and the test fails instead of holding the whole suite.

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace testbounded {

// Watches a step the calling thread runs (one that works a window must run there): from
// its making until finished() or its end.
class PipeWatchdog {
public:
    explicit PipeWatchdog(QStringList pipes, int seconds = 30)
        : m_seconds(seconds), m_thread([this, pipes = std::move(pipes)] { watch(pipes); })
    {
    }
    ~PipeWatchdog() { stop(); }
    PipeWatchdog(const PipeWatchdog &) = delete;
    PipeWatchdog &operator=(const PipeWatchdog &) = delete;

    // True when the step ended within the time; a failure of the test otherwise.
    bool finished()
    {
        stop();
        if (m_fired)
            ADD_FAILURE() << "waited on a pipe: still running after " << m_seconds << " s";
        return !m_fired;
    }

private:
    void watch(const QStringList &pipes)
    {
        std::unique_lock lock(m_mutex);
        if (m_ended.wait_for(lock, std::chrono::seconds(m_seconds), [this] { return m_stopped; }))
            return;
        m_fired = true;
        while (!m_ended.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_stopped; })) {
            for (const QString &pipe : pipes) {
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
        }
    }
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_ended.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    const int m_seconds;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_stopped = false; // guarded by m_mutex
    bool m_fired = false;   // written by the watching thread, read after it was joined
    std::thread m_thread;
};

// Runs `work`; true when it ended within `seconds`. What it throws is thrown here.
template <typename Work>
bool endsWithin(Work work, const QStringList &pipes, int seconds = 30)
{
    PipeWatchdog watchdog(pipes, seconds);
    work();
    return watchdog.finished();
}

} // namespace testbounded
