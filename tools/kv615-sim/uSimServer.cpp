// The emulator's serving loop.
//
// A pseudo-terminal master sees POLLHUP (and read() fails with EIO) while no client has the slave
// side open; the master stays open then, so a client can open and close the port as often as it
// likes, and what a departed client left unread is discarded so the next one starts clean.
// Requests are framed like answers: AB CD LEN cmd payload CRC-lo CRC-hi with LEN = count - 3 and
// CRC-16/MODBUS over everything before the CRC. Bytes before AB CD are skipped, a frame with a bad
// CRC is logged and not answered, and a frame left incomplete for half a second is dropped.
#include "uSimServer.h"

#include "uSysFunc.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int PartialFrameMs = 500; // an unfinished request older than this is dropped
constexpr int NoClientPollMs = 20;  // how often to look for a client while none is attached
constexpr int StallMs = 5000;       // a client that reads nothing for this long gets no more
constexpr int PaceChunk = 32;       // bytes written at once when pacing (2.8 ms of wire time)
constexpr qint64 BitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr qint64 BaudRate = 115200;

int g_stopPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &c, 1);
}

timespec MonoNow()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

qint64 NowMs()
{
    const timespec t = MonoNow();
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

timespec AddNs(timespec t, qint64 ns)
{
    const qint64 total = qint64(t.tv_nsec) + ns;
    t.tv_sec += time_t(total / 1000000000);
    t.tv_nsec = long(total % 1000000000);
    return t;
}

qint64 NsUntil(const timespec &deadline)
{
    const timespec now = MonoNow();
    return (qint64(deadline.tv_sec) - now.tv_sec) * 1000000000 + (deadline.tv_nsec - now.tv_nsec);
}

} // namespace

TSimServer::TSimServer(TSimLogger &logger, TSimFaultList &faults, const TSimServerOptions &options)
    : m_logger(logger), m_faults(faults), m_opt(options)
{
}

bool TSimServer::InstallSignalHandlers(QString *error)
{
    if (pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = QStringLiteral("pipe2: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct sigaction sa
    {
    };
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
    // A parent that stops reading our stdout must not kill us with the path line of a re-plug.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

int TSimServer::Run()
{
    if (!m_opt.LogPath.isEmpty()) {
        m_log.setFileName(m_opt.LogPath);
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            Note(QStringLiteral("cannot open the log %1: %2").arg(m_opt.LogPath, m_log.errorString()));
            return 1;
        }
    }
    // The state file is in place before the device path announces that the logger is ready.
    WriteState();
    if (!Plug())
        return 2;
    while (!m_stop) {
        if (!m_plugged) {
            if (m_opt.ReplugAfterMs >= 0) {
                if (WaitMs(m_opt.ReplugAfterMs) && !Plug())
                    return 2;
            } else {
                WaitMs(60000);
            }
            continue;
        }
        int timeout = -1;
        if (!m_rx.isEmpty())
            timeout = int(std::max<qint64>(0, m_lastRxMs + PartialFrameMs - NowMs()));
        pollfd fds[2] = {{m_pty.MasterFd(), POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}};
        const int r = ::poll(fds, 2, timeout);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            Note(QStringLiteral("poll: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return 2;
        }
        if (fds[1].revents) {
            m_stop = true;
            break;
        }
        if (r == 0) {
            Note(QStringLiteral("incomplete request dropped: %1").arg(BytesToHexText(m_rx)));
            m_rx.clear();
            continue;
        }
        if (fds[0].revents & POLLIN) {
            ReadAvailable();
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            ClientWentAway();
        }
        if (m_clientGone)
            WaitMs(NoClientPollMs);
    }
    m_pty.RemoveLink();
    m_pty.Close();
    return m_exitCode;
}

bool TSimServer::Plug()
{
    QString error;
    if (!m_pty.Open(&error)) {
        Note(error);
        return false;
    }
    if (!m_opt.LinkPath.isEmpty() && !m_pty.CreateLink(m_opt.LinkPath, &error)) {
        Note(error);
        m_pty.Close();
        return false;
    }
    m_plugged = true;
    m_clientGone = false;
    m_rx.clear();
    std::printf("%s%s\n", m_opt.Label.toLocal8Bit().constData(), QFile::encodeName(m_pty.SlavePath()).constData());
    std::fflush(stdout);
    Trace(QStringLiteral("serving on %1").arg(m_pty.SlavePath()));
    return true;
}

void TSimServer::Unplug(bool keepLink)
{
    // The link goes first: a program that checks whether its port is still listed must not
    // find the name of a device that is about to vanish.
    if (!keepLink)
        m_pty.RemoveLink();
    m_pty.Close();
    m_plugged = false;
    m_rx.clear();
    std::printf("%sunplugged\n", m_opt.Label.toLocal8Bit().constData());
    std::fflush(stdout);
    Trace(QStringLiteral("unplugged"));
    if (m_opt.ExitAfterUnplug)
        m_stop = true;
}

void TSimServer::ReadAvailable()
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_pty.MasterFd(), buf, sizeof buf);
        if (n > 0) {
            m_clientGone = false;
            const QByteArray chunk(buf, n);
            Trace(QStringLiteral("rx %1").arg(BytesToHexText(chunk)));
            m_rx.append(chunk);
            m_lastRxMs = NowMs();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            m_clientGone = false;
            break;
        }
        ClientWentAway(); // EIO: nobody has the port open
        break;
    }
    TakeFrames();
}

