// What the tests ask of the operating system, in its Linux and its Windows form: writes that fail
// part-way, a server port that never answers, and the one check of rows that need what only POSIX
// systems have (FIFOs, device files, permission bits that bind the owner, a root user).
#pragma once

#include <QProcess>
#include <QtGlobal>
#include <QtTest>

#ifdef Q_OS_WIN
#include "uSafeFile.h"

#include <cerrno>
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Skips the row on Windows: it sets up something Windows does not have.
#ifdef Q_OS_WIN
#define KV615_POSIX_ONLY(why) QSKIP("Windows has no " why)
#else
#define KV615_POSIX_ONLY(why)
#endif

// Whether the tests run as a user whom file permissions do not bind (root); never on Windows,
// whose rows that need it are POSIX only anyway.
inline bool RunsAsRoot()
{
#ifdef Q_OS_WIN
    return false;
#else
    return ::geteuid() == 0;
#endif
}

// Whether files carry POSIX permission bits (owner, group, others); Windows has access lists.
#ifdef Q_OS_WIN
inline constexpr bool PosixPermissions = false;
#else
inline constexpr bool PosixPermissions = true;
#endif

// The process's file-creation mask while it lives (nothing on Windows).
class TUmask
{
public:
    explicit TUmask(int mask)
    {
#ifdef Q_OS_WIN
        Q_UNUSED(mask);
#else
        m_old = ::umask(mode_t(mask));
#endif
    }
    ~TUmask()
    {
#ifndef Q_OS_WIN
        ::umask(m_old);
#endif
    }
    TUmask(const TUmask &) = delete;
    TUmask &operator=(const TUmask &) = delete;

private:
#ifndef Q_OS_WIN
    mode_t m_old = 022;
#endif
};

// The id of a process that ran and has ended (`true`; on Windows `cmd /c exit`); -1 when none
// could be started.
inline qint64 EndedProcessId()
{
    QProcess done;
#ifdef Q_OS_WIN
    done.start(QStringLiteral("cmd.exe"), {QStringLiteral("/c"), QStringLiteral("exit")});
#else
    done.start(QStringLiteral("true"));
#endif
    if (!done.waitForStarted())
        return -1;
    const qint64 pid = done.processId();
    return done.waitForFinished() ? pid : -1;
}

// mkfifo(path, 0600); -1 on Windows, which has no FIFOs (its rows are POSIX only).
inline int MakeFifo(const QByteArray &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return -1;
#else
    return ::mkfifo(path.constData(), 0600);
#endif
}

// While it lives, writing a file past `bytes` fails, as a full disk would make it fail: on Linux
// the process's file-size limit (EFBIG; the signal that would end the process is ignored), on
// Windows the safe writer's own fault (ENOSPC), since Windows has no such limit.
class TWriteLimit
{
public:
    explicit TWriteLimit(qint64 bytes)
    {
#ifdef Q_OS_WIN
        TSafeFile::SetWriteFault(bytes, ENOSPC);
        m_set = true;
#else
        m_set = getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        rlimit small = m_saved;
        small.rlim_cur = rlim_t(bytes);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_set = m_set && setrlimit(RLIMIT_FSIZE, &small) == 0;
#endif
    }
    ~TWriteLimit()
    {
#ifdef Q_OS_WIN
        TSafeFile::SetWriteFault(-1, 0);
#else
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
#endif
    }
    TWriteLimit(const TWriteLimit &) = delete;
    TWriteLimit &operator=(const TWriteLimit &) = delete;

    bool Set() const
    {
        return m_set;
    }

private:
    bool m_set = false;
#ifndef Q_OS_WIN
    rlimit m_saved{};
    void (*m_oldHandler)(int) = SIG_DFL;
#endif
};

// A TCP port on 127.0.0.1 that is listened on and never accepted: the system completes a
// connection, no server ever speaks.
class TSilentListener
{
public:
    TSilentListener()
    {
#ifdef Q_OS_WIN
        WSADATA data;
        m_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
#endif
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_socket == Invalid || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 4) != 0)
            return;
#ifdef Q_OS_WIN
        int size = sizeof address;
#else
        socklen_t size = sizeof address;
#endif
        if (::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~TSilentListener()
    {
        if (m_socket != Invalid) {
#ifdef Q_OS_WIN
            ::closesocket(m_socket);
#else
            ::close(m_socket);
#endif
        }
#ifdef Q_OS_WIN
        if (m_started)
            WSACleanup();
#endif
    }
    TSilentListener(const TSilentListener &) = delete;
    TSilentListener &operator=(const TSilentListener &) = delete;

    // The port, or 0 when no socket could listen.
    int Port() const
    {
        return m_port;
    }

private:
#ifdef Q_OS_WIN
    using TSocket = SOCKET;
    static constexpr TSocket Invalid = INVALID_SOCKET;
    bool m_started = false;
#else
    using TSocket = int;
    static constexpr TSocket Invalid = -1;
#endif
    TSocket m_socket = Invalid;
    int m_port = 0;
};
