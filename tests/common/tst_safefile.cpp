// Writing without torn files: exact byte paths, short recognisable temporary files, stale ones
// removed, and a full disk at any byte of any kind of file the program writes.
#include "uDataRules.h"
#include "uExportWriters.h"
#include "uHistoryFile.h"
#include "uIniFile.h"
#include "uLangIniObj.h"
#include "uPubShareInfo.h"
#include "uSafeFile.h"
#include "uStdParaObj.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Lists every file in the folder, hidden ones included because the temporary names begin with a
// dot, sorted by name so that two listings compare equal whenever they hold the same names.
QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // Gives an empty array when the file cannot be opened, so callers that need content check for
    // non-empty bytes rather than for an error.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // True only when the open succeeds and every byte was written; a short write counts as
    // failure.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Builds n identical readings except for their time, each offset by i/1440.0 from the first, with
// Count set to n so the record is consistent.
TAnalyRec Samples(int n)
{
    TAnalyRec rec;
    for (int i = 0; i < n; ++i)
        rec.Values.append(
            TAnalyValueRec{EncodeDateTime(2026, 3, 15, 14, 5, 9) + i / 1440.0, 20.5, 50.0, 1013.2, 9.7, 68.9});
    rec.Count = n;
    rec.DeviceKind = 2;
    rec.LoggerName = QStringLiteral("ROOM1");
    return rec;
}

// A pid that belonged to a process that has ended.
pid_t DeadPid()
{
    // The child exits at once and the parent reaps it with waitpid, so the returned pid names no
    // running process and is not left as a zombie.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

QString TempName(qint64 pid, const char *hex = "0123abcd")
{
    // Produces names of the shape tempFileNames accepts as ours: leading dot, kv615, the pid,
    // eight lower-case hex digits, then .part.
    return QStringLiteral(".kv615-%1-%2.part").arg(pid).arg(QLatin1String(hex));
}

// Writes one kind of file to path; the kinds are every file the program writes.
bool WriteKind(const QString &kind, const QString &path, QString &error)
{
    // Built once and shared by every csv and txt call; its path names no file.
    static const TLangIniObj lang(QStringLiteral("/nonexistent/lang.ini"));
    if (kind == QLatin1String("history"))
        return WriteHistoryFile(path, Samples(400), &error);
    if (kind == QLatin1String("csv") || kind == QLatin1String("txt")) {
        // The header comes from SampleTableHeader with 1033 and the shared lang object; the body
        // is 400 shown samples.
        const TSampleTable table(SampleTableHeader(1033, lang), FillShownSamples(Samples(400)));
        return ExportFile(path, table, kind == QLatin1String("csv") ? TExportKind::Csv : TExportKind::Txt, &error);
    }
    if (kind == QLatin1String("sys.ini")) {
        TIniFile ini;
        // A thousand keys, Key0 to Key999, make the file large enough for the 4096-byte stage of
        // the full-disk test, and Key999=999 is what the link test looks for.
        for (int i = 0; i < 1000; ++i)
            ini.WriteInteger("sys", QByteArray("Key%1").replace("%1", QByteArray::number(i)).constData(), i);
        return ini.SaveToFile(path, &error);
    }
    // Any kind not matched above falls through to the parameters file, so an unrecognised kind
    // writes para.ini content.
    TStdParaObj para(path); // para.ini
    para.FStdTG1 = 23.5;
    const bool ok = para.SaveToFile();
    // SaveToFile takes no error argument; the reason is copied out of LastSaveError so every kind
    // reports through the same out-parameter.
    error = para.LastSaveError;
    return ok;
}

} // namespace

