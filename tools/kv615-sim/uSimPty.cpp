// Pseudo-terminal plumbing for the emulator (Linux).
#include "uSimPty.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString Errno(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool MakeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

} // namespace

bool TSimPty::Open(QString *error)
{
    Close();
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = Errno("posix_openpt");
        return false;
    }
    if (grantpt(fd) != 0 || unlockpt(fd) != 0) {
        *error = Errno("grantpt/unlockpt");
        ::close(fd);
        return false;
    }
    char name[128];
    if (ptsname_r(fd, name, sizeof name) != 0) {
        *error = Errno("ptsname_r");
        ::close(fd);
        return false;
    }
    // The slave's settings stay while the master is open, also between clients, so a client
    // that does not set raw mode itself still sees every byte unchanged.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0 || !MakeRaw(slave)) {
        *error = Errno("setting the slave side to raw mode");
        if (slave >= 0)
            ::close(slave);
        ::close(fd);
        return false;
    }
    ::close(slave);
    MakeRaw(fd);
    m_master = fd;
    m_slavePath = QString::fromLocal8Bit(name);
    return true;
}

void TSimPty::Close()
{
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

bool TSimPty::CreateLink(const QString &linkPath, QString *error)
{
    const QFileInfo existing(linkPath);
    if (existing.isSymLink()) {
        QFile::remove(linkPath);
    } else if (existing.exists()) {
        *error = QStringLiteral("%1 exists and is not a symbolic link").arg(linkPath);
        return false;
    }
    if (::symlink(QFile::encodeName(m_slavePath).constData(), QFile::encodeName(linkPath).constData()) != 0) {
        *error = Errno("symlink");
        return false;
    }
    m_linkPath = linkPath;
    return true;
}

void TSimPty::RemoveLink()
{
    if (m_linkPath.isEmpty())
        return;
    // Only our own link: another emulator may have taken the name over in the meantime.
    const QFileInfo link(m_linkPath);
    if (link.isSymLink() && link.symLinkTarget() == m_slavePath)
        ::unlink(QFile::encodeName(m_linkPath).constData());
    m_linkPath.clear();
}

void TSimPty::DiscardUnread()
{
    if (m_master < 0)
        return;
    // Bytes on their way sit in two places: the queue behind the master, and the slave's own
    // input buffer, which outlives the client's close while the master is open. Flushing the
    // master's output empties only the first.
    tcflush(m_master, TCOFLUSH);
    const int slave = OpenProbe();
    if (slave >= 0) {
        tcflush(slave, TCIFLUSH);
        ::close(slave);
    }
}

int TSimPty::OpenProbe() const
{
    if (m_master < 0)
        return -1;
    return ::open(QFile::encodeName(m_slavePath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
}

int TSimPty::UnreadByClient(int probeFd)
{
    int count = -1;
    if (probeFd < 0 || ioctl(probeFd, TIOCINQ, &count) != 0)
        return -1;
    return count;
}