void TSimServer::ClientWentAway()
{
    if (m_clientGone)
        return;
    m_clientGone = true;
    m_pty.DiscardUnread();
    if (!m_rx.isEmpty())
        Trace(QStringLiteral("client left, unfinished request dropped: %1").arg(BytesToHexText(m_rx)));
    m_rx.clear();
    Trace(QStringLiteral("no client on the port"));
}

void TSimServer::TakeFrames()
{
    static const QByteArray Head("\xAB\xCD", 2);
    while (!m_stop && m_plugged) {
        const qsizetype at = m_rx.indexOf(Head);
        if (at < 0) {
            // Keep a trailing AB: it may be the first half of the next frame head.
            const bool keepLast = !m_rx.isEmpty() && uint8_t(m_rx.back()) == 0xAB;
            if (m_rx.size() > (keepLast ? 1 : 0))
                Trace(QStringLiteral("skipped %1").arg(BytesToHexText(m_rx.left(m_rx.size() - (keepLast ? 1 : 0)))));
            m_rx = keepLast ? m_rx.right(1) : QByteArray();
            return;
        }
        if (at > 0) {
            Trace(QStringLiteral("skipped %1").arg(BytesToHexText(m_rx.left(at))));
            m_rx.remove(0, at);
        }
        if (m_rx.size() < 3)
            return;
        const int len = uint8_t(m_rx.at(2));
        if (len < 3) {
            Note(QStringLiteral("frame with LEN %1 skipped").arg(len));
            m_rx.remove(0, 2);
            continue;
        }
        const int total = len + 3;
        if (m_rx.size() < total)
            return;
        const QByteArray frame = m_rx.left(total);
        const uint16_t crc = Crc16(reinterpret_cast<const uint8_t *>(frame.constData()), total - 2);
        const uint16_t got = uint16_t(uint8_t(frame.at(total - 2)) | (uint8_t(frame.at(total - 1)) << 8));
        if (crc != got) {
            Note(QStringLiteral("request with a bad CRC ignored: %1").arg(BytesToHexText(frame)));
            Log(frame, 0, QStringLiteral("none"), QStringLiteral("bad request CRC, ignored"));
            // Look for a frame head inside it: the length byte itself may be what was damaged.
            m_rx.remove(0, 2);
            continue;
        }
        m_rx.remove(0, total);
        Serve(frame);
    }
}

