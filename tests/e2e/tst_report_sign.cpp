// Reports and the audit trail through kv615ctl: every PDF prints the trail's head as it was before
// the report's own entries, "report written" and "report signed" hold the SHA-256 of the very
// bytes written, and a signature asked for wrongly is refused before anything is written.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

namespace {

// Outcome of one child process. Exit stays -1 when the program did not start, did not finish in
// time or crashed, so the checks for 0 or 2 fail in all of those cases.
struct TRun
{
    int Exit = -1;
    QByteArray Out;
    QString Err;
};

// Runs a program and waits for it. The locale variables are cleared and LANG is pinned so that the
// text the tool prints and writes does not depend on the machine running the test.
TRun Run(const QString &program, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG, so they are removed before LANG
    // is set.
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    TRun r;
    // Allows 10 s to start and 120 s to finish. On a timeout the process is killed and reaped
    // before returning, so no child outlives the test. Out stays empty in that case.
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.Err = program + QStringLiteral(" did not finish");
        return r;
    }
    // A crash counts as -1 rather than whatever exit code QProcess reports for it.
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The binary's directory is fixed at build time through KV615_BIN_DIR.
TRun Ctl(const QStringList &args)
{
    return Run(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), args);
}

// Returns an empty array when the file cannot be opened, for example when no PDF was written.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Sha256Of(const QString &path)
{
    // toHex gives lowercase digits, and the result is compared as text with the sha256 strings in
    // the trail.
    return QString::fromLatin1(QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256).toHex());
}

