// kv615ctl download-all against several kv615-sim loggers at once: the good ones are kept exactly
// as a single download keeps them, the failing ones are reported and do not stop the others.
#include "helper_linkrecords.h"
#include "support/LoggerNameRows.h"
#include "support/SimProcess.h"
#include "uDataRules.h"
#include "uDownloadRecord.h"
#include "uHistoryFile.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct TCtlRun
{
    int Exit = -1;
    QString Out;
    QString Err;
};

TCtlRun RunCtl(const QStringList &args, const QByteArray &ports)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV615_PORTS"), QString::fromLocal8Bit(ports));
    // An archive of each run's own: the emulators share a serial across kinds, and an archive that
    // knows the serial as another kind refuses the download.
    static QTemporaryDir archives;
    static int run = 0;
    env.insert(QStringLiteral("KV615_ARCHIVE"), archives.filePath(QStringLiteral("archive%1.sqlite").arg(++run)));
    // The messages and the summary follow the terminal's language: Simplified Chinese here.
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), args);
    TCtlRun r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        r.Err = QStringLiteral("kv615ctl did not finish");
        return r;
    }
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The summary line of a port.
QString RowOf(const QString &summary, const QString &port)
{
    for (const QString &line : summary.split(QLatin1Char('\n'))) {
        if (line.startsWith(port + QLatin1Char(' ')))
            return line;
    }
    return QString();
}

} // namespace

