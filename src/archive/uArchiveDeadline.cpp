#include "uArchiveDeadline.h"

TArchiveWatchdog::~TArchiveWatchdog()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    // Never stuck: the thread only waits on the condition.
    m_thread.join();
}

void TArchiveWatchdog::Arm(int socket, int limitMs)
{
    {
        const std::lock_guard lock(m_mutex);
        m_armed = true;
        m_cut = false;
        m_socket = socket;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
    }
    m_changed.notify_all();
}

bool TArchiveWatchdog::Disarm()
{
    const std::lock_guard lock(m_mutex);
    m_armed = false;
    return m_cut;
}

void TArchiveWatchdog::Run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_armed) {
            m_changed.wait(lock);
            continue;
        }
        const auto deadline = m_deadline;
        m_changed.wait_until(lock, deadline);
        // Checked under the lock: a call that ended (or a next one armed) meanwhile is left alone.
        if (!m_stop && m_armed && m_deadline == deadline && std::chrono::steady_clock::now() >= deadline) {
            Cut(m_socket);
            m_cut = true;
            m_armed = false;
        }
    }
}
