// The manuals the build makes: each PDF opens (pdfinfo, pdftotext from poppler-utils), has a
// plausible number of pages, its title, and the chapters in its own language; and every picture
// the manual sources name is in docs/screenshots, so no placeholder box reaches a user.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

QString RunTool(const QString &program, const QStringList &args, int *exitCode)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        *exitCode = -1;
        return p.errorString();
    }
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

} // namespace

class TestManual : public QObject
{
    Q_OBJECT

private slots:
    void manual_opensWithItsChapters_data();
    void manual_opensWithItsChapters();
    void sources_nameOnlyPicturesThatExist();
};

void TestManual::manual_opensWithItsChapters_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("headings");
    // Words to find in the text layer, written with ideographs whose glyphs some CJK fonts share
    // with a Kangxi radical (一, 用, 大, 日): a PDF that names such a glyph by the radical shows
    // the word but a search for it finds nothing.
    QTest::addColumn<QStringList>("words");
    QTest::newRow("English") << "Manual.PDF"
                             << "KV615 Analyzer User Manual"
                             << QStringList{"Contents",
                                            "1. What the program is for",
                                            "2. Installing",
                                            "2.3 Permission to use the serial port",
                                            "4. Connecting",
                                            "6. Downloading",
                                            "9. History files and the automatic keeping of downloads",
                                            "10. Export, pictures, printing and reports",
                                            "11. The archive and the audit trail",
                                            "11.4 Deleting with care",
                                            "12. Fast calibration (factory edition)",
                                            "14. kv615ctl and kv615-sim",
                                            "15. Troubleshooting"}
                             << QStringList{"一键校准", "Original Image", "Download first", "Sign report..."};
    QTest::newRow("Simplified Chinese") << "Manual_2052.PDF"
                                        << "KV615 数据分析软件用户手册"
                                        << QStringList{"目录",
                                                       "1. 软件用途",
                                                       "2. 安装",
                                                       "2.3 串口访问权限",
                                                       "4. 连接记录仪",
                                                       "6. 下载记录",
                                                       "9. 历史文件与自动保存下载",
                                                       "11. 档案库与审计追踪",
                                                       "11.4 谨慎删除",
                                                       "12. 快速校准（工厂版）",
                                                       "13. 语言与外观",
                                                       "15. 故障排除"}
                                        << QStringList{"一键校准", "使用", "原始图像", "日期", "先下载", "签署报告..."};
    QTest::newRow("Traditional Chinese") << "Manual_1028.PDF"
                                         << "KV615 資料分析軟體使用手冊"
                                         << QStringList{"目錄",
                                                        "1. 軟體用途",
                                                        "2. 安裝",
                                                        "2.3 序列埠存取權限",
                                                        "4. 連線記錄器",
                                                        "6. 下載記錄",
                                                        "9. 歷史檔案與自動保存下載",
                                                        "11. 檔案庫與稽核軌跡",
                                                        "11.4 謹慎刪除",
                                                        "12. 快速校正（工廠版）",
                                                        "13. 語言與外觀",
                                                        "15. 疑難排解"}
                                         << QStringList{"一键校准", "使用",   "原始圖像",
                                                        "大按鈕",   "先下載", "簽署報告..."};
}

