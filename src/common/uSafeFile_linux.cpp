// Temporary-file writing and stale temporary files on Linux: descriptors, renameat2 and fsync.
#include "uSafeFile.h"
#include "uSafeFileShared.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString SystemErrorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

namespace {

bool StatPath(const QString &path, struct stat &st)
{
    return ::stat(PathToBytes(path).constData(), &st) == 0;
}

// Gives from the name to, only if to does not exist at that moment (checked and done atomically).
bool RenameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the no-replace rename: a hard link fails on an existing name too.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

// The folder part of a byte path ("." for a bare name).
QByteArray FolderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

// The file a symbolic link at path points to, through a chain of links; the path itself when it
// is no link. A link's relative target counts from the link's folder. The last link may dangle:
// the file it names is the one to write. False with errno ELOOP for a chain the system would not
// follow either.
bool ResolveLinks(const QByteArray &path, QByteArray &resolved)
{
    constexpr int MaxHops = 40;
    QByteArray at = path;
    for (int hop = 0; hop <= MaxHops; ++hop) {
        struct stat st;
        if (::lstat(at.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved = at;
            return true;
        }
        QByteArray target(st.st_size > 0 ? qsizetype(st.st_size) + 1 : 4096, Qt::Uninitialized);
        const ssize_t n = ::readlink(at.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return false;
        target.truncate(qsizetype(n));
        at = target.startsWith('/') ? target : FolderOf(at) + '/' + target;
    }
    errno = ELOOP;
    return false;
}

void SyncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// ---- Paths

bool PathExists(const QString &path)
{
    struct stat st;
    return StatPath(path, st);
}

bool PathIsDir(const QString &path)
{
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool PathIsFile(const QString &path)
{
    struct stat st;
    return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool PathIsLink(const QString &path)
{
    struct stat st;
    return ::lstat(PathToBytes(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool PathOwnedByOther(const QString &path)
{
    struct stat st;
    return StatPath(path, st) && st.st_uid != ::geteuid();
}

// ---- Files the program keeps for itself

bool CreateMissingFile(const QString &path, int mode, QString *error)
{
    const int fd =
        ::open(PathToBytes(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // EEXIST: something is there already (a link too: O_EXCL never follows one); what it is, the
    // opener looks at.
    if (errno == EEXIST)
        return true;
    if (error)
        *error = SystemErrorText(errno);
    return false;
}

bool KeepFileToOwner(const QString &path, QString *error)
{
    const QByteArray native = PathToBytes(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0)
        return true;
    if (::chmod(native.constData(), st.st_mode & 07700) == 0)
        return true;
    if (error)
        *error = SystemErrorText(errno);
    return false;
}

// ---- Temporary files

int RemoveStaleTempFiles(const QString &folder)
{
    const QByteArray folderBytes = PathToBytes(folder.isEmpty() ? QStringLiteral(".") : folder);
    DIR *dir = ::opendir(folderBytes.constData());
    if (!dir)
        return 0;
    int removed = 0;
    const time_t now = std::time(nullptr);
    while (const dirent *e = ::readdir(dir)) {
        const QString name = QString::fromLatin1(e->d_name);
        if (!IsTempFileName(name))
            continue;
        const QByteArray full = folderBytes + '/' + QByteArray(e->d_name);
        struct stat st;
        if (::lstat(full.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (TempFileLeftBehind(name, full, qint64(now - st.st_mtime)) && ::unlink(full.constData()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

// ---- Writing

// The temporary file as a device: unbuffered writes straight to the descriptor, the system's
// reason kept on failure.
class TSafeFile::TDevice : public QIODevice
{
public:
    explicit TDevice(int fd) : Fd(fd) { QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    int Fd;
    int Errno = 0;
    qint64 Written = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        qint64 done = 0;
        while (done < size) {
            int fault = 0;
            const qint64 allowed = WriteFaultAllows(Written, size - done, fault);
            if (allowed <= 0) {
                Errno = fault;
                setErrorString(SystemErrorText(Errno));
                return -1;
            }
            const ssize_t n = ::write(Fd, data + done, size_t(allowed));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                Errno = errno;
                setErrorString(SystemErrorText(Errno));
                return -1;
            }
            done += n;
            Written += n;
        }
        return done;
    }
};

// Here and not in uSafeFile.cpp: both destroy the TDevice, a type only this file knows.
TSafeFile::TSafeFile(const QString &target) : m_target(target) {}

TSafeFile::~TSafeFile()
{
    Cancel();
}

bool TSafeFile::Open()
{
    Cancel();
    m_error.clear();
    m_targetExisted = false;
    // A symbolic link at the target (sys.ini kept elsewhere, an export target linked into another
    // folder) stays: the file it points to is written, in that file's own folder, the same way.
    if (!ResolveLinks(PathToBytes(m_target), m_writePath)) {
        Fail(errno);
        return false;
    }
    const QByteArray folderBytes = FolderOf(m_writePath);
    RemoveStaleTempFiles(PathFromBytes(folderBytes));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray path = folderBytes + '/' + NewTempFileName();
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_tempPath = path;
            OwnTempFiles().insert(path);
            m_device = std::make_unique<TDevice>(fd);
            return true;
        }
        if (errno != EEXIST) {
            Fail(errno);
            return false;
        }
    }
    Fail(EEXIST);
    return false;
}

QString TSafeFile::ErrorString() const
{
    if (m_error.isEmpty() && m_device && m_device->Errno)
        return SystemErrorText(m_device->Errno);
    return m_error;
}

QIODevice &TSafeFile::Device()
{
    return *m_device;
}

bool TSafeFile::Commit(bool replace)
{
    if (!m_device)
        return false;
    const QByteArray target = m_writePath;
    int err = m_device->Errno;
    // Without replacing, a link at the target takes the name like any file.
    if (err == 0 && !replace && target != PathToBytes(m_target))
        err = EEXIST;
    if (err == 0 && replace) {
        // A replaced file keeps its permissions.
        struct stat st;
        if (::stat(target.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::fchmod(m_device->Fd, st.st_mode & 07777);
    }
    // The bytes must be on disk before the name points at them, or a crash could leave a short file.
    if (err == 0 && ::fsync(m_device->Fd) != 0)
        err = errno;
    if (::close(m_device->Fd) != 0 && err == 0)
        err = errno;
    m_device->Fd = -1;
    if (err == 0) {
        const bool renamed =
            replace ? ::rename(m_tempPath.constData(), target.constData()) == 0 : RenameNoReplace(m_tempPath, target);
        if (!renamed)
            err = errno;
    }
    if (err != 0) {
        m_targetExisted = err == EEXIST;
        Fail(err);
        Cancel();
        return false;
    }
    OwnTempFiles().remove(m_tempPath);
    SyncFolder(FolderOf(target));
    m_tempPath.clear();
    m_device.reset();
    return true;
}

void TSafeFile::Cancel()
{
    if (m_device && m_device->Fd >= 0)
        ::close(m_device->Fd);
    m_device.reset();
    if (!m_tempPath.isEmpty()) {
        ::unlink(m_tempPath.constData());
        OwnTempFiles().remove(m_tempPath);
        m_tempPath.clear();
    }
}
