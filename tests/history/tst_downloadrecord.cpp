// The download record beside a history file: what it holds, how it is written, how opening a
// history file compares the file with it, and how a record that is no file to read, or does not
// fit its history file, is taken.
#include "support/TestPlatform.h"
#include "uDownloadRecord.h"
#include "uHistoryFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

// The logger's settings written into every record. Other tests match these values literally. The
// JSON edits in both data tables search for text such as "CH1High": 8, and
// record_roundTripsAndRefusesDamage expects CH1High 8 and CH2Low 20 back. Changing a value here
// makes an edit find nothing (verify_states then fails its json.contains check) or makes a
// comparison fail.
TInterrupt LoggerInfo()
{
    TInterrupt info;
    info.UserName = QStringLiteral("FRIDGE2");
    info.DevType = 1;
    info.IDSerial = QStringLiteral("0012A3F0");
    info.LogInterval = 300;
    info.CH1High = 8;
    info.CH1Low = 2;
    info.CH2High = 70;
    info.CH2Low = 20;
    return info;
}

// Three samples five minutes apart from 14:07:09, with the second field 4.0, 4.1 and 4.2.
// LoggerName, DeviceKind and Count fit LoggerInfo and the count 3 that KeepDownload passes; the
// "name", "kind" and "count" cases of verify_states break exactly these on purpose.
TAnalyRec ThreeSamples()
{
    TAnalyRec r;
    r.LoggerName = QStringLiteral("FRIDGE2");
    r.DataSetName = QStringLiteral("FRIDGE2_20240305_140709.log");
    r.DeviceKind = 1;
    for (int i = 0; i < 3; ++i)
        r.Values.append({EncodeDateTime(2024, 3, 5, 14, 7 + 5 * i, 9), (40 + i) * 0.1, 500 * 0.1, 0, 0, 39.2});
    r.Count = 3;
    return r;
}

// A missing or unreadable file gives empty bytes, not an error, so callers check for emptiness
// where it matters, as record_holdsLoggerFieldsAndFileHash does with the record.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE in a helper return only from the helper; the failure is still recorded
// against the running test function, which then goes on to its own checks.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A kept download as the window and kv615ctl keep it: the history file, then its record.
QString KeepDownload(const QTemporaryDir &dir, const QDateTime &when)
{
    // The history file comes first because the record holds the SHA-256 of its bytes, and
    // record_neverReplacesAnExistingRecord shows that no record is written for a history file that
    // is not there.
    const QString path = dir.filePath(QStringLiteral("FRIDGE2_20240305_140709.log"));
    QString error;
    // The || stops at the first failure, so no record follows a history file that failed. Failures
    // are only logged here, and the test using the path then fails on its own checks of the files.
    if (!WriteHistoryFile(path, ThreeSamples(), &error) || !WriteDownloadRecord(path, LoggerInfo(), 3, when, &error))
        qWarning("%s", qPrintable(error));
    return path;
}

} // namespace

// Tests of writing, parsing and checking the download record; each test works in its own
// QTemporaryDir, so no files are shared between tests.
class TstDownloadRecord : public QObject
{
    Q_OBJECT

private slots:
    void record_holdsLoggerFieldsAndFileHash();
    void record_roundTripsAndRefusesDamage_data();
    void record_roundTripsAndRefusesDamage();
    void record_neverReplacesAnExistingRecord();
    void verify_states_data();
    void verify_states();
};

