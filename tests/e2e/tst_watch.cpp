// kv615ctl watch end to end with kv615-sim: an emulator started with --link at a KV615_PORTS path
// is a logger plugged in, its end one pulled out. Each test has its own folder and archive.
#include "support/AuditShape.h"
#include "support/LoggerNameRows.h"
#include "support/RecordsFile.h"
#include "support/SimProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

QProcessEnvironment CtlEnvironment(const QString &ports, const QString &archive)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    env.insert(QStringLiteral("KV615_PORTS"), ports);
    env.insert(QStringLiteral("KV615_ARCHIVE"), archive);
    return env;
}

// A running `kv615ctl watch` and the lines it printed.
class WatchRun
{
public:
    WatchRun(const QString &ports, const QString &dir, const QString &archive, const QStringList &extra = {})
    {
        m_proc.setProcessEnvironment(CtlEnvironment(ports, archive));
        m_proc.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), QStringList{"watch", "--dir", dir} + extra);
    }
    ~WatchRun()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }

    // Waits until `count` lines are out (or the time is up) and returns all of them so far.
    QStringList waitLines(int count, int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (lines().size() < count && !deadline.hasExpired() && m_proc.state() != QProcess::NotRunning)
            m_proc.waitForReadyRead(100);
        return lines();
    }
    QStringList lines()
    {
        m_out += m_proc.readAllStandardOutput();
        return QString::fromUtf8(m_out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Sends the signal and waits for the end: the exit status, -1 for a crash or no end.
    int stop(int signal)
    {
        ::kill(pid_t(m_proc.processId()), signal);
        if (!m_proc.waitForFinished(10000))
            return -1;
        lines();
        return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
    }
    QString errors()
    {
        m_err += m_proc.readAllStandardError();
        return QString::fromUtf8(m_err);
    }
    bool started() { return m_proc.waitForStarted(10000); }
    // Waits until the watch says it waits for loggers: it says so once the ports are watched, so
    // a logger plugged in from then on comes while it runs.
    bool waitWatching()
    {
        return QTest::qWaitFor([this] { return errors().contains(QLatin1String("Waiting for loggers")); }, 30000);
    }

private:
    QProcess m_proc;
    QByteArray m_out;
    QByteArray m_err;
};

// An emulator plugged in at the link path: its request log and state in its own folder.
bool PlugIn(SimProcess &sim, const QString &link, const QStringList &args)
{
    return sim.start(args + QStringList{"--link", link}, SimProcess::Log | SimProcess::State);
}

int Downloads(const SimProcess &sim)
{
    return int(sim.logLines().filter(QStringLiteral("cmd=0x19")).size());
}

// The archive's loggers by serial: (samples, conflicts).
QMap<QString, QPair<qint64, qint64>> ArchiveBySerial(const QString &archive)
{
    QProcess p;
    p.setProcessEnvironment(CtlEnvironment(QString(), archive));
    p.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), {"archive", "list", "--json"});
    QMap<QString, QPair<qint64, qint64>> out;
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return out;
    for (const QJsonValue &v : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        const QJsonObject o = v.toObject();
        out.insert(o.value("Serial").toString(), {o.value("Samples").toInteger(), o.value("Conflicts").toInteger()});
    }
    return out;
}

// The archive's audit entries: (action, details) in chain order.
QList<QPair<QString, QJsonObject>> AuditEntries(const QString &archive)
{
    QProcess p;
    p.setProcessEnvironment(CtlEnvironment(QString(), archive));
    p.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), {"audit", "list", "--json"});
    QList<QPair<QString, QJsonObject>> out;
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return out;
    for (const QJsonValue &v : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
        out.append({v.toObject().value("Action").toString(), v.toObject().value("Details").toObject()});
    return out;
}

QStringList Requests(const SimProcess &sim)
{
    QStringList cmds;
    for (const QString &line : sim.logLines())
        cmds << line.section(QLatin1Char('\t'), 1, 1);
    return cmds;
}

