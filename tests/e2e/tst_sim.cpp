// The logger emulator seen from a client: real requests written by TComPortCmd through a
// QSerialPort on the emulator's pseudo-terminal, answers checked by the program's own parsers.
#include "support/FakePort.h"
#include "support/SimProcess.h"
#include "uComPortBasic.h"
#include "uSysFunc.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <csignal>
#include <functional>

namespace {

// The emulator writes each answer at once, so a short quiet spell ends it; tests of the split and
// delay faults use the program's real 800 ms rule instead.
constexpr int QuickSilenceMs = 300;
// Same silence length as the program's own end-of-answer rule. The split and delay tests pause
// longer than this so that an answer is cut in two.
constexpr int AnswerEndMs = 800;

// Expected answer lengths in bytes, checked against what arrives on the wire.
constexpr int HandshakeBytes = 21;
constexpr int InfoBytes = 46;
constexpr int CurrentBytes = 18;
constexpr int AckBytes = 7;

// Size of a download answer: an 8-byte head, 12 bytes per record (the tests read record r at
// offset 8 + 12 r), and 2 trailing bytes. For 400 records this is 8 + 4800 + 2 = 4810; for no
// records it is 10.
int DownloadBytes(int records)
{
    return 8 + 12 * records + 2;
}

// A pseudo-terminal's device node, to tell later whether that device is gone. Its path alone
// cannot: a freed number is handed to the next pseudo-terminal at once, and other tests start
// emulators meanwhile. A node made later has a later change time.
struct TDeviceNode
{
    // The pseudo-terminal's device path, which the emulator's link points at.
    QString Path;
    // Status-change time read at construction. It is invalid if the node did not exist then.
    QDateTime Made;

    // Must be constructed while the device exists, before anything that could remove it.
    explicit TDeviceNode(const QString &path) : Path(path), Made(QFileInfo(path).metadataChangeTime()) {}
    // False when the node never existed or is gone, because the time read for a missing file is
    // invalid. Also false when a new node took the path, because that node has a different change
    // time.
    bool Present() const { return Made.isValid() && QFileInfo(Path).metadataChangeTime() == Made; }
};

// Lets TComPortCmd write to a real QSerialPort through the IKV615Port interface. Writes only land
// in QSerialPort's buffer; the callers flush or wait so that the bytes actually go out.
class SerialAdapter : public IKV615Port
{
public:
    explicit SerialAdapter(QSerialPort &port) : m_port(port) {}
    // Drops bytes already received, so stale input cannot be read as part of the next answer.
    void DiscardInput() override { m_port.clear(QSerialPort::Input); }
    void DiscardOutput() override { m_port.clear(QSerialPort::Output); }
    bool WriteByte(uint8_t b) override
    {
        const char c = char(b);
        // A result of 1 means the byte was accepted into the write buffer, not that it has been
        // sent.
        return m_port.write(&c, 1) == 1;
    }

private:
    // Only a reference, so the QSerialPort must outlive the adapter.
    QSerialPort &m_port;
};

// One client of the emulator: the port, the protocol object writing to it, answer collection.
class Client
{
public:
    // Declared before adapter so that it is constructed first, as the adapter's initializer binds
    // to it.
    QSerialPort port;
    SerialAdapter adapter{port};
    // Reused for every exchange on this client. Parsed values accumulate in cmd.Info, so a
    // reference to Info taken earlier sees later answers too.
    TComPortCmd cmd;

    // Sets 115200 baud, 8 data bits, no parity, one stop bit and no flow control. cmd is bound to
    // the adapter only after a successful open. Reopening after close reuses the same cmd.
    bool open(const QString &name)
    {
        port.setPortName(name);
        port.setBaudRate(QSerialPort::Baud115200);
        port.setDataBits(QSerialPort::Data8);
        port.setParity(QSerialPort::NoParity);
        port.setStopBits(QSerialPort::OneStop);
        port.setFlowControl(QSerialPort::NoFlowControl);
        if (!port.open(QIODevice::ReadWrite))
            return false;
        cmd.ComPort = &adapter;
        return true;
    }

    // Everything that arrives until the line has been quiet for silenceMs.
    QByteArray collect(int silenceMs = QuickSilenceMs)
    {
        // Flushing first pushes the queued request onto the line before the wait for its answer
        // begins.
        port.flush();
        QByteArray out = port.readAll();
        // Stops at the first gap of silenceMs with nothing new arriving. An answer that never
        // comes gives an empty array after one such gap.
        while (port.waitForReadyRead(silenceMs))
            out += port.readAll();
        return out;
    }

    // Everything that arrives before the answer to a current-value request sent now. The emulator
    // deals with requests in turn, so once that answer is in, nothing owed to the bytes sent
    // before it is still on its way. False when the answer does not come.
    bool collectBeforeRoundTrip(QByteArray *before, int timeoutMs = 10000)
    {
        // Unlike the other requests, this one discards nothing first.
        if (!cmd.SendReadCurrent())
            return false;
        // Without the flush the current-value request could still be waiting in QSerialPort's
        // buffer.
        port.flush();
        QByteArray in;
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            in += port.readAll();
            // Only the last CurrentBytes bytes are tried as the answer. Earlier bytes are whatever
            // was still owed. For example, two 21-byte handshake answers followed by the 18-byte
            // answer leave 42 bytes in before.
            if (in.size() >= CurrentBytes) {
                cmd.RecvText = BytesToHexText(in.right(CurrentBytes));
                if (cmd.ParseCurrent()) {
                    *before = in.chopped(CurrentBytes);
                    return true;
                }
            }
            // Each wait uses only the time left on the deadline, so the loop cannot exceed
            // timeoutMs in total.
            if (deadline.hasExpired() || !port.waitForReadyRead(int(deadline.remainingTime())))
                return false;
        }
    }

    // Writes a request, collects its answer and hands it to the parsers as wire text.
    QByteArray exchange(const std::function<bool(TComPortCmd &)> &send, int silenceMs = QuickSilenceMs)
    {
        // If sending fails, nothing is read and cmd.RecvText keeps its earlier content.
        if (!send(cmd))
            return QByteArray();
        const QByteArray answer = collect(silenceMs);
        // The parsers read the answer as hex text in RecvText, not as raw bytes.
        cmd.RecvText = BytesToHexText(answer);
        return answer;
    }

