// kv615ctl against kv615-sim on a real pseudo-terminal: downloads of every kind, the fault modes
// of the wire, the requests as the logger receives them, exit statuses and file safety.
#include "helper_linkrecords.h"
#include "support/SimProcess.h"
#include "support/TestFrame.h"
#include "uDataRules.h"
#include "uDownloadRecord.h"
#include "uExportWriters.h"
#include "uHistoryFile.h"
#include "uIniFile.h"
#include "uLangIniObj.h"
#include "uSetupRules.h"
#include "uSysFunc.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// One kv615ctl run: its exit status, with -1 when it did not finish or did not end normally, plus
// standard output as bytes and standard error as UTF-8.
struct TCtlRun
{
    int Exit = -1;
    QByteArray Out;
    QString Err;
};

// kv615ctl's messages follow the terminal's language: a run has only the language variables it
// is given, Simplified Chinese unless a case says otherwise.
TCtlRun RunCtl(const QStringList &args, const QString &program = QStringLiteral(KV615_BIN_DIR "/kv615ctl"),
               const QStringList &environment = {QStringLiteral("LANG=zh_CN.UTF-8")})
{
    // Each call builds a new environment from the system one, so nothing set for one run carries
    // over to the next.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All four language variables are removed, so only those in environment, Simplified Chinese by
    // default, decide the message language.
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QLatin1String(name));
    // An archive of each run's own: the emulators share a serial across kinds, and an archive that
    // knows the serial as another kind refuses the download.
    static QTemporaryDir archives;
    // The counter and the folder are static. Each run within the test process gets a new archive
    // file, archive1.sqlite, archive2.sqlite and so on, and all of them stay until the process
    // ends.
    static int run = 0;
    env.insert(QStringLiteral("KV615_ARCHIVE"), archives.filePath(QStringLiteral("archive%1.sqlite").arg(++run)));
    // Each entry is split at its first '='. "LANGUAGE=zh_TW:en" sets LANGUAGE to zh_TW:en, and any
    // later '=' stays in the value. An entry without '=' sets an empty value.
    for (const QString &e : environment)
        env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    // report starts Qt's window system, which warns on standard error without a runtime folder
    // (as under a root shell); a desktop session has one.
    static QTemporaryDir runtime;
    // An XDG_RUNTIME_DIR that is already set is kept. Only a missing one is filled in with the
    // shared empty folder.
    if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    p.setProcessEnvironment(env);
    p.start(program, args);
    TCtlRun r;
    // 180 s to finish covers the downloads of 65535 records and the slow paced runs.
    if (!p.waitForStarted(10000) || !p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        r.Err = QStringLiteral("kv615ctl did not finish");
        return r;
    }
    // A crash reports no usable exit code, so it becomes -1, which no case expects.
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// An unreadable or missing file reads as an empty array. Two runs that both wrote nothing
// therefore compare equal, as the info rows of waitSilence rely on.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Searches from the end of the log for the last line of one command. The tab on both sides of
// "cmd=" + cmd keeps a short command from matching a longer one that shares its start. It returns
// an empty string when no line matches.
QString LastLogLineFor(const QStringList &lines, const QString &cmd)
{
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].contains(QStringLiteral("\tcmd=") + cmd + QLatin1Char('\t')))
            return lines[i];
    }
    return QString();
}

} // namespace