QStringList KeptFiles(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TestWatch : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    int m_case = 0;
    QString m_dir, m_archive, m_ports;
    QStringList m_links;

    // A fresh folder, archive and four port paths for each test.
    void Fresh()
    {
        const QString base = m_tmp.filePath(QString::number(++m_case));
        QVERIFY(QDir().mkpath(base));
        m_dir = base + QStringLiteral("/kept");
        m_archive = base + QStringLiteral("/archive.sqlite");
        m_links = {base + "/port1", base + "/port2", base + "/port3", base + "/port4"};
        m_ports = m_links.join(QLatin1Char(':'));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(QStringLiteral(KV615_BIN_DIR "/kv615ctl")), "kv615ctl is not built");
        QVERIFY2(QFileInfo::exists(SimProcess::program()), "kv615-sim is not built");
        QVERIFY(m_tmp.isValid());
    }

    // Loggers plugged in while the watch runs are each read once, kept and archived, with one
    // line each; a port that stays is not read again.
    void pluggedIn_readOnceKeptArchived_data()
    {
        QTest::addColumn<int>("loggers");
        QTest::newRow("one") << 1;
        QTest::newRow("three at once") << 3;
    }
    void pluggedIn_readOnceKeptArchived()
    {
        QFETCH(int, loggers);
        Fresh();
        WatchRun watch(m_ports, m_dir, m_archive);
        QVERIFY(watch.started());
        QVERIFY2(watch.waitWatching(), qPrintable(watch.errors()));
        std::vector<std::unique_ptr<SimProcess>> sims;
        for (int i = 0; i < loggers; ++i) {
            sims.push_back(std::make_unique<SimProcess>());
            const QStringList args{"--name",    QStringLiteral("W%1").arg(i),
                                   "--serial",  QStringLiteral("0000C0%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                                   "--records", QString::number(300 + 100 * i)};
            QVERIFY2(PlugIn(*sims.back(), m_links[i], args), qPrintable(sims.back()->errorString()));
        }
        QStringList lines = watch.waitLines(loggers);
        QCOMPARE(lines.size(), loggers);
        // Left plugged in: not read again. A logger without records plugged in at the last port
        // makes the watch list its ports again after they were all read, and the stop ends every
        // read under way with a line of its own, so a port read again shows as a line too many.
        SimProcess later;
        QVERIFY2(PlugIn(later, m_links.last(), {"--serial", "0000C0FF"}), qPrintable(later.errorString()));
        QCOMPARE(watch.waitLines(loggers + 1).size(), loggers + 1);
        QCOMPARE(watch.stop(SIGTERM), 0);
        lines = watch.lines();
        QCOMPARE(lines.size(), loggers + 1);
        QCOMPARE(lines.filter(m_links.last() + QStringLiteral("  KV615  0000C0FF  ")).size(), 1);
        const auto archive = ArchiveBySerial(m_archive);
        for (int i = 0; i < loggers; ++i) {
            const QString serial = QStringLiteral("0000C0%1").arg(i + 1, 2, 10, QLatin1Char('0'));
            const int records = 300 + 100 * i;
            const QStringList own = lines.filter(m_links[i] + QStringLiteral("  "));
            QCOMPARE(own.size(), 1);
            QVERIFY2(own.first().contains(QStringLiteral("  W%1  %2  %3 samples, %3 new in the archive, 0 conflicts")
                                              .arg(i)
                                              .arg(serial)
                                              .arg(records)),
                     qPrintable(own.first()));
            QCOMPARE(Downloads(*sims[size_t(i)]), 1);
            QCOMPARE(archive.value(serial).first, records);
        }
        const QStringList kept = KeptFiles(m_dir);
        QCOMPARE(kept.filter(QRegularExpression("\\.log$")).size(), loggers);
        QCOMPARE(kept.filter(QRegularExpression("\\.log\\.json$")).size(), loggers);
        QCOMPARE(kept.size(), 2 * loggers);
    }

    // A logger's name is whatever the last one to hold it typed: its files stay in --dir, and its
    // line shows the name's control characters escaped, never sent to the terminal.
    void loggerName_keptInsideShownEscaped_data() { LoggerNameRows(); }
    void loggerName_keptInsideShownEscaped()
    {
        QFETCH(QString, name);
        QFETCH(QString, filePart);
        QFETCH(QString, shown);
        Fresh();
        WatchRun watch(m_ports, m_dir, m_archive);
        QVERIFY(watch.started());
        SimProcess sim;
        QVERIFY2(PlugIn(sim, m_links[0], {"--name", name, "--serial", "0000C077", "--records", "40"}),
                 qPrintable(sim.errorString()));
        const QStringList lines = watch.waitLines(1);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(m_links[0] + "  " + shown + "  0000C077  40 samples"), qPrintable(lines[0]));
        for (const QChar c : lines[0])
            QVERIFY2(c.unicode() >= 0x20, qPrintable(lines[0]));
        const QStringList kept = KeptFiles(m_dir);
        QCOMPARE(kept.size(), 2);
        for (const QString &file : kept)
            QVERIFY2(file.startsWith(filePart), qPrintable(file));
        // Nothing kept one or two folders up.
        for (const QString &up : {QFileInfo(m_dir).path(), m_tmp.path()})
            QCOMPARE(QDir(up).entryList({"*.log", "*.json"}, QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(watch.stop(SIGTERM), 0);
    }

    // A logger pulled out in the middle of its download: one line says so and nothing is kept.
    // Plugged in again (a new emulator at the same path), it is read again.
    void pulledOutMidDownload_nothingKept_readAgainWhenBack()
    {
        Fresh();
        WatchRun watch(m_ports, m_dir, m_archive);
        QVERIFY(watch.started());
        SimProcess pulled;
        QVERIFY2(
            PlugIn(pulled, m_links[0], {"--serial", "0000D001", "--records", "3000", "--fault", "0x19:unplug=9000"}),
            qPrintable(pulled.errorString()));
        QStringList lines = watch.waitLines(1);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(m_links[0] + "  KV615  0000D001  pulled out before the download was complete"),
                 qPrintable(lines[0]));
        QCOMPARE(Downloads(pulled), 1);
        QCOMPARE(KeptFiles(m_dir), QStringList());
        QVERIFY(ArchiveBySerial(m_archive).isEmpty());
        pulled.stop();

        SimProcess back;
        QVERIFY2(PlugIn(back, m_links[0], {"--serial", "0000D001", "--records", "3000"}),
                 qPrintable(back.errorString()));
        lines = watch.waitLines(2);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[1].contains("3000 samples, 3000 new in the archive"), qPrintable(lines[1]));
        QCOMPARE(KeptFiles(m_dir).size(), 2);
        QCOMPARE(ArchiveBySerial(m_archive).value("0000D001").first, 3000);
        QCOMPARE(watch.stop(SIGTERM), 0);
    }

    // Stopped during a download: the run ends with 0, the download is abandoned with a line
    // saying so, and nothing partial is left in the folder or the archive.
    void stoppedDuringDownload_cleanEndNothingPartial_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void stoppedDuringDownload_cleanEndNothingPartial()
    {
        QFETCH(int, signal);
        Fresh();
        WatchRun watch(m_ports, m_dir, m_archive);
        QVERIFY(watch.started());
        SimProcess slow; // about 5 s of download at the wire's pace
        QVERIFY2(PlugIn(slow, m_links[0], {"--serial", "0000E001", "--records", "6000", "--pace"}),
                 qPrintable(slow.errorString()));
        // The download request is with the logger: its answer takes seconds at the wire's pace, so
        // the stop comes in the middle of it.
        QVERIFY(QTest::qWaitFor([&] { return Downloads(slow) > 0; }, 30000));
        QCOMPARE(Downloads(slow), 1);
        QCOMPARE(watch.stop(signal), 0);
        const QStringList lines = watch.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains("stopped before the download was complete; nothing kept"), qPrintable(lines[0]));
        QCOMPARE(KeptFiles(m_dir), QStringList());
        QVERIFY(ArchiveBySerial(m_archive).isEmpty());
    }

    // --delete-after-archive: a logger pulled out, or a watch stopped, once the download is kept
    // and archived but before the logger is cleared for its trip. The line says what was kept, then
    // what was left undone; the download stays in the folder and the archive.
    void endAfterKept_lineSaysWhatWasKept_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("stop");   // a SIGTERM once the delete is with the logger
        QTest::addColumn<QString>("end"); // what the line ends with
        QTest::newRow("pulled out on the delete")
            << "0x18:unplug=0" << QStringList() << false
            << "archived (400 new), pulled out after the download was kept; delete outcome unknown: the logger did "
               "not confirm the delete, its records may be deleted";
        QTest::newRow("pulled out on the restart's setup")
            << "0x10:unplug=0" << QStringList{"--restart"} << false
            << "archived (400 new), 400 records deleted on the logger, pulled out after the download was kept; not "
               "restarted: the setup request failed";
        QTest::newRow("stopped while the delete waits for its answer")
            << "0x18:silent" << QStringList() << true
            << "archived (400 new), stopped after the download was kept; delete outcome unknown: the logger did not "
               "confirm the delete, its records may be deleted";
    }
    void endAfterKept_lineSaysWhatWasKept()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, extra);
        QFETCH(bool, stop);
        QFETCH(QString, end);
        Fresh();
        WatchRun watch(m_ports, m_dir, m_archive, QStringList{"--delete-after-archive"} + extra);
        QVERIFY(watch.started());
        SimProcess sim;
        QVERIFY2(PlugIn(sim, m_links[0], {"--serial", "0000A801", "--records", "400", "--fault", fault}),
                 qPrintable(sim.errorString()));
        QStringList lines;
        if (stop) {
            QVERIFY(QTest::qWaitFor([&] { return Requests(sim).contains("cmd=0x18"); }, 30000));
            QCOMPARE(watch.stop(SIGTERM), 0);
            lines = watch.lines();
        } else {
            lines = watch.waitLines(1);
        }
        QCOMPARE(lines.size(), 1);
        QVERIFY2(
            lines[0].startsWith(m_links[0] + "  KV615  0000A801  400 samples, 400 new in the archive, 0 conflicts"),
            qPrintable(lines[0]));
        QVERIFY2(lines[0].endsWith(end), qPrintable(lines[0]));
        QCOMPARE(KeptFiles(m_dir).filter(QRegularExpression("\\.log$")).size(), 1);
        QCOMPARE(ArchiveBySerial(m_archive).value("0000A801").first, 400);
        if (!stop)
            QCOMPARE(watch.stop(SIGTERM), 0);
    }

    // --json: one object a line with the documented fields; new samples and conflicts as the
    // archive counted them over three plug-ins of one logger (more records, then a clock set back
    // whose readings differ).
    void json_linesWithTheDocumentedFields()
    {
        Fresh();
        WatchRun watch(m_ports, m_dir, m_archive, {"--json"});
        QVERIFY(watch.started());
        // The same minutes as RecordsFile's, other readings.
        const QString differing = m_tmp.filePath(QStringLiteral("differing%1.csv").arg(m_case));
        {
            QFile f(differing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            for (int m = 0; m < 20; ++m)
                f.write(
                    QStringLiteral("2024-03-05 08:%1:00,30.0,60.0,1000.0\n").arg(m, 2, 10, QLatin1Char('0')).toUtf8());
        }
        struct TPlug
        {
            QString Records;
            int Samples, New, Conflicts;
        };
        const TPlug plugs[] = {{RecordsFile(m_tmp.path(), 50), 50, 50, 0},
                               {RecordsFile(m_tmp.path(), 80), 80, 30, 0},
                               {differing, 20, 0, 20}};
        int n = 0;
        for (const TPlug &plug : plugs) {
            SimProcess sim;
            QVERIFY2(
                PlugIn(sim, m_links[1], {"--name", "J\"1", "--serial", "0000F001", "--records-file", plug.Records}),
                qPrintable(sim.errorString()));
            const QStringList lines = watch.waitLines(++n);
            QCOMPARE(lines.size(), n);
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(lines.last().toUtf8(), &error);
            QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), qPrintable(lines.last()));
            const QJsonObject o = doc.object();
            QCOMPARE(o.value("Port").toString(), m_links[1]);
            QCOMPARE(o.value("Name").toString(), QStringLiteral("J\"1"));
            QCOMPARE(o.value("Serial").toString(), QStringLiteral("0000F001"));
            QCOMPARE(o.value("Result").toString(), QStringLiteral("archived"));
            QCOMPARE(o.value("Samples").toInt(), plug.Samples);
            QCOMPARE(o.value("New").toInt(), plug.New);
            QCOMPARE(o.value("Conflicts").toInt(), plug.Conflicts);
            QVERIFY(o.value("Seconds").isDouble() && o.value("Seconds").toDouble() >= 0);
            QVERIFY2(QFileInfo(o.value("File").toString()).isFile(), qPrintable(lines.last()));
            QCOMPARE(QFileInfo(o.value("File").toString()).absolutePath(), QFileInfo(m_dir).absoluteFilePath());
            QVERIFY(o.contains("Message"));
            sim.stop(); // pulled out before the next one
        }
        QCOMPARE(ArchiveBySerial(m_archive).value("0000F001"), qMakePair(qint64(80), qint64(20)));
        QCOMPARE(watch.stop(SIGTERM), 0);
    }

    // --delete-after-archive: deleted only once the archive is read back holding the download,
    // with its audit entry; an archive out of reach keeps the records on the logger, the download
    // queued and the line saying why. A delete the logger does not confirm (no answer, or one too
    // late) may have been carried out all the same: neither deleted nor kept, its outcome unknown,
    // and so its entry.
    void deleteAfterArchive_onlyWhenTheArchiveHoldsIt_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QJsonValue>("deleted"); // null: not known
        QTest::addColumn<int>("recordsAfter");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("note");
        QTest::newRow("archive reachable") << true << QString() << QJsonValue(true) << 0 << "archived" << QString();
        QTest::newRow("archive unreachable") << false << QString() << QJsonValue(false) << 400 << "queued"
                                             << "records not deleted: the download waits in the queue";
        QTest::newRow("delete unanswered") << true << "0x18:silent" << QJsonValue() << 400 << "archived"
                                           << "delete outcome unknown: the logger did not confirm the delete";
        QTest::newRow("delete answered late") << true << "0x18:delay=3000" << QJsonValue() << 0 << "archived"
                                              << "delete outcome unknown: the logger did not confirm the delete";
        QTest::newRow("pulled out on the delete")
            << true << "0x18:unplug=0" << QJsonValue() << 0 << "archived"
            << "pulled out after the download was kept; delete outcome unknown: the logger did not confirm the delete";
    }
    void deleteAfterArchive_onlyWhenTheArchiveHoldsIt()
    {
        QFETCH(bool, reachable);
        QFETCH(QString, fault);
        QFETCH(QJsonValue, deleted);
        QFETCH(int, recordsAfter);
        QFETCH(QString, result);
        QFETCH(QString, note);
        Fresh();
        const QString archive = reachable ? m_archive : m_tmp.filePath(QStringLiteral("missing/folder/archive.sqlite"));
        WatchRun watch(m_ports, m_dir, archive, {"--json", "--delete-after-archive"});
        QVERIFY(watch.started());
        SimProcess sim;
        QStringList args{"--serial", "0000A501", "--records", "400"};
        if (!fault.isEmpty())
            args << "--fault" << fault;
        QVERIFY2(PlugIn(sim, m_links[0], args), qPrintable(sim.errorString()));
        const QStringList lines = watch.waitLines(1);
        QCOMPARE(lines.size(), 1);
        const QJsonObject o = QJsonDocument::fromJson(lines[0].toUtf8()).object();
        QCOMPARE(o.value("Result").toString(), result);
        QCOMPARE(o.value("Samples").toInt(), 400);
        QCOMPARE(o.value("Deleted"), deleted);
        QVERIFY2(o.value("Note").toString().startsWith(note), qPrintable(lines[0]));
        QCOMPARE(sim.state().value("recordCount").toInt(), recordsAfter);
        // Asked once it was allowed to, never otherwise (a silent logger gets the request resent).
        const qsizetype deletes = Requests(sim).count("cmd=0x18");
        if (fault.isEmpty())
            QCOMPARE(deletes, qsizetype(deleted == QJsonValue(true)));
        else
            QVERIFY(deletes >= 1);
        if (reachable) {
            QCOMPARE(ArchiveBySerial(archive).value("0000A501").first, 400);
            const auto audit = AuditEntries(archive);
            QStringList actions;
            for (const auto &e : audit)
                actions << e.first;
            // A delete sent and never confirmed is in the trail too: the logger may have taken it.
            QCOMPARE(actions.count("records deleted"), int(deleted != QJsonValue(false)));
            if (deleted != QJsonValue(false)) {
                const QJsonObject details = audit.last().second;
                QCOMPARE(details.value("recordsBefore").toInt(), 400);
                QCOMPARE(details.contains("outcome"), deleted.isNull());
                if (deleted.isNull())
                    QCOMPARE(details.value("outcome").toString(), QStringLiteral("unknown"));
            }
        } else {
            QVERIFY(!QFileInfo::exists(archive));
            QCOMPARE(KeptFiles(m_dir).filter(QRegularExpression("\\.log$")).size(), 1);
        }
        QCOMPARE(watch.stop(SIGTERM), 0);
    }

    // The logger takes the watch's delete and answers late, then records anew: a plain delete of
    // the new records by kv615ctl is refused, since the archive does not hold them, whatever its
    // trail says of the delete.
    void deleteAnsweredLate_newRecordsNotDeleted()
    {
        Fresh();
        WatchRun watch(m_ports, m_dir, m_archive, {"--json", "--delete-after-archive"});
        QVERIFY(watch.started());
        {
            // Records of six hours ago to five hours ago (the watch's read back does not ask the clock).
            SimProcess sim;
            const QString start = QDateTime::currentDateTime().addSecs(-6 * 3600).toString("yyyy-MM-dd hh:mm:ss");
            QVERIFY2(
                PlugIn(sim, m_links[0],
                       {"--serial", "0000A701", "--records", "60", "--start", start, "--fault", "0x18:delay=3000"}),
                qPrintable(sim.errorString()));
            const QStringList lines = watch.waitLines(1);
            QCOMPARE(lines.size(), 1);
            const QJsonObject o = QJsonDocument::fromJson(lines[0].toUtf8()).object();
            QVERIFY2(o.value("Deleted").isNull(), qPrintable(lines[0]));
            QVERIFY2(o.value("Note").toString().startsWith("delete outcome unknown"), qPrintable(lines[0]));
            QCOMPARE(sim.state().value("recordCount").toInt(), 0);
        }
        QCOMPARE(watch.stop(SIGTERM), 0);
        const auto audit = AuditEntries(m_archive);
        QVERIFY(!audit.isEmpty());
        QCOMPARE(audit.last().first, QStringLiteral("records deleted"));
        QCOMPARE(audit.last().second.value("outcome").toString(), QStringLiteral("unknown"));

        // The same logger, 200 records later.
        SimProcess later;
        QVERIFY2(later.start({"--serial", "0000A701", "--records", "200"}), qPrintable(later.errorString()));
        QProcess ctl;
        ctl.setProcessEnvironment(CtlEnvironment(QString(), m_archive));
        ctl.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), {"delete", "--port", later.portName(), "--yes"});
        QVERIFY(ctl.waitForFinished(60000));
        const QString err = QString::fromUtf8(ctl.readAllStandardError());
        QVERIFY2(ctl.exitCode() == 2, qPrintable(err));
        QVERIFY2(err.contains("200 records of KV615 (serial 0000A701) are not in the archive"), qPrintable(err));
        QCOMPARE(later.state().value("recordCount").toInt(), 200);
    }

    // --restart: after the delete, the settings read at the connect are written back and the clock
    // set, in that order, with their audit entries; a logger that ignores the setup, or takes it
    // and then reports other settings, is named.
    void restart_settingsWrittenBackClockSet_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("outcome"); // restarted, setup failed, other settings
        QTest::newRow("logger answers") << QString() << "restarted";
        QTest::newRow("setup ignored") << "0x10:silent"
                                       << "setup failed";
        QTest::newRow("setup answered, not kept") << "0x10:blank"
                                                  << "other settings";
    }
    void restart_settingsWrittenBackClockSet()
    {
        QFETCH(QString, fault);
        QFETCH(QString, outcome);
        Fresh();
        WatchRun watch(m_ports, m_dir, m_archive, {"--delete-after-archive", "--restart"});
        QVERIFY(watch.started());
        SimProcess sim;
        QStringList args{"--serial", "0000A601", "--name",  "Ret7", "--interval", "30", "--records", "300",
                         "--t-high", "45",       "--t-low", "-5",   "--rh-high",  "70", "--rh-low",  "25"};
        if (!fault.isEmpty())
            args << "--fault" << fault;
        QVERIFY2(PlugIn(sim, m_links[0], args), qPrintable(sim.errorString()));
        const QJsonObject before = sim.state();
        const QStringList lines = watch.waitLines(1, 60000);
        QCOMPARE(lines.size(), 1);
        const QStringList requests = Requests(sim);
        const qsizetype del = requests.indexOf("cmd=0x18");
        QVERIFY2(del > requests.indexOf("cmd=0x19") && requests.indexOf("cmd=0x19") >= 0,
                 qPrintable(requests.join(' ')));
        QVERIFY(requests.indexOf("cmd=0x10") > del);
        const QJsonObject after = sim.state();
        QCOMPARE(after.value("recordCount").toInt(), 0);
        const char *settings[] = {"name",    "interval", "recModel", "startModel", "delay",
                                  "ch1High", "ch1Low",   "ch2High",  "ch2Low"};
        if (outcome != "other settings") {
            for (const char *key : settings)
                QCOMPARE(after.value(key), before.value(key));
        }
        QStringList actions;
        for (const auto &e : AuditEntries(m_archive))
            actions << e.first;
        QCOMPARE(actions.count("records deleted"), 1);
        if (outcome == "restarted") {
            QVERIFY(requests.indexOf("cmd=0x12") > requests.indexOf("cmd=0x10"));
            QVERIFY2(lines[0].contains("300 records deleted on the logger, settings written back, clock set"),
                     qPrintable(lines[0]));
            QCOMPARE(actions.count("setup written"), 1);
            QCOMPARE(actions.count("clock set"), 1);
            // The same forms as the window's and kv615ctl's (tst_gui_audit_forms), with the values
            // the watch read: the settings written back are the ones read at the connect.
            QMap<QString, QJsonObject> details;
            for (const auto &e : AuditEntries(m_archive))
                details.insert(e.first, e.second);
            QCOMPARE(AuditShape(details.value("records deleted")), RecordsDeletedShape());
            QCOMPARE(details.value("records deleted").value("recordsBefore").toInt(), 300);
            QCOMPARE(AuditShape(details.value("setup written")), SetupWrittenShape());
            const QJsonObject written = details.value("setup written").value("after").toObject();
            QCOMPARE(written.value("name").toString(), QStringLiteral("Ret7"));
            QCOMPARE(written.value("interval").toInt(), 30);
            QCOMPARE(written.value("tHigh").toInt(), 45);
            QCOMPARE(written.value("rhLow").toInt(), 25);
            QCOMPARE(details.value("setup written").value("before").toObject(), written);
            QCOMPARE(AuditShape(details.value("clock set")), ClockSetShape());
        } else if (outcome == "setup failed") {
            QCOMPARE(requests.count("cmd=0x12"), 0);
            QVERIFY2(lines[0].contains("not restarted: the setup request failed"), qPrintable(lines[0]));
            // Sent and never answered: recorded as a change whose outcome is unknown.
            QCOMPARE(actions.count("setup written"), 1);
            QCOMPARE(AuditEntries(m_archive).last().second.value("outcome").toString(), QStringLiteral("unknown"));
            QCOMPARE(actions.count("clock set"), 0);
        } else {
            // Acknowledged and recorded as written, but the logger read back holds something else:
            // the line names the logger and what it reports instead of what was written.
            QVERIFY(requests.indexOf("cmd=0x12") > requests.indexOf("cmd=0x10"));
            QVERIFY(requests.lastIndexOf("cmd=0x11") > requests.indexOf("cmd=0x12"));
            QCOMPARE(after.value("name").toString(), QString());
            QCOMPARE(actions.count("setup written"), 1);
            QCOMPARE(actions.count("clock set"), 1);
            const QString &line = lines[0];
            QVERIFY2(line.contains("  Ret7  0000A601  "), qPrintable(line));
            QVERIFY2(line.contains("300 records deleted on the logger"), qPrintable(line));
            QVERIFY2(!line.contains("settings written back, clock set"), qPrintable(line));
            QVERIFY2(line.contains("the logger does not report the settings written: name  (written Ret7), "
                                   "interval 60 (written 30)"),
                     qPrintable(line));
            QVERIFY2(line.contains("CH1 high 60 (written 45)"), qPrintable(line));
        }
        QCOMPARE(watch.stop(SIGTERM), 0);
    }
};

QTEST_GUILESS_MAIN(TestWatch)
#include "tst_watch.moc"