void TSimServer::Serve(const QByteArray &frame)
{
    const uint8_t cmd = uint8_t(frame.at(3));
    const TSimFault *fault = m_faults.Take(cmd);
    const QString faultName = fault ? fault->Name() : QStringLiteral("none");
    if (fault && fault->FaultMode == TSimFault::Silent) {
        // Not heard at all: the request changes nothing.
        Log(frame, 0, faultName);
        return;
    }
    bool changed = false;
    QByteArray answer = m_logger.Handle(frame, &changed);
    if (fault && fault->FaultMode == TSimFault::Blank && !answer.isEmpty()) {
        // Whatever the request did, the logger comes out of it without its settings: what a later
        // information request reports is not what was written.
        m_logger.Settings = TSimSettings{};
        m_logger.Settings.Name = QByteArray(10, '\0');
        changed = true;
    }
    if (changed)
        WriteState();
    if (answer.isEmpty()) {
        Log(frame, 0, faultName, QStringLiteral("unknown command, ignored"));
        return;
    }
    if (fault)
        answer = fault->Damage(answer, cmd);
    if (fault && (fault->FaultMode == TSimFault::Unplug || fault->FaultMode == TSimFault::Close)) {
        const QByteArray part = answer.left(fault->Value);
        Log(frame, int(part.size()), faultName);
        if (Send(part))
            WaitForClientToRead();
        Unplug(fault->FaultMode == TSimFault::Close);
        return;
    }
    if (fault && fault->FaultMode == TSimFault::Dribble) {
        Log(frame, -1, faultName);
        SendFiller(-1, std::max(1, fault->Value));
        return;
    }
    if (fault && fault->FaultMode == TSimFault::Flood) {
        Log(frame, fault->Value, faultName);
        SendFiller(fault->Value, 0);
        return;
    }
    // Logged before the answer leaves, so a client that has its answer finds the line.
    Log(frame, int(answer.size()), faultName);
    Trace(QStringLiteral("tx %1 bytes").arg(answer.size()));
    if (fault && fault->FaultMode == TSimFault::Split) {
        const qsizetype at = m_opt.SplitAt >= 0 ? std::min<qsizetype>(m_opt.SplitAt, answer.size()) : answer.size() / 2;
        if (Send(answer.left(at)) && WaitMs(fault->Value))
            Send(answer.mid(at));
    } else if (fault && fault->FaultMode == TSimFault::Delay) {
        if (WaitMs(fault->Value))
            Send(answer);
    } else if (fault && fault->FaultMode == TSimFault::Slow) {
        Send(answer, fault->Value);
    } else {
        Send(answer);
    }
}

bool TSimServer::Send(const QByteArray &bytes, int percentOfLineRate)
{
    const qint64 percent = percentOfLineRate > 0 ? std::min(percentOfLineRate, 100) : m_opt.Pace ? 100 : 0;
    const int fd = m_pty.MasterFd();
    const timespec start = MonoNow();
    qint64 lastProgressMs = NowMs();
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        if (m_stop)
            return false;
        qsizetype chunk = bytes.size() - pos;
        if (percent > 0) {
            chunk = std::min<qsizetype>(chunk, PaceChunk);
            // Byte pos may leave once the bytes before it have taken their time on the wire.
            if (!WaitUntil(AddNs(start, pos * BitsPerByte * 1000000000 * 100 / (BaudRate * percent))))
                return false;
        }
        const ssize_t w = ::write(fd, bytes.constData() + pos, size_t(chunk));
        if (w > 0) {
            pos += w;
            lastProgressMs = NowMs();
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno != EAGAIN) {
            Note(QStringLiteral("write: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        // The client's input queue is full: wait until it reads, leaves or we are stopped.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {g_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, 100) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents) {
            m_stop = true;
            return false;
        }
        if (fds[0].revents & POLLHUP) {
            Trace(QStringLiteral("client left during the answer (%1 of %2 bytes sent)").arg(pos).arg(bytes.size()));
            ClientWentAway();
            return false;
        }
        if (NowMs() - lastProgressMs > StallMs) {
            Note(QStringLiteral("client stopped reading; answer abandoned after %1 of %2 bytes")
                     .arg(pos)
                     .arg(bytes.size()));
            return false;
        }
    }
    return true;
}

void TSimServer::SendFiller(qint64 count, int intervalMs)
{
    // 0x5A: no frame head, so nothing of it can be taken for the start of an answer.
    constexpr qint64 Block = 4096;
    const QByteArray block(Block, char(0x5A));
    qint64 sent = 0;
    while (!m_stop && (count < 0 || sent < count)) {
        // A client that closed the port ends it (POLLHUP is reported whatever the events asked).
        pollfd fd{m_pty.MasterFd(), 0, 0};
        if (::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR))) {
            ClientWentAway();
            return;
        }
        const qint64 chunk = intervalMs > 0 ? 1 : std::min(Block, count - sent);
        if (!Send(block.left(chunk)))
            return;
        sent += chunk;
        if (intervalMs > 0 && !WaitMs(intervalMs))
            return;
    }
}

