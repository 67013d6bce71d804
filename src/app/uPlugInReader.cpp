// The window's download on plug-in: a line of ports, one read at a time through the window's link.
#include "uPlugInReader.h"

#include "uKV615Link.h"
#include "uTextTable.h"

#include <QLoggingCategory>

#include <utility>

Q_LOGGING_CATEGORY(lcPlugIn, "kv615.plugin", QtInfoMsg)

QString PlugInText(TPlugInText id, int langCode)
{
    using T = TPlugInText;
    static const TTextRow<TPlugInText> rows[] = {
        {T::MenuItem, "插入记录仪时自动下载", "插入記錄器時自動下載", "Download Each Logger When It Is Plugged In"},
        {T::Read, "插入时已读取：%1（%2），%3 个数据，%4", "插入時已讀取：%1（%2），%3 筆資料，%4",
         "Read on plug-in: %1 (%2), %3 samples, %4"},
        {T::NotRead, "插入时未能读取：%1，%2", "插入時未能讀取：%1，%2", "Not read on plug-in: %1, %2"},
        {T::Waiting, "%1 个等待读取", "%1 個等待讀取", "%1 waiting"},
        {T::NoticeTitle, "记录仪已读取", "記錄器已讀取", "Logger read"},
        {T::NoticeBody, "%1（%2）：已下载并保存 %3 个数据。", "%1（%2）：已下載並儲存 %3 筆資料。",
         "%1 (%2): %3 samples downloaded and kept."},
    };
    return PickText(rows, id, langCode);
}

TPlugInReader::TPlugInReader(TKV615Link *link, QObject *parent)
    : QObject(parent), m_link(link), m_again(*link, [this] { Finish(false); })
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(1000);
    connect(&m_retry, &QTimer::timeout, this, &TPlugInReader::TryNext);
    connect(&m_watcher, &TPortWatcher::portAppeared, this, &TPlugInReader::PortAppeared);
    connect(&m_watcher, &TPortWatcher::portGone, this, &TPlugInReader::PortGone);
    connect(m_link, &TKV615Link::CommandFinished, this, &TPlugInReader::OnCommandFinished);
    connect(m_link, &TKV615Link::RequestAbandoned, this, [this] { OnLost(); });
    connect(m_link, &TKV615Link::DeviceLost, this, &TPlugInReader::OnLost);
}

void TPlugInReader::SetOn(bool on)
{
    if (on == On())
        return;
    if (on) {
        m_watcher.Start(false);
        return;
    }
    m_watcher.Stop();
    m_retry.stop();
    if (!m_waiting.isEmpty()) {
        m_waiting.clear();
        emit waitingChanged(0);
    }
}

void TPlugInReader::PortAppeared(const QString &port)
{
    // The port under way may come back as another device (pulled out and plugged in again before
    // the link noticed): it waits for the read under way to fail.
    if (m_waiting.contains(port))
        return;
    qCInfo(lcPlugIn).noquote() << "logger port appeared:" << port;
    m_waiting.append(port);
    emit waitingChanged(int(m_waiting.size()));
    // Not from inside the watcher's listing: opening the port runs the event loop.
    QTimer::singleShot(0, this, &TPlugInReader::TryNext);
}

void TPlugInReader::PortGone(const QString &port)
{
    // The port under way: the link notices the removal itself and ends the read (OnLost).
    if (m_waiting.removeAll(port) > 0)
        emit waitingChanged(int(m_waiting.size()));
}

bool TPlugInReader::Busy() const
{
    return !m_current.isEmpty() || m_link->IsPortOpen() || m_link->DevConnected() || m_link->Job() != TLinkJob::None ||
           (WindowBusy && WindowBusy());
}

