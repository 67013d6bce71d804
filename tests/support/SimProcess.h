// Runs the logger emulator kv615-sim for a test: starts it with the given options, waits for the
// device path it prints, and stops it (SIGTERM, then SIGKILL) when the object goes away.
//
//     SimProcess sim;
//     QVERIFY2(sim.start({"--kind", "1", "--records", "500"}), qPrintable(sim.errorString()));
//     qputenv("KV615_PORTS", sim.portName().toLocal8Bit());   // the program finds the logger
//     QSerialPort port(sim.portName());                        // or talk to it directly
//     ...
//     QCOMPARE(sim.logLines().size(), 2);                     // requests it received
//     QCOMPARE(sim.state().value("interval").toInt(), 30);    // its state after the writes
//
// By default the emulator gets a symbolic link, a request log and a state file in a temporary
// folder of its own, in memory where the system has one (--link, --log, --state-file); pass fewer
// Files to leave them out.
//
// Log lines are tab-separated: time, cmd=0xNN, frame=<request as wire text>, answer=<bytes sent>,
// fault=<fault applied or none>, and for ignored requests note=<why>.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class SimProcess
{
public:
    enum Files
    {
        NoFiles = 0,
        Link = 1,
        Log = 2,
        State = 4,
        AllFiles = Link | Log | State
    };

    SimProcess() = default;
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;
    ~SimProcess() { stop(); }

    // The emulator next to the programs under test.
    static QString program()
    {
#ifdef KV615_BIN_DIR
        return QStringLiteral(KV615_BIN_DIR "/kv615-sim");
#else
        return QCoreApplication::applicationDirPath() + QStringLiteral("/kv615-sim");
#endif
    }

    // Starts the emulator and waits for its device path. False (see errorString) when it could
    // not start, refused its options or printed no path in time.
    bool start(const QStringList &args = {}, int files = AllFiles, int timeoutMs = 10000)
    {
        stop();
        m_error.clear();
        m_stdout.clear();
        m_stderr.clear();
        m_devicePath.clear();
        m_linkPath.clear();
        m_logPath.clear();
        m_statePath.clear();
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder: %1").arg(m_dir.errorString());
            return false;
        }
        QStringList all = args;
        if (files & Link) {
            m_linkPath = tempPath(QStringLiteral("kv615-port"));
            all << QStringLiteral("--link") << m_linkPath;
        }
        if (files & Log) {
            m_logPath = tempPath(QStringLiteral("requests.log"));
            QFile::remove(m_logPath);
            all << QStringLiteral("--log") << m_logPath;
        }
        if (files & State) {
            m_statePath = tempPath(QStringLiteral("state.json"));
            QFile::remove(m_statePath);
            all << QStringLiteral("--state-file") << m_statePath;
        }
        m_proc.start(program(), all);
        if (!m_proc.waitForStarted(timeoutMs)) {
            m_error = QStringLiteral("%1 did not start: %2").arg(program(), m_proc.errorString());
            return false;
        }
        m_devicePath = nextLine(timeoutMs);
        if (m_devicePath.isEmpty()) {
            m_error = QStringLiteral("kv615-sim printed no device path (exit code %1): %2")
                          .arg(m_proc.state() == QProcess::NotRunning ? m_proc.exitCode() : -1)
                          .arg(stderrText().trimmed());
            stop();
            return false;
        }
        return true;
    }

    // Asks the emulator to end (it removes its link) and waits; kills it if it does not.
    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
        stderrText();
    }

    bool isRunning() const
    {
        return m_proc.state() != QProcess::NotRunning;
    }
    bool waitForExit(int timeoutMs)
    {
        return m_proc.state() == QProcess::NotRunning || m_proc.waitForFinished(timeoutMs);
    }
    int exitCode() const
    {
        return m_proc.exitCode();
    }
    QProcess::ExitStatus exitStatus() const
    {
        return m_proc.exitStatus();
    }
    qint64 pid() const
    {
        return m_proc.processId();
    }
    QProcess &process()
    {
        return m_proc;
    }

    QString devicePath() const
    {
        return m_devicePath;
    } // /dev/pts/N
    QString linkPath() const
    {
        return m_linkPath;
    } // empty without Link
    QString portName() const
    {
        return m_linkPath.isEmpty() ? m_devicePath : m_linkPath;
    }
    QString logPath() const
    {
        return m_logPath;
    }
    QString statePath() const
    {
        return m_statePath;
    }
    QString errorString() const
    {
        return m_error;
    }

    // A path in the emulator's temporary folder, for records files and the like.
    QString tempPath(const QString &name) const
    {
        return m_dir.filePath(name);
    }

    // The next line the emulator prints on stdout after the device path ("unplugged", or the
    // path of a fresh device after --replug-after); empty when none comes in time.
    QString nextLine(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const qsizetype nl = m_stdout.indexOf('\n');
            if (nl >= 0) {
                const QString line = QString::fromLocal8Bit(m_stdout.left(nl)).trimmed();
                m_stdout.remove(0, nl + 1);
                return line;
            }
            if (deadline.hasExpired())
                return QString();
            m_stdout += m_proc.readAllStandardOutput();
            if (m_stdout.contains('\n'))
                continue;
            if (m_proc.state() == QProcess::NotRunning) {
                m_stdout += m_proc.readAllStandardOutput();
                if (!m_stdout.contains('\n'))
                    return QString();
                continue;
            }
            m_proc.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(deadline.remainingTime(), 100))));
        }
    }

    // Everything the emulator wrote on stderr so far.
    QString stderrText()
    {
        m_stderr += m_proc.readAllStandardError();
        return QString::fromLocal8Bit(m_stderr);
    }

    // The request log, one entry per received request.
    QStringList logLines() const
    {
        QFile f(m_logPath);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The emulator's state after its last change (empty object when there is no state file).
    QJsonObject state() const
    {
        QFile f(m_statePath);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

private:
    // The emulator writes its request log and state file before an answer leaves. On a disk that
    // busy tests share, such a write can take seconds, longer than a client waits for an answer
    // (seen: 2.1 s, and a resend judged at the 800 ms of silence). In memory it does not wait.
    static QString folderTemplate()
    {
        const QFileInfo shm(QStringLiteral("/dev/shm"));
        const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
        return base + QStringLiteral("/kv615-sim-XXXXXX");
    }

    QProcess m_proc;
    QTemporaryDir m_dir{folderTemplate()};
    QByteArray m_stdout;
    QByteArray m_stderr;
    QString m_devicePath;
    QString m_linkPath;
    QString m_logPath;
    QString m_statePath;
    QString m_error;
};
