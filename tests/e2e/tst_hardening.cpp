// kv615ctl against damaged and hostile input from outside: history files holding values that
// cannot be shown (refused by convert and report alike), a full disk, long and non-UTF-8 target
// names, a logger name with control characters, and settings files that are devices, FIFOs or huge.
#include "support/SimProcess.h"
#include "uDownloadRecord.h"
#include "uHistoryFile.h"
#include "uSafeFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The outcome of one kv615ctl run. Exit stays -1 when the program did not start, did not finish in
// time or did not end normally. Out holds standard output as raw bytes, and Err holds standard
// error decoded as UTF-8.
struct TCtlRun
{
    // -1 can never be a real exit code, so a case that expects 0 or 4 also fails on a timeout or a
    // crash.
    int Exit = -1;
    QByteArray Out;
    QString Err;
    qint64 Ms = 0;
};

// Starts the program and waits up to 10 s for it to start and timeoutMs for it to end. If either
// wait fails, the process is killed and reaped, and the result carries only Exit -1 and a fixed
// Err text, with Ms left at 0. Callers pass their own program when kv615ctl must run from a
// prepared program folder.
TCtlRun RunCtl(const QStringList &args, const QString &program = QStringLiteral(KV615_BIN_DIR "/kv615ctl"),
               int timeoutMs = 60000)
{
    QProcess p;
    // kv615ctl speaks the terminal's language: pinned, so that a message is checked in one language.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited LANGUAGE would be consulted before the locale (see messages_followTheTerminal
    // in tst_kv615ctl), so it is emptied. LC_ALL then fixes English, and checks such as "Sample 3
    // holds a " and "Ignored" depend on that.
    env.insert(QStringLiteral("LANGUAGE"), QString());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    TCtlRun r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.Err = QStringLiteral("kv615ctl did not finish");
        return r;
    }
    r.Ms = t.elapsed();
    // A crashed or killed child reports CrashExit; its exit code means nothing then, so it becomes
    // -1.
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Builds n samples, each a step of 1/1440 later than the last, which is one minute when the time
// counts days. The temperature cycles through 50 values from 20.5 upward. For example, i = 51
// gives 51/1440 past the start and 20.5 + 1 × 0.1 = 20.6; the other fields stay fixed. Count
// matches the number of values, as the history writer is handed it.
TAnalyRec Samples(int n)
{
    TAnalyRec rec;
    for (int i = 0; i < n; ++i)
        rec.Values.append(TAnalyValueRec{EncodeDateTime(2026, 3, 15, 0, 0, 0) + i / 1440.0, 20.5 + (i % 50) * 0.1, 50.0,
                                         1013.2, 9.7, 68.9});
    rec.Count = n;
    rec.DeviceKind = 2;
    rec.LoggerName = QStringLiteral("ROOM1");
    return rec;
}

// Lists only files, hidden and system ones included, sorted by name and without folders. A
// leftover temporary or partial file therefore shows up in the comparisons.
QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Each slot runs kv615ctl against files in one shared temporary folder. Every case names its files
// apart so that rows do not see each other's leftovers.
class TstHardening : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Resolves a name inside the shared temporary folder.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A program folder of its own for kv615ctl, with the English texts; returns the program.
    QString ProgramFolder(const QString &name)
    {
        // mkpath creates the folder and SystemIni/lang together. The copies are not checked, and
        // QFile::copy does not overwrite, so calling this again for a folder that exists keeps the
        // files already there.
        QDir folder(path(name));
        folder.mkpath(QStringLiteral("SystemIni/lang"));
        const QString program = folder.filePath(QStringLiteral("kv615ctl"));
        QFile::copy(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), program);
        QFile::copy(QStringLiteral(KV615_BIN_DIR "/SystemIni/lang/1033.ini"),
                    folder.filePath(QStringLiteral("SystemIni/lang/1033.ini")));
        return program;
    }