    // This and the next helpers return the parser's verdict. The answer bytes themselves are only
    // kept in cmd.RecvText, and the parsed values land in cmd.
    bool handshake()
    {
        exchange([](TComPortCmd &c) { return c.SendHandshake(); });
        return cmd.ParseHandshake();
    }
    bool readInfo()
    {
        exchange([](TComPortCmd &c) { return c.SendReadInfo(); });
        return cmd.ParseInfo();
    }
    bool readCurrent()
    {
        exchange([](TComPortCmd &c) { return c.SendReadCurrent(); });
        return cmd.ParseCurrent();
    }
    bool download()
    {
        exchange([](TComPortCmd &c) { return c.SendDownload(); });
        return cmd.ParseDownload();
    }
    bool ack(const std::function<bool(TComPortCmd &)> &send)
    {
        exchange(send);
        return cmd.ParseAck();
    }
    // The request and the parser that belong to a command code.
    static std::function<bool(TComPortCmd &)> sender(int code)
    {
        switch (code) {
        case Kv615Cmd::Handshake:
            return [](TComPortCmd &c) { return c.SendHandshake(); };
        case Kv615Cmd::ReadInfo:
            return [](TComPortCmd &c) { return c.SendReadInfo(); };
        default:
            return [](TComPortCmd &c) { return c.SendDownload(); };
        }
    }
    bool parse(int code, const QByteArray &answer)
    {
        cmd.RecvText = BytesToHexText(answer);
        switch (code) {
        case Kv615Cmd::Handshake:
            return cmd.ParseHandshake();
        case Kv615Cmd::ReadInfo:
            return cmd.ParseInfo();
        default:
            return cmd.ParseDownload();
        }
    }
    // raw receives the answer even when it does not parse, so callers can check its size and
    // bytes.
    bool requestAndParse(int code, QByteArray *raw, int silenceMs = QuickSilenceMs)
    {
        *raw = exchange(sender(code), silenceMs);
        return parse(code, *raw);
    }
};

// Runs a send function against a FakePort and returns exactly the bytes it writes, without any
// emulator. The log test compares these bytes with what the emulator says it received.
QByteArray RequestFrame(const std::function<bool(TComPortCmd &)> &send)
{
    FakePort fake;
    TComPortCmd cmd;
    cmd.ComPort = &fake;
    send(cmd);
    return fake.written;
}

QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Head and payload with their CRC appended, as a request travels.
QByteArray Framed(QByteArray bytes)
{
    // The CRC goes low byte first. This yields a well-formed frame for any head and payload, such
    // as a command the emulator does not know.
    const uint16_t crc = Crc16(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()));
    bytes.append(char(crc & 0xFF));
    bytes.append(char(crc >> 8));
    return bytes;
}

// Times in the decoded records are fractions of days. The tests multiply differences by 86400 to
// get seconds.
QDateTime WallTime(double dateTime)
{
    return DateTimeToQDateTime(dateTime);
}

// Waits until the emulator has said text on stderr (with --verbose it tells what it receives).
bool Heard(SimProcess &sim, const QString &text, int timeoutMs = 10000)
{
    // qWaitFor keeps processing events while it polls, and returns true as soon as the text
    // appears.
    return QTest::qWaitFor([&] { return sim.stderrText().contains(text); }, timeoutMs);
}

// The field of a log line ("cmd", "frame", "answer", "fault", "note").
QString LogField(const QString &line, const QString &name)
{
    // Log lines are tab-separated name=value fields. The "=" in the prefix keeps "frame" from
    // matching a field named, say, "frameX". The first match wins, and a missing field gives an
    // empty string.
    for (const QString &f : line.split(QLatin1Char('\t'))) {
        if (f.startsWith(name + QLatin1Char('=')))
            return f.mid(name.size() + 1);
    }
    return QString();
}

} // namespace

// Each test starts its own emulator and client as locals, so every emulator stops when its test
// function returns.
class TestSim : public QObject
{
    Q_OBJECT

private:
    // Starts an emulator with args and opens a client on it.
    bool attach(SimProcess &sim, Client &client, const QStringList &args, int files = SimProcess::AllFiles)
    {
        // On failure the reason goes to the test output, because the QVERIFY around attach shows
        // only false.
        if (!sim.start(args, files)) {
            qWarning("%s", qPrintable(sim.errorString()));
            return false;
        }
        if (!client.open(sim.portName())) {
            qWarning("cannot open %s: %s", qPrintable(sim.portName()), qPrintable(client.port.errorString()));
            return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        // Every test depends on the emulator binary, so its absence fails here with the path it
        // looked for.
        QVERIFY2(QFileInfo(SimProcess::program()).isExecutable(), qPrintable(SimProcess::program()));
    }

    // Three kinds times three sizes gives nine rows. 65535 records equals the capacity checked
    // below, so the logger is full in those rows.
    void servesEveryKindAndSize_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("records");
        for (int kind : {0, 1, 2}) {
            for (int records : {1, 500, 65535})
                QTest::addRow("kind %d, %d records", kind, records) << kind << records;
        }
    }

