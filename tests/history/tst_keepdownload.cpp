// The free name of a kept download, and writing under it never over an existing file (the files
// a kept download leaves are tested with the workflow that keeps it).
#include "uHistoryFile.h"
#include "uKV615Types.h"
#include "uKeepDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

TAnalyRec ThreeSamples(const QString &name)
{
    TAnalyRec r;
    r.LoggerName = QStringLiteral("ROOM1");
    r.DataSetName = name;
    r.DeviceKind = 1;
    r.Count = 3;
    for (int i = 0; i < 3; ++i)
        r.Values << TAnalyValueRec{EncodeDateTime(2024, 3, 5, 14, 7 + i, 9), 23.4 + i, 45.6, 0, 11.5, 74.1};
    return r;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Touch(const QString &path, const QByteArray &bytes = QByteArray("precious"))
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TstKeepDownload : public QObject
{
    Q_OBJECT

private slots:
    void freeName_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("free");
        QTest::newRow("free name stays") << QStringList{} << "ROOM1_20240305_140709.log"
                                         << "ROOM1_20240305_140709.log";
        QTest::newRow("taken name gets _2") << QStringList{"ROOM1_20240305_140709.log"} << "ROOM1_20240305_140709.log"
                                            << "ROOM1_20240305_140709_2.log";
        QTest::newRow("_2 taken too gets _3") << QStringList{"A.log", "A_2.log"} << "A.log"
                                              << "A_3.log";
        QTest::newRow("a folder of that name counts as taken") << QStringList{"B.log/"} << "B.log"
                                                               << "B_2.log";
        QTest::newRow("name without extension") << QStringList{"C"} << "C"
                                                << "C_2";
        // A download record left without its history file still takes the name: the record of a
        // new file could not be written there.
        QTest::newRow("a stale download record takes the name") << QStringList{"D.log.json"} << "D.log"
                                                                << "D_2.log";
        // Exports asked for beside the history file (as kv615ctl download-all writes them).
        QTest::newRow("an export of that base name takes it") << QStringList{"E.csv"} << "E.log"
                                                              << "E_2.log";
        QTest::newRow("exports of other names do not") << QStringList{"E.log.csv", "E_2.txt"} << "E.log"
                                                       << "E.log";
    }
    void freeName()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, name);
        QFETCH(QString, free);
        QTemporaryDir dir;
        for (const QString &e : existing) {
            if (e.endsWith(QLatin1Char('/')))
                QVERIFY(QDir(dir.path()).mkdir(e.chopped(1)));
            else
                Touch(dir.filePath(e));
        }
        const auto exports = [](const QString &history) {
            const QString stem = history.endsWith(QLatin1String(".log")) ? history.chopped(4) : history;
            return QStringList{stem + QStringLiteral(".csv"), stem + QStringLiteral(".txt")};
        };
        QCOMPARE(FreeHistoryName(dir.path(), name, exports), free);
        // Without exports asked for, only the history file and its record count.
        if (!existing.contains(QStringLiteral("E.csv")))
            QCOMPARE(FreeHistoryName(dir.path(), name), free);
    }

    // Two runs keeping downloads in one folder: both find the same name free, the other one writes
    // it first. The loser takes the next free name (its companions counted) instead of failing,
    // and the winner's files are left alone; a failure of another kind still ends it.
    void writeUnderFreeName_loserOfARaceTakesTheNextName_data()
    {
        QTest::addColumn<int>("racesLost");
        QTest::addColumn<bool>("companionTaken"); // LAB_..._3.csv is there before
        QTest::addColumn<QString>("expected");
        QTest::newRow("one race lost") << 1 << false << "LAB_20240305_140709_2.log";
        QTest::newRow("two races lost") << 2 << false << "LAB_20240305_140709_3.log";
        QTest::newRow("two lost, an export of the next name there") << 2 << true << "LAB_20240305_140709_4.log";
    }
    void writeUnderFreeName_loserOfARaceTakesTheNextName()
    {
        QFETCH(int, racesLost);
        QFETCH(bool, companionTaken);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString folder = dir.path();
        if (companionTaken)
            Touch(folder + QStringLiteral("/LAB_20240305_140709_3.csv"));
        const auto csvOf = [](const QString &history) { return QStringList{history.chopped(4) + ".csv"}; };
        const TAnalyRec rec = ThreeSamples(QStringLiteral("LAB"));
        QStringList won; // the names the other run took
        int calls = 0, number = 0;
        const auto write = [&](const QString &path, int n, QString *error) {
            number = n;
            // The other run renames its file into place just before this one does.
            if (calls++ < racesLost) {
                Touch(path, "other run");
                won << path;
            }
            return WriteHistoryFile(path, rec, error);
        };
        QString error;
        const QString path =
            WriteUnderFreeName(folder, QStringLiteral("LAB_20240305_140709.log"), csvOf, write, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        QCOMPARE(QFileInfo(path).fileName(), expected);
        QCOMPARE(calls, racesLost + 1);
        // The writer is told which name it writes.
        QCOMPARE(NumberedName(QStringLiteral("LAB_20240305_140709.log"), number), expected);
        TAnalyRec back;
        QVERIFY(ReadHistoryFile(path, back));
        QCOMPARE(back.Values.size(), 3);
        for (const QString &other : std::as_const(won))
            QCOMPARE(ReadAll(other), QByteArray("other run"));
    }
    void writeUnderFreeName_otherFailureEndsIt()
    {
        QTemporaryDir dir;
        int calls = 0;
        const auto write = [&calls](const QString &, int, QString *error) {
            ++calls;
            *error = QStringLiteral("No space left on device");
            return false;
        };
        QString error;
        QVERIFY(WriteUnderFreeName(dir.path(), QStringLiteral("A.log"), {}, write, &error).isEmpty());
        QCOMPARE(calls, 1);
        QCOMPARE(error, QStringLiteral("No space left on device"));
    }
};

QTEST_GUILESS_MAIN(TstKeepDownload)
#include "tst_keepdownload.moc"