bool TSimServer::WaitUntil(const timespec &deadline)
{
    for (;;) {
        const qint64 ns = NsUntil(deadline);
        if (ns <= 0)
            return !m_stop;
        const timespec timeout{time_t(ns / 1000000000), long(ns % 1000000000)};
        pollfd fd{g_stopPipe[0], POLLIN, 0};
        const int r = ::ppoll(&fd, 1, &timeout, nullptr);
        if (r > 0) {
            m_stop = true;
            return false;
        }
    }
}

bool TSimServer::WaitMs(int ms)
{
    return WaitUntil(AddNs(MonoNow(), qint64(ms) * 1000000));
}

void TSimServer::WaitForClientToRead()
{
    // A hang-up throws away what the client has not read yet. To make "unplugged after K bytes"
    // mean that the client saw K bytes, wait until its input queue is empty (for a while: a
    // client that never reads must not keep the device plugged in).
    const int probe = m_pty.OpenProbe();
    if (probe < 0) {
        WaitMs(300);
        return;
    }
    const qint64 giveUp = NowMs() + 3000;
    int emptyLooks = 0;
    while (emptyLooks < 2 && NowMs() < giveUp) {
        const int unread = TSimPty::UnreadByClient(probe);
        if (unread < 0)
            break;
        emptyLooks = unread == 0 ? emptyLooks + 1 : 0;
        if (!WaitMs(10))
            break;
    }
    ::close(probe);
}

void TSimServer::Log(const QByteArray &frame, int answerBytes, const QString &fault, const QString &note)
{
    if (!m_log.isOpen())
        return;
    QString line = QStringLiteral("%1\tcmd=0x%2\tframe=%3\tanswer=%4\tfault=%5")
                       .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")))
                       .arg(QString::number(uint8_t(frame.at(3)), 16).toUpper().rightJustified(2, QLatin1Char('0')))
                       .arg(BytesToHexText(frame))
                       .arg(answerBytes)
                       .arg(fault);
    if (!note.isEmpty())
        line += QStringLiteral("\tnote=") + note;
    line += QLatin1Char('\n');
    m_log.write(line.toUtf8());
    m_log.flush();
}

void TSimServer::WriteState()
{
    if (m_opt.StatePath.isEmpty())
        return;
    // Written whole and renamed into place, so a reader never sees half a file. Not synced to
    // disk: the answer waits for this write, as a client reads the state once it has its answer,
    // and a sync on a busy disk can take longer than a client waits for an answer. Nothing needs
    // the state after a crash of the machine.
    const QByteArray json = QJsonDocument(m_logger.StateJson()).toJson(QJsonDocument::Indented);
    const QString part = m_opt.StatePath + QStringLiteral(".part");
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size() || !file.flush()) {
        Note(QStringLiteral("cannot write the state file %1: %2").arg(part, file.errorString()));
        file.remove();
        return;
    }
    file.close();
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(m_opt.StatePath).constData()) != 0) {
        Note(QStringLiteral("cannot write the state file %1: %2")
                 .arg(m_opt.StatePath, QString::fromLocal8Bit(std::strerror(errno))));
        QFile::remove(part);
    }
}

void TSimServer::Note(const QString &text) const
{
    std::fprintf(stderr, "kv615-sim: %s%s\n", m_opt.Label.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void TSimServer::Trace(const QString &text) const
{
    if (m_opt.Verbose)
        Note(text);
}