void TstDownloadRecord::record_holdsLoggerFieldsAndFileHash()
{
    QTemporaryDir dir;
    // 14:07:09 in a zone 8 hours east of UTC is 06:07:09 UTC.
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9), QTimeZone(8 * 3600));
    // Both files are written with when as the download time, and the record is then read as raw
    // JSON, so the checks see exactly the stored types and text.
    const QString path = KeepDownload(dir, when);
    const QByteArray json = ReadFile(DownloadRecordPath(path));
    QVERIFY(!json.isEmpty());
    // The record sits beside the history file under the same name with .json appended, e.g.
    // FRIDGE2_20240305_140709.log.json.
    QCOMPARE(DownloadRecordPath(path), path + ".json");

    const QJsonObject o = QJsonDocument::fromJson(json).object();
    QCOMPARE(o.value("UserName").toString(), QStringLiteral("FRIDGE2"));
    QCOMPARE(o.value("IDSerial").toString(), QStringLiteral("0012A3F0"));
    // Numbers as numbers, not as text.
    for (const char *key :
         {"DevType", "LogInterval", "CH1High", "CH1Low", "CH2High", "CH2Low", "Count", "UtcOffsetMinutes"})
        QVERIFY2(o.value(key).isDouble(), key);
    QCOMPARE(o.value("DevType").toInt(), 1);
    QCOMPARE(o.value("LogInterval").toInt(), 300);
    QCOMPARE(o.value("CH1High").toInt(), 8);
    QCOMPARE(o.value("CH1Low").toInt(), 2);
    QCOMPARE(o.value("CH2High").toInt(), 70);
    QCOMPARE(o.value("CH2Low").toInt(), 20);
    QCOMPARE(o.value("Count").toInt(), 3);
    // The time is stored in UTC with a Z suffix, and the zone is kept apart in UtcOffsetMinutes:
    // here 8 hours × 60 = 480.
    QCOMPARE(o.value("DownloadedUtc").toString(), QStringLiteral("2024-03-05T06:07:09Z"));
    QCOMPARE(o.value("UtcOffsetMinutes").toInt(), 480);
    // Only the form is checked, a version of four dot-separated parts, so the test does not have
    // to change with each release.
    QVERIFY(o.value("ProgramVersion").toString().count(QLatin1Char('.')) == 3);
    // Lower-case hex, as toHex gives it; the "hash upper-case" row of the next test shows that an
    // upper-case hash is refused.
    const QByteArray expectedHash = QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha256).toHex();
    QCOMPARE(o.value("Sha256").toString().toLatin1(), expectedHash);
    // No temporary file left beside them.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// Each edit is either a keyword (garbage, upper) or a "from|to" pair replaced in the JSON text.
// The pairs rely on the writer's layout: one blank after each colon and a comma after the value.
// If that layout changes, the replacement finds nothing and every row expecting a refusal fails.
void TstDownloadRecord::record_roundTripsAndRefusesDamage_data()
{
    QTest::addColumn<QByteArray>("edit"); // what is done to the written JSON
    QTest::addColumn<bool>("readable");
    QTest::newRow("as written") << QByteArray() << true;
    QTest::newRow("not JSON") << QByteArray("garbage") << false;
    QTest::newRow("number as text") << QByteArray("\"CH1High\": 8,|\"CH1High\": \"8\",") << false;
    QTest::newRow("hash upper-case") << QByteArray("upper") << false;
    QTest::newRow("hash missing") << QByteArray("\"Sha256\"|\"Sha255\"") << false;
    // Values a logger cannot hold are no values: read as 0 they would pass for limits never set.
    QTest::newRow("limit 21.5") << QByteArray("\"CH1High\": 8,|\"CH1High\": 21.5,") << false;
    QTest::newRow("limit 1e300") << QByteArray("\"CH1Low\": 2,|\"CH1Low\": 1e300,") << false;
    QTest::newRow("limit -129") << QByteArray("\"CH1Low\": 2,|\"CH1Low\": -129,") << false;
    // Together with the -129 row, this places the lower end of the low limit at -128; CH2High at
    // 256 is refused as well.
    QTest::newRow("limit -128 is a byte") << QByteArray("\"CH1Low\": 2,|\"CH1Low\": -128,") << true;
    QTest::newRow("humidity limit 256") << QByteArray("\"CH2High\": 70,|\"CH2High\": 256,") << false;
    // A JSON number with a zero fraction counts as a whole number, so 1.0 is read back as kind 1.
    QTest::newRow("kind 1.0 is a whole number") << QByteArray("\"DevType\": 1,|\"DevType\": 1.0,") << true;
    QTest::newRow("negative count") << QByteArray("\"Count\": 3,|\"Count\": -3,") << false;
    QTest::newRow("interval as true") << QByteArray("\"LogInterval\": 300,|\"LogInterval\": true,") << false;
    QTest::newRow("name as a number") << QByteArray("\"UserName\": \"FRIDGE2\",|\"UserName\": 7,") << false;
}