    void servesEveryKindAndSize()
    {
        QFETCH(int, kind);
        QFETCH(int, records);
        SimProcess sim;
        Client client;
        QVERIFY(
            attach(sim, client,
                   {"--kind", QString::number(kind), "--records", QString::number(records), "--name",
                    QStringLiteral("LAB-%1").arg(kind), "--serial", "00C0FFEE", "--interval", "30", "--seed", "7"}));

        // The handshake alone already carries the logger's name.
        QVERIFY(client.handshake());
        QCOMPARE(client.cmd.Info.UserName, QStringLiteral("LAB-%1").arg(kind));

        QVERIFY(client.readInfo());
        const TInterrupt &info = client.cmd.Info;
        QCOMPARE(info.DevType, kind);
        QCOMPARE(info.IDSerial, QStringLiteral("00C0FFEE"));
        QCOMPARE(info.LogInterval, 30);
        QCOMPARE(info.LogCount, records);
        // These values are not set by the arguments, so they are the emulator's defaults.
        QCOMPARE(info.LogCapacity, 65535);
        QCOMPARE(info.FlashTime, 10);
        QCOMPARE(info.CH1High, 60);
        QCOMPARE(info.CH1Low, -20);
        QCOMPARE(info.CH2High, 80);
        QCOMPARE(info.CH2Low, 20);
        const QDateTime clock = QDateTime::fromString(info.CurDateTime, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // The emulator's clock starts at the host's local time and is allowed to be off by 5
        // seconds.
        QVERIFY2(qAbs(clock.secsTo(QDateTime::currentDateTime())) <= 5, qPrintable(info.CurDateTime));

        QVERIFY(client.readCurrent());
        // Generated readings stay within these bounds. A channel the kind lacks reads exactly 0.
        QVERIFY2(info.CurT > 16.0 && info.CurT < 28.0, qPrintable(QString::number(info.CurT)));
        if (kind == KindTemperature)
            QCOMPARE(info.CurH, 0.0);
        else
            QVERIFY2(info.CurH > 30.0 && info.CurH < 70.0, qPrintable(QString::number(info.CurH)));
        if (kind == KindTempHumidityPressure)
            QVERIFY2(info.CurP > 1006.0 && info.CurP < 1020.0, qPrintable(QString::number(info.CurP)));
        else
            QCOMPARE(info.CurP, 0.0);

        const QByteArray raw = client.exchange([](TComPortCmd &c) { return c.SendDownload(); });
        // For 65535 records the answer is 8 + 786420 + 2 = 786430 bytes.
        QCOMPARE(raw.size(), DownloadBytes(records));
        QVERIFY(client.cmd.ParseDownload());
        QCOMPARE(client.cmd.RecCount, records);
        // Channels the kind lacks travel as zero bytes.
        for (int r = 0; r < records; ++r) {
            // Within a record, bytes 8–9 must be zero for the temperature-only kind, and bytes
            // 10–11 for every kind except the pressure kind.
            const char *rec = raw.constData() + 8 + 12 * r;
            if (kind == KindTemperature)
                QVERIFY(rec[8] == 0 && rec[9] == 0);
            if (kind != KindTempHumidityPressure)
                QVERIFY(rec[10] == 0 && rec[11] == 0);
        }

        // The kind must be passed in, because the records alone do not say which channels they
        // carry.
        client.cmd.DecodeRecords(kind);
        const QList<TAnalyValueRec> &v = client.cmd.DownData.Values;
        QCOMPARE(client.cmd.DownData.Count, records);
        QCOMPARE(v.size(), records);
        // The last sample is "now", the ones before it one interval apart.
        QVERIFY(qAbs(WallTime(v.last().Time).secsTo(QDateTime::currentDateTime())) <= 10);
        for (int i = 0; i < records; ++i) {
            const TAnalyValueRec &s = v[i];
            if (i > 0)
                QCOMPARE(qRound64((s.Time - v[i - 1].Time) * 86400.0), 30);
            QVERIFY2(s.TempC > 16.0 && s.TempC < 28.0, qPrintable(QString::number(s.TempC)));
            if (kind != KindTemperature)
                QVERIFY2(s.Humidity > 25.0 && s.Humidity < 75.0, qPrintable(QString::number(s.Humidity)));
            if (kind == KindTempHumidityPressure)
                QVERIFY2(s.Pressure > 1006.0 && s.Pressure < 1020.0, qPrintable(QString::number(s.Pressure)));
        }
    }

    // Three emulators with seeds 11, 11 and 12. The same seed must produce byte-identical
    // downloads and a different seed different ones. The fixed --start keeps the answer
    // independent of when the test runs.
    void generatedRecordsFollowTheSeed()
    {
        const QStringList common = {"--records", "200", "--start", "2026-03-15 00:00:00", "--interval", "600"};
        QByteArray answers[3];
        const QStringList seeds = {"11", "11", "12"};
        for (int i = 0; i < 3; ++i) {
            SimProcess sim;
            Client client;
            QVERIFY(attach(sim, client, common + QStringList{"--seed", seeds[i]}));
            answers[i] = client.exchange([](TComPortCmd &c) { return c.SendDownload(); });
            QVERIFY(client.cmd.ParseDownload());
            if (i == 0) {
                client.cmd.DecodeRecords(KindTempHumidityPressure);
                const QList<TAnalyValueRec> &v = client.cmd.DownData.Values;
                QCOMPARE(FormatDateTimeText(v.first().Time), QStringLiteral("2026-03-15 00:00:00"));
                // 200 records at 600 s apart end 199 × 600 = 119400 s after the start, which is 33
                // h 10 min, so the last sample falls on the next day at 09:10.
                QCOMPARE(FormatDateTimeText(v.last().Time), QStringLiteral("2026-03-16 09:10:00"));
                // The daily cycle: warmer in the afternoon than before dawn.
                const int at15h = 15 * 6, at3h = 3 * 6;
                QVERIFY(v[at15h].TempC > v[at3h].TempC + 5.0);
                QVERIFY(v[at15h].Humidity < v[at3h].Humidity - 15.0);
            }
        }
        QCOMPARE(answers[0], answers[1]);
        QVERIFY(answers[0] != answers[2]);
    }

    void recordsFileIsServedAsWritten()
    {
        SimProcess sim;
        const QString csv = sim.tempPath(QStringLiteral("records.csv"));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The comment line and the blank line must be skipped, which leaves three records. The
        // values sit at the edges the tests probe: negative, near-zero and high.
        f.write("# time,tempC,rh,hpa\n"
                "2026-03-15 14:05:09,-25.4,50.0,1013.2\n"
                "\n"
                "2026-03-15 14:06:09,-5.3,0.1,999.9\n"
                "2026-12-31 23:59:59,80.0,100.0,1100.0\n");
        f.close();
        Client client;
        QVERIFY(attach(sim, client, {"--records-file", csv}));
        QVERIFY(client.readInfo());
        QCOMPARE(client.cmd.Info.LogCount, 3);
        const QByteArray raw = client.exchange([](TComPortCmd &c) { return c.SendDownload(); });
        QVERIFY(client.cmd.ParseDownload());
        QCOMPARE(raw.mid(8, 12), Hex("1A030F0E0509"
                                     "02FF"
                                     "F401"
                                     "9427"));
        client.cmd.DecodeRecords(KindTempHumidityPressure);
        const QList<TAnalyValueRec> &v = client.cmd.DownData.Values;
        QCOMPARE(v.size(), 3);
        QCOMPARE(FormatDateTimeText(v[0].Time), QStringLiteral("2026-03-15 14:05:09"));
        // Values travel in tenths: -25.4 °C goes as -254 and 1013.2 hPa as 10132.
        QCOMPARE(v[0].TempC, -254 * 0.1);
        QCOMPARE(v[0].Humidity, 500 * 0.1);
        QCOMPARE(v[0].Pressure, 10132 * 0.1);
        QCOMPARE(v[1].TempC, -53 * 0.1);
        QCOMPARE(v[1].Humidity, 1 * 0.1);
        QCOMPARE(FormatDateTimeText(v[2].Time), QStringLiteral("2026-12-31 23:59:59"));
        QCOMPARE(v[2].Pressure, 11000 * 0.1);
    }

    // A setup written through the program's own request must read back in both the information
    // answer and the emulator's state.
    void writeSetupShowsInInformation()
    {
        SimProcess sim;
        Client client;
        QVERIFY(attach(sim, client, {"--kind", "1"}));
        QVERIFY(client.ack([](TComPortCmd &c) {
            // The arguments are given as text, just as the program's setup form passes them.
            return c.SendWriteSetup("Cellar 7", "300", true, 1, "3600", "35", "-5", "90", "10");
        }));
        QVERIFY(client.readInfo());
        const TInterrupt &info = client.cmd.Info;
        QCOMPARE(info.UserName, QStringLiteral("Cellar 7"));
        QCOMPARE(info.LogInterval, 300);
        QCOMPARE(info.RecModel, 1);
        QCOMPARE(info.StartModel, 1);
        QCOMPARE(info.DelayTimer, 3600);
        QCOMPARE(info.CH1High, 35);
        QCOMPARE(info.CH1Low, -5);
        QCOMPARE(info.CH2High, 90);
        QCOMPARE(info.CH2Low, 10);
        // The handshake reports the new name as well.
        QVERIFY(client.handshake());
        QCOMPARE(client.cmd.Info.UserName, QStringLiteral("Cellar 7"));

        // sim.state() is the emulator's view of its settings as JSON, read independently of the
        // serial answers.
        const QJsonObject state = sim.state();
        QCOMPARE(state.value("name").toString(), QStringLiteral("Cellar 7"));
        QCOMPARE(state.value("nameHex").toString(), QStringLiteral("43 65 6C 6C 61 72 20 37 20 20"));
        QCOMPARE(state.value("interval").toInt(), 300);
        QCOMPARE(state.value("recModel").toInt(), 1);
        QCOMPARE(state.value("startModel").toInt(), 1);
        QCOMPARE(state.value("delay").toInt(), 3600);
        QCOMPARE(state.value("ch1Low").toInt(), -5);
        QCOMPARE(state.value("ch2High").toInt(), 90);
    }

    void syncTimeSetsTheLoggerClock()
    {
        SimProcess sim;
        Client client;
        QVERIFY(attach(sim, client, {}));
        // The year is sent as two digits. The check below takes 31 as 2031.
        QVERIFY(client.ack([](TComPortCmd &c) { return c.SendSyncTime(31, 7, 4, 23, 59, 30); }));
        const QDateTime set(QDate(2031, 7, 4), QTime(23, 59, 30));
        QVERIFY(client.readInfo());
        const QDateTime clock = QDateTime::fromString(client.cmd.Info.CurDateTime, "yyyy-MM-dd hh:mm:ss");
        // The logger's clock runs on from the time it was given.
        QVERIFY2(set.secsTo(clock) >= 0 && set.secsTo(clock) <= 3, qPrintable(client.cmd.Info.CurDateTime));
        // The offset counts wall-clock seconds, as a logger without time zones does.
        const QDateTime now = QDateTime::currentDateTime();
        // Both moments are read as UTC so that their difference counts wall-clock seconds, with no
        // daylight-saving shift.
        const qint64 expected = QDateTime(now.date(), now.time(), QTimeZone::utc())
                                    .secsTo(QDateTime(set.date(), set.time(), QTimeZone::utc()));
        const qint64 offset = qint64(sim.state().value("clockOffsetSeconds").toDouble());
        QVERIFY2(qAbs(offset - expected) <= 3, qPrintable(QString::number(offset)));
    }

    void offsetsShowInCurrentValues_data()
    {
        QTest::addColumn<bool>("factory");
        QTest::newRow("user offsets") << false;
        QTest::newRow("factory offsets") << true;
    }

    // Offsets are written in units, read back in tenths, and must affect only the chosen set.
    void offsetsShowInCurrentValues()
    {
        QFETCH(bool, factory);
        SimProcess sim;
        Client client;
        QVERIFY(attach(sim, client, {"--kind", "2"}));
        const auto write = [&](double t, double rh, double p) {
            return client.ack([&](TComPortCmd &c) {
                return factory ? c.SendWriteFactoryOffset(t, rh, p) : c.SendWriteUserOffset(t, rh, p);
            });
        };
        // -0.5, 1.2 and 6.0 become -5, 12 and 60 tenths.
        QVERIFY(write(-0.5, 1.2, 6.0));
        QVERIFY(client.readCurrent());
        const TInterrupt &info = client.cmd.Info;
        QCOMPARE(factory ? info.FactTOffset : info.TOffset, -5 * 0.1);
        QCOMPARE(factory ? info.FactHOffset : info.HOffset, 12 * 0.1);
        QCOMPARE(factory ? info.FactPOffset : info.POffset, 60 * 0.1);
        // Writing one set leaves the other set at zero.
        QCOMPARE(factory ? info.TOffset : info.FactTOffset, 0.0);
        const char *key = factory ? "factoryOffsetsTenths" : "userOffsetsTenths";
        QCOMPARE(sim.state().value(key).toArray(), QJsonArray({-5, 12, 60}));

        // 10.0 is what the program sends for a field left blank: that channel keeps its value.
        QVERIFY(write(10.0, -2.0, 10.0));
        // Only the humidity offset changes, to -2.0, which is -20 tenths; the two channels sent as
        // 10.0 keep -5 and 60.
        QCOMPARE(sim.state().value(key).toArray(), QJsonArray({-5, -20, 60}));
        QVERIFY(client.readCurrent());
        QCOMPARE(factory ? info.FactHOffset : info.HOffset, -20 * 0.1);
    }

    void deleteEmptiesTheLogger()
    {
        SimProcess sim;
        Client client;
        QVERIFY(attach(sim, client, {"--records", "500"}));
        // The acknowledgement comes only after the records are gone, since the state is read right
        // after it.
        QVERIFY(client.ack([](TComPortCmd &c) { return c.SendDeleteRecords(); }));
        QCOMPARE(sim.state().value("recordCount").toInt(), 0);
        QVERIFY(client.readInfo());
        QCOMPARE(client.cmd.Info.LogCount, 0);
        const QByteArray raw = client.exchange([](TComPortCmd &c) { return c.SendDownload(); });
        QCOMPARE(raw.left(8), Hex("ABCD000002000000"));
        // An empty download still has its head and trailing bytes: 10 bytes in all.
        QCOMPARE(raw.size(), DownloadBytes(0));
        QVERIFY(client.cmd.ParseDownload());
        QCOMPARE(client.cmd.RecCount, 0);
    }

    void restoreFactoryBringsBackDefaults()
    {
        SimProcess sim;
        Client client;
        // Name, interval and high limit come from the command line. A factory restore must return
        // to these values, not to the emulator's built-in ones.
        QVERIFY(attach(sim, client, {"--name", "Shelf", "--interval", "120", "--records", "20", "--t-high", "40"}));
        QVERIFY(client.ack(
            [](TComPortCmd &c) { return c.SendWriteSetup("Changed", "5", true, 1, "60", "70", "-30", "99", "1"); }));
        QVERIFY(client.ack([](TComPortCmd &c) { return c.SendWriteUserOffset(1.0, 2.0, 3.0); }));
        QVERIFY(client.ack([](TComPortCmd &c) { return c.SendWriteFactoryOffset(-1.0, -2.0, -3.0); }));
        QVERIFY(client.ack([](TComPortCmd &c) { return c.SendRestoreFactory(); }));

        QVERIFY(client.readInfo());
        const TInterrupt &info = client.cmd.Info;
        QCOMPARE(info.UserName, QStringLiteral("Shelf"));
        QCOMPARE(info.LogInterval, 120);
        QCOMPARE(info.RecModel, 0);
        QCOMPARE(info.StartModel, 0);
        QCOMPARE(info.DelayTimer, 0);
        QCOMPARE(info.CH1High, 40);
        // -20 is the emulator's default low limit, also seen in servesEveryKindAndSize.
        QCOMPARE(info.CH1Low, -20);
        // The records and the factory calibration survive a reset of the settings.
        QCOMPARE(info.LogCount, 20);
        QVERIFY(client.readCurrent());
        QCOMPARE(info.TOffset, 0.0);
        QCOMPARE(info.HOffset, 0.0);
        // The factory offset of -1.0 written before the restore survives as -10 tenths.
        QCOMPARE(info.FactTOffset, -10 * 0.1);
        QCOMPARE(sim.state().value("userOffsetsTenths").toArray(), QJsonArray({0, 0, 0}));
    }

    void acknowledgements_data()
    {
        // Each row sends one request and checks the 7-byte acknowledgement. good says whether that
        // acknowledgement accepts the request.
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("good");
        QTest::newRow("disconnect") << int(Kv615Cmd::Disconnect) << true;
        QTest::newRow("password change") << int(Kv615Cmd::ChangePassword) << true;
        QTest::newRow("clock with month 13 is refused") << int(Kv615Cmd::SyncTime) << false;
        QTest::newRow("interval 0 is refused") << int(Kv615Cmd::WriteSetup) << false;
    }

    void acknowledgements()
    {
        QFETCH(int, code);
        QFETCH(bool, good);
        SimProcess sim;
        Client client;
        QVERIFY(attach(sim, client, {}));
        const QJsonObject before = sim.state();
        const QByteArray raw = client.exchange([code](TComPortCmd &c) {
            switch (code) {
            case Kv615Cmd::Disconnect:
                return c.SendDisconnect();
            case Kv615Cmd::ChangePassword:
                return c.SendChangePassword("000000", "4711ab");
            case Kv615Cmd::SyncTime:
                return c.SendSyncTime(26, 13, 1, 0, 0, 0);
            default:
                return c.SendWriteSetup("X", "0", false, 0, "0", "60", "-20", "80", "20");
            }
        });
        QCOMPARE(raw.size(), AckBytes);
        // The acknowledgement echoes the command code in its fourth byte.
        QCOMPARE(uint8_t(raw.at(3)), uint8_t(code));
        QCOMPARE(client.cmd.ParseAck(), good);
        if (code == Kv615Cmd::ChangePassword)
            QCOMPARE(sim.state().value("password").toString(), QStringLiteral("4711ab"));
        else
            QCOMPARE(sim.state(), before); // a refused write changes nothing
    }

    void requestFraming_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QString>("heard"); // what the emulator says before the second part goes
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<int>("handshakeAnswers");
        QTest::addColumn<QString>("logNote");
        // A valid request frame, sent by the client, whose answer is used as the reference below.
        const QByteArray hs = Hex("ABCD035170F3");
        const QByteArray badCrc = Hex("ABCD03517000");
        // The emulator must skip bytes until it finds a frame head, and answer only the frame that
        // follows.
        QTest::newRow("garbage before the frame head") << Hex("0011ABFFCD") << QString() << hs << 1 << QString();
        QTest::newRow("frame in two pieces") << hs.left(3) << "rx AB CD 03\n" << hs.mid(3) << 1 << QString();
        // Both frames in one write must each get an answer, in order.
        QTest::newRow("two frames in one burst") << hs + hs << QString() << QByteArray() << 2 << QString();
        QTest::newRow("bad request CRC gets no answer")
            << badCrc << QString() << QByteArray() << 0 << QStringLiteral("bad request CRC, ignored");
        QTest::newRow("bad CRC, then a good frame")
            << badCrc << QString() << hs << 1 << QStringLiteral("bad request CRC, ignored");
        // Without the drop the next frame would be swallowed as the rest of the unfinished one.
        QTest::newRow("unfinished frame is dropped") << Hex("ABCD0A51") << "incomplete request dropped: AB CD 0A 51\n"
                                                     << hs << 1 << QString();
        // The frame has a correct CRC, so only the unknown command can be the reason it is
        // ignored.
        QTest::newRow("unknown command is ignored")
            << Framed(Hex("ABCD0377")) << QString() << QByteArray() << 0 << QStringLiteral("unknown command, ignored");
    }

