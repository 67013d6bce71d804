// A logger plugged in whose name is a path or an option: the window keeps its download in
// data/ under a name made by the one rule for names from outside, while the tree and the file's
// data set keep the name as the logger gave it.
#include "helper_appfolder.h"
#include "support/SimProcess.h"
#include "support/TreeDataSets.h"
#include "uDataChart.h"
#include "uHistoryFile.h"
#include "uMain.h"
#include "uMessageHint.h"
#include "uPlugInReader.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestPlugInNames : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    int m_case = 0;
    QStringList m_messages;

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(SimProcess::program()), "kv615-sim is not built");
        QVERIFY(m_tmp.isValid());
        SetMessagePresenter([this](const QString &text, bool) {
            m_messages << text;
            return 1;
        });
    }

    void cleanupTestCase()
    {
        SetMessagePresenter({});
        qunsetenv("KV615_PORTS");
    }

    void pluggedIn_keptInsideData_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filePart"); // the start of the kept file's name
        QTest::newRow("two folders up") << "../../y"
                                        << "___.._y_";
        QTest::newRow("a Windows path") << "..\\..\\y"
                                        << "___.._y_";
        QTest::newRow("an option") << "-rf"
                                   << "_rf_";
    }
    void pluggedIn_keptInsideData()
    {
        QFETCH(QString, name);
        QFETCH(QString, filePart);
        const QString base = m_tmp.filePath(QString::number(++m_case));
        QVERIFY(QDir().mkpath(base));
        const QString port = base + QStringLiteral("/port1");
        qputenv("KV615_PORTS", port.toLocal8Bit());
        TestArchive archive(base + QStringLiteral("/archive.sqlite"));
        TestAppFolder folder(1033);
        folder.WriteSysIni(QStringLiteral("[sys]\nLangCode=1033\nInterFaceCode=2\nDownloadOnPlugIn=1\n"));
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.DesktopNotice = [](const QString &, const QString &) {};
        frm.show();
        QVERIFY(frm.PlugInReader && frm.PlugInReader->On());

        SimProcess sim;
        QVERIFY2(
            sim.start({"--name", name, "--serial", "0615F0A1", "--records", "12", "--link", port}, SimProcess::Log),
            qPrintable(sim.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(DataSets(frm).size(), 1, 20000);
        TDataSetNode *node = DataSets(frm).first();
        QTRY_VERIFY_WITH_TIMEOUT(node->OnDisk(), 10000);

        // In data/, under the rule's name, with its record beside it.
        const QString data = folder.path() + QStringLiteral("data");
        QCOMPARE(QFileInfo(node->FilePath).absolutePath(), QFileInfo(data).absoluteFilePath());
        QVERIFY2(QFileInfo(node->FilePath).fileName().startsWith(filePart), qPrintable(node->FilePath));
        const QStringList kept = QDir(data).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(kept.size(), 2);
        // Nothing where the name as a path would lead, nor in the program folder.
        QVERIFY(!QFileInfo::exists(QDir(data).absoluteFilePath(node->text(0))));
        QCOMPARE(QDir(folder.path()).entryList({"*.log", "*.json"}, QDir::Files | QDir::Hidden), QStringList());

        // The tree and the file keep the logger's name as it was.
        QCOMPARE(node->parent()->text(0), name);
        QVERIFY2(node->text(0).startsWith(name + QLatin1Char('_')), qPrintable(node->text(0)));
        TAnalyRec rec;
        QVERIFY(ReadHistoryFile(node->FilePath, rec));
        QCOMPARE(rec.LoggerName, name);
        QCOMPARE(rec.DataSetName, node->text(0));
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('\n')));
    }
};

QTEST_MAIN(TestPlugInNames)
#include "tst_gui_plugin_names.moc"