void TstDownloadRecord::record_roundTripsAndRefusesDamage()
{
    QFETCH(QByteArray, edit);
    QFETCH(bool, readable);
    // The record is built over the three bytes abc, whose SHA-256 is the known value checked
    // below, with count 3 and the current time.
    TDownloadRecord r = MakeDownloadRecord(LoggerInfo(), 3, "abc", QDateTime::currentDateTime());
    QByteArray json = DownloadRecordJson(r);
    // The two keyword rows replace the whole text or upper-case the stored hash. Any other
    // non-empty edit is a from|to pair split on its single '|'.
    if (edit == "garbage")
        json = "{not json";
    else if (edit == "upper")
        json.replace(r.Sha256.toLatin1(), r.Sha256.toUpper().toLatin1());
    else if (!edit.isEmpty())
        json.replace(edit.split('|')[0], edit.split('|')[1]);
    TDownloadRecord back;
    QString error;
    // The parser must refuse exactly the damaged rows and, as the else branch checks, give a
    // reason each time it refuses.
    QCOMPARE(ParseDownloadRecord(json, back, &error), readable);
    if (readable) {
        QCOMPARE(back.IDSerial, r.IDSerial);
        QCOMPARE(back.CH1High, 8);
        QCOMPARE(back.CH2Low, 20);
        QCOMPARE(back.Sha256, r.Sha256);
        // SHA-256 of "abc", the standard test vector.
        QCOMPARE(back.Sha256, QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    } else {
        QVERIFY(!error.isEmpty());
    }
}

void TstDownloadRecord::record_neverReplacesAnExistingRecord()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.log"));
    QVERIFY(WriteHistoryFile(path, ThreeSamples()));
    // A record already beside the file, whatever its content, must stay untouched while the write
    // is refused with an error saying it exists.
    WriteFile(DownloadRecordPath(path), "someone else's record");
    QString error;
    QVERIFY(!WriteDownloadRecord(path, LoggerInfo(), 3, QDateTime::currentDateTime(), &error));
    QVERIFY(error.contains(QStringLiteral("exists")));
    QCOMPARE(ReadFile(DownloadRecordPath(path)), QByteArray("someone else's record"));
    // A history file that is not there has no record to write.
    QVERIFY(!WriteDownloadRecord(dir.filePath("missing.log"), LoggerInfo(), 3, QDateTime::currentDateTime()));
    // The refused write leaves no record file behind either.
    QVERIFY(!QFile::exists(dir.filePath("missing.log.json")));
}