    // Sends the first part and, where the row says so, waits until the emulator has reported
    // receiving it, so that the second part arrives as a separate read. The round trip then
    // collects every answer owed to both parts.
    void requestFraming()
    {
        QFETCH(QByteArray, first);
        QFETCH(QString, heard);
        QFETCH(QByteArray, second);
        QFETCH(int, handshakeAnswers);
        QFETCH(QString, logNote);
        SimProcess sim;
        Client client;
        // --verbose makes the emulator report what it receives, which Heard waits for.
        QVERIFY(attach(sim, client, {"--verbose"}));
        // The reference answer is taken on a fresh link, before any odd framing is sent.
        const QByteArray reference = client.exchange([](TComPortCmd &c) { return c.SendHandshake(); });
        QVERIFY(client.cmd.ParseHandshake());
        QCOMPARE(reference.size(), HandshakeBytes);

        client.port.write(first);
        client.port.flush();
        if (!heard.isEmpty())
            QVERIFY2(Heard(sim, heard), qPrintable(sim.stderrText()));
        client.port.write(second);
        QByteArray answer;
        QVERIFY(client.collectBeforeRoundTrip(&answer));
        // The expected answer is the reference answer repeated once per frame that should be
        // answered; for zero frames it is empty.
        QCOMPARE(answer, reference.repeated(handshakeAnswers));
        // Every request the emulator did not answer says why, and only those.
        QStringList notes;
        // The current-value request used for the round trip is logged as well, but it carries no
        // note, so it adds nothing to notes.
        for (const QString &line : sim.logLines()) {
            if (!LogField(line, "note").isEmpty())
                notes << LogField(line, "note");
        }
        QCOMPARE(notes, logNote.isEmpty() ? QStringList() : QStringList{logNote});
    }