class TestDownloadAll : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(QStringLiteral(KV615_BIN_DIR "/kv615ctl")), "kv615ctl is not built");
        QVERIFY2(QFileInfo::exists(SimProcess::program()), "kv615-sim is not built");
    }

    void goodOnesKeptFailuresReported()
    {
        // Two good loggers of the same name (kinds 0 and 1), a silent one (kind 2) and one pulled
        // out in the middle of its download (kind 2).
        SimProcess t, th, silent, pulled;
        QVERIFY2(t.start({"--kind", "0", "--name", "LAB", "--records", "700", "--serial", "00000A01"}),
                 qPrintable(t.errorString()));
        QVERIFY2(th.start({"--kind", "1", "--name", "LAB", "--records", "900", "--serial", "00000A02"}),
                 qPrintable(th.errorString()));
        QVERIFY2(silent.start({"--kind", "2", "--fault", "0x51:silent"}), qPrintable(silent.errorString()));
        QVERIFY2(pulled.start({"--kind", "2", "--records", "3000", "--fault", "0x19:unplug=9000"}),
                 qPrintable(pulled.errorString()));
        const QByteArray ports = QStringList{t.portName(), th.portName(), silent.portName(), pulled.portName()}
                                     .join(QLatin1Char(':'))
                                     .toLocal8Bit();

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Files of the names a download of "LAB" would get during the next half minute are taken:
        // none of them may be touched.
        const QDateTime now = QDateTime::currentDateTime();
        QStringList taken;
        for (int s = 0; s < 30; ++s) {
            taken << dir.filePath(DataSetNameFor(QStringLiteral("LAB"), now.addSecs(s)));
            QFile f(taken.last());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep");
        }

        const TCtlRun r = RunCtl({"download-all", "--dir", dir.path(), "--csv"}, ports);
        QCOMPARE(r.Exit, 1); // any failure makes the run fail
        for (const QString &path : std::as_const(taken))
            QCOMPARE(ReadAll(path), QByteArray("keep"));

        // The summary (in the terminal's language): a row per port, the good ones with their file,
        // the others failed.
        const QString downloaded = QStringLiteral("已下载"), failed = QStringLiteral("失败");
        for (const SimProcess *sim : {&t, &th}) {
            const QString row = RowOf(r.Out, sim->portName());
            QVERIFY2(row.contains(QLatin1String("LAB")) && row.contains(downloaded), qPrintable(r.Out + r.Err));
        }
        QVERIFY2(RowOf(r.Out, t.portName()).contains(QLatin1String(" 700 ")), qPrintable(r.Out));
        QVERIFY2(RowOf(r.Out, t.portName()).contains(QLatin1String("00000A01")), qPrintable(r.Out));
        QVERIFY2(RowOf(r.Out, silent.portName()).contains(failed), qPrintable(r.Out));
        QVERIFY2(RowOf(r.Out, pulled.portName()).contains(failed), qPrintable(r.Out));

        // Exactly two new history files, each with its CSV beside it.
        QDir folder(dir.path());
        QStringList made = folder.entryList({QStringLiteral("*.log")}, QDir::Files);
        for (const QString &path : std::as_const(taken))
            made.removeAll(QFileInfo(path).fileName());
        QCOMPARE(made.size(), 2);
        QCOMPARE(folder.entryList({QStringLiteral("*.csv")}, QDir::Files).size(), 2);

        // Byte for byte what a single download of the same logger keeps under the same name.
        QTemporaryDir single;
        QList<int> kinds;
        for (const QString &name : std::as_const(made)) {
            TAnalyRec rec;
            QVERIFY(ReadHistoryFile(folder.filePath(name), rec));
            QCOMPARE(rec.DataSetName, name.left(30));
            // One file of each logger: the temperature one holds 700 samples, the humidity one 900.
            kinds << rec.DeviceKind;
            QCOMPARE(rec.Values.size(), rec.DeviceKind == 0 ? 700 : 900);
            const SimProcess &sim = rec.DeviceKind == 0 ? t : th;
            const QString again = single.filePath(name);
            const TCtlRun one = RunCtl({"download", "--port", sim.portName(), "--out", again}, QByteArray());
            QVERIFY2(one.Exit == 0, qPrintable(one.Err));
            QCOMPARE(ReadAll(folder.filePath(name)), ReadAll(again));
            // Each kept file has its download record, naming this logger and this file's bytes.
            const TVerificationResult v = VerifyHistoryFile(folder.filePath(name));
            QCOMPARE(v.State, TVerification::Verified);
            QVERIFY(v.Record);
            QCOMPARE(v.Record->Count, int(rec.Values.size()));
            QCOMPARE(v.Record->DevType, rec.DeviceKind);
        }
        std::sort(kinds.begin(), kinds.end());
        QCOMPARE(kinds, (QList<int>{0, 1}));
    }

    // The target folder is made when it is missing; what cannot be made is a file error.
    void targetFolder_madeWhenMissing_data()
    {
        QTest::addColumn<QString>("dir"); // below a fresh temporary folder
        QTest::addColumn<int>("exitStatus");
        QTest::newRow("missing") << "box" << 0;
        QTest::newRow("missing with its parent") << "site/box" << 0;
        QTest::newRow("a file in the way") << "file/box" << 4;
    }
    void targetFolder_madeWhenMissing()
    {
        QFETCH(QString, dir);
        QFETCH(int, exitStatus);
        QTemporaryDir base;
        QFile file(base.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        SimProcess sim;
        QVERIFY2(sim.start({"--name", "BOX", "--records", "50"}), qPrintable(sim.errorString()));
        const QString target = base.filePath(dir);
        const TCtlRun r = RunCtl({"download-all", "--dir", target}, sim.portName().toLocal8Bit());
        QVERIFY2(r.Exit == exitStatus, qPrintable(r.Err));
        if (exitStatus == 0) {
            QCOMPARE(QDir(target).entryList({QStringLiteral("BOX_*.log")}, QDir::Files).size(), 1);
        } else {
            QVERIFY2(r.Err.contains(QStringLiteral("无法创建文件夹：") + target), qPrintable(r.Err));
            QVERIFY(sim.logLines().isEmpty());
        }
    }

    // A logger's name is whatever the last one to hold it typed: its files stay in --dir under a
    // name made by the one rule, the file's data set keeps the name as it was, and the progress
    // lines and the table show its control characters escaped, never sent to the terminal.
    void loggerName_keptInsideShownEscaped_data() { LoggerNameRows(); }
    void loggerName_keptInsideShownEscaped()
    {
        QFETCH(QString, name);
        QFETCH(QString, filePart);
        QFETCH(QString, shown);
        SimProcess sim;
        // At the wire's pace, about 2 s: progress lines with the name are written meanwhile.
        QVERIFY2(sim.start({"--name", name, "--records", "2000", "--pace", "--serial", "00000A77"}),
                 qPrintable(sim.errorString()));
        QTemporaryDir base;
        const QString target = base.filePath(QStringLiteral("site/box"));
        const TCtlRun r = RunCtl({"download-all", "--dir", target}, sim.portName().toLocal8Bit());
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));

        // The history file and its record in the folder; nothing beside it or above it.
        const QStringList made = QDir(target).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(made.size(), 2);
        const QStringList logs = made.filter(QRegularExpression(QStringLiteral("\\.log$")));
        QCOMPARE(logs.size(), 1);
        QVERIFY2(logs.first().startsWith(filePart), qPrintable(logs.first()));
        QCOMPARE(QDir(base.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("site")});
        QCOMPARE(QDir(base.filePath(QStringLiteral("site")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("box")});
        TAnalyRec rec;
        QVERIFY(ReadHistoryFile(QDir(target).filePath(logs.first()), rec));
        QCOMPARE(rec.LoggerName, name);
        QCOMPARE(rec.DataSetName, name + logs.first().mid(filePart.size() - 1));
        QCOMPARE(rec.Values.size(), 2000);

        const QString row = RowOf(r.Out, sim.portName());
        QVERIFY2(row.contains(QStringLiteral("  ") + shown + QStringLiteral("  ")), qPrintable(r.Out));
        QVERIFY2(r.Err.contains(sim.portName() + QStringLiteral("  ") + shown + QStringLiteral("  ")),
                 qPrintable(r.Err));
        for (const QString &said : {r.Out, r.Err}) {
            for (const QChar c : said)
                QVERIFY2(c == QLatin1Char('\n') || c.unicode() >= 0x20, qPrintable(said));
        }
    }

    // Without a terminal each logger's line is written when it changed, at most once a second,
    // and a notice's two lines stay on it.
    void progressWithoutTerminal_aLinePerLoggerNowAndThen()
    {
        SimProcess a, b;
        QVERIFY2(a.start({"--name", "PA", "--records", "2500", "--pace"}), qPrintable(a.errorString()));
        QVERIFY2(b.start({"--name", "PB", "--records", "2500", "--pace"}), qPrintable(b.errorString()));
        QTemporaryDir dir;
        QElapsedTimer clock;
        clock.start();
        const TCtlRun r = RunCtl({"download-all", "--dir", dir.path()},
                                 (a.portName() + QLatin1Char(':') + b.portName()).toLocal8Bit());
        const qint64 seconds = clock.elapsed() / 1000;
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QVERIFY(!r.Err.contains(QLatin1Char('\r')));
        const QStringList lines = r.Err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const SimProcess *sim : {&a, &b}) {
            const QStringList own = lines.filter(
                QRegularExpression(QStringLiteral("^%1  ").arg(QRegularExpression::escape(sim->portName()))));
            // 30 kB at the wire's pace take some 2.6 s.
            QVERIFY2(own.size() >= 2, qPrintable(r.Err));
            QVERIFY2(own.size() <= seconds + 1, qPrintable(QStringLiteral("%1 s:\n%2").arg(seconds).arg(r.Err)));
            for (const QString &line : own) {
                // The count and its share on one line, both in the count's language.
                if (line.contains(QStringLiteral("已接收")))
                    QVERIFY2(line.contains(QStringLiteral(" 字节（")), qPrintable(line));
            }
        }
        // Nothing but the loggers' lines.
        QCOMPARE(lines
                     .filter(QRegularExpression(
                         QStringLiteral("^(%1|%2)  ")
                             .arg(QRegularExpression::escape(a.portName()), QRegularExpression::escape(b.portName()))))
                     .size(),
                 lines.size());
    }

    // After the connect the link sends nothing twice, so one silent or split answer would lose the
    // logger: download-all tries such a logger once more from the handshake.
    void failedLoggerTriedOnceMore_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<int>("handshakes");
        QTest::addColumn<int>("downloads");
        QTest::newRow("one silent download") << "0x19:silent:1" << true << 2 << 2;
        QTest::newRow("one download split by a pause") << "0x19:split=1500:1" << true << 2 << 2;
        // The first handshake is sent twice by the link's own rule, then the logger once more.
        QTest::newRow("two silent handshakes") << "0x51:silent:2" << true << 3 << 1;
        QTest::newRow("every download silent: failed after the second try") << "0x19:silent" << false << 2 << 2;
    }
    void failedLoggerTriedOnceMore()
    {
        QFETCH(QString, fault);
        QFETCH(bool, kept);
        QFETCH(int, handshakes);
        QFETCH(int, downloads);
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "1", "--name", "RETRY", "--records", "300", "--fault", fault}),
                 qPrintable(sim.errorString()));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const TCtlRun r = RunCtl({"download-all", "--dir", dir.path()}, sim.portName().toLocal8Bit());
        QCOMPARE(r.Exit, kept ? 0 : 1);
        const QStringList made = QDir(dir.path()).entryList({QStringLiteral("*.log")}, QDir::Files);
        QCOMPARE(made.size(), kept ? 1 : 0);
        if (kept) {
            TAnalyRec rec;
            QVERIFY(ReadHistoryFile(QDir(dir.path()).filePath(made.first()), rec));
            QCOMPARE(rec.Values.size(), 300);
        }
        // The logger tried twice at most, each time from the handshake.
        const QStringList log = sim.logLines();
        QCOMPARE(log.filter(QStringLiteral("cmd=0x51")).size(), handshakes);
        QCOMPARE(log.filter(QStringLiteral("cmd=0x19")).size(), downloads);
    }

    void noLoggerPort_exit3()
    {
        QTemporaryDir dir;
        const TCtlRun r = RunCtl({"download-all", "--dir", dir.path()}, QByteArray("/nonexistent/kv615"));
        QCOMPARE(r.Exit, 3);
        QVERIFY(QDir(dir.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDownloadAll)
#include "tst_download_all.moc"