// Each row names a change made before VerifyHistoryFile, the state that change must give, and the
// word VerificationKeyword gives for that state.
void TstDownloadRecord::verify_states_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("keyword");
    QTest::newRow("untouched") << QString() << int(TVerification::Verified) << QStringLiteral("verified");
    QTest::newRow("one byte of a sample changed")
        << QStringLiteral("sample") << int(TVerification::Changed) << QStringLiteral("changed");
    QTest::newRow("last byte changed") << QStringLiteral("last") << int(TVerification::Changed)
                                       << QStringLiteral("changed");
    QTest::newRow("a byte appended") << QStringLiteral("append") << int(TVerification::Changed)
                                     << QStringLiteral("changed");
    // A missing record gives NotVerified without any message, unlike the ignored records further
    // down; see the said flag in verify_states.
    QTest::newRow("record removed") << QStringLiteral("norecord") << int(TVerification::NotVerified)
                                    << QStringLiteral("not verified");
    QTest::newRow("record not JSON") << QStringLiteral("badrecord") << int(TVerification::Damaged)
                                     << QStringLiteral("damaged");
    // The record still parses, but its hash no longer fits the file's bytes. So the file counts as
    // changed, not the record as damaged.
    QTest::newRow("record's hash edited")
        << QStringLiteral("hash") << int(TVerification::Changed) << QStringLiteral("changed");
    // Values of the wrong type or out of range: damaged, and the limits are not used.
    QTest::newRow("limit 21.5") << QStringLiteral("limit21.5") << int(TVerification::Damaged)
                                << QStringLiteral("damaged");
    QTest::newRow("limit 1e300") << QStringLiteral("limit1e300") << int(TVerification::Damaged)
                                 << QStringLiteral("damaged");
    QTest::newRow("limit as text") << QStringLiteral("limittext") << int(TVerification::Damaged)
                                   << QStringLiteral("damaged");
    // Fields that do not fit the history file: a record copied to the wrong file.
    QTest::newRow("count differs") << QStringLiteral("count") << int(TVerification::Damaged)
                                   << QStringLiteral("damaged");
    QTest::newRow("kind differs") << QStringLiteral("kind") << int(TVerification::Damaged) << QStringLiteral("damaged");
    QTest::newRow("logger name differs") << QStringLiteral("name") << int(TVerification::Damaged)
                                         << QStringLiteral("damaged");
    // Not a readable regular file of at most 1 MB: as if there were none, with a message.
    QTest::newRow("record is a FIFO") << QStringLiteral("fifo") << int(TVerification::NotVerified)
                                      << QStringLiteral("not verified");
    QTest::newRow("record links to /dev/zero")
        << QStringLiteral("devzero") << int(TVerification::NotVerified) << QStringLiteral("not verified");
    QTest::newRow("record is a folder") << QStringLiteral("folder") << int(TVerification::NotVerified)
                                        << QStringLiteral("not verified");
    QTest::newRow("record larger than 1 MB")
        << QStringLiteral("huge") << int(TVerification::NotVerified) << QStringLiteral("not verified");
    QTest::newRow("record links to nothing")
        << QStringLiteral("dangling") << int(TVerification::NotVerified) << QStringLiteral("not verified");
    QTest::newRow("record unreadable") << QStringLiteral("unreadable") << int(TVerification::NotVerified)
                                       << QStringLiteral("not verified");
    // A record that points at a regular file elsewhere is read like one.
    QTest::newRow("record links to a record")
        << QStringLiteral("link") << int(TVerification::Verified) << QStringLiteral("verified");
}

