// Port list: KV615_PORTS parsing, the presence rule and the connect action's choice.
#include "uCP210xFunc.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Every test and row shares one temporary folder, and the files made in it stay there for the
// whole run. KV615_PORTS is global to the process, so cleanup unsets it after every test function.
class TestPortList : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // This creates an empty file, or empties an existing one, and returns its full path. It
    // ignores whether the open succeeded.
    QString touch(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return path;
    }

private slots:
    void cleanup() { qunsetenv("KV615_PORTS"); }

    // The value is split on ':'. Empty pieces are dropped, the order is kept, and blanks stay part
    // of a path.
    void parseKv615Ports_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("unset or empty") << "" << QStringList{};
        QTest::newRow("one path") << "/dev/pts/3" << QStringList{"/dev/pts/3"};
        QTest::newRow("order kept") << "/tmp/b:/tmp/a" << QStringList{"/tmp/b", "/tmp/a"};
        QTest::newRow("empty pieces skipped") << ":/tmp/a::/tmp/b:" << QStringList{"/tmp/a", "/tmp/b"};
        QTest::newRow("blanks belong to the path") << "/tmp/a b" << QStringList{"/tmp/a b"};
    }
    void parseKv615Ports()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, paths);
        QCOMPARE(ParseKv615Ports(value), paths);
    }

    void cp210xProductIds_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<bool>("bridge");
        // The row names show each id in hex. 0xEA62 lies among the accepted ids yet is rejected,
        // so the check is a list of ids and not a range.
        for (int pid : {0xEA60, 0xEA61, 0xEA63, 0xEA70, 0xEA71, 0xEA7A, 0xEA7B})
            QTest::newRow(qPrintable(QStringLiteral("%1 is a CP210x").arg(pid, 4, 16))) << pid << true;
        for (int pid : {0xEA62, 0xEA80, 0x6001, 0x0000})
            QTest::newRow(qPrintable(QStringLiteral("%1 is not").arg(pid, 4, 16))) << pid << false;
    }
    void cp210xProductIds()
    {
        QFETCH(int, pid);
        QFETCH(bool, bridge);
        QCOMPARE(IsCp210xProductId(uint16_t(pid)), bridge);
    }

    // A port is present only when its whole path is listed in KV615_PORTS and the file exists;
    // neither condition alone is enough. Listing "ab" does not make "a" present.
    void presence_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("env");
        QTest::addColumn<bool>("present");
        QTest::newRow("empty name") << ""
                                    << "" << false;
        QTest::newRow("listed and existing") << "a"
                                             << "a" << true;
        QTest::newRow("listed second") << "b"
                                       << "a:b" << true;
        QTest::newRow("listed but missing") << "missing"
                                            << "missing" << false;
        QTest::newRow("existing but not listed") << "a"
                                                 << "" << false;
        QTest::newRow("whole names only") << "a"
                                          << "ab" << false;
    }
    void presence()
    {
        QFETCH(QString, name);
        QFETCH(QString, env);
        QFETCH(bool, present);
        touch(QStringLiteral("a"));
        touch(QStringLiteral("b"));
        touch(QStringLiteral("ab"));
        QStringList paths;
        // The names in env are relative to the shared folder and are turned into full paths before
        // being joined with ':'.
        for (const QString &n : env.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            paths << m_dir.filePath(n);
        qputenv("KV615_PORTS", paths.join(QLatin1Char(':')).toLocal8Bit());
        // An empty name is passed as a null string rather than the folder path, which would exist.
        QCOMPARE(PortPresent(name.isEmpty() ? QString() : m_dir.filePath(name)), present);
    }

    // Removing the file turns the answer to false for the same path and the same variable, so
    // presence is looked up on every call.
    void presenceFollowsTheFile()
    {
        const QString path = touch(QStringLiteral("pty"));
        qputenv("KV615_PORTS", path.toLocal8Bit());
        QVERIFY(PortPresent(path));
        QFile::remove(path);
        QVERIFY(!PortPresent(path));
    }

    void loggerPorts_listExistingEmulatorPathsOnce()
    {
        const QString a = touch(QStringLiteral("a"));
        const QString b = touch(QStringLiteral("b"));
        const QString gone = m_dir.filePath(QStringLiteral("gone"));
        // The list holds b twice and a path that was never created. Only existing paths are
        // expected, each once, at its first position: b, then a.
        qputenv("KV615_PORTS", QStringList{b, gone, a, b}.join(QLatin1Char(':')).toLocal8Bit());
        const QStringList ports = ListLoggerPorts();
        // Bridges (if this machine has any) come first; the emulator paths follow in their order.
        QVERIFY(ports.size() >= 2);
        QCOMPARE(ports.mid(ports.size() - 2), (QStringList{b, a}));
        QVERIFY(!ports.contains(gone));
    }

    void findUsbPort_unknownBridgeGivesEmptyName()
    {
        QVERIFY(FindUsbPort(0x10C4, 0xEA60, QStringLiteral("no-such-serial-0000")).isEmpty());
    }

    // No port gives NoDevice with no name. One port opens at once under its own name. Two or more
    // ports ask the user, carry the whole list, and carry no name.
    void connectChoice_data()
    {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("portName");
        QTest::newRow("no port") << QStringList{} << int(TConnectStep::NoDevice) << "";
        QTest::newRow("one port opens at once")
            << QStringList{"/dev/ttyUSB0"} << int(TConnectStep::OpenAtOnce) << "/dev/ttyUSB0";
        QTest::newRow("two ports ask") << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"} << int(TConnectStep::AskUser)
                                       << "";
    }
    void connectChoice()
    {
        QFETCH(QStringList, ports);
        QFETCH(int, step);
        QFETCH(QString, portName);
        const TConnectChoice c = ChooseConnectPort(ports);
        QCOMPARE(int(c.Step), step);
        QCOMPARE(c.PortName, portName);
        QCOMPARE(c.Names, step == int(TConnectStep::AskUser) ? ports : QStringList{});
    }

    // Cancel gives no value at all. OK gives a value, which is empty when the index is -1 or lies
    // past the two names, and otherwise is the name at that index.
    void portFromDialog_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("hasValue");
        QTest::addColumn<QString>("name");
        QTest::newRow("cancel gives nothing") << false << 1 << false << "";
        QTest::newRow("OK without selection gives an empty name") << true << -1 << true << "";
        QTest::newRow("OK with the second name") << true << 1 << true << "/dev/ttyUSB1";
        QTest::newRow("index beyond the list is no selection") << true << 5 << true << "";
    }
    void portFromDialog()
    {
        QFETCH(bool, accepted);
        QFETCH(int, index);
        QFETCH(bool, hasValue);
        QFETCH(QString, name);
        const auto result =
            PortFromDialog(accepted, index, {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB1")});
        QCOMPARE(result.has_value(), hasValue);
        if (hasValue)
            QCOMPARE(*result, name);
    }
};

QTEST_GUILESS_MAIN(TestPortList)
#include "tst_portlist.moc"