// The PDF's text, and the same without any white space (a hash may be broken over lines).
QString PdfText(const QString &pdf, bool compact = false)
{
    // With "-", pdftotext writes the text to standard output, which Run collects. The executable
    // is looked up at run time; initTestCase skips everything when it is absent.
    QString text = QString::fromUtf8(Run(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
                                         {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                                         .Out);
    // Removing every white-space character joins a hash that pdftotext broke over lines or padded
    // for layout.
    if (compact)
        text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

QJsonArray AuditList(const QString &archive)
{
    // Returns an empty array on a non-zero exit as well as on output that is not a JSON array.
    // Only the exit code separates a failed listing from an empty trail.
    const TRun r = Ctl({"audit", "list", "--json", "--archive", archive});
    return r.Exit == 0 ? QJsonDocument::fromJson(r.Out).array() : QJsonArray();
}

// Name of the account running the test, which the tool is expected to record with a signature. It
// is empty when getpwuid finds no entry.
QString Account()
{
    const passwd *pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

} // namespace

// All tests share one temporary directory and one copy of the fixture log. Each row of the report
// test works on its own archive and PDF, named after the row's data tag.
class TstReportSign : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    // Path of the fixture copy that every report command reads.
    QString FLog;

    QString Path(const QString &name) const { return FDir.filePath(name); }

private slots:
    // A QSKIP here skips the whole test case, since every report check reads the PDF through
    // pdftotext.
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        FLog = Path(QStringLiteral("fixture.log"));
        // The tool runs on a copy inside the temporary directory, so the shared test data is never
        // touched.
        QVERIFY(QFile::copy(QStringLiteral(KV615_TEST_DATA "/history_fixture.log"), FLog));
    }

    void report_printsTheHeadAndRecordsTheBytes_data()
    {
        QTest::addColumn<bool>("fromArchive"); // archive report instead of report
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("signer"); // empty: not signed
        QTest::addColumn<QString>("meaning");
        QTest::addColumn<QStringList>("texts"); // besides the head, on the page
        // Even an unsigned report is expected to show a "Reviewed by" label.
        QTest::newRow("plain") << false << "1033"
                               << ""
                               << "" << QStringList{"Audit trail", "Reviewed by"};
        QTest::newRow("reviewed") << false << "1033"
                                  << "Ann Lee"
                                  << "reviewed"
                                  << QStringList{"Signed by", "Ann Lee", "reviewed", "Signed at",
                                                 "not a cryptographic signature"};
        QTest::newRow("approved, Chinese") << false << "2052"
                                           << "李安"
                                           << "approved" << QStringList{"签署人", "李安", "已批准", "审计追踪"};
        QTest::newRow("approved, Taiwan") << false << "1028"
                                          << "王大明"
                                          << "approved" << QStringList{"簽署人", "王大明", "已核准", "稽核軌跡"};
        // The archive form reports by serial number. The row also checks that the "report written"
        // entry carries that serial.
        QTest::newRow("archive report signed") << true << "1033"
                                               << "Bo Chan"
                                               << "approved" << QStringList{"Signed by", "Bo Chan", "approved"};
    }

    void report_printsTheHeadAndRecordsTheBytes()
    {
        QFETCH(bool, fromArchive);
        QFETCH(QString, lang);
        QFETCH(QString, signer);
        QFETCH(QString, meaning);
        QFETCH(QStringList, texts);
        // Turns the data tag into a file name: every non-word character becomes "_". So "approved,
        // Chinese" gives "approved__Chinese".
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W"), "_");
        // A separate archive per row keeps the entry counts of one row out of the next.
        const QString archive = Path(tag + QStringLiteral(".sqlite"));
        const QString serial = QStringLiteral("5EED0001");
        // Something in the trail first, so the head printed is a real one.
        QCOMPARE(Ctl({"archive", "import", FLog, "--serial", serial, "--archive", archive}).Exit, 0);
        const QJsonArray before = AuditList(archive);
        QVERIFY(!before.isEmpty());
        // The head is the trail's last entry before the report command runs. The PDF must print
        // this head, not one of the entries the report adds.
        const QJsonObject head = before.last().toObject();

        const QString pdf = Path(tag + QStringLiteral(".pdf"));
        QStringList args =
            fromArchive ? QStringList{"archive", "report", "--serial", serial} : QStringList{"report", FLog};
        args << "--pdf" << pdf << "--lang" << lang << "--archive" << archive;
        // The signing options are passed only as a pair, and only for rows with a signer.
        if (!signer.isEmpty())
            args << "--sign-as" << signer << "--meaning" << meaning;
        const TRun r = Ctl(args);
        // On failure the tool's stderr becomes the failure message.
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));

        const QString text = PdfText(pdf);
        for (const QString &t : texts)
            QVERIFY2(text.contains(t), qPrintable(QStringLiteral("\"%1\" missing in:\n%2").arg(t, text)));
        // The head before the report's own entries: its number and its whole hash.
        const QString compact = PdfText(pdf, true);
        // Searched in the compact text, so a hash broken over lines still matches.
        QVERIFY2(compact.contains(head["Hash"].toString()), qPrintable(text));
        QVERIFY2(compact.contains(QString::number(head["Number"].toInteger())), qPrintable(text));
        // A signature block, found by its label in any of the three languages used, must appear
        // exactly when a signer was given.
        QCOMPARE(text.contains(QStringLiteral("Signed by")) || text.contains(QStringLiteral("签署人")) ||
                     text.contains(QStringLiteral("簽署人")),
                 !signer.isEmpty());

        const QJsonArray after = AuditList(archive);
        // A report adds one entry, and a signed report adds a second.
        QCOMPARE(after.size(), before.size() + (signer.isEmpty() ? 1 : 2));
        const QString sha = Sha256Of(pdf);
        // New entries come after the old ones in the listing, so the first new one sits at index
        // before.size().
        const QJsonObject written = after[before.size()].toObject();
        QCOMPARE(written["Action"].toString(), QStringLiteral("report written"));
        // The hash of the file as it lies on disk now has to equal the recorded one. Any change to
        // the PDF after it was recorded would make them differ.
        QCOMPARE(written["Details"]["sha256"].toString(), sha);
        // Only the file name is recorded, not the directory.
        QCOMPARE(written["Details"]["file"].toString(), QFileInfo(pdf).fileName());
        QCOMPARE(written["Details"]["head"]["number"].toInteger(), head["Number"].toInteger());
        QCOMPARE(written["Details"]["head"]["hash"].toString(), head["Hash"].toString());
        if (fromArchive)
            QCOMPARE(written["Serial"].toString(), serial);
        if (!signer.isEmpty()) {
            const QJsonObject s = after[before.size() + 1].toObject();
            QCOMPARE(s["Action"].toString(), QStringLiteral("report signed"));
            QCOMPARE(s["Details"]["sha256"].toString(), sha);
            QCOMPARE(s["Details"]["signer"].toString(), signer);
            QCOMPARE(s["Details"]["meaning"].toString(), meaning);
            QCOMPARE(s["Details"]["account"].toString(), Account());
            QCOMPARE(s["Account"].toString(), Account());
            // The time printed in the signature block is the entry's.
            const QString at = s["Time"].toString();
            // The entry time is turned into the printed form: the "T" becomes a space, the "Z" is
            // dropped and " UTC" is appended. The copy keeps at intact for the failure message.
            QVERIFY2(text.contains(QString(at).replace('T', ' ').remove('Z') + QStringLiteral(" UTC")),
                     qPrintable(at + QStringLiteral(" not in\n") + text));
        }
        // audit verify must still accept the trail once the report's entries have been added.
        QCOMPARE(Ctl({"audit", "verify", "--archive", archive}).Exit, 0);
    }

    void report_withoutAnArchiveSaysSo()
    {
        // An archive that cannot be opened: the page says there is no trail; the entry waits in
        // the queue and the report is written.
        const QString pdf = Path(QStringLiteral("unreachable.pdf"));
        // The archive lies in a directory that does not exist, so it cannot be opened.
        const TRun r =
            Ctl({"report", FLog, "--pdf", pdf, "--lang", "1033", "--archive",
                 Path(QStringLiteral("no/such/dir/a.sqlite")), "--sign-as", "Ann Lee", "--meaning", "reviewed"});
        // The missing archive must not make the command fail.
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        const QString text = PdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("no audit trail")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Ann Lee")), qPrintable(text));
    }

    // Each row is one wrong combination of signing options. Valid report options are added around
    // it by the test.
    void signOptions_wrongAreRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown meaning") << QStringList{"--sign-as", "Ann", "--meaning", "maybe"};
        QTest::newRow("meaning in capitals") << QStringList{"--sign-as", "Ann", "--meaning", "Approved"};
        // Half of the pair alone is refused, in either direction.
        QTest::newRow("no meaning") << QStringList{"--sign-as", "Ann"};
        QTest::newRow("no name") << QStringList{"--meaning", "approved"};
        // A name made only of spaces counts as empty.
        QTest::newRow("empty name") << QStringList{"--sign-as", "  ", "--meaning", "approved"};
        QTest::newRow("name with a line break")
            << QStringList{"--sign-as", "Ann\nApproved by QA", "--meaning", "reviewed"};
    }

    // Every row is tried on both command forms. Each run must exit with 2 and leave no PDF behind.
    void signOptions_wrongAreRefused()
    {
        QFETCH(QStringList, args);
        // The same archive and PDF paths are used by every row. Because each run is refused,
        // neither file is expected to exist afterwards.
        const QString archive = Path(QStringLiteral("refused.sqlite"));
        const QString pdf = Path(QStringLiteral("refused.pdf"));
        for (const bool fromArchive : {false, true}) {
            QStringList all =
                fromArchive ? QStringList{"archive", "report", "--serial", "5EED0001"} : QStringList{"report", FLog};
            // The bad options come last, after a valid --pdf and --archive.
            all << "--pdf" << pdf << "--archive" << archive << args;
            const TRun r = Ctl(all);
            QVERIFY2(r.Exit == 2, qPrintable(QStringLiteral("exit %1: %2").arg(r.Exit).arg(r.Err)));
            // Checked after each form, so a PDF written by the report form would fail here before
            // the archive form runs.
            QVERIFY(!QFile::exists(pdf));
        }
        // Nothing was recorded either.
        QVERIFY(AuditList(archive).isEmpty());
        // A signature signs a PDF: a JSON report cannot carry one.
        QCOMPARE(Ctl({"report", FLog, "--json", "--sign-as", "Ann", "--meaning", "approved"}).Exit, 2);
    }
};

QTEST_GUILESS_MAIN(TstReportSign)
#include "tst_report_sign.moc"
