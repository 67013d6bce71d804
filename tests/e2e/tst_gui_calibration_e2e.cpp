// The calibration workflow against kv615-sim on a pseudo-terminal: download, open the calibration
// window, compute a group against the downloaded samples, write its offsets after the access
// code typed into the real prompt, find them in the emulator, and read them back. Each write
// leaves a certificate whose as-found and as-left offsets are the emulator's before and after,
// recorded in the audit trail with the PDF's SHA-256.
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
#include <QCryptographicHash>
#include <QDateTimeEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cmath>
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

    // The offsets of an audit entry's {"t", "rh", "p"} in tenths.
    static QList<int> EntryTenths(const QJsonValue &v)
    {
        QList<int> out;
        for (const char *key : {"t", "rh", "p"})
            out << int(std::lround(v.toObject().value(QLatin1String(key)).toDouble() * 10));
        return out;
    }

    // The "certificate written" entries of the archive, through kv615ctl.
    static QList<QJsonObject> CertificateEntries(const QString &archive)
    {
        return Entries(archive, QStringLiteral("certificate written"));
    }

    // The entries of one action, through kv615ctl.
    static QList<QJsonObject> Entries(const QString &archive, const QString &action)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KV615_ARCHIVE"), archive);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), {"audit", "list", "--json"});
        QList<QJsonObject> out;
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return out;
        for (const QJsonValue &v : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
            if (v.toObject().value("Action").toString() == action)
                out << v.toObject();
        }
        return out;
    }

    static QString Sha256Of(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    }

    // The offset rows of a certificate as pdftotext reads them: per channel as found, written, as
    // left (tenths). Empty without pdftotext.
    static QList<QList<int>> PdfOffsetRows(const QString &pdf)
    {
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        QList<QList<int>> rows;
        if (pdftotext.isEmpty())
            return rows;
        QProcess p;
        p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        if (!p.waitForFinished(20000))
            return rows;
        static const QRegularExpression spaces(QStringLiteral("\\s{2,}"));
        // The offsets section follows the heading "Factory offsets"; its rows start with the channel.
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
        const qsizetype from = lines.indexOf(QRegularExpression(QStringLiteral("^\\s*Factory offsets\\s*$")));
        for (qsizetype i = from; from >= 0 && i < lines.size() && rows.size() < 3; ++i) {
            const QStringList cells = lines.at(i).trimmed().split(spaces);
            if (cells.size() < 5 || !cells.first().contains(QLatin1Char('(')))
                continue;
            rows << QList<int>{int(std::lround(cells.at(1).toDouble() * 10)),
                               int(std::lround(cells.at(2).toDouble() * 10)),
                               int(std::lround(cells.at(3).toDouble() * 10))};
        }
        return rows;
    }

    // The groups a certificate lists as pdftotext reads them: "Group N: mark", the mark being the
    // line under the group's name (written or not). Empty without pdftotext.
    static QStringList PdfGroups(const QString &pdf)
    {
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        QStringList groups;
        if (pdftotext.isEmpty())
            return groups;
        QProcess p;
        p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        if (!p.waitForFinished(20000))
            return groups;
        static const QRegularExpression spaces(QStringLiteral("\\s{2,}"));
        static const QRegularExpression group(QStringLiteral("^\\s*(Group \\d)\\s"));
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QRegularExpressionMatch m = group.match(lines.at(i));
            if (m.hasMatch())
                groups << m.captured(1) + QStringLiteral(": ") + lines.at(i + 1).trimmed().split(spaces).value(0);
        }
        return groups;
    }

    // Checks the certificate the window just wrote against the emulator's offsets before and after,
    // and the groups it lists.
    void CheckCertificate(TfastOffsetFrm *w, const QString &archive, const QList<int> &before, const QList<int> &after,
                          const QList<int> &sent, const QStringList &groups)
    {
        const QString pdf = w->LastCertificate();
        QVERIFY2(QFileInfo(pdf).isFile(), qPrintable(pdf));
        const QString sha = Sha256Of(pdf);
        // Appended by the archive sender's thread from the local queue.
        QJsonObject entry;
        (void)QTest::qWaitFor(
            [&] {
                for (const QJsonObject &e : CertificateEntries(archive)) {
                    if (e.value("Details").toObject().value("sha256").toString() == sha)
                        entry = e;
                }
                return !entry.isEmpty();
            },
            30000);
        QVERIFY2(!entry.isEmpty(), "no audit entry with the certificate's SHA-256");
        const QJsonObject d = entry.value("Details").toObject();
        QCOMPARE(entry.value("Serial").toString(), d.value("serial").toString());
        QCOMPARE(d.value("file").toString(), QFileInfo(pdf).fileName());
        QCOMPARE(EntryTenths(d.value("asFound")), before);
        QCOMPARE(EntryTenths(d.value("asLeft")), after);
        QCOMPARE(d.value("confirmed").toBool(), true);
        const QList<QList<int>> rows = PdfOffsetRows(pdf);
        if (rows.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        for (int c = 0; c < 3; ++c)
            QCOMPARE(rows.at(c), (QList<int>{before.at(c), sent.at(c), after.at(c)}));
        QCOMPARE(PdfGroups(pdf), groups);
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
        qunsetenv("KV615_ARCHIVE");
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
        // A trail of this run's own.
        const QString archive = folder.path() + QStringLiteral("archive.sqlite");
        qputenv("KV615_ARCHIVE", archive.toLocal8Bit());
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
        // Its time typed whole into the field, which shows 1899-12-30 in a fresh program folder.
        QCOMPARE(w->dtpStdTimeg[0]->date(), QDate(1899, 12, 30));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->dtpStdTimeg[0]->setFocus();
        QTest::keyClicks(w->dtpStdTimeg[0], QStringLiteral("2022-03-14 10:05:30"));
        QCOMPARE(w->dtpStdTimeg[0]->dateTime(), QDateTime(QDate(2022, 3, 14), QTime(10, 5, 30)));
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
        const QList<int> found = Tenths(sim.state().value(QStringLiteral("factoryOffsetsTenths")));
        QCOMPARE(found, (QList<int>{0, 0, 0}));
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
        // Group 1 alone: groups 2 to 6 were neither computed nor written.
        CheckCertificate(w, archive, found, {4, 25, 0}, {4, 25, 0}, {"Group 1: written"});
        if (QTest::currentTestFailed())
            return;
        const QString first = w->LastCertificate();

        // Clearing leaves a certificate too: what the first write left is now what was found.
        FMessages.clear();
        WhenModal<QDialog>([&](QDialog *prompt) {
            QTest::keyClicks(prompt->findChild<QLineEdit *>(), QStringLiteral("zelk"));
            prompt->findChild<QPushButton *>(QStringLiteral("OK"))->click();
        });
        w->BitBtn1->click();
        QTRY_COMPARE_WITH_TIMEOUT(FMessages.size(), 2, 6000);
        QCOMPARE(FMessages, (QStringList{CalibText(TCalibText::ClearQuestion, 1033), LangIniObj->offSetOk}));
        QCOMPARE(Tenths(sim.state().value(QStringLiteral("factoryOffsetsTenths"))), (QList<int>{0, 0, 0}));
        QVERIFY(w->LastCertificate() != first);
        CheckCertificate(w, archive, {4, 25, 0}, {0, 0, 0}, {0, 0, 0}, {"Group 1: not written"});
        // Read before and after each write: 0x17, 0x22, 0x17, twice, after the read of the fields.
        QStringList cmds;
        for (const QString &line : sim.logLines())
            cmds << line.section(QLatin1Char('\t'), 1, 1);
        QCOMPARE(cmds.mid(cmds.size() - 7),
                 (QStringList{"cmd=0x17", "cmd=0x22", "cmd=0x17", "cmd=0x17", "cmd=0x17", "cmd=0x22", "cmd=0x17"}));
    }

    // Offsets typed into the window's custom fields, written with "一键校准": the emulator's
    // stored offsets, the trail's "factory offsets written" after, the certificate's as left
    // (entry and page) and the factory offset fields all show what the logger holds. kv615ctl
    // first writes 0.7 / -0.7 / 1.1, so that a blank field has something to keep. Expected values
    // are written out, not computed.
    void customOffsets_recordedAsTheLoggerHoldsThem_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QList<int>>("stored"); // the emulator's tenths afterwards
        QTest::addColumn<QList<int>>("sent");   // the certificate's "written" column; 0 for a blank
        QTest::addColumn<QStringList>("shown"); // the factory offset fields
        QTest::newRow("two decimals") << QStringList{"1.25", "-0.05", "2.35"} << QList<int>{12, 0, 23}
                                      << QList<int>{12, 0, 23} << QStringList{"1.2", "0.0", "2.3"};
        QTest::newRow("blank temperature, negative") << QStringList{"", "-2.25", "0.05"} << QList<int>{7, -22, 0}
                                                     << QList<int>{0, -22, 0} << QStringList{"0.7", "-2.2", "0.0"};
        QTest::newRow("the -6.0 and 6.0 limits, blank pressure")
            << QStringList{"-6.0", "6.0", ""} << QList<int>{-60, 60, 11} << QList<int>{-60, 60, 0}
            << QStringList{"-6.0", "6.0", "1.1"};
    }
    void customOffsets_recordedAsTheLoggerHoldsThem()
    {
        QFETCH(QStringList, typed);
        QFETCH(QList<int>, stored);
        QFETCH(QList<int>, sent);
        QFETCH(QStringList, shown);
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "2"}), qPrintable(sim.errorString()));
        TestAppFolder folder(1033);
        const QString archive = folder.path() + QStringLiteral("archive.sqlite");
        {
            QProcess ctl;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KV615_ARCHIVE"), archive);
            ctl.setProcessEnvironment(env);
            ctl.start(
                QStringLiteral(KV615_BIN_DIR "/kv615ctl"),
                {"write-offsets", "--port", sim.portName(), "--factory", "--t", "0.7", "--rh", "-0.7", "--p", "1.1"});
            QVERIFY(ctl.waitForFinished(30000));
            QVERIFY2(ctl.exitCode() == 0, ctl.readAllStandardError().constData());
        }
        const QList<int> before{7, -7, 11};
        QCOMPARE(Tenths(sim.state().value(QStringLiteral("factoryOffsetsTenths"))), before);
        qputenv("KV615_PORTS", sim.portName().toLocal8Bit());
        qputenv("KV615_ARCHIVE", archive.toLocal8Bit());
        TMainFrm frm(QStringLiteral("KV615ABC_Factory"), folder.path());
        frm.show();
        frm.actConn->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(frm.Link->DevConnected() && frm.actFastOffSet->isEnabled(), 6000);
        frm.actFastOffSet->trigger();
        TfastOffsetFrm *w = frm.FastOffsetFrm();
        QVERIFY(w && w->isVisible());
        w->edtPCT->setText(typed[0]);
        w->edtPCRH->setText(typed[1]);
        w->edtPCHPa->setText(typed[2]);
        w->Setrg1ItemIndex(6); // custom
        WhenModal<QDialog>([&](QDialog *prompt) {
            QTest::keyClicks(prompt->findChild<QLineEdit *>(), QStringLiteral("zelk"));
            prompt->findChild<QPushButton *>(QStringLiteral("OK"))->click();
        });
        w->oneKeyoffset->click();
        // Said once the certificate is written: read back and confirmed.
        QTRY_COMPARE_WITH_TIMEOUT(FMessages, QStringList{LangIniObj->offSetOk}, 6000);
        QCOMPARE(Tenths(sim.state().value(QStringLiteral("factoryOffsetsTenths"))), stored);
        QCOMPARE((QStringList{w->_edtTOffset->text(), w->_edtHOffset->text(), w->_edtPOffset->text()}), shown);
        // The typed fields keep what was typed.
        QCOMPARE((QStringList{w->edtPCT->text(), w->edtPCRH->text(), w->edtPCHPa->text()}), typed);

        // The window's own entry, appended by the archive sender's thread.
        QList<QJsonObject> written;
        (void)QTest::qWaitFor(
            [&] {
                written = Entries(archive, QStringLiteral("factory offsets written"));
                return written.size() >= 2;
            },
            10000);
        QCOMPARE(written.size(), 2); // kv615ctl's and the window's
        const QJsonObject d = written.last().value("Details").toObject();
        QCOMPARE(EntryTenths(d.value("before")), before);
        QCOMPARE(EntryTenths(d.value("after")), stored);
        // Typed by hand, nothing computed: no group on the page, the offsets table says it all.
        CheckCertificate(w, archive, before, stored, sent, {});
    }
};

QTEST_MAIN(TestCalibrationE2E)
#include "tst_gui_calibration_e2e.moc"
