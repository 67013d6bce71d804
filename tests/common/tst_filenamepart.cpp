// A name from outside as part of a file name: one rule, whatever the name holds.
#include "uFileNamePart.h"

#include <QTest>

// Drives FileNamePart through a table of names, each paired with the part the test expects, then
// checks three properties that must hold for any input.
class TestFileNamePart : public QObject
{
    Q_OBJECT

private slots:
    void fileNamePart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("part");
        // 63 ASCII letters are 63 UTF-8 bytes, one short of the 64-byte limit that the length rows
        // below expect.
        const QString a63(63, QLatin1Char('a'));
        const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // 4 bytes, a surrogate pair
        const QString euro = QString::fromUtf8("\xE2\x82\xAC");      // 3 bytes

        const auto row = [](const char *title, const QString &name, const QString &part) {
            QTest::newRow(title) << name << part;
        };
        row("a plain name stays", "ROOM1", "ROOM1");
        row("a data set name stays", "ROOM1_20240305_140709.log", "ROOM1_20240305_140709.log");
        row("other letters stay", QString::fromUtf8("温度计 Nr. 2"), QString::fromUtf8("温度计 Nr. 2"));
        row("dots inside stay", "a..b", "a..b");

        // Slashes become _, and the leading run "../" turns into "___" while the ".." further in
        // stays, so "../../y" gives "___.._y".
        row("a path up two folders", "../../y", "___.._y");
        row("an absolute path", "/etc/passwd", "_etc_passwd");
        row("a Windows path", "C:\\x\\..\\y", "C__x_.._y");
        row("Windows' forbidden characters", "a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h");
        // The escape character and the tab, line feed, carriage return and 0x01 each become one _,
        // and the printable "[31m" that follows the escape stays.
        row("C0 controls, an escape sequence", "A\x1b[31m\tB\nC\r\x01", "A_[31m_B_C__");
        row("DEL and C1 controls", QStringLiteral("a\u007Fb\u0085c\u009Bd"), "a_b_c_d");
        row("a lone surrogate", QString(QChar(0xD800)) + QStringLiteral("x"), "_x");

        row("an option", "-rf", "_rf");
        row("a hidden file", ".hidden", "_hidden");
        row("dot dot", "..", "__");
        row("dot", ".", "_");
        row("dots and dashes at the start", "-.-x", "___x");

        // A device name gets a _ straight after its stem, in any letter case and with or without
        // an extension, so "prn.log" becomes "prn_.log".
        row("CON", "CON", "CON_");
        row("nul in lower case", "nul", "nul_");
        row("Aux in mixed case", "Aux", "Aux_");
        row("PRN with an extension", "prn.log", "prn_.log");
        row("COM1", "COM1", "COM1_");
        row("LPT9 with an extension", "lpt9.txt", "lpt9_.txt");
        row("COM0", "COM0", "COM0_");
        row("COM with a superscript one", QString::fromUtf8("COM\xC2\xB9"), QString::fromUtf8("COM\xC2\xB9_"));
        row("CON and blanks before the extension", "CON .txt", "CON_ .txt");
        // The _ goes right after the stem, and the trailing blank is then replaced as a blank at
        // the end, so "CON " becomes "CON__".
        row("CON and a blank", "CON ", "CON__");
        row("COM10 is no device", "COM10", "COM10");
        row("CONSOLE is no device", "CONSOLE", "CONSOLE");
        row("a device name inside stays", "xCON.log", "xCON.log");

        row("a dot at the end", "a.", "a_");
        row("dots and blanks at the end", "a. .", "a___");

        row("64 bytes stay", a63 + "b", a63 + "b");
        row("65 bytes are cut", a63 + "bc", a63 + "b");
        // 40 é make 80 UTF-8 bytes, and 32 of them fill exactly 64.
        row("two-byte characters", QString(40, QChar(0x00E9)), QString(32, QChar(0x00E9)));
        // 1 + 30×3 = 91 bytes; 1 + 21×3 = 64, and a 22nd euro sign would need 67.
        row("a three-byte character is not split", "a" + euro.repeated(30), "a" + euro.repeated(21));
        // 1 + 16×4 = 65 bytes, so the cut would fall inside the last pair; the whole pair goes and
        // 61 bytes remain.
        row("a surrogate pair is not split", "a" + smile.repeated(16), "a" + smile.repeated(15));
        // The cut leaves 63 a and a dot, 64 bytes, and that final dot is then replaced by _.
        row("a cut that ends in a dot", a63 + ".log", a63 + "_");
        // The _ is inserted before the cut: "CON_." is 5 bytes and 59 x bring it to 64.
        row("CON with a long extension is cut after its _", "CON." + QString(70, QLatin1Char('x')),
            "CON_." + QString(59, QLatin1Char('x')));

        // An empty name yields a fixed word rather than an empty part.
        row("empty", "", "unknown");
    }
    void fileNamePart()
    {
        QFETCH(QString, name);
        QFETCH(QString, part);
        const QString made = FileNamePart(name);
        QCOMPARE(made, part);
        // Whatever the name: a name of one folder entry, within the limit, in whole characters.
        QVERIFY(made.toUtf8().size() <= FileNamePartBytes);
        // A lone surrogate or a split character would not survive the UTF-8 round trip unchanged,
        // so equality here means whole characters.
        QCOMPARE(QString::fromUtf8(made.toUtf8()), made);
        // Feeding the result back in must change nothing, so a part that is passed through again
        // does not drift.
        QCOMPARE(FileNamePart(made), made);
    }
};

// No application object is created; the function under test is called directly.
QTEST_APPLESS_MAIN(TestFileNamePart)
#include "tst_filenamepart.moc"
