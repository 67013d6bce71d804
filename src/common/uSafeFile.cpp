// Exact byte paths, the names of temporary files and the parts of TSafeFile without system calls:
// the same on every platform.
#include "uSafeFile.h"

#include "uPlatform.h"
#include "uSafeFileShared.h"
#include "uSysFiles.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The tests' write fault: the bytes a temporary file may take, and the errno of the write past them.
qint64 FaultAfter = -1;
// FaultAfter below 0 means no fault. Both values are set by TSafeFile::SetWriteFault and are
// shared by every file in the process.
int FaultErrno = 0;

// Length of the valid UTF-8 sequence at p (at most n bytes), or 0 when it is not one.
int Utf8SequenceLength(const uchar *p, qsizetype n)
{
    // For example E4 B8 AD: the lead gives len 3 and cp 0x4, then 0x138, then 0x4E2D, which is
    // valid, so 3 is returned. Leads C0, C1 and F5 to FF are refused here, because they could only
    // start overlong or out-of-range forms.
    const uchar c = p[0];
    if (c < 0x80)
        return 1;
    int len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the bytes is invalid, so each of its bytes becomes a lone
    // byte.
    if (n < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond Unicode are not valid UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// True when path[i] stands for a byte that is not part of valid UTF-8 (PathFromBytes).
bool IsLoneByte(const QString &path, qsizetype i)
{
    // PathFromBytes maps only bytes 0x80 to 0xFF to lone bytes, which lands them in DC80 to DCFF.
    // A low surrogate that follows a high one belongs to a real 4-byte character instead.
    const char16_t c = path.at(i).unicode();
    return c >= 0xDC80 && c <= 0xDCFF && !(i > 0 && QChar::isHighSurrogate(path.at(i - 1).unicode()));
}

} // namespace

// ---- Paths

QString PathFromBytes(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const int len = Utf8SequenceLength(p + i, n - i);
        if (len == 0) {
            // An invalid byte 0xFF becomes U+DCFF, so PathToBytes can give back the exact byte.
            out.append(QChar(char16_t(0xDC00 + p[i])));
            ++i;
        } else {
            out.append(QString::fromUtf8(reinterpret_cast<const char *>(p + i), len));
            i += len;
        }
    }
    return out;
}

QByteArray PathToBytes(const QString &path)
{
    QByteArray out;
    out.reserve(path.size());
    const qsizetype n = path.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // Runs of ordinary text are encoded as UTF-8 and each lone byte is written raw. For
        // example the bytes 61 FF 62 come in as "a", U+DCFF, "b" and go back out as 61 FF 62.
        if (IsLoneByte(path, i)) {
            out.append(QStringView(path).mid(runStart, i - runStart).toUtf8());
            out.append(char(path.at(i).unicode() - 0xDC00));
            runStart = i + 1;
        }
    }
    out.append(QStringView(path).mid(runStart).toUtf8());
    return out;
}

QString PathFolder(const QString &path)
{
    // For example "file" gives ".", "/etc" gives "/", and "/a/b" gives "/a".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString StoredPathText(const QString &path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (IsLoneByte(path, i)) {
            // '/' stays as it is, so the text still reads as the path it is.
            return QStringLiteral("file://") +
                   QString::fromLatin1(PathToBytes(path).toPercentEncoding(QByteArrayLiteral("/")));
        }
    }
    return path;
}

QString PathFromStoredText(const QString &text)
{
    if (!text.startsWith(QLatin1String("file://")))
        return text;
    return PathFromBytes(QByteArray::fromPercentEncoding(text.mid(7).toLatin1()));
}

// ---- Reading

QString LargerThanText(qint64 maxBytes)
{
    constexpr qint64 MiB = 1024 * 1024;
    // For example 2097152 gives "larger than 2 MB", and 1000 gives "larger than 1000 bytes".
    return maxBytes % MiB == 0 ? QStringLiteral("larger than %1 MB").arg(maxBytes / MiB)
                               : QStringLiteral("larger than %1 bytes").arg(maxBytes);
}