void TstDownloadRecord::verify_states()
{
    QFETCH(QString, change);
    QTemporaryDir dir;
    const QString path = KeepDownload(dir, QDateTime::currentDateTime());
    QByteArray bytes = ReadFile(path);
    // The history file written for three samples is 196 bytes plus 48 per sample, 340 bytes in
    // all; the byte positions changed below rest on this layout.
    QCOMPARE(bytes.size(), 196 + 48 * 3);
    // Each file edit changes the bytes whose SHA-256 the record holds: one flipped bit, the top
    // bit of the last byte, or one appended zero byte.
    if (change == "sample") {
        bytes[144 + 48 + 8] = char(bytes[144 + 48 + 8] ^ 0x01); // lowest bit of the second °C
        WriteFile(path, bytes);
    } else if (change == "last") {
        bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x80);
        WriteFile(path, bytes);
    } else if (change == "append") {
        WriteFile(path, bytes + '\0');
    } else if (change == "norecord") {
        QVERIFY(QFile::remove(DownloadRecordPath(path)));
    } else if (change == "badrecord") {
        WriteFile(DownloadRecordPath(path), "{\"UserName\": ");
    } else if (change == "hash") {
        QByteArray json = ReadFile(DownloadRecordPath(path));
        // 11 is the length of "Sha256": " with its blank, so at is the position of the first hex
        // digit of the stored hash.
        const int at = int(json.indexOf("\"Sha256\": \"")) + 11;
        // Swapping a and b changes the digit every time while keeping a lower-case hex digit, so
        // the record still parses and only its hash differs.
        json[at] = json[at] == 'a' ? 'b' : 'a';
        WriteFile(DownloadRecordPath(path), json);
    } else {
        // Edits of one field of the record: "from|to".
        const QMap<QString, QByteArray> edits = {
            {"limit21.5", "\"CH1High\": 8,|\"CH1High\": 21.5,"},
            {"limit1e300", "\"CH1High\": 8,|\"CH1High\": 1e300,"},
            {"limittext", "\"CH1High\": 8,|\"CH1High\": \"8\","},
            {"count", "\"Count\": 3,|\"Count\": 4,"},
            {"kind", "\"DevType\": 1,|\"DevType\": 2,"},
            {"name", "\"UserName\": \"FRIDGE2\",|\"UserName\": \"FRIDGE9\","},
        };
        const QString record = DownloadRecordPath(path);
        // MakeFifo takes the path as bytes in the local file-name encoding.
        const QByteArray recordPath = QFile::encodeName(record);
        if (edits.contains(change)) {
            QByteArray json = ReadFile(record);
            const QList<QByteArray> e = edits[change].split('|');
            // Fails if the writer's layout has changed, instead of leaving the record as it was
            // and passing for the wrong reason.
            QVERIFY(json.contains(e[0]));
            json.replace(e[0], e[1]);
            WriteFile(record, json);
        } else if (change == "fifo") {
            KV615_POSIX_ONLY("FIFOs");
            // The record is removed first because each replacement below needs its name free.
            QVERIFY(QFile::remove(record));
            QCOMPARE(MakeFifo(recordPath), 0);
        } else if (change == "devzero") {
            KV615_POSIX_ONLY("/dev/zero");
            QVERIFY(QFile::remove(record));
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), record));
        } else if (change == "folder") {
            QVERIFY(QFile::remove(record));
            QVERIFY(QDir().mkdir(record));
        } else if (change == "huge") {
            // A megabyte of blanks after the JSON keeps the text valid JSON but pushes the record
            // past the 1 MB bound named in the data rows.
            WriteFile(record, ReadFile(record) + QByteArray(1024 * 1024, ' '));
        } else if (change == "dangling") {
            KV615_POSIX_ONLY("symbolic links users make (QFile::link makes a shortcut file)");
            QVERIFY(QFile::remove(record));
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere.json")), record));
        } else if (change == "unreadable") {
            KV615_POSIX_ONLY("owner permission bits that refuse reading");
            if (RunsAsRoot())
                QSKIP("root reads any file");
            // Only the owner's write bit remains, so opening the record for reading fails; root
            // ignores this, hence the skip above.
            QVERIFY(QFile::setPermissions(record, QFileDevice::WriteOwner));
        } else if (change == "link") {
            KV615_POSIX_ONLY("symbolic links users make (QFile::link makes a shortcut file)");
            const QString elsewhere = dir.filePath(QStringLiteral("kept.json"));
            // The record moves to kept.json and a symbolic link takes its place, so the record is
            // reached only through the link.
            QVERIFY(QFile::rename(record, elsewhere));
            QVERIFY(QFile::link(elsewhere, record));
        }
    }
    const TVerificationResult v = VerifyHistoryFile(path);
    QTEST(int(v.State), "state");
    QTEST(VerificationKeyword(v.State), "keyword");
    // In every state the result carries the hash of the history file as it is now, in lower-case
    // hex.
    QCOMPARE(v.ActualSha256,
             QString::fromLatin1(QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha256).toHex()));
    // The record's fields stay readable whenever the record is sound; a damaged record gives none
    // (so none of its limits), and says why.
    if (change.isEmpty() || change == "sample" || change == "link")
        QCOMPARE(v.Record->IDSerial, QStringLiteral("0012A3F0"));
    if (v.State == TVerification::Damaged)
        QVERIFY(!v.Record.has_value());
    // A record that is there but ignored or damaged is said, naming the record.
    const bool said = v.State == TVerification::Damaged ||
                      (v.State == TVerification::NotVerified && change != QLatin1String("norecord"));
    QCOMPARE(!v.Problem.isEmpty(), said);
    // 1033 picks the English text, whose words "damaged" and "ignored" are checked below together
    // with the record's path.
    const QString message = VerificationProblemText(path, v, 1033);
    QCOMPARE(message.contains(DownloadRecordPath(path)), said);
    if (said)
        QVERIFY2(
            message.contains(v.State == TVerification::Damaged ? QStringLiteral("damaged") : QStringLiteral("ignored")),
            qPrintable(message));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstDownloadRecord)
#include "tst_downloadrecord.moc"