    // A fault is given as code:mode, optionally followed by a count of uses; without a count it
    // applies every time. The code is accepted with or without 0x. parsed and faults hold one
    // entry per request, in order.
    void faultsSpoilAnswers_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<bool>>("parsed");
        QTest::addColumn<QStringList>("faults");
        using L = QList<bool>;
        QTest::newRow("silent once, then answers")
            << QStringList{"--fault", "0x51:silent:1"} << 0x51 << L{false, true} << QStringList{"silent", "none"};
        QTest::newRow("dead logger") << QStringList{"--fault", "all:silent"} << 0x11 << L{false, false}
                                     << QStringList{"silent", "silent"};
        QTest::newRow("bad checksum in every information answer")
            << QStringList{"--fault", "0x11:badcrc"} << 0x11 << L{false, false} << QStringList{"badcrc", "badcrc"};
        QTest::newRow("bad header once") << QStringList{"--fault", "51:badheader:1"} << 0x51 << L{false, true}
                                         << QStringList{"badheader", "none"};
        QTest::newRow("bad handshake length once")
            << QStringList{"--fault", "0x51:badlen:1"} << 0x51 << L{false, true} << QStringList{"badlen", "none"};
        QTest::newRow("bad download checksum once") << QStringList{"--records", "10", "--fault", "0x19:badcrc:1"}
                                                    << 0x19 << L{false, true} << QStringList{"badcrc", "none"};
        QTest::newRow("bad download byte count once") << QStringList{"--records", "10", "--fault", "0x19:badlen:1"}
                                                      << 0x19 << L{false, true} << QStringList{"badlen", "none"};
        QTest::newRow("faults in turn") << QStringList{"--fault", "0x51:silent:1", "--fault", "0x51:badcrc:1"} << 0x51
                                        << L{false, false, true} << QStringList{"silent", "badcrc", "none"};
        QTest::newRow("a fault of another command")
            << QStringList{"--fault", "0x11:silent"} << 0x51 << L{true, true} << QStringList{"none", "none"};
    }

    void faultsSpoilAnswers()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QList<bool>, parsed);
        QFETCH(QStringList, faults);
        SimProcess sim;
        Client client;
        QVERIFY(attach(sim, client, args));
        // Every request in a row goes to the same code, so counted faults are used up in the order
        // they were given.
        for (int i = 0; i < parsed.size(); ++i) {
            QByteArray raw;
            QCOMPARE(client.requestAndParse(code, &raw), parsed[i]);
            // Only a silent fault leaves nothing on the line. The other faults spoil the bytes but
            // still send some.
            QCOMPARE(raw.isEmpty(), faults[i] == QLatin1String("silent"));
            if (faults[i] == QLatin1String("badheader"))
                QCOMPARE(uint8_t(raw.at(0)), uint8_t(0xBA));
        }
        const QStringList log = sim.logLines();
        // The emulator logs each request once, so the log has as many lines as requests were sent.
        QCOMPARE(log.size(), faults.size());
        for (int i = 0; i < faults.size(); ++i)
            QCOMPARE(LogField(log[i], "fault"), faults[i]);
    }

    void silencedWriteChangesNothing()
    {
        SimProcess sim;
        Client client;
        QVERIFY(attach(sim, client, {"--records", "5", "--fault", "0x18:silent:1"}));
        // The silenced delete gets no acknowledgement, and the records must still be there
        // afterwards.
        QVERIFY(!client.ack([](TComPortCmd &c) { return c.SendDeleteRecords(); }));
        QCOMPARE(sim.state().value("recordCount").toInt(), 5);
        QVERIFY(client.ack([](TComPortCmd &c) { return c.SendDeleteRecords(); }));
        QCOMPARE(sim.state().value("recordCount").toInt(), 0);
    }

    void splitAnswerComesInTwoBursts_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("firstBurst");
        QTest::addColumn<int>("total");
        QTest::newRow("information split at 20 bytes")
            << QStringList{"--fault", "0x11:split=1200", "--split-at", "20"} << 0x11 << 20 << InfoBytes;
        QTest::newRow("download split in the middle") << QStringList{"--records", "100", "--fault", "0x19:split=1000"}
                                                      << 0x19 << DownloadBytes(100) / 2 << DownloadBytes(100);
    }

    void splitAnswerComesInTwoBursts()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(int, firstBurst);
        QFETCH(int, total);
        SimProcess sim;
        Client client;
        QVERIFY(attach(sim, client, args));
        // The program's rule: 800 ms of silence ends an answer, so the pause cuts it in two.
        QByteArray first;
        // The first part alone must fail to parse.
        QVERIFY(!client.requestAndParse(code, &first, AnswerEndMs));
        QCOMPARE(first.size(), firstBurst);
        const QByteArray rest = client.collect(AnswerEndMs);
        QCOMPARE(first.size() + rest.size(), total);
        // Joined together, the two parts must form a valid answer.
        QVERIFY(client.parse(code, first + rest));
        // section(':', 1) keeps what follows the code, e.g. "0x11:split=1200" gives "split=1200".
        // filter("split=") does not match "--split-at", so the fault argument is the one picked.
        QCOMPARE(LogField(sim.logLines().value(0), "fault"), args.filter("split=").value(0).section(':', 1));
    }

    void delayedAnswerArrivesLate()
    {
        SimProcess sim;
        Client client;
        QVERIFY(attach(sim, client, {"--fault", "0x51:delay=1200:1"}));
        // A 1200 ms delay is longer than 800 ms, so the exchange ends with nothing received.
        QVERIFY(client.exchange([](TComPortCmd &c) { return c.SendHandshake(); }, AnswerEndMs).isEmpty());
        const QByteArray late = client.collect(AnswerEndMs);
        QCOMPARE(late.size(), HandshakeBytes);
        client.cmd.RecvText = BytesToHexText(late);
        QVERIFY(client.cmd.ParseHandshake());
    }

    // Faults that answer with filler instead of an answer: 5A bytes, never a frame head.
    void fillerFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("atLeast");
        QTest::addColumn<int>("atMost");
        // A byte every 20 ms for as long as we listen (about 800 ms here).
        QTest::newRow("dribble") << "0x11:dribble=20" << 15 << 60;
        // The flood is sent in full, so its size is exact.
        QTest::newRow("flood") << "0x11:flood=300000" << 300000 << 300000;
    }
    void fillerFaults()
    {
        QFETCH(QString, fault);
        QFETCH(int, atLeast);
        QFETCH(int, atMost);
        SimProcess sim;
        Client client;
        QVERIFY(attach(sim, client, {"--fault", fault}));
        QVERIFY(client.cmd.SendReadInfo());
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        // The dribble never pauses for long: listen for a fixed time, not until a silence.
        while (clock.elapsed() < 800 || (got.size() < atLeast && clock.elapsed() < 10000)) {
            if (client.port.waitForReadyRead(50))
                got += client.port.readAll();
        }
        QVERIFY2(got.size() >= atLeast && got.size() <= atMost, qPrintable(QString::number(got.size())));
        // Every received byte must be 0x5A.
        QCOMPARE(got, QByteArray(got.size(), char(0x5A)));
        QCOMPARE(LogField(sim.logLines().value(0), "fault"), fault.section(QLatin1Char(':'), 1));
    }

    void closeAfterSomeBytes_leavesTheLinkDangling()
    {
        SimProcess sim;
        Client client;
        QVERIFY(attach(sim, client, {"--fault", "0x51:close=3"}));
        // Captured before the request, while the device still exists.
        const TDeviceNode device(sim.devicePath());
        QVERIFY(device.Present());
        QVERIFY(client.cmd.SendHandshake());
        client.port.flush();
        // nextLine waits for the emulator's next line of output. The fault closes the device after
        // some bytes, and the emulator reports it as unplugged.
        QCOMPARE(sim.nextLine(8000), QStringLiteral("unplugged"));
        QVERIFY(!device.Present());
        // Still pointing at the vanished device's path.
        QVERIFY(QFileInfo(sim.linkPath()).isSymLink());
        QCOMPARE(QFileInfo(sim.linkPath()).symLinkTarget(), device.Path);
    }

    void countServesSeveralLoggers()
    {
        SimProcess sim;
        const QString prefix = sim.tempPath(QStringLiteral("logger"));
        // NoFiles, and --link gives the prefix from which the three link names are made by
        // appending 1, 2 and 3.
        QVERIFY2(
            sim.start({"--count", "3", "--kind", "1", "--link", prefix, "--serial", "000000FE"}, SimProcess::NoFiles),
            qPrintable(sim.errorString()));
        // With several loggers, the device path is not a single /dev path but starts with "[".
        QVERIFY(sim.devicePath().startsWith(QLatin1String("[")));
        QStringList serials;
        for (int i = 1; i <= 3; ++i) {
            const QString link = prefix + QString::number(i);
            // A link may appear some time after start, so the test waits up to 5 s for each one.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(link), 5000);
            Client client;
            QVERIFY(client.open(link));
            QVERIFY(client.readInfo());
            QCOMPARE(client.cmd.Info.DevType, 1);
            serials << client.cmd.Info.IDSerial;
        }
        // Serial numbers count up from --serial, carrying into the next byte.
        QCOMPARE(serials, (QStringList{"000000FE", "000000FF", "00000100"}));
        sim.stop();
        // Stopping the emulator must remove all three links.
        for (int i = 1; i <= 3; ++i)
            QVERIFY(!QFileInfo(prefix + QString::number(i)).isSymLink());
    }

    void unplugAfterSomeBytes()
    {
        SimProcess sim;
        Client client;
        // The unplug comes after 5000 bytes, partway through the 12010-byte answer.
        // --exit-after-unplug makes the emulator end once that has happened.
        QVERIFY(attach(sim, client, {"--records", "1000", "--fault", "0x19:unplug=5000", "--exit-after-unplug"}));
        const TDeviceNode device(sim.devicePath());
        QVERIFY(device.Present());
        // As the program listens: bytes on readyRead, and the port closed at its first error
        // (a vanished pty keeps reporting the error until the port is closed).
        QByteArray got;
        QList<QSerialPort::SerialPortError> errors;
        // Both handlers capture locals by reference. They stay connected only while this test
        // runs, since client.port is destroyed at its end.
        connect(&client.port, &QSerialPort::readyRead, this, [&] { got += client.port.readAll(); });
        connect(&client.port, &QSerialPort::errorOccurred, this, [&](QSerialPort::SerialPortError e) {
            // NoError is emitted when the error is cleared. Ignoring errors on a closed port, and
            // closing at the first one, leaves exactly one entry in errors.
            if (e == QSerialPort::NoError || !client.port.isOpen())
                return;
            errors.append(e);
            client.port.close();
        });
        QVERIFY(client.cmd.SendDownload());
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 5000);
        // Every byte sent before the unplug must have been read before the error closed the port.
        QCOMPARE(got.size(), 5000);
        QCOMPARE(got.left(8), Hex("ABCD0000E22E0000")); // N = 12 x 1000 + 2
        // The pty reports end of file; QSerialPort turns that into ReadError (with whatever errno
        // was left over), not ResourceError as a vanished USB device may give.
        QVERIFY2(errors.first() == QSerialPort::ReadError || errors.first() == QSerialPort::ResourceError,
                 qPrintable(QString::number(int(errors.first()))));
        QCOMPARE(errors.size(), 1);
        QVERIFY(!client.port.isOpen());
        QVERIFY(!device.Present());
        // The link is removed, not left dangling as with the close fault, because the emulator
        // exits.
        QVERIFY(!QFileInfo(sim.linkPath()).isSymLink());
        QCOMPARE(sim.nextLine(5000), QStringLiteral("unplugged"));
        QVERIFY(sim.waitForExit(5000));
        QCOMPARE(sim.exitCode(), 0);
        // After the exit, the port name leads nowhere.
        QVERIFY(!client.open(sim.portName()));
    }

    void replugOffersAFreshDevice()
    {
        SimProcess sim;
        Client client;
        // The :1 means only the first handshake is cut after 5 bytes. 300 ms later a new device is
        // offered.
        QVERIFY(attach(sim, client, {"--fault", "0x51:unplug=5:1", "--replug-after", "300"}));
        QVERIFY(client.cmd.SendHandshake());
        QCOMPARE(client.collect(AnswerEndMs).size(), 5);
        QCOMPARE(sim.nextLine(5000), QStringLiteral("unplugged"));
        // The client closes its port on the old device before opening the new one.
        client.port.close();
        // The emulator prints the new device's path, and the link must now point at it.
        const QString fresh = sim.nextLine(5000);
        QVERIFY(fresh.startsWith(QLatin1String("/dev/")));
        QVERIFY(QFileInfo(sim.linkPath()).isSymLink());
        QCOMPARE(QFileInfo(sim.linkPath()).symLinkTarget(), fresh);
        QVERIFY(client.open(sim.portName()));
        QVERIFY(client.handshake());
        QVERIFY(sim.isRunning());
    }

    void clientCanReopenThePort()
    {
        SimProcess sim;
        Client client;
        // 65535 records make a download of 786430 bytes, long enough that the client can leave
        // well before it ends.
        QVERIFY(attach(sim, client, {"--records", "65535", "--verbose"}));
        for (int round = 0; round < 3; ++round) {
            QVERIFY(client.handshake());
            client.port.close();
            QVERIFY(client.open(sim.portName()));
        }
        // Leave in the middle of a long answer: the next client must not get its rest.
        QVERIFY(client.cmd.SendDownload());
        client.port.flush();
        // Waiting for the first bytes makes sure the answer has begun before the client closes.
        QVERIFY(client.port.waitForReadyRead(2000));
        client.port.close();
        // Opened again before the emulator saw the client go, the port would look never left.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QString said = sim.stderrText();
                         const qsizetype left = said.indexOf(QLatin1String("client left during the answer"));
                         // Both messages must appear, and in that order, before the port is
                         // reopened.
                         return left >= 0 && said.indexOf(QLatin1String("no client on the port"), left) > left;
                     },
                     10000),
                 qPrintable(sim.stderrText()));
        QVERIFY(client.open(sim.portName()));
        // The current-value request discards nothing first, so stale bytes would show.
        const QByteArray raw = client.exchange([](TComPortCmd &c) { return c.SendReadCurrent(); });
        QCOMPARE(raw.size(), CurrentBytes);
        QVERIFY(client.cmd.ParseCurrent());
    }

    void logListsEveryRequest()
    {
        SimProcess sim;
        Client client;
        QVERIFY(attach(sim, client, {"--records", "3"}));
        using Send = std::function<bool(TComPortCmd &)>;
        // Each request is paired with the size of the answer it must get. The arguments are fixed,
        // so RequestFrame can rebuild exactly the same bytes later.
        const QList<QPair<Send, int>> steps = {
            {[](TComPortCmd &c) { return c.SendHandshake(); }, HandshakeBytes},
            {[](TComPortCmd &c) { return c.SendReadInfo(); }, InfoBytes},
            {[](TComPortCmd &c) { return c.SendSyncTime(26, 3, 15, 14, 5, 9); }, AckBytes},
            {[](TComPortCmd &c) { return c.SendWriteSetup("Log test", "60", false, 0, "0", "50", "-10", "70", "30"); },
             AckBytes},
            {[](TComPortCmd &c) { return c.SendReadCurrent(); }, CurrentBytes},
            {[](TComPortCmd &c) { return c.SendWriteUserOffset(-0.5, 1.2, 0.0); }, AckBytes},
            {[](TComPortCmd &c) { return c.SendDownload(); }, DownloadBytes(3)},
            {[](TComPortCmd &c) { return c.SendDisconnect(); }, AckBytes},
        };
        for (const auto &step : steps)
            QCOMPARE(client.exchange(step.first).size(), step.second);
        const QStringList log = sim.logLines();
        QCOMPARE(log.size(), steps.size());
        for (int i = 0; i < steps.size(); ++i) {
            // The request is rebuilt offline and must match the frame the emulator logged.
            const QByteArray frame = RequestFrame(steps[i].first);
            QCOMPARE(LogField(log[i], "frame"), BytesToHexText(frame));
            QCOMPARE(LogField(log[i], "cmd"),
                     QStringLiteral("0x") + QString::number(uint8_t(frame.at(3)), 16).toUpper().rightJustified(2, '0'));
            QCOMPARE(LogField(log[i], "answer").toInt(), steps[i].second);
            QCOMPARE(LogField(log[i], "fault"), QStringLiteral("none"));
        }
    }

    void pacedAnswerTakesWireTime()
    {
        SimProcess sim;
        Client client;
        // --pace makes the emulator send at the wire's rate instead of all at once.
        QVERIFY(attach(sim, client, {"--records", "400", "--pace"}));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(client.cmd.SendDownload());
        client.port.flush();
        QByteArray got;
        int bursts = 0;
        // Reads until the whole answer has come, or until 2 s pass with nothing new.
        while (got.size() < DownloadBytes(400) && client.port.waitForReadyRead(2000)) {
            got += client.port.readAll();
            ++bursts;
        }
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(got.size(), DownloadBytes(400));
        // 4810 bytes of 10 bits at 115200 baud take 417 ms; the answer cannot come sooner.
        QVERIFY2(elapsed >= 400, qPrintable(QString::number(elapsed)));
        // More than ten separate reads show that the answer arrived in pieces, not in one write.
        QVERIFY(bursts > 10);
    }

    // A logger that pauses between pages: the whole answer, unchanged, at a share of the line
    // rate. Only the time it cannot come sooner than is checked.
    void slowAnswerTakesItsShareOfTheLineRate_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("atLeastMs");
        // 4810 bytes of 10 bits at 115200 baud: 417 ms at the full rate.
        QTest::newRow("50 %") << 50 << 830;
        QTest::newRow("25 %") << 25 << 1660;
    }
    void slowAnswerTakesItsShareOfTheLineRate()
    {
        QFETCH(int, percent);
        QFETCH(int, atLeastMs);
        SimProcess sim;
        Client client;
        // The :1 means only the first download is slowed.
        QVERIFY(attach(sim, client, {"--records", "400", "--fault", QStringLiteral("0x19:slow=%1:1").arg(percent)}));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(client.cmd.SendDownload());
        client.port.flush();
        QByteArray got;
        // Stops once the whole answer is in, or after 3 s of silence.
        while (got.size() < DownloadBytes(400) && client.port.waitForReadyRead(3000))
            got += client.port.readAll();
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(got.size(), DownloadBytes(400));
        QVERIFY2(elapsed >= atLeastMs, qPrintable(QString::number(elapsed)));
        client.cmd.RecvText = BytesToHexText(got);
        QVERIFY(client.cmd.ParseDownload());
        QCOMPARE(client.cmd.RecCount, 400);
        // The fault was used up: the next download comes at once, byte for byte the same.
        QVERIFY(client.cmd.SendDownload());
        client.port.flush();
        QByteArray again;
        while (again.size() < DownloadBytes(400) && client.port.waitForReadyRead(3000))
            again += client.port.readAll();
        QCOMPARE(again, got);
        // Only the download lines are kept from the log.
        const QStringList downloads = sim.logLines().filter(QStringLiteral("cmd=0x19"));
        QCOMPARE(downloads.size(), 2);
        QCOMPARE(LogField(downloads[0], "fault"), QStringLiteral("slow=%1").arg(percent));
        QCOMPARE(LogField(downloads[1], "fault"), QStringLiteral("none"));
    }

    void verboseReportsTraffic()
    {
        SimProcess sim;
        Client client;
        // NoFiles is passed to start, since only stderr is needed here.
        QVERIFY(attach(sim, client, {"--verbose"}, SimProcess::NoFiles));
        QVERIFY(client.handshake());
        client.port.close();
        // The emulator is stopped before its stderr is read, so everything it wrote is there.
        sim.stop();
        const QString err = sim.stderrText();
        QVERIFY2(err.contains(QLatin1String("rx AB CD 03 51 70 F3")), qPrintable(err));
        QVERIFY2(err.contains(QLatin1String("tx 21 bytes")), qPrintable(err));
    }

    void endsCleanlyOnSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void endsCleanlyOnSignal()
    {
        QFETCH(int, signal);
        SimProcess sim;
        Client client;
        QVERIFY(attach(sim, client, {}));
        QVERIFY(QFileInfo(sim.linkPath()).isSymLink());
        // The signal goes straight to the emulator's process.
        QCOMPARE(::kill(pid_t(sim.pid()), signal), 0);
        QVERIFY(sim.waitForExit(5000));
        // A normal exit with code 0 shows that the emulator handled the signal rather than being
        // killed by it.
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        // The link is removed on the way out.
        QVERIFY(!QFileInfo(sim.linkPath()).isSymLink());
    }

    void refusesBadOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("kind 3") << QStringList{"--kind", "3"};
        QTest::newRow("serial not hex") << QStringList{"--serial", "XYZ01234"};
        QTest::newRow("serial too short") << QStringList{"--serial", "0615"};
        QTest::newRow("interval 0") << QStringList{"--interval", "0"};
        QTest::newRow("too many records") << QStringList{"--records", "65536"};
        // 10 records do not fit a capacity of 5.
        QTest::newRow("records beyond capacity") << QStringList{"--records", "10", "--capacity", "5"};
        QTest::newRow("unknown fault mode") << QStringList{"--fault", "0x51:explode"};
        // The split mode needs a value such as split=1200.
        QTest::newRow("fault without its value") << QStringList{"--fault", "0x19:split"};
        QTest::newRow("fault count 0") << QStringList{"--fault", "0x51:silent:0"};
        QTest::newRow("slow above the line rate") << QStringList{"--fault", "0x19:slow=101"};
        QTest::newRow("slow of 0 %") << QStringList{"--fault", "0x19:slow=0"};
        QTest::newRow("bad start time") << QStringList{"--records", "5", "--start", "2026-02-30 00:00:00"};
        QTest::newRow("missing records file") << QStringList{"--records-file", "/nonexistent/records.csv"};
    }

    void refusesBadOptions()
    {
        QFETCH(QStringList, args);
        SimProcess sim;
        // start must report failure for a bad option. The process then still has to be seen to
        // exit with code 1.
        QVERIFY(!sim.start(args, SimProcess::NoFiles));
        QVERIFY(sim.waitForExit(5000));
        QCOMPARE(sim.exitCode(), 1);
        // Every refusal message starts with the program's name.
        QVERIFY2(sim.stderrText().startsWith(QLatin1String("kv615-sim: ")), qPrintable(sim.stderrText()));
    }
};

// Creates a QCoreApplication, which is enough for QSerialPort, QProcess and the event processing
// in qWaitFor and QTRY_VERIFY.
QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