TFileRead ReadRegularFile(const QString &path, qint64 maxBytes, QByteArray &bytes, QString &why, qint64 *modifiedSecs)
{
    const QByteArray native = PathToBytes(path);
    struct stat st;
    // stat follows links. When the target is missing but lstat still finds the name, the name is a
    // dangling link, so it is Refused rather than Missing.
    if (::stat(native.constData(), &st) != 0) {
        const int err = errno;
        struct stat link;
        if ((err == ENOENT || err == ENOTDIR) && ::lstat(native.constData(), &link) != 0)
            return TFileRead::Missing;
        why = err == ENOENT ? QStringLiteral("a link to nothing") : QString::fromLocal8Bit(std::strerror(err));
        return TFileRead::Refused;
    }
    auto unfit = [&why, maxBytes](const struct stat &s) {
        if (!S_ISREG(s.st_mode))
            why = QStringLiteral("not a regular file");
        else if (s.st_size > maxBytes)
            why = LargerThanText(maxBytes);
        else
            return false;
        return true;
    };
    if (unfit(st))
        return TFileRead::Refused;
    // With O_NONBLOCK, a FIFO put in place after the stat cannot make the open wait for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return TFileRead::Refused;
    }
    // What was looked at may have been replaced before the open.
    if (::fstat(fd, &st) != 0 || unfit(st)) {
        // unfit has already set why when the file itself is unfit, so errno is used only when
        // fstat failed.
        if (why.isEmpty())
            why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return TFileRead::Refused;
    }
    if (modifiedSecs)
        *modifiedSecs = qint64(st.st_mtime);
    bytes.clear();
    bytes.reserve(qsizetype(st.st_size));
    char buf[65536];
    for (;;) {
        const auto n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal is tried again, not treated as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return TFileRead::Refused;
        }
        if (n == 0)
            break;
        bytes.append(buf, qsizetype(n));
        // The file may have grown since it was looked at.
        if (bytes.size() > maxBytes) {
            why = LargerThanText(maxBytes);
            ::close(fd);
            bytes.clear();
            return TFileRead::Refused;
        }
    }
    ::close(fd);
    return TFileRead::Read;
}

// ---- Temporary files

bool IsTempFileName(const QString &fileName)
{
    // .kv615-<digits>-<8 hex>.part
    if (!fileName.startsWith(QLatin1String(TempPrefix)) || !fileName.endsWith(QLatin1String(TempSuffix)))
        return false;
    // mid is the text between the prefix and the suffix, for example "1234-1a2b3c4d".
    const QStringView mid = QStringView(fileName).mid(qsizetype(std::strlen(TempPrefix)),
                                                      fileName.size() - qsizetype(std::strlen(TempPrefix)) -
                                                          qsizetype(std::strlen(TempSuffix)));
    const qsizetype dash = mid.indexOf(QLatin1Char('-'));
    // A dash is required after at least one digit, with exactly 8 characters after it. "-1a2b3c4d"
    // and "12-abc" are refused.
    if (dash <= 0 || mid.size() - dash - 1 != 8)
        return false;
    for (qsizetype i = 0; i < mid.size(); ++i) {
        const QChar c = mid.at(i);
        // isDigit also accepts non-ASCII digits, so the > '9' test keeps the pid ASCII. After the
        // dash only lowercase hex is accepted, so a second dash or an uppercase letter refuses the
        // name.
        if (i < dash ? !c.isDigit() || c.unicode() > '9'
                     : i > dash && !((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                                     (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

QByteArray NewTempFileName()
{
    // OR-ing in 0x10000000 keeps the value between 0x10000000 and 0xFFFFFFFF, so the hex part
    // always has the 8 digits IsTempFileName demands.
    return QByteArray(TempPrefix) + QByteArray::number(QCoreApplication::applicationPid()) + '-' +
           QByteArray::number(QRandomGenerator::global()->generate() | 0x10000000u, 16) + QByteArray(TempSuffix);
}

bool TempFileLeftBehind(const QString &name, const QByteArray &fullPath, qint64 ageSeconds)
{
    // The pid is the digits between the prefix and the first dash after it.
    const qsizetype dash = name.indexOf(QLatin1Char('-'), qsizetype(std::strlen(TempPrefix)));
    const long long pid =
        name.mid(qsizetype(std::strlen(TempPrefix)), dash - qsizetype(std::strlen(TempPrefix))).toLongLong();
    // Past StaleAge, a file counts as left behind whoever wrote it.
    if (ageSeconds > StaleAge)
        return true;
    // A file of this process is left behind only when no live writer has registered its full path
    // in OwnTempFiles.
    if (pid == QCoreApplication::applicationPid())
        return !OwnTempFiles().contains(fullPath);
    // ProcessRunning counts a process it cannot ask about as running, so such files stay.
    return !ProcessRunning(pid);
}

QSet<QByteArray> &OwnTempFiles()
{
    // This set is the process-wide registry of temporary files that this process is writing now.
    static QSet<QByteArray> files;
    return files;
}

// ---- Writing

qint64 WriteFaultAllows(qint64 written, qint64 wanted, int &err)
{
    // For example, with FaultAfter 100, written 60 and wanted 50, the call allows 40. The next
    // call at written 100 allows 0 and sets err to FaultErrno.
    if (FaultAfter < 0)
        return wanted;
    const qint64 allowed = std::min(wanted, FaultAfter - written);
    if (allowed > 0)
        return allowed;
    err = FaultErrno;
    return 0;
}

void TSafeFile::SetWriteFault(qint64 afterBytes, int err)
{
    // A negative afterBytes turns the fault off for every file, because WriteFaultAllows then
    // allows each write whole.
    FaultAfter = afterBytes;
    FaultErrno = err;
}

void TSafeFile::Fail(int err)
{
    // Only the error text is kept in m_error; the numeric err is not.
    m_error = SystemErrorText(err);
}