void TestManual::manual_opensWithItsChapters()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(QStringList, headings);
    QFETCH(QStringList, words);
    const QString pdf = QStringLiteral(KV615_BIN_DIR "/Help/") + file;
    QVERIFY2(QFile::exists(pdf), qPrintable(pdf + " was not made by the build (see the build's warnings)"));

    int exit = 0;
    const QString info = RunTool(QStringLiteral("pdfinfo"), {pdf}, &exit);
    QVERIFY2(exit == 0, qPrintable(info + " (Debian package poppler-utils)"));
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption).match(info);
    QVERIFY(pages.hasMatch());
    // A cover and fifteen chapters, each from a new page; far more means pictures or tables ran wild.
    const int count = pages.captured(1).toInt();
    QVERIFY2(count >= 16 && count <= 60, qPrintable(QString::number(count)));
    QVERIFY2(info.contains(QRegularExpression("^Title:\\s+" + QRegularExpression::escape(title) + "$",
                                              QRegularExpression::MultilineOption)),
             qPrintable(info));
    QVERIFY(info.contains(QRegularExpression(QStringLiteral("^Page size:\\s+595 x 842 pts \\(A4\\)$"),
                                             QRegularExpression::MultilineOption)));

    const QString text = RunTool(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}, &exit);
    QCOMPARE(exit, 0);
    // The text layer holds the characters shown, so a search finds them: no radical stands in
    // for an ideograph (Kangxi radicals U+2F00..U+2FDF, their supplement U+2E80..U+2EFF).
    for (const QChar c : text) {
        QVERIFY2(c.unicode() < 0x2E80 || c.unicode() > 0x2FDF,
                 qPrintable(QStringLiteral("U+%1 in the text layer: %2")
                                .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                                .arg(text.mid(std::max<qsizetype>(0, text.indexOf(c) - 20), 40))));
    }
    // Long headings and paragraphs wrap.
    const QString flat = text.simplified();
    for (const QString &word : words)
        QVERIFY2(flat.contains(word) || QString(flat).remove(QLatin1Char(' ')).contains(word), qPrintable(word));
    QVERIFY2(flat.contains(headings.first()), qPrintable(headings.first()));
    for (const QString &heading : headings.mid(1)) {
        // Each chapter is named twice: in the contents and over the chapter.
        QVERIFY2(flat.count(heading) >= 2, qPrintable(heading + QStringLiteral(": %1 times").arg(flat.count(heading))));
    }

    // The contents give the page each chapter starts on. Compared without blanks, digits and
    // points: pdftotext takes the digits of large CJK headings out of their line.
    auto bare = [](QString t) {
        static const QRegularExpression noise(QStringLiteral("[\\s\\d.]"));
        return t.remove(noise);
    };
    const QString cover =
        RunTool(QStringLiteral("pdftotext"),
                {QStringLiteral("-layout"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                 QStringLiteral("1"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")},
                &exit);
    static const QRegularExpression entry(QStringLiteral("^ ?(\\d*\\. .*\\S)\\s{2,}(\\d+)$"),
                                          QRegularExpression::MultilineOption);
    int chapters = 0;
    QList<int> starts;
    for (auto it = entry.globalMatch(cover); it.hasNext(); ++chapters) {
        const QRegularExpressionMatch m = it.next();
        const QString page = m.captured(2);
        starts << page.toInt();
        const QString pageText = RunTool(QStringLiteral("pdftotext"),
                                         {QStringLiteral("-f"), page, QStringLiteral("-l"), page,
                                          QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")},
                                         &exit);
        // At the top of the page, under the running header: every chapter starts a page.
        const qsizetype at = bare(pageText).indexOf(bare(m.captured(1)));
        QVERIFY2(at >= 0 && at < 40, qPrintable(m.captured(1) + " does not start page " + page));
    }
    QCOMPARE(chapters, 15);

    // No chapter ends with a lone line on a page of its own: a chapter's last page, when it is not
    // its first, holds two lines of text or more, or a picture (with its text).
    starts << count + 1;
    for (qsizetype i = 0; i + 1 < starts.size(); ++i) {
        const QString last = QString::number(starts[i + 1] - 1);
        if (starts[i + 1] - 1 == starts[i])
            continue;
        const QString pageText =
            RunTool(QStringLiteral("pdftotext"),
                    {QStringLiteral("-layout"), QStringLiteral("-f"), last, QStringLiteral("-l"), last,
                     QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")},
                    &exit);
        QStringList lines = pageText.split(QLatin1Char('\n'));
        lines.removeIf([](const QString &line) { return line.trimmed().isEmpty(); });
        const qsizetype body = lines.size() - 2; // less the running header and the page number
        const QString images =
            RunTool(QStringLiteral("pdfimages"),
                    {QStringLiteral("-list"), QStringLiteral("-f"), last, QStringLiteral("-l"), last, pdf}, &exit);
        const bool picture = images.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() > 2; // two heading lines
        QVERIFY2(body >= 2 || picture, qPrintable(QStringLiteral("chapter %1 ends on page %2 with %3 line(s): %4")
                                                      .arg(i + 1)
                                                      .arg(last)
                                                      .arg(body)
                                                      .arg(lines.mid(1, 2).join(QLatin1Char('|')))));
    }
}

void TestManual::sources_nameOnlyPicturesThatExist()
{
    const QDir manuals(QStringLiteral(KV615_SOURCE_DIR "/docs/manual"));
    const QDir pictures(QStringLiteral(KV615_SOURCE_DIR "/docs/screenshots"));
    static const QRegularExpression image(QStringLiteral("!\\[([^\\]]*)\\]\\(([^)\\s]+)(?:\\s+\"([^\"]*)\")?\\)"));
    int named = 0;
    for (const QString &lang : manuals.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir dir(manuals.filePath(lang));
        for (const QString &md : dir.entryList({QStringLiteral("*.md")})) {
            QFile f(dir.filePath(md));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            for (auto it = image.globalMatch(text); it.hasNext(); ++named) {
                const QRegularExpressionMatch m = it.next();
                const QString name = m.captured(2);
                // An optional picture is left out while it is missing (it comes with another change).
                const bool optional = m.captured(3).split(QLatin1Char(' ')).contains(QStringLiteral("optional"));
                QVERIFY2(optional || pictures.exists(name), qPrintable(lang + "/" + md + " names " + name));
                // Qt's Markdown reader drops a picture without alternative text.
                QVERIFY2(!m.captured(1).trimmed().isEmpty(), qPrintable(lang + "/" + md + ": no text for " + name));
            }
        }
    }
    QVERIFY(named >= 3 * 5);
}

QTEST_GUILESS_MAIN(TestManual)
#include "tst_manual.moc"