private slots:
    // Three commands times six damaged values make 18 rows. Every row expects the same refusal.
    void readers_refuseSamplesThatCannotBeShown_data()
    {
        // The number indexes the member-pointer table in the test. 3 is Pressure, used by the
        // 32-bit row below.
        QTest::addColumn<int>("field"); // 0 Time, 1 TempC, 5 TempF
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("command"); // convert, json (report --json) or pdf (report --pdf)
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Every reader of a history file refuses it whole, naming the sample: never a report or
        // an export of the samples before it with exit 0.
        for (const char *command : {"convert", "json", "pdf"}) {
            QTest::addRow("%s: NaN temperature", command) << 1 << nan << QString::fromLatin1(command);
            QTest::addRow("%s: infinite fahrenheit", command) << 5 << inf << QString::fromLatin1(command);
            // 3.0e8 hPa is 3.0e9 tenths, which is above the 2147483647 a signed 32-bit value can
            // hold.
            QTest::addRow("%s: pressure beyond 32-bit tenths", command) << 3 << 3.0e8 << QString::fromLatin1(command);
            QTest::addRow("%s: NaN date-time", command) << 0 << nan << QString::fromLatin1(command);
            QTest::addRow("%s: date-time before the year 1 (*-/+-04-10)", command)
                << 0 << -1.0e6 << QString::fromLatin1(command);
            QTest::addRow("%s: far-out date-time (shown as 1899)", command)
                << 0 << 1.0e12 << QString::fromLatin1(command);
        }
    }
    // Puts one damaged value into the third of five valid samples and writes the history file. It
    // then runs the chosen reader and expects exit 4, a message naming sample 3, nothing on
    // standard output and none of the target files.
    void readers_refuseSamplesThatCannotBeShown()
    {
        QFETCH(int, field);
        QFETCH(double, value);
        QFETCH(QString, command);
        TAnalyRec rec = Samples(5);
        // The position in this array is the field number of the data rows, so the order of the
        // members must not change.
        double TAnalyValueRec::*fields[] = {&TAnalyValueRec::Time,     &TAnalyValueRec::TempC,
                                            &TAnalyValueRec::Humidity, &TAnalyValueRec::Pressure,
                                            &TAnalyValueRec::DewPoint, &TAnalyValueRec::TempF};
        // Index 2 is the third sample, which the message counts from one as "Sample 3". Samples 1
        // and 2 stay valid, so a reader that streamed them out would leave output behind.
        rec.Values[2].*fields[field] = value;
        // The counter lives across rows, so each row gets files refuseN.* of its own in the shared
        // folder. A file left by an earlier row can then never satisfy or spoil the existence
        // checks.
        static int run = 0;
        const QString tag = QStringLiteral("refuse%1").arg(++run);
        const QString in = path(tag + QStringLiteral(".log")), csv = path(tag + QStringLiteral(".csv")),
                      txt = path(tag + QStringLiteral(".txt")), pdf = path(tag + QStringLiteral(".pdf"));
        QVERIFY(WriteHistoryFile(in, rec));
        // convert is the default. The json and pdf rows replace the whole list, and only the pdf
        // row can create the pdf path, but all three paths are checked absent in every row.
        QStringList args{"convert", in, "--csv", csv, "--txt", txt, "--lang", "1033"};
        if (command == QLatin1String("json"))
            args = QStringList{"report", in, "--json", "--t-high", "30", "--t-low", "0"};
        else if (command == QLatin1String("pdf"))
            args = QStringList{"report", in, "--pdf", pdf, "--lang", "1033"};
        const TCtlRun r = RunCtl(args);
        QCOMPARE(r.Exit, 4);
        QVERIFY2(r.Err.contains(QStringLiteral("Sample 3 holds a ")), qPrintable(r.Err));
        QVERIFY2(r.Out.isEmpty(), r.Out.constData()); // no JSON of the first two samples
        QVERIFY(!QFileInfo::exists(csv));
        QVERIFY(!QFileInfo::exists(txt));
        QVERIFY(!QFileInfo::exists(pdf));
    }

    // Needs root to mount a 64 KiB tmpfs. The CSV of 20000 samples is meant not to fit there, so
    // the write hits a real ENOSPC.
    void convert_fullDiskSaysWhyOnce()
    {
        if (geteuid() != 0)
            QSKIP("needs a small tmpfs (root); the injected full disk of tst_safefile covers the rest");
        const QString mountPoint = path(QStringLiteral("small-disk"));
        QVERIFY(QDir().mkpath(mountPoint));
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("tmpfs cannot be mounted here");
        const QString in = path(QStringLiteral("big.log"));
        QVERIFY(WriteHistoryFile(in, Samples(20000)));
        const QString csv = mountPoint + QStringLiteral("/big.csv");
        const TCtlRun r = RunCtl({"convert", in, "--csv", csv, "--lang", "1033"});
        // The folder is listed before the unmount; after it, the path shows the empty folder
        // underneath and would hide any leftover.
        const QStringList left = Entries(mountPoint);
        ::umount(QFile::encodeName(mountPoint).constData());
        QCOMPARE(r.Exit, 4);
        QVERIFY2(r.Err.contains(QStringLiteral("No space left on device")), qPrintable(r.Err));
        // The file name appears exactly once, so the failure is reported a single time rather than
        // once per failed write or cleanup step.
        QCOMPARE(r.Err.count(QStringLiteral("big.csv")), 1);
        QVERIFY2(!r.Err.contains(QStringLiteral("Unknown error")), qPrintable(r.Err));
        // No partial CSV and no temporary file may remain on the small disk.
        QCOMPARE(left, QStringList());
    }

    void convert_longAndNonUtf8TargetNames()
    {
        const QString in = path(QStringLiteral("names.log"));
        QVERIFY(WriteHistoryFile(in, Samples(3)));
        // The longest legal name: the temporary file never makes it fail.
        const QString longName = path(QString(251, QLatin1Char('L')) + QStringLiteral(".csv"));
        TCtlRun r = RunCtl({"convert", in, "--csv", longName});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QVERIFY(QFileInfo(longName).size() > 0);

        // A name with bytes that are not UTF-8 (Latin-1 é, 0xFF), given as the shell gives it.
        const QByteArray rawName = QFile::encodeName(m_dir.path()) + "/caf\xe9-\xff.csv";
        // The shell receives the program as $0, the history file as $1 and the folder as $2. The
        // name is built with printf, so kv615ctl gets the exact bytes in argv with no Qt
        // conversion on the way in.
        QProcess p;
        p.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("exec \"$0\" convert \"$1\" --csv \"$2/$(printf 'caf\\351-\\377.csv')\""),
                 QStringLiteral(KV615_BIN_DIR "/kv615ctl"), in, m_dir.path()});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        // Existence and size are checked through the raw bytes, so a file written under a decoded
        // or altered name would not count.
        QCOMPARE(::access(rawName.constData(), F_OK), 0);
        struct stat st;
        QCOMPARE(::stat(rawName.constData(), &st), 0);
        QVERIFY(st.st_size > 0);
        // Nothing landed under a replacement name.
        for (const QString &name : Entries(m_dir.path()))
            QVERIFY2(!name.contains(QChar(0xFFFD)), qPrintable(name));
        ::unlink(rawName.constData()); // Qt cannot name it to remove it with the folder
    }

    // A download's names are checked before the logger is asked: a record name (NAME.log.json) the
    // file system cannot hold, or a folder that takes no file, fails at once, not after the
    // download.
    void download_namesCheckedBeforeTheLoggerIsAsked_data()
    {
        // Each row gives the --out name: a relative name goes under the shared folder, an absolute
        // one is used as it stands.
        QTest::addColumn<QString>("out");
        // 251 bytes: the record's name would be 256.
        QTest::newRow("record name past 255 bytes") << QString(247, QLatin1Char('N')) + QStringLiteral(".log");
        QTest::newRow("folder that takes no file") << QStringLiteral("/proc/kv615-download.log");
    }
    // The emulator is started with 20 records. Exit 4 must come before any byte reaches it: its
    // log stays empty, and the folder lists the same entries as before the run.
    void download_namesCheckedBeforeTheLoggerIsAsked()
    {
        QFETCH(QString, out);
        SimProcess sim;
        QVERIFY2(sim.start({"--records", "20"}), qPrintable(sim.errorString()));
        // Absolute targets such as /proc are used as given; the 251-byte name is placed in the
        // shared folder.
        const QString target = out.startsWith(QLatin1Char('/')) ? out : path(out);
        const QStringList before = Entries(m_dir.path());
        const TCtlRun r = RunCtl({"download", "--port", sim.portName(), "--out", target});
        QCOMPARE(r.Exit, 4);
        QVERIFY2(r.Err.contains(target), qPrintable(r.Err));
        QVERIFY(sim.logLines().isEmpty()); // not even a handshake
        QCOMPARE(Entries(m_dir.path()), before);
    }

    // A name that is not UTF-8 keeps its download record beside it, and report opens it as
    // convert does.
    void download_nonUtf8OutKeepsItsRecordAndReportOpensIt()
    {
        // A download to a non-UTF-8 name, then a report of that same name through the shell. This
        // shows the record NAME.log.json is written beside it and found again by report.
        SimProcess sim;
        QVERIFY2(sim.start({"--records", "30"}), qPrintable(sim.errorString()));
        // A folder of its own, removed at the end of the slot, keeps the raw-named files out of
        // the shared folder's listings.
        QTemporaryDir dir;
        const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xe9-\xff.log";
        QProcess p;
        p.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("exec \"$0\" download --port \"$1\" --out \"$2/$(printf 'caf\\351-\\377.log')\""),
                 QStringLiteral(KV615_BIN_DIR "/kv615ctl"), sim.portName(), dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QCOMPARE(::access(raw.constData(), F_OK), 0);
        // The record's name is the history file's bytes followed by ".json".
        QCOMPARE(::access((raw + ".json").constData(), F_OK), 0);
        // PathFromBytes turns the raw name into a path for VerifyHistoryFile. Verified means the
        // file and its record beside it were read back together.
        QCOMPARE(VerifyHistoryFile(PathFromBytes(raw)).State, TVerification::Verified);

        // The QProcess is reused for the report run. The second run names the file through printf
        // again, so both runs see identical bytes.
        p.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("exec \"$0\" report \"$1/$(printf 'caf\\351-\\377.log')\" --json"),
                 QStringLiteral(KV615_BIN_DIR "/kv615ctl"), dir.path()});
        QVERIFY(p.waitForFinished(60000));
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == 0, err.constData());
        const QByteArray json = p.readAllStandardOutput();
        // Verification is "verified" only if report found the record beside the non-UTF-8 name.
        QVERIFY2(json.contains("\"Verification\": \"verified\""), json.constData());
        ::unlink((raw + ".json").constData()); // Qt cannot name them to remove them with the folder
        ::unlink(raw.constData());
    }

    // A device path relative to the working folder, without "./", is that file, not one in /dev.
    void port_relativePathWithoutDotSlash()
    {
        // The emulator is started with no options; only its link path is needed.
        SimProcess sim;
        QVERIFY2(sim.start({}), qPrintable(sim.errorString()));
        // kv615ctl runs in the link's folder and gets only the bare file name. Read as a /dev
        // name, the port would not reach the emulator.
        const QFileInfo link(sim.linkPath());
        QProcess p;
        p.setWorkingDirectory(link.path());
        p.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), {"info", "--port", link.fileName()});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QVERIFY(p.readAllStandardOutput().contains("KV615"));
        // One logged handshake (0x51) shows that the link file itself was opened and answered.
        QCOMPARE(sim.logLines().filter(QStringLiteral("cmd=0x51")).size(), 1);
    }

    // Checks the info output against a logger name that holds a newline, a 0x01 byte, a tab and a
    // backslash.
    void info_controlCharactersAreEscaped()
    {
        SimProcess sim;
        // The name is given to the emulator, so it reaches kv615ctl only through the logger's
        // answer.
        QVERIFY2(sim.start({"--name", QStringLiteral("A\nB\x01\tC\\")}), qPrintable(sim.errorString()));
        const TCtlRun r = RunCtl({"info", "--port", sim.portName()});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        const QList<QByteArray> lines = r.Out.split('\n');
        // The 15 lines each end in '\n', so the split yields 16 pieces, the last one empty. An
        // unescaped newline in the name would add a piece.
        QCOMPARE(lines.size(), 16); // 15 fields and the end of the last line
        // Every control character becomes a visible escape, and the backslash itself is doubled,
        // so the escaped text can be read back without ambiguity.
        QCOMPARE(lines.first(), QByteArray("UserName=A\\nB\\x01\\tC\\\\"));
        for (const QByteArray &line : lines.mid(0, 15))
            QVERIFY2(line.contains('='), line.constData());
    }

    // Two files times three kinds make six rows.
    void settings_unreadableFilesAreIgnored_data()
    {
        QTest::addColumn<QString>("which"); // sys.ini or the language file
        QTest::addColumn<QString>("kind");
        for (const char *which : {"sys.ini", "lang"}) {
            for (const char *kind : {"dev-zero", "fifo", "huge"})
                QTest::addRow("%s is %s", which, kind) << QString::fromLatin1(which) << QString::fromLatin1(kind);
        }
    }
    // Replaces either sys.ini or the language file of a copied program folder with a device, a
    // FIFO or an oversized file. The conversion must still succeed, with a warning naming the
    // file.
    void settings_unreadableFilesAreIgnored()
    {
        QFETCH(QString, which);
        QFETCH(QString, kind);
        // Each row builds a program folder of its own, so a FIFO or device link from one row never
        // sits where another row expects a plain file.
        const QString folderName = QStringLiteral("prog-%1-%2").arg(which, kind);
        const QString program = ProgramFolder(folderName);
        const QString sysIni = path(folderName + QStringLiteral("/SystemIni/sys.ini"));
        const QString langIni = path(folderName + QStringLiteral("/SystemIni/lang/1033.ini"));
        QFile settings(sysIni);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // sys.ini is written in every row and picks the 1033 language file. In the sys.ini rows it
        // is deleted again right after.
        settings.write("[sys]\nLangCode=1033\n");
        settings.close();
        const QString victim = which == QLatin1String("sys.ini") ? sysIni : langIni;
        // The plain file is removed first, because QFile::link and mkfifo both fail when the name
        // already exists.
        QFile::remove(victim);
        if (kind == QLatin1String("dev-zero")) {
            // A link to /dev/zero reads endlessly, so a reader without a size limit would never
            // finish.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), victim));
        } else if (kind == QLatin1String("fifo")) {
            // A FIFO that no one writes to would block a plain open or read.
            QCOMPARE(::mkfifo(QFile::encodeName(victim).constData(), 0600), 0);
        } else {
            QFile big(victim);
            QVERIFY(big.open(QIODevice::WriteOnly));
            big.write("[message]\nCmdOk=");
            // 2 << 20 is 2097152 bytes, twice the roughly 1 MiB value that
            // settings_largeLanguageValuesCostLittle still expects to be read.
            big.write(QByteArray(2 << 20, 'x'));
            big.write("\n");
        }
        const QString in = path(folderName + QStringLiteral(".log"));
        QVERIFY(WriteHistoryFile(in, Samples(3)));
        // The 20 s limit turns a reader stuck on the FIFO or on /dev/zero into Exit -1, and the
        // case then fails.
        const TCtlRun r = RunCtl({"convert", in, "--csv", in + QStringLiteral(".csv")}, program, 20000);
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        // The warning names the replaced file, and "Ignored" shows kv615ctl went on without it.
        QVERIFY2(r.Err.contains(victim), qPrintable(r.Err));
        QVERIFY2(r.Err.contains(QStringLiteral("Ignored")), qPrintable(r.Err));
        QVERIFY(QFileInfo(in + QStringLiteral(".csv")).size() > 0);
    }

    // A language value of 1048476 bytes, just below the size at which the file would be ignored,
    // must still load.
    void settings_largeLanguageValuesCostLittle()
    {
        // A language file just under the cap, one value of almost 1 MB: read, and quickly.
        const QString program = ProgramFolder(QStringLiteral("prog-big-value"));
        const QString langIni = path(QStringLiteral("prog-big-value/SystemIni/lang/1033.ini"));
        QFile settings(path(QStringLiteral("prog-big-value/SystemIni/sys.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[sys]\nLangCode=1033\n");
        settings.close();
        QFile lang(langIni);
        QVERIFY(lang.open(QIODevice::WriteOnly));
        lang.write("[message]\nCmdFail=");
        // (1 << 20) - 100 = 1048476 bytes of value. With the section header and the newline, the
        // file stays just under 1 MiB.
        lang.write(QByteArray((1 << 20) - 100, 'y'));
        lang.write("\n");
        lang.close();
        const QString in = path(QStringLiteral("big-value.log"));
        QVERIFY(WriteHistoryFile(in, Samples(3)));
        const TCtlRun r = RunCtl({"convert", in, "--csv", in + QStringLiteral(".csv")}, program, 20000);
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        // No "Ignored" message, so the file was read. The 20 s limit passed to RunCtl is the only
        // bound on the time this takes.
        QVERIFY2(!r.Err.contains(QStringLiteral("Ignored")), qPrintable(r.Err));
    }
};

QTEST_GUILESS_MAIN(TstHardening)
#include "tst_hardening.moc"
