// Exact byte paths, the names of temporary files and the parts of TSafeFile without system calls:
// the same on every platform.
#include "uSafeFile.h"

#include "uPlatform.h"
#include "uSafeFileShared.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

namespace {

// The tests' write fault: the bytes a temporary file may take, and the errno of the write past them.
qint64 FaultAfter = -1;
int FaultErrno = 0;

// Length of the valid UTF-8 sequence at p (at most n bytes), or 0 when it is not one.
int Utf8SequenceLength(const uchar *p, qsizetype n)
{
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
        const char16_t c = path.at(i).unicode();
        const bool paired = i > 0 && QChar::isHighSurrogate(path.at(i - 1).unicode());
        if (c >= 0xDC80 && c <= 0xDCFF && !paired) {
            out.append(QStringView(path).mid(runStart, i - runStart).toUtf8());
            out.append(char(c - 0xDC00));
            runStart = i + 1;
        }
    }
    out.append(QStringView(path).mid(runStart).toUtf8());
    return out;
}

QString PathFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// ---- Temporary files

bool IsTempFileName(const QString &fileName)
{
    // .kv615-<digits>-<8 hex>.part
    if (!fileName.startsWith(QLatin1String(TempPrefix)) || !fileName.endsWith(QLatin1String(TempSuffix)))
        return false;
    const QStringView mid = QStringView(fileName).mid(qsizetype(std::strlen(TempPrefix)),
                                                      fileName.size() - qsizetype(std::strlen(TempPrefix)) -
                                                          qsizetype(std::strlen(TempSuffix)));
    const qsizetype dash = mid.indexOf(QLatin1Char('-'));
    if (dash <= 0 || mid.size() - dash - 1 != 8)
        return false;
    for (qsizetype i = 0; i < mid.size(); ++i) {
        const QChar c = mid.at(i);
        if (i < dash ? !c.isDigit() || c.unicode() > '9'
                     : i > dash && !((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                                     (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

QByteArray NewTempFileName()
{
    return QByteArray(TempPrefix) + QByteArray::number(QCoreApplication::applicationPid()) + '-' +
           QByteArray::number(QRandomGenerator::global()->generate() | 0x10000000u, 16) + QByteArray(TempSuffix);
}

bool TempFileLeftBehind(const QString &name, const QByteArray &fullPath, qint64 ageSeconds)
{
    const qsizetype dash = name.indexOf(QLatin1Char('-'), qsizetype(std::strlen(TempPrefix)));
    const long long pid =
        name.mid(qsizetype(std::strlen(TempPrefix)), dash - qsizetype(std::strlen(TempPrefix))).toLongLong();
    if (ageSeconds > StaleAge)
        return true;
    if (pid == QCoreApplication::applicationPid())
        return !OwnTempFiles().contains(fullPath);
    return !ProcessRunning(pid);
}

QSet<QByteArray> &OwnTempFiles()
{
    static QSet<QByteArray> files;
    return files;
}

// ---- Writing

qint64 WriteFaultAllows(qint64 written, qint64 wanted, int &err)
{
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
    FaultAfter = afterBytes;
    FaultErrno = err;
}

void TSafeFile::Fail(int err)
{
    m_error = SystemErrorText(err);
}
