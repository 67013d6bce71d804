/*
 * Gives each read one start-over: Failed starts a single-shot pause whose timeout calls the link's
 * StartOver, and reports to the callback if StartOver fails; Begin clears the flag, and Begin or
 * Cancel drops a waiting pause.
 */
#include "uLoggerReadRetry.h"

#include "uKV615Link.h"

TLoggerReadRetry::TLoggerReadRetry(TKV615Link &link, std::function<void()> notStartedOver)
    : m_link(link), m_notStartedOver(std::move(notStartedOver))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(PauseMs);
    QObject::connect(&m_pause, &QTimer::timeout, &m_link, [this] {
        if (!m_link.StartOver() && m_notStartedOver)
            m_notStartedOver();
    });
}

void TLoggerReadRetry::Begin()
{
    m_pause.stop();
    m_triedAgain = false;
}

bool TLoggerReadRetry::Failed()
{
    // A second failure of the same read starts no pause; the caller ends the read.
    if (m_triedAgain)
        return false;
    m_triedAgain = true;
    m_pause.start();
    return true;
}

void TLoggerReadRetry::Cancel()
{
    m_pause.stop();
}
