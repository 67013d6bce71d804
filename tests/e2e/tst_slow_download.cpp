// A logger that pauses between the pages of its memory sends its download at a share of the line
// rate. kv615ctl must keep such a download whole: 33,000 records at 40 % take about 86 s, past the
// 77 s of the longest answer's deadline but within the deadline of the length the answer
// announces. Labelled "slow": the sanitizer run leaves it out.
#include "support/SimProcess.h"
#include "uComPortBasic.h"
#include "uDownloadRecord.h"
#include "uHistoryFile.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestSlowDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(QStringLiteral(KV615_BIN_DIR "/kv615ctl")), "kv615ctl is not built");
        QVERIFY2(QFileInfo::exists(SimProcess::program()), "kv615-sim is not built");
    }

    void loggerAtFortyPercentOfTheLineRate_keepsItsDownload()
    {
        constexpr int Records = 33000;
        constexpr qint64 AnswerBytes = 8 + 12 * qint64(Records) + 2;
        // At 40 % the answer takes longer than the longest answer's deadline allowed, and less than
        // the deadline of its announced length.
        const qint64 slowMs = AnswerBytes * 10 * 1000 / (115200 * 40 / 100);
        QVERIFY(slowMs > Kv615Answer::DeadlineMs(Kv615CmdType::Download));
        QVERIFY(slowMs < Kv615Answer::AnnouncedDeadlineMs(AnswerBytes));

        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "1", "--records", QString::number(Records), "--fault", "0x19:slow=40"}),
                 qPrintable(sim.errorString()));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath(QStringLiteral("slow.log"));
        QProcess ctl;
        ctl.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), {"download", "--port", sim.portName(), "--out", out});
        QVERIFY(ctl.waitForStarted(10000));
        if (!ctl.waitForFinished(int(Kv615Answer::AnnouncedDeadlineMs(AnswerBytes)) + 60000)) {
            ctl.kill();
            ctl.waitForFinished();
            QFAIL("kv615ctl did not finish");
        }
        const QString err = QString::fromUtf8(ctl.readAllStandardError());
        QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
        QVERIFY2(ctl.exitCode() == 0, qPrintable(err));

        TAnalyRec rec;
        QVERIFY(ReadHistoryFile(out, rec));
        QCOMPARE(rec.Values.size(), Records);
        QCOMPARE(VerifyHistoryFile(out).State, TVerification::Verified);
        // Asked once: the slow answer was not cut and asked for again.
        QCOMPARE(sim.logLines().filter(QStringLiteral("cmd=0x19")).size(), 1);
        QCOMPARE(LogFault(sim.logLines().filter(QStringLiteral("cmd=0x19")).first()), QStringLiteral("slow=40"));
    }

private:
    static QString LogFault(const QString &line)
    {
        for (const QString &f : line.split(QLatin1Char('\t'))) {
            if (f.startsWith(QLatin1String("fault=")))
                return f.mid(6);
        }
        return QString();
    }
};

QTEST_GUILESS_MAIN(TestSlowDownload)
#include "tst_slow_download.moc"