void TPlugInReader::TryNext()
{
    if (m_waiting.isEmpty() || !m_current.isEmpty())
        return;
    if (Busy()) {
        if (!m_retry.isActive())
            m_retry.start();
        return;
    }
    const QString port = m_waiting.takeFirst();
    emit waitingChanged(int(m_waiting.size()));
    if (TPortWatcher::PortIdentity(port).isEmpty()) {
        // Gone before its turn, between two listings.
        TryNext();
        return;
    }
    qCInfo(lcPlugIn).noquote() << "reading the logger at" << port;
    m_current = port;
    m_phase = TPhase::Connecting;
    m_read = TPlugInRead{};
    m_read.Port = port;
    m_downloaded = false;
    m_again.Begin();
    m_took.start();
    m_link->PortName = port;
    // The same as Connect with this one port: the handshake follows, then the information.
    if (!m_link->OpenPort() && m_phase == TPhase::Connecting)
        Finish(false);
}

void TPlugInReader::StartDownload()
{
    if (m_phase != TPhase::Downloading)
        return;
    if (!m_link->DevConnected()) {
        Finish(false);
        return;
    }
    m_read.Name = m_link->ComCmd.Info.UserName.trimmed();
    m_read.Serial = m_link->ComCmd.Info.IDSerial.trimmed();
    m_link->actDownLoadExecute();
    // Not sent (the port went away meanwhile): nothing will answer.
    if (m_phase == TPhase::Downloading && !m_link->DownloadRunning() && !m_link->AwaitingAnswer())
        Finish(false);
}

void TPlugInReader::OnCommandFinished(int cmdType, bool ok)
{
    if (m_current.isEmpty())
        return;
    switch (m_phase) {
    case TPhase::Connecting:
        if (!ok && (cmdType == Kv615CmdType::Handshake || cmdType == Kv615CmdType::ReadInfo)) {
            FailedOnce();
        } else if (ok && cmdType == Kv615CmdType::ReadInfo) {
            m_phase = TPhase::Downloading;
            // After the information's own handling has ended.
            QTimer::singleShot(0, this, &TPlugInReader::StartDownload);
        }
        break;
    case TPhase::Downloading:
        if (cmdType != Kv615CmdType::Download)
            break;
        if (!ok) {
            FailedOnce();
            break;
        }
        m_downloaded = true;
        m_read.Samples = m_link->ComCmd.RecCount;
        Finish(true);
        break;
    case TPhase::Letting:
        if (cmdType == Kv615CmdType::Disconnect)
            LetGo();
        break;
    case TPhase::Idle:
        break;
    }
}

bool TPlugInReader::Hold(const QString &text)
{
    if (m_current.isEmpty() || m_again.TriedAgain() ||
        (m_phase != TPhase::Connecting && m_phase != TPhase::Downloading))
        return false;
    m_held << text;
    return true;
}

void TPlugInReader::FailedOnce()
{
    // The read starts over from the handshake after a pause, once: its failure was none.
    if (m_again.Failed()) {
        qCInfo(lcPlugIn).noquote() << "reading the logger at" << m_current << "once more";
        m_phase = TPhase::Connecting;
        m_held.clear();
        return;
    }
    Finish(false);
}

void TPlugInReader::OnLost()
{
    if (m_current.isEmpty())
        return;
    if (m_phase == TPhase::Letting)
        LetGo();
    else
        Finish(false);
}

void TPlugInReader::Finish(bool ok)
{
    m_again.Cancel();
    const QStringList held = std::exchange(m_held, {});
    if (Say) {
        for (const QString &text : held)
            Say(text);
    }
    m_read.Ms = m_took.elapsed();
    qCInfo(lcPlugIn).noquote() << "logger at" << m_current << (ok ? "read" : "not read");
    emit readEnded(m_read, ok);
    // Let go as Disconnect would, so the next logger can be read and pulling this one out is no
    // surprise; a port that never got connected is only closed.
    if (m_link->DevConnected() && m_link->IsPortOpen()) {
        m_phase = TPhase::Letting;
        if (m_link->DoDisconnect())
            return;
    }
    LetGo();
}

void TPlugInReader::LetGo()
{
    if (m_link->IsPortOpen())
        m_link->ClosePort();
    m_link->SetConnected(false);
    m_link->UpdateActions();
    m_phase = TPhase::Idle;
    m_current.clear();
    QTimer::singleShot(0, this, &TPlugInReader::TryNext);
}