class TstSafeFile : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function, so a failed check in fullDiskAtEveryStage that returns
    // before its own reset cannot leave the write fault armed for later tests.
    void cleanup() { TSafeFile::SetWriteFault(-1, 0); }

    void pathBytesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("validUtf8");
        QTest::newRow("ascii") << QByteArray("/tmp/report.csv") << true;
        QTest::newRow("chinese") << QByteArray("/tmp/\xe6\x95\xb0\xe6\x8d\xae.log") << true;
        QTest::newRow("latin-1 byte") << QByteArray("/tmp/caf\xe9.log") << false;
        QTest::newRow("0xff and 0xfe") << QByteArray("\xff\xfe.csv") << false;
        // The literal is split so the hex escape stops at its byte; written as one literal, the
        // following b would be read as part of the escape.
        QTest::newRow("lone continuation") << QByteArray("a\x80"
                                                         "b")
                                           << false;
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf"
                                                      "b")
                                        << false;
        QTest::newRow("encoded surrogate") << QByteArray("a\xed\xa0\x80"
                                                         "b")
                                           << false;
        QTest::newRow("cut sequence at the end") << QByteArray("a\xe4\xb8") << false;
        QTest::newRow("emoji") << QByteArray("\xf0\x9f\x98\x80.txt") << true;
    }
    void pathBytesRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, validUtf8);
        // Whatever the bytes, converting to a QString and back must give them unchanged; only for
        // valid UTF-8 must the QString also equal the plain UTF-8 decoding.
        const QString path = PathFromBytes(bytes);
        QCOMPARE(PathToBytes(path), bytes);
        if (validUtf8)
            QCOMPARE(path, QString::fromUtf8(bytes));
        // As text a database keeps: the path itself when it is Unicode, else a URI of its bytes
        // that is valid UTF-8 whatever they were.
        const QString stored = StoredPathText(path);
        QCOMPARE(PathToBytes(PathFromStoredText(stored)), bytes);
        // The stored text equals the path exactly when the bytes were valid UTF-8, and in every
        // case it survives a UTF-8 round trip unchanged.
        QCOMPARE(stored == path, validUtf8);
        QCOMPARE(QString::fromUtf8(stored.toUtf8()), stored);
    }

    // Only a regular file within its bound is read, and none of the others makes the read wait.
    void readRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        // Stored as int because the column holds a plain value; the TFileRead result is cast
        // before comparing.
        QTest::addColumn<int>("outcome"); // TFileRead
        QTest::addColumn<QString>("why");
        QTest::newRow("regular, at the bound") << "bound" << int(TFileRead::Read) << "";
        QTest::newRow("regular, a byte past it") << "past" << int(TFileRead::Refused) << "larger than 1 MB";
        QTest::newRow("FIFO") << "fifo" << int(TFileRead::Refused) << "not a regular file";
        QTest::newRow("link to /dev/zero") << "zero" << int(TFileRead::Refused) << "not a regular file";
        QTest::newRow("folder") << "folder" << int(TFileRead::Refused) << "not a regular file";
        QTest::newRow("link to nothing") << "dangling" << int(TFileRead::Refused) << "a link to nothing";
        QTest::newRow("nothing") << "none" << int(TFileRead::Missing) << "";
    }
    void readRegularFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, outcome);
        QFETCH(QString, why);
        // 1024 * 1024 is 1048576; the bound row makes a file of exactly that size and expects it
        // read, the past row makes 1048577 bytes and expects the larger than 1 MB refusal.
        constexpr qint64 bound = 1024 * 1024;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        // The POSIX calls below need the path as native bytes.
        const QByteArray native = QFile::encodeName(path);
        if (kind == QLatin1String("bound") || kind == QLatin1String("past")) {
            QFile f(path);
            // resize alone gives the file its length; the contents are zeros.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(kind == QLatin1String("bound") ? bound : bound + 1));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == QLatin1String("zero")) {
            QCOMPARE(::symlink("/dev/zero", native.constData()), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("dangling")) {
            QCOMPARE(::symlink("nowhere", native.constData()), 0);
        }
        // Preset with other text so that, on a successful read, the size check shows the buffer
        // was replaced by exactly the bound, not appended to.
        QByteArray bytes("left over");
        QString said;
        qint64 modified = 0;
        QCOMPARE(int(ReadRegularFile(path, bound, bytes, said, &modified)), outcome);
        QCOMPARE(said, why);
        if (outcome == int(TFileRead::Read)) {
            QCOMPARE(bytes.size(), bound);
            // The reported modification time is in whole seconds since the epoch, matching what
            // QFileInfo gives for the same file.
            QCOMPARE(modified, QFileInfo(path).lastModified().toSecsSinceEpoch());
        }
    }

    void nonUtf8NameLandsExactlyThere()
    {
        QTemporaryDir dir;
        // Contains bytes that are not valid UTF-8, so the path must be built from raw bytes rather
        // than from text.
        const QByteArray name("caf\xe9-\xff.log");
        const QString path = PathFromBytes(QFile::encodeName(dir.path()) + '/' + name);
        QString error;
        QVERIFY2(WriteHistoryFile(path, Samples(3), &error), qPrintable(error));
        QVERIFY(PathIsFile(path));
        // The folder holds exactly that name, byte for byte.
        QCOMPARE(::access((QFile::encodeName(dir.path()) + '/' + name).constData(), F_OK), 0);
        TAnalyRec back;
        QVERIFY2(ReadHistoryFile(path, back, &error), qPrintable(error));
        QCOMPARE(back.Values.size(), 3);
    }

    void longTargetNamesAreNotRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("length");
        for (const char *kind : {"history", "csv", "txt", "sys.ini"}) {
            for (int length : {242, 250, 255})
                QTest::addRow("%s, %d bytes", kind, length) << QString::fromLatin1(kind) << length;
        }
    }
    void longTargetNamesAreNotRefused()
    {
        QFETCH(QString, kind);
        QFETCH(int, length);
        QTemporaryDir dir;
        // The n characters plus the four of .out give exactly length ASCII characters, so length
        // bytes; for 255 that is 251 n's followed by .out.
        const QString name = QString(length - 4, QLatin1Char('n')) + QStringLiteral(".out");
        const QString path = dir.filePath(name);
        QString error;
        QVERIFY2(WriteKind(kind, path, error), qPrintable(error));
        // Exactly one entry afterwards shows the long name was written and no temporary file
        // remained beside it.
        QCOMPARE(Entries(dir.path()), QStringList{name});
    }

    // A symbolic link at a file that is replaced (sys.ini, an export target) stays a link: the
    // file it points to gets the new bytes, written in its own folder through a temporary file.
    void linkAtTheTarget_writesTheFileItPointsTo_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("layout");
        // Only kinds that replace an existing file are listed; history saves refuse any existing
        // name, as the next test checks.
        for (const char *kind : {"sys.ini", "csv", "txt"}) {
            for (const char *layout : {"beside", "relative, other folder", "absolute", "chain of two", "dangling"})
                QTest::addRow("%s, %s", kind, layout) << QString::fromLatin1(kind) << QString::fromLatin1(layout);
        }
    }
    void linkAtTheTarget_writesTheFileItPointsTo()
    {
        QFETCH(QString, kind);
        QFETCH(QString, layout);
        QTemporaryDir dir;
        const QString here = dir.filePath(QStringLiteral("here")), there = dir.filePath(QStringLiteral("there"));
        QVERIFY(QDir().mkpath(here) && QDir().mkpath(there));
        const QString link = here + QStringLiteral("/target.") + kind;
        // These defaults are the absolute layout and also serve the dangling layout: real lives in
        // there and the link holds its full native path.
        QString real = there + QStringLiteral("/real.") + kind;
        QByteArray linkText = QFile::encodeName(real);
        if (layout == QLatin1String("beside")) {
            real = here + QStringLiteral("/real.") + kind;
            linkText = "real." + kind.toLatin1();
        } else if (layout == QLatin1String("relative, other folder")) {
            linkText = "../there/real." + kind.toLatin1();
        } else if (layout == QLatin1String("chain of two")) {
            // here/target -> here/middle -> ../there/real
            QCOMPARE(::symlink(("../there/real." + kind.toLatin1()).constData(),
                               QFile::encodeName(here + QStringLiteral("/middle")).constData()),
                     0);
            linkText = "middle";
        }
        // For dangling, real is never created, so the write must create the file the link points
        // to.
        if (layout != QLatin1String("dangling"))
            QVERIFY(WriteRaw(real, "[old]\n"));
        QCOMPARE(::symlink(linkText.constData(), QFile::encodeName(link).constData()), 0);
        // Taken after the links exist, so it holds target and, where present, middle and the
        // beside file.
        const QStringList hereBefore = Entries(here);

        QString error;
        QVERIFY2(WriteKind(kind, link, error), qPrintable(error));

        // The link is as it was; the file it points to holds the new bytes.
        QVERIFY(QFileInfo(link).isSymLink());
        char buf[4096];
        // readlink does not add a terminating zero and returns -1 on failure; clamping to zero
        // then gives an empty array, which cannot equal linkText.
        const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buf, sizeof buf);
        QCOMPARE(QByteArray(buf, int(std::max<ssize_t>(0, n))), linkText);
        QVERIFY(!QFileInfo(real).isSymLink());
        const QByteArray written = ReadAll(real);
        QVERIFY(!written.isEmpty() && written != "[old]\n");
        // The export files carry the 20.5 temperature from Samples; sys.ini ends with its last
        // key.
        QVERIFY(written.contains(kind == QLatin1String("sys.ini") ? QByteArray("Key999=999") : QByteArray("20.5")));
        // No temporary file stays in either folder, and nothing else appeared.
        QCOMPARE(Entries(here), hereBefore);
        for (const QString &folder : {here, there}) {
            for (const QString &name : Entries(folder))
                QVERIFY2(!IsTempFileName(name), qPrintable(name));
        }
        // Except in the beside layout, where there stays empty, the other folder must now hold
        // only the real file, so the temporary written there was not left behind.
        if (layout != QLatin1String("beside"))
            QCOMPARE(Entries(there), QStringList{QFileInfo(real).fileName()});
    }

    // A history file is never written over anything: a link at its name takes the name, even one
    // that points nowhere.
    void linkAtTheTarget_historySaveRefused_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link to a file") << false;
        QTest::newRow("dangling link") << true;
    }
    void linkAtTheTarget_historySaveRefused()
    {
        QFETCH(bool, dangling);
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real.log")), link = dir.filePath(QStringLiteral("a.log"));
        if (!dangling)
            QVERIFY(WriteRaw(real, "old"));
        // A relative link to a name in the same folder; for the dangling row real.log does not
        // exist.
        QCOMPARE(::symlink("real.log", QFile::encodeName(link).constData()), 0);
        const QStringList before = Entries(dir.path());
        QString error;
        QVERIFY(!WriteHistoryFile(link, Samples(3), &error));
        QVERIFY2(error.contains(QLatin1String("exists")), qPrintable(error));
        // Nothing is created, not even real.log for the dangling link.
        QCOMPARE(Entries(dir.path()), before);
        if (!dangling)
            QCOMPARE(ReadAll(real), QByteArray("old"));
    }

    void tempFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ours");
        // Only this row matches: a leading dot, a non-empty pid, exactly eight lower-case hex
        // digits and the .part suffix; each other row breaks one of these.
        QTest::newRow("ours") << ".kv615-1234-0123abcd.part" << true;
        QTest::newRow("no pid") << ".kv615--0123abcd.part" << false;
        QTest::newRow("short hex") << ".kv615-1234-0123abc.part" << false;
        QTest::newRow("upper-case hex") << ".kv615-1234-0123ABCD.part" << false;
        QTest::newRow("other suffix") << ".kv615-1234-0123abcd.tmp" << false;
        QTest::newRow("a user's file") << "kv615-1234-0123abcd.part" << false;
        QTest::newRow("old style") << ".report.log.0123abcd.tmp" << false;
    }
    void tempFileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, ours);
        QCOMPARE(IsTempFileName(name), ours);
    }

    void staleTempFilesAreRemoved()
    {
        QTemporaryDir dir;
        const QString dead = TempName(DeadPid());
        // Carries this process's own pid but no write here has it open, so it counts as stale.
        const QString ownButNotOpen = TempName(getpid());
        const QString liveWriter = TempName(1); // pid 1 runs as long as the system does
        const QString liveButOld = TempName(1, "00000abc");
        const QStringList keep{QStringLiteral(".kv615-x.part"), QStringLiteral("report.csv.0123abcd"),
                               QStringLiteral("data.log")};
        for (const QString &name : QStringList{dead, ownButNotOpen, liveWriter, liveButOld} + keep)
            QVERIFY(WriteRaw(dir.filePath(name), "partial"));
        // utimes takes the access time then the modification time; both are set two days back so
        // this file looks old although its pid is alive.
        const timeval twoDaysAgo[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
        QCOMPARE(utimes(QFile::encodeName(dir.filePath(liveButOld)).constData(), twoDaysAgo), 0);

        // Three go: the dead pid, this process's own, and the old one with a live pid; the recent
        // file of a live writer and the names that do not match the pattern stay.
        QCOMPARE(RemoveStaleTempFiles(dir.path()), 3);
        QStringList expected = keep + QStringList{liveWriter};
        // Entries sorts by name, so the expected list is sorted before comparing.
        expected.sort();
        QCOMPARE(Entries(dir.path()), expected);
    }

    void staleTempFilesGoOnTheNextSaveAndStart()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("SystemIni")));
        // A dead pid makes the file stale from the start.
        const QString stale = TempName(DeadPid());
        // The next save into a folder removes what a killed save left there.
        QVERIFY(WriteRaw(dir.filePath(QStringLiteral("data/") + stale), "partial"));
        QString error;
        QVERIFY2(WriteHistoryFile(dir.filePath(QStringLiteral("data/a.log")), Samples(2), &error), qPrintable(error));
        // After the save only a.log remains, so saving into a folder also removed the stale file
        // that was already there.
        QCOMPARE(Entries(dir.filePath(QStringLiteral("data"))), QStringList{QStringLiteral("a.log")});
        // The next start removes them from the program's own folders.
        for (const char *folder : {"", "data/", "SystemIni/"})
            QVERIFY(WriteRaw(dir.filePath(QLatin1String(folder) + stale), "partial"));
        {
            // Constructing the object for the folder is enough; the braces end its life before the
            // checks run.
            TPubShareInfo info(dir.path());
        }
        QCOMPARE(Entries(dir.filePath(QStringLiteral("data"))), QStringList{QStringLiteral("a.log")});
        QVERIFY(!Entries(dir.path()).contains(stale));
        QVERIFY(!Entries(dir.filePath(QStringLiteral("SystemIni"))).contains(stale));
    }

    // A disk that fills up at any byte of any kind of file: the write is refused with the
    // system's reason, said once; no file appears under the final name, no temporary file stays,
    // and a file that was there before is unchanged.
    void fullDiskAtEveryStage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("stage"); // where the disk is full: start, 1, 4096, middle, last
        QTest::addColumn<bool>("oldFile");
        for (const char *kind : {"history", "csv", "txt", "sys.ini", "para.ini"}) {
            for (const char *stage : {"start", "1", "4096", "middle", "last"}) {
                if (std::strcmp(kind, "para.ini") == 0 && std::strcmp(stage, "4096") == 0)
                    continue; // the parameters file is smaller than that
                QTest::addRow("%s, full at %s", kind, stage) << QString::fromLatin1(kind) << stage << false;
                // History saves never replace a file, so they get no row with an old file in
                // place.
                if (std::strcmp(kind, "history") != 0) // saves never replace a file
                    QTest::addRow("%s, full at %s, replacing", kind, stage)
                        << QString::fromLatin1(kind) << QString::fromLatin1(stage) << true;
            }
        }
    }
    void fullDiskAtEveryStage()
    {
        QFETCH(QString, kind);
        QFETCH(QString, stage);
        QFETCH(bool, oldFile);
        QTemporaryDir dir;
        // The whole file's size, from a write that succeeds.
        QString error;
        const QString sizing = dir.filePath(QStringLiteral("sizing"));
        QVERIFY(QDir().mkpath(sizing));
        QVERIFY2(WriteKind(kind, sizing + QStringLiteral("/whole"), error), qPrintable(error));
        const qint64 size = QFileInfo(sizing + QStringLiteral("/whole")).size();
        QVERIFY(QDir(sizing).removeRecursively());
        // start is 0, middle is half the size, last is one byte short of the size, and 1 or 4096
        // are taken literally; for a 10000-byte file, middle is 5000 and last is 9999.
        const qint64 afterBytes = stage == QLatin1String("start")    ? 0
                                  : stage == QLatin1String("middle") ? size / 2
                                  : stage == QLatin1String("last")   ? size - 1
                                                                     : stage.toLongLong();
        // The fault must fall inside the file, otherwise the write would finish before the disk
        // fills.
        QVERIFY(afterBytes < size);

        const QString path = dir.filePath(QStringLiteral("target.") + kind);
        if (oldFile)
            QVERIFY(WriteRaw(path, "[old]\nkeep=1\n"));
        // Includes the old file when there is one, so the later comparison shows that nothing new,
        // temporary or final, was left.
        const QStringList before = Entries(dir.path());
        // Arms the injected failure: after afterBytes bytes, writes fail with ENOSPC.
        TSafeFile::SetWriteFault(afterBytes, ENOSPC);
        const bool written = WriteKind(kind, path, error);
        // Disarmed at once so that the reads and checks below are not affected by the fault.
        TSafeFile::SetWriteFault(-1, 0);

        QVERIFY(!written);
        const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
        // The ini kinds report a sentence that names the target path; the others report only the
        // system's reason, leaving the caller to name the file.
        if (kind.endsWith(QLatin1String(".ini")))
            QCOMPARE(error, QStringLiteral("Unable to write to %1").arg(path));
        else
            QCOMPARE(error, reason); // the caller names the file once; no "Unknown error"
        QCOMPARE(Entries(dir.path()), before);
        // The old file keeps its exact bytes, so a failed replace never touched it.
        if (oldFile)
            QCOMPARE(ReadAll(path), QByteArray("[old]\nkeep=1\n"));
    }
};

QTEST_GUILESS_MAIN(TstSafeFile)
#include "tst_safefile.moc"
