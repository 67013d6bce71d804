// A server that accepts every connection and never says a word: what an archive server looks like
// when its processes are stuck or stopped (the kernel still completes each connection). Plain
// sockets, so a test needs no network module.
#pragma once

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

class TSilentServer
{
public:
    ~TSilentServer()
    {
        for (const int fd : m_held)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Listen()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &size) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        return true;
    }
    QString Uri() const { return QStringLiteral("postgresql://127.0.0.1:%1/kv615").arg(m_port); }
    // Waits for the next connection (a command now waits on the archive); false when none came.
    bool WaitForConnection(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1 && Take();
    }
    // Every connection made so far, closed ones included.
    int Connections()
    {
        while (Take()) {
        }
        return int(m_held.size());
    }

private:
    bool Take()
    {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return false;
        m_held.push_back(fd);
        return true;
    }
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_held;
};