// Drives kv615ctl against the emulator started by SimProcess. The texts of the expected messages
// are loaded once in initTestCase, and the exports are checked against the writers' own output.
class TestKv615Ctl : public QObject
{
    Q_OBJECT

private:
    // Shared folder for the targets of all cases; each case gives its files distinct names.
    QTemporaryDir m_dir;
    TLangIniObj *m_lang = nullptr; // the texts kv615ctl shows under RunCtl's Simplified Chinese terminal
    int m_langCode = 2052;         // the program folder's settings language: the exports' captions

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // Checks that both programs are built, reads the settings language with 2052 as the default
    // and loads the Simplified Chinese texts. CmdFail must not be empty, because the cases count
    // how often it appears, and an empty text would break those counts.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo::exists(QStringLiteral(KV615_BIN_DIR "/kv615ctl")), "kv615ctl is not built");
        QVERIFY2(QFileInfo::exists(SimProcess::program()), "kv615-sim is not built");
        // Exports take their captions from SystemIni/sys.ini in kv615ctl's folder (2052 as
        // installed; the window started from the build folder may have changed it).
        TIniFile settings;
        settings.LoadFromFile(QStringLiteral(KV615_BIN_DIR "/SystemIni/sys.ini"));
        m_langCode = settings.ReadInteger("sys", "LangCode", 2052);
        m_lang = new TLangIniObj(QStringLiteral(KV615_BIN_DIR "/SystemIni/lang/2052.ini"));
        QVERIFY(!m_lang->CmdFail.isEmpty());
    }
    // m_lang is created with new in initTestCase and freed here once all cases have run.
    void cleanupTestCase() { delete m_lang; }

    // Three device kinds times 1, 500 and 65535 records make nine rows.
    void download_decodesEveryKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("records");
        for (int kind : {0, 1, 2}) {
            for (int n : {1, 500, 65535})
                QTest::newRow(qPrintable(QStringLiteral("kind %1, %2 records").arg(kind).arg(n))) << kind << n;
        }
    }
    // Serves generated records from a file, downloads them, and checks every decoded sample, the
    // header fields, the statistics and the first and last times against the records.
    void download_decodesEveryKind()
    {
        QFETCH(int, kind);
        QFETCH(int, records);
        SimProcess sim;
        const QList<TLinkRecord> recs = MakeLinkRecords(records);
        const QString recordsFile = sim.tempPath(QStringLiteral("records.csv"));
        QVERIFY(WriteLinkRecordsFile(recordsFile, recs));
        QVERIFY2(sim.start({"--kind", QString::number(kind), "--name", "ROOM7", "--records-file", recordsFile}),
                 qPrintable(sim.errorString()));
        // The long file name checks that the data set name keeps only the first 30 characters.
        const QString out = path(QStringLiteral("k%1_%2_a_rather_long_data_set_name.log").arg(kind).arg(records));
        const TCtlRun r = RunCtl({"download", "--port", sim.portName(), "--out", out});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        TAnalyRec rec;
        QString error;
        QVERIFY2(ReadHistoryFile(out, rec, &error), qPrintable(error));
        // CompareSamples returns an empty text when every sample matches the record decoded for
        // this kind; otherwise it returns a description of the difference.
        const QString diff = CompareSamples(rec.Values, recs, kind);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        QCOMPARE(rec.DeviceKind, kind);
        QCOMPARE(rec.Count, records);
        QCOMPARE(rec.LoggerName, QStringLiteral("ROOM7"));
        QCOMPARE(rec.DataSetName, QFileInfo(out).fileName().left(30));
        // Statistics and times over all samples, by the data view's rules.
        TAnalyRec expected = rec;
        // The statistics are recomputed from the same samples with the data view's own functions,
        // so the stored values must equal those, not hand-computed numbers.
        ComputeStatistics(expected, FillShownSamples(expected));
        QCOMPARE(rec.MaxC, expected.MaxC);
        QCOMPARE(rec.MinC, expected.MinC);
        QCOMPARE(rec.AvgC, expected.AvgC);
        QCOMPARE(rec.MaxRH, expected.MaxRH);
        QCOMPARE(rec.AvgHPa, expected.AvgHPa);
        QCOMPARE(rec.MinDP, expected.MinDP);
        QCOMPARE(rec.AvgF, expected.AvgF);
        // The start and end times come from the first and last link records, decoded as this kind.
        QCOMPARE(rec.StartTime, ExpectedSample(recs.first(), kind).Time);
        QCOMPARE(rec.EndTime, ExpectedSample(recs.last(), kind).Time);
        // Exactly one download request, so no clean case sends a retry.
        QCOMPARE(LoggedRequests(sim.logLines(), "0x19"), 1);
    }

    // Downloads with CSV and TXT together, then rebuilds both from the history file through the
    // export writers. The files must match byte for byte.
    void download_csvAndTxtBesideTheHistoryFile()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "2", "--records", "300"}), qPrintable(sim.errorString()));
        const QString out = path(QStringLiteral("both.log")), csv = path(QStringLiteral("both.csv")),
                      txt = path(QStringLiteral("both.txt"));
        const TCtlRun r =
            RunCtl({"download", "--port", sim.portName(), "--out", out, "--csv", csv, "--txt", txt, "--lang", "1033"});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        TAnalyRec rec;
        QVERIFY(ReadHistoryFile(out, rec));
        const TLangIniObj lang(QStringLiteral(KV615_BIN_DIR "/SystemIni/lang/1033.ini"));
        // The header uses the 1033 texts, because --lang 1033 is passed; the rows are the samples
        // as the data view shows them.
        const TSampleTable table(SampleTableHeader(1033, lang), FillShownSamples(rec));
        for (const auto &[file, kind] : {std::pair{csv, TExportKind::Csv}, std::pair{txt, TExportKind::Txt}}) {
            // Each reference is written beside the shared folder's files with ".ref" added, so it
            // never overwrites the file under test.
            const QString reference = path(QFileInfo(file).fileName() + QStringLiteral(".ref"));
            QVERIFY(ExportFile(reference, table, kind));
            QCOMPARE(ReadAll(file), ReadAll(reference));
        }
    }

    // A logger with no records ends with exit 0. No history file and no CSV are written, but
    // something is said on standard error.
    void download_emptyLogger_exitsZeroWithoutFile()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--records", "0"}), qPrintable(sim.errorString()));
        const QString out = path(QStringLiteral("empty.log"));
        const TCtlRun r = RunCtl({"download", "--port", sim.portName(), "--out", out, "--csv", out + ".csv"});
        QCOMPARE(r.Exit, 0);
        QVERIFY(!QFileInfo::exists(out));
        QVERIFY(!QFileInfo::exists(out + ".csv"));
        QVERIFY(!r.Err.trimmed().isEmpty());
    }

    // A download reads a plugged-in logger: after the connect the link sends nothing twice, so a
    // request whose answer was lost is tried once more from the handshake. Only the last failure
    // is said.
    void download_lostAnswerTriedOnceMoreFromTheHandshake_data()
    {
        // The expected exit status and the number of handshakes (0x51), information requests
        // (0x11) and download requests (0x19) that the emulator logged.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<int>("handshakes");
        QTest::addColumn<int>("informations");
        QTest::addColumn<int>("downloads");
        // The first download request gets no answer. The second try repeats the handshake and the
        // information request, so each of the three is counted twice.
        QTest::newRow("one silent download") << "0x19:silent:1" << 0 << 2 << 2 << 2;
        // The lost answer is the information request's. The retry starts again from the handshake,
        // and the download itself is asked only once.
        QTest::newRow("one silent information") << "0x11:silent:1" << 0 << 2 << 2 << 1;
        // Both download requests go unanswered. There is no third try, so each count stays at 2
        // and the exit status is 1.
        QTest::newRow("two silent downloads: failed") << "0x19:silent:2" << 1 << 2 << 2 << 2;
    }
    // Checks for each fault the exit status, the count of each request, that CmdFail is said at
    // most once, and that a history file and its download record exist only on success.
    void download_lostAnswerTriedOnceMoreFromTheHandshake()
    {
        QFETCH(QString, fault);
        QFETCH(int, exitStatus);
        QFETCH(int, handshakes);
        QFETCH(int, informations);
        QFETCH(int, downloads);
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "1", "--records", "300", "--fault", fault}), qPrintable(sim.errorString()));
        // The data tag in the file name keeps each row's output apart in the shared folder.
        const QString out = path(QStringLiteral("again_%1.log").arg(QTest::currentDataTag()));
        const TCtlRun r = RunCtl({"download", "--port", sim.portName(), "--out", out});
        QVERIFY2(r.Exit == exitStatus, qPrintable(QStringLiteral("%1: %2").arg(r.Exit).arg(r.Err)));
        QCOMPARE(LoggedRequests(sim.logLines(), "0x51"), handshakes);
        QCOMPARE(LoggedRequests(sim.logLines(), "0x11"), informations);
        QCOMPARE(LoggedRequests(sim.logLines(), "0x19"), downloads);
        // CmdFail appears once on a failure and not at all on a recovered success, so an earlier
        // lost answer is never reported.
        QCOMPARE(r.Err.count(m_lang->CmdFail), exitStatus == 0 ? 0 : 1);
        TAnalyRec rec;
        // ReadHistoryFile succeeds only if the download wrote its file. On success all 300 samples
        // must be there.
        QCOMPARE(ReadHistoryFile(out, rec), exitStatus == 0);
        if (exitStatus == 0)
            QCOMPARE(rec.Values.size(), 300);
        QCOMPARE(QFileInfo::exists(DownloadRecordPath(out)), exitStatus == 0);
    }

    // With a handshake that is never answered, info tries it twice and then fails. Two log lines
    // in all show that nothing else was sent.
    void silentLogger_twoHandshakesThenFailure()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--fault", "0x51:silent"}), qPrintable(sim.errorString()));
        const TCtlRun r = RunCtl({"info", "--port", sim.portName()});
        QCOMPARE(r.Exit, 1);
        QCOMPARE(LoggedRequests(sim.logLines(), "0x51"), 2);
        QCOMPARE(sim.logLines().size(), 2);
        QCOMPARE(r.Err.count(m_lang->CmdFail), 1);
        QVERIFY(r.Out.isEmpty());
    }

    // The first handshake answer arrives in two parts one second apart and is not accepted. The
    // second handshake works, and one information request follows; its JSON carries the logger's
    // name.
    void answerSplitByOneSecond_isRetriedAndSucceeds()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--name", "SPLIT", "--fault", "0x51:split=1000:1"}), qPrintable(sim.errorString()));
        const TCtlRun r = RunCtl({"info", "--port", sim.portName(), "--json"});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QCOMPARE(LoggedRequests(sim.logLines(), "0x51"), 2);
        QCOMPARE(LoggedRequests(sim.logLines(), "0x11"), 1);
        QCOMPARE(QJsonDocument::fromJson(r.Out).object().value("UserName").toString(), QStringLiteral("SPLIT"));
    }

    // The handshake works, but the information answer has a bad checksum. There is no retry: one
    // request of each kind and one CmdFail.
    void goodHandshakeBadInformation_failsAtOnce()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--fault", "0x11:badcrc"}), qPrintable(sim.errorString()));
        const TCtlRun r = RunCtl({"info", "--port", sim.portName()});
        QCOMPARE(r.Exit, 1);
        QCOMPARE(LoggedRequests(sim.logLines(), "0x51"), 1);
        QCOMPARE(LoggedRequests(sim.logLines(), "0x11"), 1);
        QCOMPARE(r.Err.count(m_lang->CmdFail), 1);
    }

    // Answers handled at their last byte and answers ended by 800 ms of silence (--wait-silence)
    // lead to the same requests, the same exit status and the same files.
    void waitSilence_sameRequestsAndResults_data()
    {
        // The row gives the fault, the command, the expected exit status, and the request together
        // with how often it must be logged in both modes.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("cmd");
        QTest::addColumn<int>("requests");
        QTest::newRow("good download") << ""
                                       << "download" << 0 << "0x19" << 1;
        QTest::newRow("silent logger") << "0x51:silent"
                                       << "info" << 1 << "0x51" << 2;
        // A 1000 ms gap is longer than the 800 ms of silence and ends the answer too early, so the
        // handshake is sent again. The 600 ms gap in the next row is shorter, and one handshake is
        // enough.
        QTest::newRow("handshake split by 1 s") << "0x51:split=1000:1"
                                                << "info" << 0 << "0x51" << 2;
        QTest::newRow("handshake split by 0.6 s") << "0x51:split=600:1"
                                                  << "info" << 0 << "0x51" << 1;
        QTest::newRow("bad information") << "0x11:badcrc"
                                         << "info" << 1 << "0x11" << 1;
        // A damaged acknowledgement of an offset write fails at once, with the single request
        // logged.
        QTest::newRow("damaged offset acknowledgement") << "0x16:badheader"
                                                        << "write-offsets" << 1 << "0x16" << 1;
        // A download is tried once more from the handshake, then fails.
        QTest::newRow("download with a bad sum") << "0x19:badcrc"
                                                 << "download" << 1 << "0x19" << 2;
    }
    // Each row runs twice, first without and then with --wait-silence, each time against a new
    // emulator. The requests, exit status and messages must be the same, and so must the bytes of
    // the written file.
    void waitSilence_sameRequestsAndResults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, command);
        QFETCH(int, exitStatus);
        QFETCH(QString, cmd);
        QFETCH(int, requests);
        // Indexed by the bool of the loop: [0] holds the run without --wait-silence, [1] the run
        // with it.
        QByteArray files[2];
        for (const bool waitSilence : {false, true}) {
            SimProcess sim;
            // A fixed --start gives both emulators the same sample times, so the two history files
            // can match byte for byte.
            QStringList simArgs{"--records", "300", "--start", "2026-03-15 10:00:00"};
            if (!fault.isEmpty())
                simArgs << "--fault" << fault;
            QVERIFY2(sim.start(simArgs), qPrintable(sim.errorString()));
            // The file name carries 0 or 1 for the mode, so the two files differ in their data set
            // names. That is why the name is replaced before the comparison.
            const QString out = path(QStringLiteral("ws_%1_%2.log").arg(QTest::currentDataTag()).arg(waitSilence));
            QStringList args{command, "--port", sim.portName()};
            if (command == QLatin1String("download"))
                args << "--out" << out;
            else if (command == QLatin1String("write-offsets"))
                args << "--user"
                     << "--t"
                     << "1"
                     << "--rh"
                     << "1"
                     << "--p"
                     << "1";
            if (waitSilence)
                args << "--wait-silence";
            const TCtlRun r = RunCtl(args);
            QVERIFY2(r.Exit == exitStatus, qPrintable(QStringLiteral("%1: %2").arg(r.Exit).arg(r.Err)));
            QCOMPARE(LoggedRequests(sim.logLines(), cmd), requests);
            QCOMPARE(r.Err.count(m_lang->CmdFail), exitStatus == 1 ? 1 : 0);
            // Commands other than download never write out, so ReadAll returns empty in both modes
            // and the comparison still holds.
            files[waitSilence] = ReadAll(out);
            // The data set is named after the file; the rest of the bytes must match.
            files[waitSilence].replace(QFileInfo(out).fileName().toLatin1(), "NAME");
        }
        QCOMPARE(files[0], files[1]);
    }

    // One row for each way an offset write can fail, for the user and the factory command.
    void offsetWrites_areNeverResent_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("fault");
        QTest::newRow("user offsets, no answer") << "--user"
                                                 << "0x16:silent";
        QTest::newRow("user offsets, damaged answer") << "--user"
                                                      << "0x16:badheader";
        QTest::newRow("factory offsets, no answer") << "--factory"
                                                    << "0x22:silent";
    }
    // A failed offset write is sent once and never again. fault.left(4) takes the command, for
    // example "0x16" from "0x16:silent".
    void offsetWrites_areNeverResent()
    {
        QFETCH(QString, which);
        QFETCH(QString, fault);
        SimProcess sim;
        QVERIFY2(sim.start({"--fault", fault}), qPrintable(sim.errorString()));
        const TCtlRun r =
            RunCtl({"write-offsets", "--port", sim.portName(), which, "--t", "1", "--rh", "1", "--p", "1"});
        QCOMPARE(r.Exit, 1);
        QCOMPARE(LoggedRequests(sim.logLines(), fault.left(4)), 1);
        QCOMPARE(r.Err.count(m_lang->CmdFail), 1);
    }

    // The emulator unplugs 3000 ms into a download of 5000 records. kv615ctl must end with exit 3
    // within 30 s and leave its own folder empty: no history file, no CSV, no temporary file and
    // no record.
    void unplugDuringDownload_endsCleanlyWithoutFile()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--records", "5000", "--fault", "0x19:unplug=3000"}), qPrintable(sim.errorString()));
        QDir folder(path(QStringLiteral("unplug")));
        // A folder of its own lets the entry list stand for everything this download left behind.
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QString out = folder.filePath(QStringLiteral("cut.log"));
        QElapsedTimer clock;
        clock.start();
        const TCtlRun r = RunCtl({"download", "--port", sim.portName(), "--out", out, "--csv", out + ".csv"});
        QCOMPARE(r.Exit, 3);
        QVERIFY(clock.elapsed() < 30000);
        QVERIFY(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    // Runs sync-time and reads back the clock frame the emulator logged for 0x12. The frame must
    // be the one TestFrame builds around its six time bytes, and those bytes must match the PC
    // clock.
    void clockRequest_carriesThePcTime()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        const TCtlRun r = RunCtl({"sync-time", "--port", sim.portName()});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        const QByteArray frame = LoggedFrame(LastLogLineFor(sim.logLines(), "0x12"));
        // Twelve bytes: the four fixed leading bytes checked next, six time bytes and what
        // TestFrame adds after them.
        QCOMPARE(frame.size(), 12);
        QCOMPARE(frame.left(4), QByteArray::fromHex("ABCD0912"));
        // Rebuilding the frame from its own six bytes checks everything after the payload as
        // TestFrame computes it.
        QCOMPARE(frame, TestFrame(0x12, frame.mid(4, 6)));
        // The six bytes are year after 2000, month, day, hour, minute and second. A first byte of
        // 26, for example, gives the year 2026.
        const QDateTime sent(QDate(2000 + frame[4], frame[5], frame[6]), QTime(frame[7], frame[8], frame[9]));
        // Five seconds leave room for the run's start-up, both in the sent time and in the offset
        // the emulator keeps.
        QVERIFY(qAbs(sent.secsTo(QDateTime::currentDateTime())) <= 5);
        QVERIFY(qAbs(sim.state().value("clockOffsetSeconds").toInteger()) <= 5);
    }

    // Runs write-setup with boundary values and compares the logged frame with the expected
    // payload, then reads the emulator's state back.
    void setupRequest_bytesAndState()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "1"}), qPrintable(sim.errorString()));
        const TCtlRun r =
            RunCtl({"write-setup", "--port",  sim.portName(), "--name",    "Lab42",   "--interval", "86400",
                    "--loop",      "1",       "--start",      "1",         "--delay", "3600",       "--t-high",
                    "80",          "--t-low", "-40",          "--rh-high", "100",     "--rh-low",   "0"});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QCOMPARE(r.Err.count(m_lang->CmdOk), 1);
        // The name is padded with blanks to ten characters; the settings' bytes follow.
        QByteArray payload = QByteArray("Lab42     ");
        payload += QByteArray::fromHex("805101"
                                       "01"
                                       "01"
                                       "100E0000"
                                       "50"
                                       "D8"
                                       "64"
                                       "00");
        QCOMPARE(LoggedFrame(LastLogLineFor(sim.logLines(), "0x10")), TestFrame(0x10, payload));
        // The state read from the emulator shows the logger kept each value, the negative
        // temperature limit included.
        const QJsonObject s = sim.state();
        QCOMPARE(s.value("name").toString(), QStringLiteral("Lab42"));
        QCOMPARE(s.value("interval").toInt(), 86400);
        QCOMPARE(s.value("recModel").toInt(), 1);
        QCOMPARE(s.value("startModel").toInt(), 1);
        QCOMPARE(s.value("delay").toInt(), 3600);
        QCOMPARE(s.value("ch1Low").toInt(), -40);
        QCOMPARE(s.value("ch2High").toInt(), 100);
    }

    // Each row pairs the option with its command code and the emulator's state key.
    void offsetRequest_bytesAndState_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("cmd");
        QTest::addColumn<QString>("stateKey");
        QTest::newRow("user") << "--user"
                              << "0x16"
                              << "userOffsetsTenths";
        QTest::newRow("factory") << "--factory"
                                 << "0x22"
                                 << "factoryOffsetsTenths";
    }
    // Writes offsets of 1.25, -0.5 and an empty pressure, then checks the single logged frame and
    // the tenths the emulator stored.
    void offsetRequest_bytesAndState()
    {
        QFETCH(QString, which);
        QFETCH(QString, cmd);
        QFETCH(QString, stateKey);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        // 1.25 truncates to 12 tenths, -0.5 to -5; an empty pressure goes out as 10.0 (0x64).
        const TCtlRun r =
            RunCtl({"write-offsets", "--port", sim.portName(), which, "--t", "1.25", "--rh", "-0.5", "--p", ""});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QCOMPARE(r.Err.count(m_lang->offSetOk), 1);
        // Drops "0x" and reads the rest as hexadecimal, so "0x16" becomes 22 and "0x22" becomes
        // 34.
        const uint8_t code = uint8_t(cmd.mid(2).toInt(nullptr, 16));
        QCOMPARE(LoggedFrame(LastLogLineFor(sim.logLines(), cmd)), TestFrame(code, QByteArray::fromHex("0CFB64")));
        QCOMPARE(LoggedRequests(sim.logLines(), cmd), 1);
        const QJsonArray tenths = sim.state().value(stateKey).toArray();
        QCOMPARE(tenths.at(0).toInt(), 12);
        QCOMPARE(tenths.at(1).toInt(), -5);
        QCOMPARE(tenths.at(2).toInt(), 0); // the logger keeps a pressure offset out of range
    }

    // Deletes the records, writes an interval of 5 and restores the factory setup, checking the
    // emulator's state after each step. The restore brings back the interval of 60 the emulator
    // was started with.
    void deleteAndRestore_changeTheLogger()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--records", "20", "--interval", "60"}), qPrintable(sim.errorString()));
        // The emulator's records are in no archive: only --force deletes them.
        TCtlRun r = RunCtl({"delete", "--port", sim.portName(), "--yes", "--force"});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QCOMPARE(sim.state().value("recordCount").toInt(), 0);
        r = RunCtl({"write-setup", "--port",   sim.portName(),
                    "--name",      "X",        "--interval",
                    "5",           "--loop",   "0",
                    "--start",     "0",        "--delay",
                    "0",           "--t-high", "50",
                    "--t-low",     "0",        "--rh-high",
                    "90",          "--rh-low", "10"});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QCOMPARE(sim.state().value("interval").toInt(), 5);
        r = RunCtl({"restore-factory", "--port", sim.portName(), "--yes"});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QCOMPARE(sim.state().value("interval").toInt(), 60);
        // One restore request, 0x20, is logged.
        QCOMPARE(LoggedRequests(sim.logLines(), "0x20"), 1);
    }

    void refusedOrWrongUsage_exit2AndNothingSent_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>(
            "message"); // language key of the message, "=TEXT" for a literal text, or empty for a usage error
        const QStringList setup = {"write-setup", "--port",    "PORT", "--name",   "Lab", "--interval", "60", "--loop",
                                   "0",           "--start",   "0",    "--delay",  "0",   "--t-high",   "60", "--t-low",
                                   "-20",         "--rh-high", "80",   "--rh-low", "20"};
        // Copies the valid setup and replaces the value that follows opt. opt must be one of the
        // setup's options, or indexOf returns -1 and the first element is overwritten.
        auto with = [&](const QString &opt, const QString &value) {
            QStringList a = setup;
            a[a.indexOf(opt) + 1] = value;
            return a;
        };
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << "";
        QTest::newRow("no command") << QStringList{} << "";
        QTest::newRow("missing port") << QStringList{"info"} << "";
        QTest::newRow("unknown option") << QStringList{"info", "--port", "PORT", "--fast"} << "";
        QTest::newRow("delete without --yes") << QStringList{"delete", "--port", "PORT"} << "";
        QTest::newRow("restore without --yes") << QStringList{"restore-factory", "--port", "PORT"} << "";
        // An empty message marks a usage error, so a loop value other than 0 or 1 is handled as
        // wrong usage, not as a refused value.
        QTest::newRow("loop not 0 or 1") << with("--loop", "2") << "";
        // 86400 is accepted in setupRequest_bytesAndState; one more is refused.
        QTest::newRow("interval 86401") << with("--interval", "86401") << "logIntervalHint";
        QTest::newRow("interval 0") << with("--interval", "0") << "logIntervalHint";
        // The letter O in place of the zero must be refused, not read as 6.
        QTest::newRow("interval with a letter") << with("--interval", "6O") << "logIntervalHint";
        // 604800 is 7 × 86400; one second more is refused.
        QTest::newRow("delay 604801") << with("--delay", "604801") << "delayHint";
        QTest::newRow("negative delay cannot be typed") << with("--delay", "-5") << "delayHint";
        // 80 is accepted in setupRequest_bytesAndState, 81 is not.
        QTest::newRow("temperature high 81") << with("--t-high", "81") << "tempRang";
        // A high limit equal to the low one is refused, so the high limit must lie above the low
        // one.
        QTest::newRow("temperature high equals low") << with("--t-high", "-20") << "tempRang";
        QTest::newRow("humidity high equals low") << with("--rh-high", "20") << "humiRang";
        // A limit that is not whole: the message names the field (its label's key) and its rule.
        QTest::newRow("temperature high 8.5 is not whole") << with("--t-high", "8.5") << "lblCH1high";
        QTest::newRow("humidity low 20.5 is not whole") << with("--rh-low", "20.5") << "lblCH2low";
        QTest::newRow("name with a blank") << with("--name", "Lab 1") << "DeviceNameHint";
        // The name field of the setup frame holds ten characters, as the padded "Lab42" shows, so
        // eleven are refused.
        QTest::newRow("name of 11 characters") << with("--name", "ABCDEFGHIJK") << "DeviceNameHint";
        QTest::newRow("offset 6.1") << QStringList{"write-offsets", "--port", "PORT", "--user", "--t",
                                                   "6.1",           "--rh",   "0",    "--p",    "0"}
                                    << "offSetValueError";
        // 1e0 is 1 in exponent form and is still refused: only plain decimals are taken.
        QTest::newRow("offset with a letter")
            << QStringList{"write-offsets", "--port", "PORT", "--user", "--t", "1e0", "--rh", "0", "--p", "0"}
            << "offSetValueError";
        QTest::newRow("user and factory")
            << QStringList{"write-offsets", "--port", "PORT", "--user", "--factory", "--t", "0",
                           "--rh",          "0",      "--p",  "0"}
            << "";
        QTest::newRow("convert without target") << QStringList{"convert", "in.log"} << "";
        // Big5 cannot hold the Simplified captions: refused before the logger is asked.
        QTest::newRow("download exporting Simplified captions in Big5")
            << QStringList{"download", "--port", "PORT",       "--out", path("big5.log"), "--csv", path("big5.csv"),
                           "--lang",   "2052",   "--encoding", "big5"}
            << QStringLiteral("=号 时 间");
        QTest::newRow("the same file twice as target")
            << QStringList{"download", "--port", "PORT", "--out", "twice.log", "--csv", "twice.log"} << "";
        QTest::newRow("unknown language code")
            << QStringList{"download", "--port", "PORT", "--out", "lang.log", "--lang", "9999"} << "";
        QTest::newRow("language code of a report") << QStringList{"report", "in.log", "--json", "--lang", "9999"} << "";
        QTest::newRow("language code not a number")
            << QStringList{"convert", "in.log", "--csv", "x.csv", "--lang", "en"} << "";
    }
    // The emulator is started only to show that none of these runs reach it. Each must end with
    // exit 2 and an empty emulator log, with a message that depends on the row's kind.
    void refusedOrWrongUsage_exit2AndNothingSent()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        // Only arguments that are exactly "PORT" are replaced with the emulator's port; other
        // arguments are left as they are.
        args.replaceInStrings(QRegularExpression(QStringLiteral("^PORT$")), sim.portName());
        const TCtlRun r = RunCtl(args);
        QCOMPARE(r.Exit, 2);
        QVERIFY(sim.logLines().isEmpty());
        if (message.startsWith(QLatin1Char('='))) {
            // A refused value whose message is not a language text: the text itself, one line.
            QVERIFY2(r.Err.contains(message.mid(1)), qPrintable(r.Err));
        } else if (message.isEmpty()) {
            // A usage error says what is wrong and where the usage is, not the whole help.
            const QStringList lines = r.Err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Exactly two lines: the error and a pointer to the help.
            QCOMPARE(lines.size(), 2);
            QVERIFY2(lines[0].startsWith(QStringLiteral("参数错误")), qPrintable(r.Err));
            // A known command points to its own help. {"info"} gives "用法请见 kv615ctl info --help",
            // while {"frobnicate"} and no arguments give "用法请见 kv615ctl --help".
            const bool known = !args.isEmpty() && args[0] != QLatin1String("frobnicate");
            const QString command = known ? args[0] + QLatin1Char(' ') : QString();
            QCOMPARE(lines[1], QStringLiteral("用法请见 kv615ctl %1--help").arg(command));
        } else {
            QString text;
            // Finds the member for the row's key in the language table and reads its text from the
            // Simplified Chinese texts.
            for (const TLangKey &k : TLangIniObj::Keys()) {
                if (message == QLatin1String(k.Key))
                    text = m_lang->*(k.Member);
            }
            QVERIFY(!text.isEmpty());
            if (message.startsWith(QLatin1String("lbl"))) {
                // The field's label, then its rule: whole degrees or whole %RH.
                const bool temperature = message.startsWith(QLatin1String("lblCH1"));
                QVERIFY2(r.Err.contains(text), qPrintable(r.Err));
                // The rule text follows the settings language m_langCode, not the terminal. Only
                // the label comes from the terminal's texts.
                text = FieldRuleText(temperature ? TFieldRule::TempLimit : TFieldRule::HumiLimit, m_langCode);
            }
            QVERIFY2(r.Err.contains(text), qPrintable(r.Err));
        }
    }

    // A missing device path and a plain file both end with exit 3. For the plain file, the message
    // must contain the open failure text followed by a newline.
    void portProblems_exit3()
    {
        TCtlRun r = RunCtl({"info", "--port", path(QStringLiteral("no-such-tty"))});
        QCOMPARE(r.Exit, 3);
        // A file that is no serial device cannot be opened; the reason is on the second line.
        const QString plain = path(QStringLiteral("plain-file"));
        QFile f(plain);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        r = RunCtl({"info", "--port", plain});
        QCOMPARE(r.Exit, 3);
        QVERIFY2(r.Err.contains(QStringLiteral("Open Com port Error!\n")), qPrintable(r.Err));
    }

    // Each refusal leaves the existing file unchanged. Targets are checked before anything is
    // written: an existing CSV stops the history file, and a missing folder stops the download
    // before the logger is asked.
    void fileProblems_exit4AndNothingTouched()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--records", "10"}), qPrintable(sim.errorString()));
        const QString existing = path(QStringLiteral("existing.log"));
        {
            QFile f(existing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("precious");
        }
        TCtlRun r = RunCtl({"download", "--port", sim.portName(), "--out", existing});
        QCOMPARE(r.Exit, 4);
        QCOMPARE(ReadAll(existing), QByteArray("precious"));
        r = RunCtl({"download", "--port", sim.portName(), "--out", path("fresh.log"), "--csv", existing});
        QCOMPARE(r.Exit, 4);
        QVERIFY(!QFileInfo::exists(path("fresh.log")));
        QCOMPARE(ReadAll(existing), QByteArray("precious"));
        r = RunCtl({"download", "--port", sim.portName(), "--out", path("no-folder/x.log")});
        QCOMPARE(r.Exit, 4);
        QVERIFY(sim.logLines().isEmpty()); // refused before the logger was asked

        // A missing input and an input that is not a history file ("precious") both end with exit
        // 4, and no CSV is left behind.
        r = RunCtl({"convert", path("missing.log"), "--csv", path("m.csv")});
        QCOMPARE(r.Exit, 4);
        r = RunCtl({"convert", existing, "--csv", path("bad.csv")});
        QCOMPARE(r.Exit, 4);
        QVERIFY(!QFileInfo::exists(path("bad.csv")));
        TAnalyRec rec;
        rec.Values.append(TAnalyValueRec{EncodeDateTime(2024, 1, 2, 3, 4, 5), 1, 2, 3, 4, 5});
        rec.Count = 1;
        const QString good = path(QStringLiteral("good.log"));
        QVERIFY(WriteHistoryFile(good, rec));
        // A valid conversion onto an existing TXT is refused too, and the existing content stays.
        r = RunCtl({"convert", good, "--txt", existing});
        QCOMPARE(r.Exit, 4);
        QCOMPARE(ReadAll(existing), QByteArray("precious"));
    }

    // A history file with no samples gives exit 4, the window's own message in Traditional
    // Chinese, and neither target file.
    void convert_emptyDataSetWritesNothing()
    {
        // A history file without samples: as the window's export, no file, and why.
        TAnalyRec rec;
        rec.LoggerName = QStringLiteral("EMPTY");
        const QString in = path(QStringLiteral("empty.log"));
        QVERIFY(WriteHistoryFile(in, rec));
        const QString csv = path(QStringLiteral("empty.csv")), txt = path(QStringLiteral("empty.txt"));
        const TCtlRun r = RunCtl({"convert", in, "--csv", csv, "--txt", txt, "--lang", "1028"});
        QCOMPARE(r.Exit, 4);
        // The window's words, in the language asked for.
        QVERIFY2(r.Err.contains(QStringLiteral("沒有可匯出的資料！")), qPrintable(r.Err));
        QVERIFY(!QFileInfo::exists(csv));
        QVERIFY(!QFileInfo::exists(txt));
    }

    // The captions follow --lang, or the settings when it is absent, never the terminal's LANG.
    void convert_sameBytesAsTheWriters_data()
    {
        QTest::addColumn<QString>("lang");     // empty: the settings' code
        QTest::addColumn<QString>("terminal"); // LANG of the run: the captions do not follow it
        QTest::newRow("settings language") << ""
                                           << "zh_CN.UTF-8";
        QTest::newRow("settings language, English terminal") << ""
                                                             << "en_US.UTF-8";
        QTest::newRow("settings language, Taiwanese terminal") << ""
                                                               << "zh_TW.UTF-8";
        QTest::newRow("english") << "1033"
                                 << "zh_CN.UTF-8";
        QTest::newRow("traditional chinese") << "1028"
                                             << "en_US.UTF-8";
    }
    // Converts 2000 kind-2 samples and compares the CSV and TXT byte for byte with what the export
    // writers produce from the same samples in the expected language.
    void convert_sameBytesAsTheWriters()
    {
        QFETCH(QString, lang);
        QFETCH(QString, terminal);
        TAnalyRec rec;
        const QList<TLinkRecord> recs = MakeLinkRecords(2000);
        for (const TLinkRecord &r : recs)
            rec.Values.append(ExpectedSample(r, 2));
        rec.DeviceKind = 2;
        rec.Count = int(rec.Values.size());
        rec.LoggerName = QStringLiteral("ROOM1");
        // The stem holds both the language and the terminal, so each row writes its own files. An
        // empty lang gives, for example, "conv_zh_CN.UTF-8".
        const QString stem = QStringLiteral("conv%1_%2").arg(lang, terminal);
        const QString in = path(stem + QStringLiteral(".log"));
        QVERIFY(WriteHistoryFile(in, rec));
        const QString csv = path(stem + QStringLiteral(".csv")), txt = path(stem + QStringLiteral(".txt"));
        QStringList args{"convert", in, "--csv", csv, "--txt", txt};
        if (!lang.isEmpty())
            args << "--lang" << lang;
        const TCtlRun r = RunCtl(args, QStringLiteral(KV615_BIN_DIR "/kv615ctl"), {QStringLiteral("LANG=") + terminal});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        // Without --lang, the expected language is the settings' code read in initTestCase.
        const int code = lang.isEmpty() ? m_langCode : lang.toInt();
        const TLangIniObj texts(QStringLiteral(KV615_BIN_DIR "/SystemIni/lang/%1.ini").arg(code));
        const TSampleTable table(SampleTableHeader(code, texts), FillShownSamples(rec));
        QVERIFY(ExportFile(csv + ".ref", table, TExportKind::Csv));
        QVERIFY(ExportFile(txt + ".ref", table, TExportKind::Txt));
        QCOMPARE(ReadAll(csv), ReadAll(csv + ".ref"));
        QCOMPARE(ReadAll(txt), ReadAll(txt + ".ref"));
    }

    void convert_shippedLanguagesWriteTheReferenceBytes_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("csv"); // reference files of tests/data
        QTest::addColumn<QString>("txt");
        // English: the bytes of every earlier version ("  NO.",DATE,...).
        QTest::newRow("1033") << "1033"
                              << "export_fixture.csv"
                              << "export_fixture.txt";
        QTest::newRow("2052") << "2052"
                              << "export_lang_2052.csv"
                              << "export_lang_2052.txt";
        QTest::newRow("1028") << "1028"
                              << "export_lang_1028.csv"
                              << "export_lang_1028.txt";
    }
    // Converts a fixed three-sample data set in each shipped language and compares the result with
    // the reference files stored under tests/data.
    void convert_shippedLanguagesWriteTheReferenceBytes()
    {
        QFETCH(QString, lang);
        QFETCH(QString, csv);
        QFETCH(QString, txt);
        // The data set of tests/data/make_export_golden.py, converted with the program folder's
        // language file of each code.
        TAnalyRec rec;
        rec.LoggerName = QStringLiteral("ROOM1");
        rec.DeviceKind = 2;
        // The values include a negative temperature, 0 and 100 %RH and dew points just below zero,
        // for the formatting of signs and rounding.
        rec.Values = {
            {EncodeDateTime(2024, 3, 5, 14, 7, 9), 234 * 0.1, 456 * 0.1, 10132 * 0.1, 11.45, 74.12},
            {EncodeDateTime(2024, 3, 5, 14, 8, 9), -5.25, 0.15, 999.95, -0.04, 22.55},
            {EncodeDateTime(2024, 3, 5, 14, 9, 9), 0.0, 100.0, 1013.25, -12.35, 32.0},
        };
        rec.Count = 3;
        const QString in = path(QStringLiteral("golden%1.log").arg(lang));
        QVERIFY(WriteHistoryFile(in, rec));
        const QString outCsv = path(QStringLiteral("golden%1.csv").arg(lang));
        const QString outTxt = path(QStringLiteral("golden%1.txt").arg(lang));
        const TCtlRun r = RunCtl({"convert", in, "--csv", outCsv, "--txt", outTxt, "--lang", lang});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QCOMPARE(ReadAll(outCsv), ReadAll(QStringLiteral(KV615_TEST_DATA "/") + csv));
        QCOMPARE(ReadAll(outTxt), ReadAll(QStringLiteral(KV615_TEST_DATA "/") + txt));
    }

    // Only Simplified captions in Big5 fail; Traditional in Big5 and Simplified in GB18030 can be
    // written.
    void convert_encodingThatCannotHoldTheCaptions_exit2_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("missing"); // the characters named; empty: written
        QTest::newRow("Simplified in Big5") << "2052"
                                            << "big5" << QStringLiteral("号 时 间");
        QTest::newRow("Traditional in Big5") << "1028"
                                             << "big5" << QString();
        QTest::newRow("Simplified in GB18030") << "2052"
                                               << "gb18030" << QString();
    }
    // Where the encoding can hold the captions, the files are written without '?', which would
    // show a character replaced. Where it cannot, nothing is written.
    void convert_encodingThatCannotHoldTheCaptions_exit2()
    {
        QFETCH(QString, lang);
        QFETCH(QString, encoding);
        QFETCH(QString, missing);
        TAnalyRec rec;
        rec.Values.append(TAnalyValueRec{EncodeDateTime(2024, 1, 2, 3, 4, 5), 1, 2, 3, 4, 5});
        rec.Count = 1;
        const QString in = path(QStringLiteral("enc%1%2.log").arg(lang, encoding));
        QVERIFY(WriteHistoryFile(in, rec));
        const QString csv = in + ".csv", txt = in + ".txt";
        const TCtlRun r = RunCtl({"convert", in, "--csv", csv, "--txt", txt, "--lang", lang, "--encoding", encoding});
        if (missing.isEmpty()) {
            QVERIFY2(r.Exit == 0, qPrintable(r.Err));
            QVERIFY(!ReadAll(csv).contains('?'));
            QVERIFY(!ReadAll(txt).contains('?'));
            return;
        }
        // A refused value: exit 2, the characters and the encoding named, no file, never a "?".
        QCOMPARE(r.Exit, 2);
        // The message names both the characters that cannot be encoded and the encoding as "Big5".
        QVERIFY2(r.Err.contains(missing) && r.Err.contains(QStringLiteral("Big5")), qPrintable(r.Err));
        QVERIFY(!QFileInfo::exists(csv));
        QVERIFY(!QFileInfo::exists(txt));
    }

    // Checks the exact key set of info --json and current --json. QJsonObject returns its keys
    // sorted, so the expected list is sorted before the comparison, and any extra or missing key
    // fails.
    void json_keysAreTheFieldNames()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "2", "--name", "JSON1", "--interval", "30", "--t-low", "-25"}),
                 qPrintable(sim.errorString()));
        TCtlRun r = RunCtl({"info", "--port", sim.portName(), "--json"});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QJsonParseError perr;
        QJsonObject o = QJsonDocument::fromJson(r.Out, &perr).object();
        QCOMPARE(perr.error, QJsonParseError::NoError);
        QStringList keys{"UserName",    "DevType",   "IDSerial", "LogInterval", "LogCount",
                         "LogCapacity", "FlashTime", "RecModel", "StartModel",  "DelayTimer",
                         "CurDateTime", "CH1High",   "CH1Low",   "CH2High",     "CH2Low"};
        QStringList sortedKeys = keys;
        sortedKeys.sort();
        QCOMPARE(o.keys(), sortedKeys);
        QCOMPARE(o.value("UserName").toString(), QStringLiteral("JSON1"));
        // The emulator's serial, which these runs do not change.
        QCOMPARE(o.value("IDSerial").toString(), QStringLiteral("0615A001"));
        QCOMPARE(o.value("LogInterval").toInt(), 30);
        QCOMPARE(o.value("CH1Low").toInt(), -25);
        QVERIFY(o.value("DevType").isDouble());
        QVERIFY(o.value("CurDateTime").isString());

        r = RunCtl({"current", "--port", sim.portName(), "--json"});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        o = QJsonDocument::fromJson(r.Out, &perr).object();
        QCOMPARE(perr.error, QJsonParseError::NoError);
        keys = QStringList{"CurT",    "CurH",        "CurP",        "TOffset",    "HOffset",
                           "POffset", "FactTOffset", "FactHOffset", "FactPOffset"};
        keys.sort();
        QCOMPARE(o.keys(), keys);
        for (const QString &k : keys)
            QVERIFY2(o.value(k).isDouble(), qPrintable(k));
        // current sends exactly one 0x17 request.
        QCOMPARE(LoggedRequests(sim.logLines(), "0x17"), 1);
    }

    // The messages speak the terminal's language, whatever the program folder's settings say
    // (2052 here); --lang overrides both.
    void messages_followTheTerminal_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("lang"); // --lang, or empty
        QTest::addColumn<int>("expected");
        // With no language variable at all, and for any language without texts such as French, the
        // messages are English.
        QTest::newRow("nothing set") << QStringList{} << "" << 1033;
        QTest::newRow("English") << QStringList{"LANG=en_US.UTF-8"} << "" << 1033;
        QTest::newRow("French") << QStringList{"LANG=fr_FR.UTF-8"} << "" << 1033;
        QTest::newRow("C") << QStringList{"LANG=C.UTF-8"} << "" << 1033;
        QTest::newRow("zh_CN") << QStringList{"LANG=zh_CN.UTF-8"} << "" << 2052;
        QTest::newRow("zh_SG") << QStringList{"LANG=zh_SG.GB2312"} << "" << 2052;
        QTest::newRow("zh_TW") << QStringList{"LANG=zh_TW.UTF-8"} << "" << 1028;
        QTest::newRow("zh_HK") << QStringList{"LANG=zh_HK.UTF-8"} << "" << 1028;
        QTest::newRow("zh_MO") << QStringList{"LANG=zh_MO"} << "" << 1028;
        // LC_MESSAGES is consulted before LANG, and in the next row LC_ALL before LC_MESSAGES.
        QTest::newRow("LC_MESSAGES before LANG")
            << QStringList{"LANG=en_US.UTF-8", "LC_MESSAGES=zh_TW.UTF-8"} << "" << 1028;
        QTest::newRow("LC_ALL before LC_MESSAGES")
            << QStringList{"LC_ALL=en_GB.UTF-8", "LC_MESSAGES=zh_CN.UTF-8", "LANG=zh_CN.UTF-8"} << "" << 1033;
        QTest::newRow("LANGUAGE before the locale")
            << QStringList{"LANGUAGE=zh_TW:en", "LANG=en_US.UTF-8"} << "" << 1028;
        // LANGUAGE is a colon-separated list. fr has no texts, so zh_CN, the next entry, is used.
        QTest::newRow("LANGUAGE passes over a language without texts")
            << QStringList{"LANGUAGE=fr:zh_CN", "LANG=de_DE.UTF-8"} << "" << 2052;
        QTest::newRow("LANGUAGE naming English first")
            << QStringList{"LANGUAGE=en:zh_CN", "LANG=zh_CN.UTF-8"} << "" << 1033;
        // Under LC_ALL=C, LANGUAGE is not consulted and the messages are English.
        QTest::newRow("LANGUAGE under an explicit C locale") << QStringList{"LANGUAGE=zh_CN", "LC_ALL=C"} << "" << 1033;
        QTest::newRow("--lang over the terminal") << QStringList{"LANG=zh_CN.UTF-8"} << "1028" << 1028;
        QTest::newRow("--lang English") << QStringList{"LANG=zh_TW.UTF-8"} << "1033" << 1033;
    }
    // Checks two kinds of message, a setup text from the language table and kv615ctl's own "cannot
    // read" text, against the language expected for the row. It also checks that reading sys.ini
    // leaves it unchanged.
    void messages_followTheTerminal()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, lang);
        QFETCH(int, expected);
        // A program folder of its own whose settings say Simplified Chinese.
        QDir folder(path(QStringLiteral("settings-2052")));
        const QString program = folder.filePath(QStringLiteral("kv615ctl"));
        // The program folder is built by the first row and reused as it is by the later rows.
        if (!QFileInfo::exists(program)) {
            QVERIFY(folder.mkpath(QStringLiteral("SystemIni/lang")));
            QVERIFY(QFile::copy(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), program));
            for (const char *code : {"2052", "1028", "1033"}) {
                const QString file = QStringLiteral("SystemIni/lang/%1.ini").arg(QLatin1String(code));
                QVERIFY(QFile::copy(QStringLiteral(KV615_BIN_DIR "/") + file, folder.filePath(file)));
            }
            QFile ini(folder.filePath(QStringLiteral("SystemIni/sys.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[sys]\nLangCode=2052\nInterFaceCode=2\n");
        }
        const TLangIniObj texts(folder.filePath(QStringLiteral("SystemIni/lang/%1.ini").arg(expected)));
        // A text of the language table: the setup dialog's refusal of a name.
        QStringList args{"write-setup", "--port",  "/no/such/tty", "--name",    "Lab 1",   "--interval", "60",
                         "--loop",      "0",       "--start",      "0",         "--delay", "0",          "--t-high",
                         "60",          "--t-low", "-20",          "--rh-high", "80",      "--rh-low",   "20"};
        TCtlRun r;
        // The name "Lab 1" is refused with exit 2 even though /no/such/tty does not exist, so
        // values are checked before the port is opened.
        if (lang.isEmpty()) { // write-setup takes no --lang
            r = RunCtl(args, program, environment);
            QCOMPARE(r.Exit, 2);
            // Standard error is exactly that one text, with nothing around it.
            QCOMPARE(r.Err.trimmed(), texts.DeviceNameHint);
        }
        // kv615ctl's own texts: a file it cannot read.
        args = QStringList{"convert", path(QStringLiteral("missing.log")), "--csv", path(QStringLiteral("m.csv"))};
        if (!lang.isEmpty())
            args << "--lang" << lang;
        r = RunCtl(args, program, environment);
        QCOMPARE(r.Exit, 4);
        // Each language's text for an unreadable file; standard error must start with it.
        const QString cannotRead = expected == 2052   ? QStringLiteral("无法读取文件")
                                   : expected == 1028 ? QStringLiteral("無法讀取檔案")
                                                      : QStringLiteral("Cannot read");
        QVERIFY2(r.Err.startsWith(cannotRead), qPrintable(r.Err));
        // Reading the settings does not write them.
        QCOMPARE(ReadAll(folder.filePath(QStringLiteral("SystemIni/sys.ini"))),
                 QByteArray("[sys]\nLangCode=2052\nInterFaceCode=2\n"));
    }

    // --version, COMMAND --help and the two lines of a usage error, in an English terminal.
    void usage_versionHelpAndErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("out"); // the start of standard output
        QTest::addColumn<QString>("err"); // standard error, exactly
        // The expected version line is built from the same version macros the build uses.
        const QString version = QStringLiteral("kv615ctl %1.%2.%3.%4\n")
                                    .arg(KV615_VERSION_MAJOR)
                                    .arg(KV615_VERSION_MINOR)
                                    .arg(KV615_VERSION_PATCH)
                                    .arg(KV615_VERSION_TWEAK);
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "";
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage:\n  kv615ctl --version"
                                << "";
        QTest::newRow("report --help") << QStringList{"report", "--help"} << 0 << "Usage:\n  kv615ctl report   FILE.log"
                                       << "";
        QTest::newRow("--help among other options") << QStringList{"download", "--port", "/no/such/tty", "--help"} << 0
                                                    << "Usage:\n  kv615ctl download --port PORT"
                                                    << "";
        QTest::newRow("download-all --help")
            << QStringList{"download-all", "-h"} << 0 << "Usage:\n  kv615ctl download-all --dir DIR"
            << "";
        // --help right after --dir is that option's value, not a request for help. The next
        // option, --fast, is then the usage error.
        QTest::newRow("--help as a value is a name")
            << QStringList{"download-all", "--dir", "--help", "--fast"} << 2 << ""
            << "Usage error: download-all does not take the option --fast\nsee kv615ctl download-all --help\n";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << ""
                                         << "Usage error: unknown command \"frobnicate\"\nsee kv615ctl --help\n";
        QTest::newRow("missing option") << QStringList{"info"} << 2 << ""
                                        << "Usage error: info needs --port\nsee kv615ctl info --help\n";
        QTest::newRow("audit without a subcommand")
            << QStringList{"audit"} << 2 << ""
            << "Usage error: audit needs a subcommand\nsee kv615ctl audit --help\n";
        QTest::newRow("audit verify takes no filter")
            << QStringList{"audit", "verify", "--serial", "0615A001"} << 2 << ""
            << "Usage error: audit verify does not take the option --serial\nsee kv615ctl audit --help\n";
        QTest::newRow("audit time not a time")
            << QStringList{"audit", "list", "--from", "yesterday"} << 2 << ""
            << "Usage error: --from takes yyyy-MM-dd[ hh:mm[:ss]] (UTC)\nsee kv615ctl audit --help\n";
        QTest::newRow("audit range backwards")
            << QStringList{"audit", "list", "--from", "2024-05-02", "--to", "2024-05-01"} << 2 << ""
            << "Usage error: --from lies after --to\nsee kv615ctl audit --help\n";
        // Even report, which writes JSON, refuses a language code it does not know.
        QTest::newRow("unknown language code")
            << QStringList{"report", path(QStringLiteral("in.log")), "--json", "--lang", "9999"} << 2 << ""
            << "Usage error: --lang takes 2052, 1028 or 1033\nsee kv615ctl report --help\n";
    }
    // In an English terminal, standard error must match exactly. Standard output must match
    // exactly for errors and --version; for help, its start must match.
    void usage_versionHelpAndErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitStatus);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const TCtlRun r = RunCtl(args, QStringLiteral(KV615_BIN_DIR "/kv615ctl"), {QStringLiteral("LANG=en_US.UTF-8")});
        QCOMPARE(r.Exit, exitStatus);
        QCOMPARE(r.Err, err);
        const QString stdOut = QString::fromUtf8(r.Out);
        if (exitStatus != 0 || out.startsWith(QLatin1String("kv615ctl ")))
            QCOMPARE(stdOut, out);
        else
            QVERIFY2(stdOut.startsWith(out), qPrintable(stdOut));
        // A command's usage is that command's alone.
        if (args.size() > 1 && exitStatus == 0) {
            // A command's help has exactly one line with "  kv615ctl ". A help with the usage of
            // every command would have more.
            const QStringList firstLines = stdOut.split(QLatin1Char('\n')).filter(QStringLiteral("  kv615ctl "));
            QCOMPARE(firstLines.size(), 1);
            QVERIFY(stdOut.contains(QLatin1String("Exit status")));
        }
    }

    // Without a terminal (a pipe here): a progress line now and then, each one whole.
    void progress_withoutTerminal_fewWholeLines()
    {
        // --pace makes the emulator send at the wire's speed, so the 3000 records take a few
        // seconds.
        SimProcess sim;
        QVERIFY2(sim.start({"--records", "3000", "--pace"}), qPrintable(sim.errorString()));
        QElapsedTimer clock;
        clock.start();
        const TCtlRun r = RunCtl({"download", "--port", sim.portName(), "--out", path(QStringLiteral("piped.log"))});
        // Whole seconds, rounded down: a run of 3.4 s gives 3, which allows up to 4 progress
        // lines.
        const qint64 seconds = clock.elapsed() / 1000;
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QVERIFY(!r.Err.contains(QLatin1Char('\r')));
        const QStringList lines = r.Err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The text of DownLoadCount before its first %d marks a progress line.
        const QStringList counts = lines.filter(m_lang->DownLoadCount.section(QStringLiteral("%d"), 0, 0));
        // About 36 kB at the wire's pace take three seconds: more than one line, not one per burst.
        QVERIFY2(counts.size() >= 2, qPrintable(r.Err));
        QVERIFY2(counts.size() <= seconds + 1, qPrintable(QStringLiteral("%1 s:\n%2").arg(seconds).arg(r.Err)));
        // The notice's byte count and its share stay on one line (the share's bracket is the
        // language's own: RunCtl's terminal is Simplified Chinese).
        for (const QString &line : counts)
            QVERIFY2(line.endsWith(QStringLiteral("%）")), qPrintable(line));
        // The file written is said after the progress (the archive's outcome may follow it).
        const qsizetype written = lines.indexOf(lines.filter(QStringLiteral("piped.log")).value(0));
        // value(0) gives an empty string when no line names the file. indexOf then returns -1, and
        // the check fails.
        QVERIFY2(written > lines.indexOf(counts.last()), qPrintable(r.Err));
    }

    // On a terminal the progress rewrites one line, and the result follows on a line of its own.
    void progress_onTerminal_rewritesOneLine()
    {
        // Runs the download with standard error on a pseudo-terminal and checks that all progress
        // shares one line, rewritten with '\r', and that the file name is said after it.
        SimProcess sim;
        QVERIFY2(sim.start({"--records", "3000", "--pace"}), qPrintable(sim.errorString()));
        // The master end is read by the test; the slave end becomes kv615ctl's standard error.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        QVERIFY(slave >= 0);
        termios mode{};
        QVERIFY(::tcgetattr(slave, &mode) == 0);
        mode.c_oflag &= ~tcflag_t(OPOST); // the bytes as written: no "\n" turned into "\r\n"
        QVERIFY(::tcsetattr(slave, TCSANOW, &mode) == 0);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

        // The environment is set up here rather than through RunCtl, because standard error has to
        // go to the terminal.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
        // Not the account's archive, which may know the emulator's serial as another kind.
        env.insert(QStringLiteral("KV615_ARCHIVE"), path(QStringLiteral("tty-archive.sqlite")));
        p.setProcessEnvironment(env);
        // Only standard error is redirected in the child, so kv615ctl sees a terminal there while
        // standard output stays a pipe.
        p.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
        p.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"),
                {"download", "--port", sim.portName(), "--out", path(QStringLiteral("tty.log"))});
        QByteArray bytes;
        // Reads the master until read returns 0 or -1. Because the master is non-blocking, an
        // empty terminal ends the loop instead of blocking the test.
        auto drain = [&] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
                bytes.append(buffer, n);
        };
        QElapsedTimer clock;
        clock.start();
        // Reads every 50 ms while kv615ctl runs, for at most 120 s, so a full pseudo-terminal
        // buffer never blocks its writes. A final read after the exit collects what is left.
        while (!p.waitForFinished(50) && clock.elapsed() < 120000)
            drain();
        drain();
        ::close(slave);
        ::close(master);
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString counting = m_lang->DownLoadCount.section(QStringLiteral("%d"), 0, 0);
        const QStringList progress = lines.filter(counting);
        // All the progress sits on one '\n'-ended line. At least three states rewritten with '\r'
        // show the line was updated more than once.
        QCOMPARE(progress.size(), 1);
        const QStringList shown = progress.first().split(QLatin1Char('\r'), Qt::SkipEmptyParts);
        QVERIFY2(shown.size() >= 3, qPrintable(progress.first()));
        // Each progress state ends with the closing bracket and ESC [K, which clears what is left
        // of a longer earlier text on the line.
        for (const QString &text : shown) {
            if (text.contains(counting))
                QVERIFY2(text.endsWith(QStringLiteral("%）\033[K")), qPrintable(text)); // LANG=zh_CN above
        }
        // The file written is said after the progress (the archive's outcome may follow it).
        const qsizetype written = lines.indexOf(lines.filter(QStringLiteral("tty.log")).value(0));
        QVERIFY2(written > lines.indexOf(progress.first()), qPrintable(lines.join(QLatin1Char('\n'))));
    }

    // KV615_PORTS gives a colon-separated list. The emulator's port, which exists, is listed, and
    // /no/such/tty, which does not, is left out.
    void ports_listsTheEmulator()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KV615_PORTS"), sim.portName() + QStringLiteral(":/no/such/tty"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), {"ports"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.contains(sim.portName()));
        QVERIFY(!lines.contains(QStringLiteral("/no/such/tty")));
    }
};

QTEST_GUILESS_MAIN(TestKv615Ctl)
#include "tst_kv615ctl.moc"
