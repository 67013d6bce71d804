// The calibration workflow against kv615-sim on a pseudo-terminal: download, open the calibration
// window, compute a group against the downloaded samples, write its offsets after the access
// code typed into the real prompt, find them in the emulator, and read them back.
#include "app/helper_appfolder.h"
#include "support/SimProcess.h"
#include "uCalibTexts.h"
#include "uFastOffSet.h"
#include "uLangIniObj.h"
#include "uMain.h"
#include "uMessageHint.h"
#include "uStdParaObj.h"

#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

class TestCalibrationE2E : public QObject
{
    Q_OBJECT

    QStringList FMessages;

    template <typename T> void WhenModal(const std::function<void(T *)> &act)
    {
        auto *poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [poll, act] {
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            act(dialog);
        });
        poll->start();
    }

    static QList<int> Tenths(const QJsonValue &v)
    {
        QList<int> out;
        for (const QJsonValue &x : v.toArray())
            out << x.toInt();
        return out;
    }

private slots:
    void initTestCase() { QVERIFY2(QFileInfo::exists(SimProcess::program()), "kv615-sim is not built"); }

    void init()
    {
        FMessages.clear();
        SetMessagePresenter([this](const QString &text, bool) {
            FMessages << text;
            return 1;
        });
    }

    void cleanup()
    {
        SetMessagePresenter({});
        CloseHintWindow();
        qunsetenv("KV615_PORTS");
    }

    void computeWriteAndReadBack()
    {
        SimProcess sim;
        const QString records = sim.tempPath(QStringLiteral("records.csv"));
        {
            QFile f(records);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("2022-03-14 10:04:20,30.0,30.0,1000.0\n"
                    "2022-03-14 10:05:20,24.6,47.5,1012.0\n"
                    "2022-03-14 10:06:20,30.0,30.0,1000.0\n");
        }
        QVERIFY2(sim.start({"--kind", "2", "--records-file", records}), qPrintable(sim.errorString()));
        qputenv("KV615_PORTS", sim.portName().toLocal8Bit());
        TestAppFolder folder(1033);
        TMainFrm frm(QStringLiteral("KV615ABC_Factory"), folder.path());
        frm.show();
        QVERIFY(frm.actFastOffSet->isVisible());

        frm.actConn->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(frm.actDownLoad->isEnabled() && frm.Link->DevConnected(), 6000);
        QSignalSpy handed(&frm, &TMainFrm::DataSetHandedOver);
        frm.actDownLoad->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(frm.actFastOffSet->isEnabled(), 4000);

        frm.actFastOffSet->trigger();
        TfastOffsetFrm *w = frm.FastOffsetFrm();
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("R7052"));
        // The reference readings of group 1 typed into the window and computed at once, without
        // "保存设置": the computation takes what is on screen and saves it first.
        w->dtpStdTimeg[0]->setDateTime(QDateTime(QDate(2022, 3, 14), QTime(10, 5, 30)));
        for (const auto &[edit, text] : {std::pair{w->edtStdTG[0], "25.0"}, std::pair{w->edtStdRHg[0], "50.0"},
                                         std::pair{w->edtStdHpaG[0], "1012.0"}}) {
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromLatin1(text));
        }
        QTest::mouseClick(w->calcPc, Qt::LeftButton);
        QCOMPARE(StdParaObj->FStdTG1, 25.0);
        QCOMPARE(TStdParaObj(folder.path() + QStringLiteral("SystemIni/lang/para.ini")).FStdRhG1, 50.0);
        QVERIFY(FMessages.isEmpty());
        QCOMPARE(w->edtTestTg[0]->text(), QStringLiteral("24.6"));
        QCOMPARE(w->edtPCTg[0]->text(), QStringLiteral("0.4"));
        QCOMPARE(w->lblTg[0]->text(), QStringLiteral("pass"));
        QCOMPARE(w->edtPCRhg[0]->text(), QStringLiteral("2.5"));
        QCOMPARE(w->lblRhg[0]->text(), QStringLiteral("No_Pass"));
        QCOMPARE(w->edtPCHPag[0]->text(), QStringLiteral("0.0"));

        // "一键校准" with group 1, the access code typed into the real prompt.
        w->Setrg1ItemIndex(0);
        QString caption;
        WhenModal<QDialog>([&](QDialog *prompt) {
            caption = prompt->windowTitle();
            QTest::keyClicks(prompt->findChild<QLineEdit *>(), QStringLiteral("Zelk"));
            prompt->findChild<QPushButton *>(QStringLiteral("OK"))->click();
        });
        w->oneKeyoffset->click();
        QCOMPARE(caption, QStringLiteral("R7052"));
        // Humidity was judged No_Pass: the operator was asked whether to write anyway.
        QTRY_COMPARE_WITH_TIMEOUT(
            FMessages, (QStringList{CalibText(TCalibText::NoPassQuestion, 1033).arg(1), LangIniObj->offSetOk}), 4000);
        QTRY_COMPARE_WITH_TIMEOUT(Tenths(sim.state().value(QStringLiteral("factoryOffsetsTenths"))),
                                  (QList<int>{4, 25, 0}), 2000);

        // Acknowledged, the factory offset fields show what was written; "读取厂商偏移数据"
        // shows what the logger holds.
        QCOMPARE((QStringList{w->_edtTOffset->text(), w->_edtHOffset->text(), w->_edtPOffset->text()}),
                 (QStringList{"0.4", "2.5", "0.0"}));
        for (QLineEdit *e : {w->_edtTOffset, w->_edtHOffset, w->_edtPOffset})
            e->clear();
        w->Button1->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->_edtTOffset->text(), QStringLiteral("0.4"), 4000);
        QCOMPARE(w->_edtHOffset->text(), QStringLiteral("2.5"));
        QCOMPARE(w->_edtPOffset->text(), QStringLiteral("0.0"));
        QCOMPARE(FMessages.size(), 2);
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

QTEST_MAIN(TestCalibrationE2E)
#include "tst_gui_calibration_e2e.moc"
