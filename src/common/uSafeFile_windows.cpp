// Temporary-file writing and stale temporary files on Windows: file handles, FlushFileBuffers and
// MoveFileEx, which without MOVEFILE_REPLACE_EXISTING refuses an existing name in the same step as
// it takes a free one. Windows has no symbolic links users make for such files: the target is
// written where it is named.
#include "uSafeFile.h"
#include "uSafeFileShared.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <windows.h>

// A Windows error code's words.
QString SystemErrorText(int err)
{
    wchar_t *buffer = nullptr;
    const DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, DWORD(err), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text =
        n > 0 ? QString::fromWCharArray(buffer, int(n)).trimmed() : QStringLiteral("error %1").arg(DWORD(err));
    ::LocalFree(buffer);
    return text;
}

namespace {

std::wstring Wide(const QByteArray &path)
{
    return PathFromBytes(path).toStdWString();
}

DWORD FileAttributes(const QString &path)
{
    return ::GetFileAttributesW(Wide(PathToBytes(path)).c_str());
}

// The folder part of a byte path ("." for a bare name); either separator counts.
QByteArray FolderOf(const QByteArray &path)
{
    const qsizetype slash = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0 || (slash == 2 && path.at(1) == ':'))
        return path.left(slash + 1);
    return path.left(slash);
}

} // namespace

// ---- Paths

bool PathExists(const QString &path)
{
    return FileAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool PathIsDir(const QString &path)
{
    const DWORD attributes = FileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathIsFile(const QString &path)
{
    const DWORD attributes = FileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

bool PathIsLink(const QString &path)
{
    const DWORD attributes = FileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool PathOwnedByOther(const QString &)
{
    return false;
}

// ---- Files the program keeps for itself

bool CreateMissingFile(const QString &path, int, QString *error)
{
    if (PathIsLink(path))
        return true; // the opener refuses it
    // Shared while it is open: another program opening the same new archive at this moment must
    // get it for writing, not fall back to reading only.
    const HANDLE h = ::CreateFileW(Wide(PathToBytes(path)).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return true;
    }
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
        return true;
    if (error)
        *error = SystemErrorText(int(code));
    return false;
}

bool KeepFileToOwner(const QString &, QString *)
{
    return true;
}

// ---- Temporary files

int RemoveStaleTempFiles(const QString &folder)
{
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList names =
        dir.entryList({QString::fromLatin1(TempPrefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QString &name : names) {
        if (!IsTempFileName(name))
            continue;
        const QString full = dir.filePath(name);
        if (TempFileLeftBehind(name, PathToBytes(full), QFileInfo(full).lastModified().secsTo(now)) &&
            ::DeleteFileW(full.toStdWString().c_str()))
            ++removed;
    }
    return removed;
}

// ---- Writing

// The temporary file as a device: unbuffered writes straight to the handle, the system's reason
// kept on failure.
class TSafeFile::TDevice : public QIODevice
{
public:
    explicit TDevice(HANDLE handle) : Handle(handle) { QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    HANDLE Handle;
    QString Error; // the reason of the failed write; empty while none failed
    qint64 Written = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        qint64 done = 0;
        while (done < size) {
            int fault = 0;
            const qint64 allowed = WriteFaultAllows(Written, std::min<qint64>(size - done, 1 << 30), fault);
            if (allowed <= 0) {
                Error = QString::fromLocal8Bit(std::strerror(fault));
                setErrorString(Error);
                return -1;
            }
            DWORD n = 0;
            if (!::WriteFile(Handle, data + done, DWORD(allowed), &n, nullptr)) {
                Error = SystemErrorText(int(::GetLastError()));
                setErrorString(Error);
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
    m_writePath = PathToBytes(m_target);
    const QByteArray folderBytes = FolderOf(m_writePath);
    RemoveStaleTempFiles(PathFromBytes(folderBytes));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray path = folderBytes + '/' + NewTempFileName();
        HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            m_tempPath = path;
            OwnTempFiles().insert(path);
            m_device = std::make_unique<TDevice>(handle);
            return true;
        }
        const DWORD err = ::GetLastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) {
            Fail(int(err));
            return false;
        }
    }
    Fail(ERROR_FILE_EXISTS);
    return false;
}

QString TSafeFile::ErrorString() const
{
    if (m_error.isEmpty() && m_device)
        return m_device->Error;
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
    QString writeError = m_device->Error;
    DWORD err = 0;
    // The bytes must be on disk before the name points at them, or a crash could leave a short file.
    if (writeError.isEmpty() && !::FlushFileBuffers(m_device->Handle))
        err = ::GetLastError();
    if (!::CloseHandle(m_device->Handle) && err == 0 && writeError.isEmpty())
        err = ::GetLastError();
    m_device->Handle = INVALID_HANDLE_VALUE;
    if (err == 0 && writeError.isEmpty()) {
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        if (!::MoveFileExW(Wide(m_tempPath).c_str(), Wide(m_writePath).c_str(), flags))
            err = ::GetLastError();
    }
    if (err != 0 || !writeError.isEmpty()) {
        m_targetExisted = err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS;
        if (!writeError.isEmpty())
            m_error = writeError;
        else
            Fail(int(err));
        Cancel();
        return false;
    }
    OwnTempFiles().remove(m_tempPath);
    m_tempPath.clear();
    m_device.reset();
    return true;
}

void TSafeFile::Cancel()
{
    if (m_device && m_device->Handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_device->Handle);
    m_device.reset();
    if (!m_tempPath.isEmpty()) {
        ::DeleteFileW(Wide(m_tempPath).c_str());
        OwnTempFiles().remove(m_tempPath);
        m_tempPath.clear();
    }
}
