// What the link tells the user: natural port order, download progress, why a port did not open,
// and the messages of an empty and a removed logger.
#include "support/TestPlatform.h"
#include "uCP210xFunc.h"
#include "uLinkRules.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// Each slot named foo_data fills a table with QTest::newRow, and QtTest then runs the slot foo
// once per row, where QFETCH reads that row's columns by name.
class TstLinkRules : public QObject
{
    Q_OBJECT

private slots:
    // Each row asks whether a sorts before b. Runs of digits compare by their numeric value, so
    // COM2 comes before COM10, while letters decide before any number does: ttyACM9 comes before
    // ttyUSB0.
    void portNameLess_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("less");
        QTest::newRow("COM2 before COM10") << "COM2"
                                           << "COM10" << true;
        QTest::newRow("2 before 10") << "/dev/ttyUSB2"
                                     << "/dev/ttyUSB10" << true;
        QTest::newRow("10 after 2") << "/dev/ttyUSB10"
                                    << "/dev/ttyUSB2" << false;
        QTest::newRow("same name") << "/dev/ttyUSB3"
                                   << "/dev/ttyUSB3" << false;
        QTest::newRow("letters decide first") << "/dev/ttyACM9"
                                              << "/dev/ttyUSB0" << true;
        QTest::newRow("prefix first") << "/dev/ttyUSB"
                                      << "/dev/ttyUSB0" << true;
        // Both digit runs have the value 1; the tie is then broken by length, so the run "1" sorts
        // before "01".
        QTest::newRow("leading zero: same value, fewer digits first") << "/dev/ttyUSB1"
                                                                      << "/dev/ttyUSB01" << true;
        // The second number has 21 digits and the first has 20, so neither fits in a 64-bit
        // integer. The order must still follow the numeric value.
        QTest::newRow("numbers beyond 64 bits") << "p99999999999999999999"
                                                << "p100000000000000000000" << true;
    }
    void portNameLess()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, less);
        QCOMPARE(PortNameLess(a, b), less);
        // The reverse check proves the order is strict: a name never sorts before itself, and of
        // two different names at most one sorts first. std::sort relies on this.
        if (less)
            QVERIFY(!PortNameLess(b, a));
    }

    void portNameLess_sortsALongList()
    {
        QStringList names;
        for (int i : {10, 2, 0, 11, 1, 20, 3})
            names << QStringLiteral("/dev/ttyUSB%1").arg(i);
        // Plain string order would put ttyUSB10 before ttyUSB2; the expected list below shows the
        // numeric order instead.
        std::sort(names.begin(), names.end(), PortNameLess);
        QCOMPARE(names, (QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3", "/dev/ttyUSB10",
                                     "/dev/ttyUSB11", "/dev/ttyUSB20"}));
    }

    // The rows fit expected = 12 bytes per record + 10, with 0 records giving 0. For example, 300
    // records give 3610, and 65535 records give 786430. The percent is cut down rather than
    // rounded: 24256 / 51862 is 46.77, shown as 46. Receiving more than expected stays at 100. An
    // expected count of 0 gives -1 and an empty line.
    void downloadProgress_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("line");
        QTest::newRow("full logger, all bytes")
            << 65535 << qint64(786430) << qint64(786430) << 100 << 1033 << "786430 / 786430 bytes (100%)";
        QTest::newRow("300 records, a third")
            << 300 << qint64(1203) << qint64(3610) << 33 << 1033 << "1203 / 3610 bytes (33%)";
        QTest::newRow("nothing yet") << 1 << qint64(0) << qint64(22) << 0 << 1033 << "0 / 22 bytes (0%)";
        QTest::newRow("more than announced stays at 100")
            << 1 << qint64(34) << qint64(22) << 100 << 1033 << "34 / 22 bytes (100%)";
        QTest::newRow("no record: no bar") << 0 << qint64(8) << qint64(0) << -1 << 1033 << "";
        // The line sits under the language file's count: the same language, its own brackets.
        QTest::newRow("simplified chinese")
            << 4321 << qint64(24256) << qint64(51862) << 46 << 2052 << "24256 / 51862 字节（46%）";
        QTest::newRow("traditional chinese")
            << 4321 << qint64(24256) << qint64(51862) << 46 << 1028 << "24256 / 51862 位元組（46%）";
        // Language code 1041 has no text of its own here, so the line comes out as the English
        // one.
        QTest::newRow("other language: english")
            << 1 << qint64(11) << qint64(22) << 50 << 1041 << "11 / 22 bytes (50%)";
        QTest::newRow("chinese, no record: no bar") << 0 << qint64(8) << qint64(0) << -1 << 2052 << "";
    }
    // Each row checks the chain of three calls. The expected byte count comes from the record
    // count, and both the percent and the line are built from that count.
    void downloadProgress()
    {
        QFETCH(int, records);
        QFETCH(qint64, received);
        QFETCH(qint64, expected);
        QFETCH(int, percent);
        QFETCH(int, lang);
        QFETCH(QString, line);
        QCOMPARE(ExpectedDownloadBytes(records), expected);
        QCOMPARE(DownloadPercent(received, expected), percent);
        QCOMPARE(DownloadProgressLine(received, expected, lang), line);
    }

    // A non-empty file column creates a real file, and an empty one leaves the path absent.
    // Whether the path exists is what decides: a missing path counts as Gone even when the error
    // says permission.
    void openFailure_classified_data()
    {
        QTest::addColumn<QString>("file"); // made in a temporary folder; empty: a missing path
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("failure");
        QTest::newRow("busy device (permission error on a usable file)")
            << "tty" << int(QSerialPort::PermissionError) << int(TPortOpenFailure::InUse);
        QTest::newRow("missing device") << "" << int(QSerialPort::DeviceNotFoundError) << int(TPortOpenFailure::Gone);
        QTest::newRow("gone although the error says permission")
            << "" << int(QSerialPort::PermissionError) << int(TPortOpenFailure::Gone);
        QTest::newRow("another error on a usable file")
            << "tty" << int(QSerialPort::OpenError) << int(TPortOpenFailure::Other);
    }
    void openFailure_classified()
    {
        QFETCH(QString, file);
        QFETCH(int, error);
        QFETCH(int, failure);
        QTemporaryDir dir;
        // The fresh temporary folder is empty, so this default path never exists.
        QString path = dir.filePath(QStringLiteral("missing"));
        if (!file.isEmpty()) {
            // Only the rows that need a real file pass through this check. Its message gives the
            // reason: a COM port that is not listed counts as gone.
            KV615_POSIX_ONLY("device files: a COM port that is not listed is gone");
            path = dir.filePath(file);
            QFile f(path);
            // The file only has to exist; it is left empty.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QCOMPARE(int(ClassifyOpenFailure(path, QSerialPort::SerialPortError(error))), failure);
    }

    // The says column is a fragment the text must contain. Every text must also name the port and
    // end with the system error in brackets.
    void openFailure_texts_data()
    {
        QTest::addColumn<int>("langCode");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("says");
        QTest::newRow("in use, English") << 1033 << int(TPortOpenFailure::InUse) << "Another program";
        QTest::newRow("no permission names the group")
            << 1033 << int(TPortOpenFailure::NoPermission) << "usermod -aG dialout";
        QTest::newRow("no permission, Simplified Chinese")
            << 2052 << int(TPortOpenFailure::NoPermission) << "dialout 组";
        QTest::newRow("no permission, Traditional Chinese")
            << 1028 << int(TPortOpenFailure::NoPermission) << "dialout 群組";
        QTest::newRow("gone") << 1033 << int(TPortOpenFailure::Gone) << "is gone";
        QTest::newRow("in use, Traditional Chinese") << 1028 << int(TPortOpenFailure::InUse) << "其他程式佔用";
    }
    void openFailure_texts()
    {
        QFETCH(int, langCode);
        QFETCH(int, failure);
        QFETCH(QString, says);
        const QString text = OpenFailureText(langCode, TPortOpenFailure(failure), QStringLiteral("/dev/ttyUSB0"),
                                             QStringLiteral("Permission denied"));
        QVERIFY2(text.contains(says), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("/dev/ttyUSB0")), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("(Permission denied)")), qPrintable(text));
    }

    // Each of the three languages must have both texts. Code 1041 gets an empty removal text, not
    // an English fallback, unlike the progress line.
    void messages_threeLanguages()
    {
        for (int code : {2052, 1028, 1033}) {
            QVERIFY(!NoRecordsText(code).isEmpty());
            QVERIFY(!ReplugRemovalText(code).isEmpty());
            // The removal no longer asks for a restart.
            QVERIFY(!ReplugRemovalText(code).contains(QStringLiteral("restart")));
            QVERIFY(!ReplugRemovalText(code).contains(QStringLiteral("重新启动")));
        }
        QCOMPARE(NoRecordsText(1033), QStringLiteral("The logger holds no records."));
        QVERIFY(ReplugRemovalText(1041).isEmpty());
    }

    // Re-plugging the logger is enough after its port went away, and the message says so.
    void portGone_asksToPlugInNotToRestart_data()
    {
        QTest::addColumn<int>("langCode");
        QTest::addColumn<QString>("plugIn");
        QTest::newRow("Simplified Chinese") << 2052 << QStringLiteral("重新插入");
        QTest::newRow("Traditional Chinese") << 1028 << QStringLiteral("重新插入");
        QTest::newRow("English") << 1033 << QStringLiteral("plugged in");
    }
    void portGone_asksToPlugInNotToRestart()
    {
        QFETCH(int, langCode);
        QFETCH(QString, plugIn);
        const QString text = PortGoneText(langCode);
        QVERIFY2(text.contains(plugIn), qPrintable(text));
        // The search ignores case, so a capitalised "Restart" also fails the check. The restart
        // and hot-plug words are listed in both Chinese scripts.
        for (const char *restart : {"restart", "重新启动", "重新啟動", "重启", "重新開啟", "热插拔", "熱插拔"})
            QVERIFY2(!text.contains(QString::fromUtf8(restart), Qt::CaseInsensitive), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TstLinkRules)
#include "tst_linkrules.moc"
