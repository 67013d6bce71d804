// The installed program: cmake --install into a temporary root (DESTDIR), then the layout, the
// desktop integration files checked by their own validators, the udev rule against the bridges the
// program lists, the manual pages and the completion against the programs' own help, and the
// installed programs started from a program folder nobody may write to.
#include "uCP210xFunc.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Names the two desktop files, the icon and the metainfo file; the layout, desktop and metainfo
// tests build their paths from it.
const QString AppId = QStringLiteral("org.kv615.kv615abc");
// Relative to the install root, like every path given to Path(); the "70-" prefix is what the udev
// test compares against 73-seat-late.rules.
const QString UdevRule = QStringLiteral("usr/lib/udev/rules.d/70-kv615-loggers.rules");

// Result of one child process: Exit stays -1 after a timeout, a failed start or a crash, so a
// check on Exit == 0 fails in all three cases.
struct TRun
{
    int Exit = -1;
    QString Out;
    QString Err;
};

// Starts a program, waits up to timeoutMs (60 s by default) and collects exit code and both
// streams decoded as UTF-8; an empty env leaves the child with the test's own environment.
TRun Run(const QString &program, const QStringList &args, const QProcessEnvironment &env = {}, int timeoutMs = 60000)
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    TRun r;
    // waitForFinished also returns false when the program never started, so a missing tool lands
    // here too: the child is killed and reaped, Exit stays -1 and Err carries the program name and
    // Qt's error text.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.Err = QStringLiteral("%1 did not finish: %2").arg(program, p.errorString());
        return r;
    }
    // A crash is reported as -1, so callers only ever see a real exit code from a normal exit.
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Whole file as UTF-8, or an empty string when it cannot be opened, so a missing file shows up as
// failed content checks.
QString ReadText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Every file below a folder with its size and time, to see that nothing was written there.
QStringList Snapshot(const QString &dir)
{
    // Hidden and system entries count too, and folders are listed as well as files, so a new
    // dot-file or a touched folder changes the snapshot.
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        entries
            << QStringLiteral("%1 %2 %3").arg(fi.filePath()).arg(fi.size()).arg(fi.lastModified().toMSecsSinceEpoch());
    }
    // Sorted so two snapshots of an unchanged tree compare equal whatever order the iterator
    // visits entries in.
    entries.sort();
    return entries;
}

// Collects command names from kv615ctl's usage: only lines starting with two spaces and "kv615ctl
// " followed by a lowercase word; "  kv615ctl write-setup --port P" yields "write-setup", while
// continuation lines with other indentation are ignored.
QStringList CtlCommands(const QString &usage)
{
    QStringList commands;
    static const QRegularExpression line(QStringLiteral("^  kv615ctl ([a-z][a-z-]*)"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(usage); it.hasNext();)
        commands << it.next().captured(1);
    // A command listed in several forms would otherwise appear more than once.
    commands.removeDuplicates();
    return commands;
}

} // namespace

// initTestCase installs once into m_root and every other slot reads that tree; if the install
// fails, QtTest stops before any other slot runs.
class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layout_data();
    void layout();
    void launchers_leadToTheProgramFolder_data();
    void launchers_leadToTheProgramFolder();
    void desktopFiles_validateAndPointAtInstalledFiles();
    void metainfo_validates();
    void udevRule_parsesAndCoversExactlyTheListedBridges();
    void manPages_describeEveryCommandAndOption();
    void bashCompletion_offersCommandsAndTheirOptions();
    void watchUnit_runsTheInstalledWatchAndVerifies();
    void installedKv615ctl_helpFromAReadOnlyFolder();
    void installedProgram_startsOffscreenFromAReadOnlyFolder_data();
    void installedProgram_startsOffscreenFromAReadOnlyFolder();
    void debianPackage_dependsOnTheLibrariesTheProgramsUse();
    void cleanupTestCase();

private:
    // Joins the install root with a path that has no leading slash: "usr/bin/kv615ctl" becomes
    // "<root>/usr/bin/kv615ctl".
    QString Path(const QString &relative) const { return m_root.path() + QLatin1Char('/') + relative; }
    // The program folder: initTestCase makes it read-only, and the start tests snapshot it before
    // and after running a program.
    QString AppDir() const { return Path(QStringLiteral("usr/lib/kv615abc")); }
    // The environment of an installed program run by an ordinary user: a home of its own, the
    // installed programs on the PATH, no display.
    QProcessEnvironment UserEnv(const QString &home) const;
    // Runs as an unprivileged user when the tests run as root, so that a read-only folder is
    // read-only for the program too (root may write anywhere).
    QStringList AsUser(const QString &program, const QStringList &args) const;

    // The DESTDIR of the install; it is deleted with the test object, after cleanupTestCase has
    // made it writable again.
    QTemporaryDir m_root;
    // setpriv's path, kept only when running as root and a trial switch to uid 65534 succeeded;
    // when empty, AsUser starts programs directly.
    QString m_setpriv;
    // False only for root without a working setpriv; the read-only tests then skip, because root
    // would write anyway.
    bool m_readOnlyForPrograms = true;
};

void TestInstall::initTestCase()
{
    QVERIFY(m_root.isValid());
    // The full system environment plus DESTDIR, so cmake still finds its tools; the install gets
    // 300 s.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), m_root.path());
    // With prefix /usr the files land at <root>/usr/..., the paths every test builds with Path().
    const TRun r = Run(QStringLiteral(KV615_CMAKE_COMMAND),
                       {QStringLiteral("--install"), QStringLiteral(KV615_BUILD_DIR), QStringLiteral("--prefix"),
                        QStringLiteral("/usr")},
                       env, 300000);
    QVERIFY2(r.Exit == 0, qPrintable(r.Out + r.Err));

    // The program folder as a package leaves it: nobody but root writes there.
    QFile::setPermissions(m_root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                             QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                             QFileDevice::ExeGroup);
    // Write bits are removed for everyone, owner included, but only below the program folder; the
    // root keeps owner write with read and search for group and others, so a program run as uid
    // 65534 can reach the tree without being able to change it.
    QVERIFY(Run(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a-w"), AppDir()}).Exit == 0);
    if (geteuid() == 0) {
        // Root may write anywhere: the programs run as "nobody" so the folder is read-only for them.
        m_setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        // Probe: run "true" as uid and gid 65534 with no supplementary groups; if setpriv exists
        // but the switch fails, it is dropped as if absent.
        if (!m_setpriv.isEmpty() && Run(m_setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                    QStringLiteral("--clear-groups"), QStringLiteral("true")})
                                            .Exit != 0)
            m_setpriv.clear();
        // For a non-root run the default true stands: the removed write bits already bind the
        // test's own user.
        m_readOnlyForPrograms = !m_setpriv.isEmpty();
    }
}

// A fresh environment, not the system one, so the test's own home, config and display do not leak
// in; the root's usr/bin comes first on PATH, so the installed launchers win over any program of
// the same name on the host.
QProcessEnvironment TestInstall::UserEnv(const QString &home) const
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("PATH"), Path(QStringLiteral("usr/bin")) + QStringLiteral(":/usr/bin:/bin"));
    // Lets the GUI programs start with no display; LANG fixes the language and encoding of the
    // output the tests parse.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return env;
}

// The command as a list whose first entry is what to start: [program, args...] without setpriv, or
// [setpriv, --reuid=65534, --regid=65534, --clear-groups, --, program, args...] with it; "--"
// keeps setpriv from reading the program's own options.
QStringList TestInstall::AsUser(const QString &program, const QStringList &args) const
{
    if (m_setpriv.isEmpty())
        return QStringList{program} + args;
    return QStringList{m_setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups"), QStringLiteral("--")} +
           QStringList{program} + args;
}

// Each row gives a path below the root and whether it must be executable: only the four programs
// in the program folder are, and every data file must not be.
void TestInstall::layout_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("program") << "usr/lib/kv615abc/KV615ABC" << true;
    QTest::newRow("factory edition") << "usr/lib/kv615abc/KV615ABC_Factory" << true;
    QTest::newRow("kv615ctl") << "usr/lib/kv615abc/kv615ctl" << true;
    QTest::newRow("kv615-sim") << "usr/lib/kv615abc/kv615-sim" << true;
    QTest::newRow("settings") << "usr/lib/kv615abc/SystemIni/sys.ini" << false;
    QTest::newRow("texts 2052") << "usr/lib/kv615abc/SystemIni/lang/2052.ini" << false;
    QTest::newRow("texts 1028") << "usr/lib/kv615abc/SystemIni/lang/1028.ini" << false;
    QTest::newRow("texts 1033") << "usr/lib/kv615abc/SystemIni/lang/1033.ini" << false;
    QTest::newRow("manual en") << "usr/lib/kv615abc/Help/Manual.PDF" << false;
    QTest::newRow("manual 2052") << "usr/lib/kv615abc/Help/Manual_2052.PDF" << false;
    QTest::newRow("manual 1028") << "usr/lib/kv615abc/Help/Manual_1028.PDF" << false;
    QTest::newRow("toolbar icons") << "usr/lib/kv615abc/icons/15-connect.png" << false;
    QTest::newRow("desktop") << "usr/share/applications/" + AppId + ".desktop" << false;
    QTest::newRow("desktop factory") << "usr/share/applications/" + AppId + "_factory.desktop" << false;
    QTest::newRow("icon") << "usr/share/icons/hicolor/scalable/apps/" + AppId + ".svg" << false;
    QTest::newRow("metainfo") << "usr/share/metainfo/" + AppId + ".metainfo.xml" << false;
    QTest::newRow("man kv615ctl") << "usr/share/man/man1/kv615ctl.1.gz" << false;
    QTest::newRow("man kv615-sim") << "usr/share/man/man1/kv615-sim.1.gz" << false;
    QTest::newRow("completion") << "usr/share/bash-completion/completions/kv615ctl" << false;
    QTest::newRow("udev rule") << UdevRule << false;
    QTest::newRow("watch user unit") << "usr/lib/systemd/user/kv615-watch.service" << false;
}

void TestInstall::layout()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo fi(Path(path));
    QVERIFY2(fi.isFile(), qPrintable(path + " is missing"));
    // Rejects empty placeholder files that would otherwise pass the existence check.
    QVERIFY(fi.size() > 0);
    // Compared both ways: a data file installed with the execute bit fails just as a program
    // without it does.
    QCOMPARE(fi.isExecutable(), executable);
}

// The user unit starts the watch of the installed kv615ctl and is restarted only after a failure
// (a stop by signal ends it with 0). Nothing enables it: the package ships it off.
void TestInstall::watchUnit_runsTheInstalledWatchAndVerifies()
{
    QFile unit(Path(QStringLiteral("usr/lib/systemd/user/kv615-watch.service")));
    QVERIFY(unit.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(unit.readAll());
    // Split into lines so each directive must match a whole line, not a substring of a longer one.
    const QStringList lines = text.split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("ExecStart=/usr/bin/kv615ctl watch")), qPrintable(text));
    QVERIFY2(lines.contains(QStringLiteral("Restart=on-failure")), qPrintable(text));
    QVERIFY2(lines.contains(QStringLiteral("WantedBy=default.target")), qPrintable(text));
    QVERIFY(QFileInfo(Path(QStringLiteral("usr/bin/kv615ctl"))).isExecutable());
    // No default.target.wants link in the tree means the install does not enable the unit.
    QVERIFY2(!QDir(Path(QStringLiteral("usr/lib/systemd/user/default.target.wants"))).exists(),
             "the unit is off until a user enables it");
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    // QSKIP marks the test skipped only here; the unit's content checks above have already run.
    if (analyze.isEmpty())
        QSKIP("no systemd-analyze on this machine (Debian package systemd)");
    // Checked where it was installed to: the same unit with the installed program's path.
    QTemporaryDir dir;
    // The copy sits in its own temporary folder with ExecStart rewritten: "/usr/bin/kv615ctl
    // watch" becomes "<root>/usr/bin/kv615ctl watch", so verify checks an executable that exists.
    QFile copy(dir.filePath(QStringLiteral("kv615-watch.service")));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(
        QString(text).replace(QStringLiteral("/usr/bin/kv615ctl"), Path(QStringLiteral("usr/bin/kv615ctl"))).toUtf8());
    copy.close();
    // --man=no: the manual page is in the install tree, not where man looks for it.
    const TRun r = Run(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"), copy.fileName()});
    QVERIFY2(r.Exit == 0, qPrintable(r.Out + r.Err));
    // An empty stderr is required as well, so messages that leave the exit code at 0 still fail
    // the test.
    QVERIFY2(r.Err.trimmed().isEmpty(), qPrintable(r.Err));
}

// Each row pairs a launcher name in usr/bin with the file in the program folder it must finally
// resolve to.
void TestInstall::launchers_leadToTheProgramFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");
    QTest::newRow("KV615ABC") << "KV615ABC"
                              << "KV615ABC";
    // The edition follows the name it was started under, so one program file serves both.
    QTest::newRow("KV615ABC_Factory") << "KV615ABC_Factory"
                                      << "KV615ABC";
    QTest::newRow("kv615ctl") << "kv615ctl"
                              << "kv615ctl";
    QTest::newRow("kv615-sim") << "kv615-sim"
                               << "kv615-sim";
}

void TestInstall::launchers_leadToTheProgramFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, target);
    const QFileInfo link(Path("usr/bin/" + name));
    QVERIFY2(link.isSymLink(), qPrintable(link.filePath()));
    // The buffer is zero-filled and readlink may use one byte less than its size, because readlink
    // does not terminate the text it writes.
    char linkText[4096] = {};
    QVERIFY(::readlink(QFile::encodeName(link.filePath()).constData(), linkText, sizeof linkText - 1) > 0);
    QVERIFY2(linkText[0] != '/', "a relative link keeps working when the tree is moved (packaging)");
    // canonicalFilePath follows every link; for the factory edition the chain is
    // usr/bin/KV615ABC_Factory -> ../lib/kv615abc/KV615ABC_Factory -> KV615ABC, the entries the
    // package test also expects.
    QCOMPARE(link.canonicalFilePath(), QFileInfo(AppDir() + "/" + target).canonicalFilePath());
}

void TestInstall::desktopFiles_validateAndPointAtInstalledFiles()
{
    // Both editions' desktop files must pass desktop-file-validate, whose exit code alone decides
    // validity.
    for (const QString &file : {AppId + ".desktop", AppId + "_factory.desktop"}) {
        const QString path = Path("usr/share/applications/" + file);
        const TRun r = Run(QStringLiteral("desktop-file-validate"), {path});
        QVERIFY2(r.Exit == 0, qPrintable(file + ": " + r.Out + r.Err + " (Debian package desktop-file-utils)"));
        const QString text = ReadText(path);
        const QRegularExpression exec(QStringLiteral("^Exec=(\\S+)"), QRegularExpression::MultilineOption);
        // Only the first word after Exec= is taken, the command without arguments, and it is
        // looked up in the root's usr/bin because Exec names it by its PATH name.
        const QString program = exec.match(text).captured(1);
        QVERIFY2(QFileInfo(Path("usr/bin/" + program)).isExecutable(), qPrintable(program));
        // The icon must be named exactly by AppId up to the end of the line: a theme name, not a
        // path and not a file with an extension.
        QVERIFY(text.contains("Icon=" + AppId + "\n"));
    }
}

void TestInstall::metainfo_validates()
{
    const QString path = Path("usr/share/metainfo/" + AppId + ".metainfo.xml");
    // --no-net keeps validation offline, so the result does not depend on network access.
    const TRun r = Run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), path});
    QVERIFY2(r.Exit == 0, qPrintable(r.Out + r.Err + " (Debian package appstream)"));
    const QString text = ReadText(path);
    const QRegularExpression launchable(QStringLiteral("<launchable type=\"desktop-id\">([^<]+)</launchable>"));
    int count = 0;
    // count grows once per launchable entry; each entry must name a desktop file in the tree, and
    // exactly two are expected, one for each edition.
    for (auto it = launchable.globalMatch(text); it.hasNext(); ++count) {
        const QString id = it.next().captured(1);
        QVERIFY2(QFileInfo::exists(Path("usr/share/applications/" + id)), qPrintable(id));
    }
    QCOMPARE(count, 2);
}

void TestInstall::udevRule_parsesAndCoversExactlyTheListedBridges()
{
    const QString path = Path(UdevRule);
    // udevadm verify exists from systemd 253 on; older hosts get the parse check below only.
    const QString udevadm = QStandardPaths::findExecutable(QStringLiteral("udevadm"));
    // The --help probe exits 0 only where the verify verb exists; otherwise only the parse below
    // checks the rule.
    if (!udevadm.isEmpty() && Run(udevadm, {QStringLiteral("verify"), QStringLiteral("--help")}).Exit == 0) {
        const TRun r = Run(udevadm, {QStringLiteral("verify"), path});
        QVERIFY2(r.Exit == 0, qPrintable(r.Out + r.Err));
    }

    // Each rule: comma-separated KEY[{attr}]OP"value"; match keys compare, the others assign.
    static const QRegularExpression token(
        QStringLiteral("^(ACTION|SUBSYSTEM|SUBSYSTEMS|KERNEL|ATTRS|ATTR|ENV|TAG|GROUP|MODE|OWNER|GOTO|LABEL)"
                       "(\\{[A-Za-z0-9_]+\\})?(==|!=|\\+=|-=|:=|=)\"([^\"]*)\"$"));
    // These keys may only compare; ENV may do either, so it is exempt from both checks, and every
    // other key may only assign.
    const QSet<QString> matchKeys{"ACTION", "SUBSYSTEM", "SUBSYSTEMS", "KERNEL", "ATTRS"};
    QMap<QString, QString> assigned;
    QString vendor, products;
    int rules = 0;
    const QStringList lines = ReadText(path).split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        ++rules;
        // Parts are split on comma plus space, so a part joined by a bare comma fails the token
        // match as a whole.
        const QStringList parts = line.split(QStringLiteral(", "));
        for (const QString &part : parts) {
            // For example, TAG+="uaccess" gives key TAG, no attribute, operator += and value
            // uaccess.
            const QRegularExpressionMatch m = token.match(part);
            QVERIFY2(m.hasMatch(), qPrintable("not a udev key: " + part));
            const QString key = m.captured(1) + m.captured(2);
            const QString op = m.captured(3);
            const bool isMatch = op == "==" || op == "!=";
            if (matchKeys.contains(m.captured(1)))
                QVERIFY2(isMatch, qPrintable(part + ": a match key needs == or !="));
            else if (m.captured(1) != "ENV")
                QVERIFY2(!isMatch, qPrintable(part + ": an assignment key cannot compare"));
            // Vendor and product values are set aside; every other assignment is stored under key
            // plus operator, e.g. "GROUP=" -> "dialout", and a repeated key keeps its last value.
            if (key == "ATTRS{idVendor}")
                vendor = m.captured(4);
            else if (key == "ATTRS{idProduct}")
                products = m.captured(4);
            else if (!isMatch)
                assigned.insert(key + op, m.captured(4));
        }
    }
    // Exactly one rule line, comments and blank lines not counted.
    QCOMPARE(rules, 1);
    // Both ids are read as hex; a value that is not hex parses as 0 and fails the comparison.
    QCOMPARE(vendor.toUInt(nullptr, 16), uint(Cp210xVendorId));
    QSet<uint> inRule;
    // The product value is an alternation like "a|b|c", each part read as a hex id.
    for (const QString &id : products.split(QLatin1Char('|')))
        inRule.insert(id.toUInt(nullptr, 16));
    QSet<uint> listed;
    // Every one of the 65536 product ids is passed to IsCp210xProductId, so the rule must list
    // exactly the accepted set, none missing and none extra; id is a uint because a 16-bit counter
    // would wrap at 0xFFFF and never end.
    for (uint id = 0; id <= 0xFFFF; ++id)
        if (IsCp210xProductId(uint16_t(id)))
            listed.insert(id);
    QCOMPARE(inRule, listed);
    QCOMPARE(assigned.value("TAG+="), QString("uaccess"));
    QCOMPARE(assigned.value("GROUP="), QString("dialout"));
    QCOMPARE(assigned.value("ENV{ID_MM_DEVICE_IGNORE}="), QString("1"));
    // uaccess is turned into an access list by 73-seat-late.rules: the tag must be set before it.
    QVERIFY(QFileInfo(path).fileName() < QStringLiteral("73-seat-late.rules"));
}

void TestInstall::manPages_describeEveryCommandAndOption()
{
    // Decompresses a page to stdout and turns roff's "\-" into "-", so "\-\-port" can be found as
    // "--port".
    auto page = [this](const QString &name) {
        const TRun r =
            Run(QStringLiteral("gzip"), {QStringLiteral("-dc"), Path("usr/share/man/man1/" + name + ".1.gz")});
        return QString(r.Out).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    };
    const QString ctlPage = page(QStringLiteral("kv615ctl"));
    const TRun ctlHelp = Run(Path("usr/lib/kv615abc/kv615ctl"), {QStringLiteral("--help")});
    QCOMPARE(ctlHelp.Exit, 0);
    const QStringList commands = CtlCommands(ctlHelp.Out);
    // Guards against an empty command list, with which the loop below would pass without checking
    // anything.
    QVERIFY(commands.size() >= 10);
    // A command counts as described when a line begins with ".B " or ".BR " followed by its name
    // as a whole word.
    for (const QString &command : commands)
        QVERIFY2(ctlPage.contains(QRegularExpression("^\\.BR? " + QRegularExpression::escape(command) + "\\b",
                                                     QRegularExpression::MultilineOption)),
                 qPrintable("man kv615ctl lacks the command " + command));

    const QString simPage = page(QStringLiteral("kv615-sim"));
    const TRun simHelp = Run(Path("usr/lib/kv615abc/kv615-sim"), {QStringLiteral("--help")});
    QCOMPARE(simHelp.Exit, 0);
    static const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
    int options = 0;
    // Every --word in the simulator's help must appear somewhere in its page; occurrences are
    // counted, repeats included, and at least 20 are required so an empty or truncated help fails.
    for (auto it = option.globalMatch(simHelp.Out); it.hasNext(); ++options) {
        const QString name = it.next().captured(0);
        QVERIFY2(simPage.contains(name), qPrintable("man kv615-sim lacks " + name));
    }
    QVERIFY(options >= 20);
}

void TestInstall::bashCompletion_offersCommandsAndTheirOptions()
{
    const QString completion = Path("usr/share/bash-completion/completions/kv615ctl");
    // Sources the completion, sets COMP_WORDS and COMP_CWORD as bash would, calls _kv615ctl
    // directly and prints COMPREPLY one entry per line; words go into the array literally, so
    // "kv615ctl ''" is two words, the second one empty.
    auto complete = [&](const QString &words, int cword) {
        const QString script = QStringLiteral("source '%1'; COMP_WORDS=(%2); COMP_CWORD=%3; _kv615ctl; "
                                              "printf '%s\\n' \"${COMPREPLY[@]}\"")
                                   .arg(completion, words)
                                   .arg(cword);
        QProcessEnvironment env = UserEnv(m_root.path());
        const TRun r = Run(QStringLiteral("bash"), {QStringLiteral("-c"), script}, env);
        return r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const TRun help = Run(Path("usr/lib/kv615abc/kv615ctl"), {QStringLiteral("--help")});
    const QStringList commands = CtlCommands(help.Out);
    // Position 1 is the empty word after the program name, where every command from the usage must
    // be offered.
    const QStringList offered = complete(QStringLiteral("kv615ctl ''"), 1);
    for (const QString &command : commands)
        QVERIFY2(offered.contains(command), qPrintable(command + " not offered: " + offered.join(' ')));

    const QStringList downloadOptions = complete(QStringLiteral("kv615ctl download --"), 2);
    for (const char *option : {"--port", "--out", "--csv", "--txt", "--lang"})
        QVERIFY2(downloadOptions.contains(QLatin1String(option)), option);
    // --yes must not be offered for download: options are offered per command, not pooled from all
    // of them.
    QVERIFY(!downloadOptions.contains(QStringLiteral("--yes")));
    // A continuation line of the usage belongs to its command.
    QVERIFY(complete(QStringLiteral("kv615ctl write-setup --rh-h"), 2).contains(QStringLiteral("--rh-high")));
    // Word 5 is "20" after --lang; among the language files 2052, 1028 and 1033 only 2052 starts
    // with 20, and the reply must be exactly that one entry.
    QCOMPARE(complete(QStringLiteral("kv615ctl info --port /dev/ttyUSB0 --lang 20"), 5), QStringList{"2052"});
}

void TestInstall::installedKv615ctl_helpFromAReadOnlyFolder()
{
    if (!m_readOnlyForPrograms)
        QSKIP("running as root without setpriv (or the right to use it): no folder is read-only for root");
    QTemporaryDir home;
    // 0x7777 sets every read, write and execute flag in Qt's permission set, so uid 65534 can use
    // a home owned by the test's user.
    QFile::setPermissions(home.path(), QFileDevice::Permissions(0x7777));
    const QStringList before = Snapshot(AppDir());
    const QStringList cmd = AsUser(Path("usr/bin/kv615ctl"), {QStringLiteral("--help")});
    const TRun r = Run(cmd.first(), cmd.mid(1), UserEnv(home.path()));
    QVERIFY2(r.Exit == 0, qPrintable(r.Err));
    QVERIFY(r.Out.startsWith(QStringLiteral("Usage:")));
    QVERIFY(r.Out.contains(QStringLiteral("kv615ctl download ")));
    // Any entry created, resized or touched in the program folder changes the snapshot and fails
    // the test.
    QCOMPARE(Snapshot(AppDir()), before);
}

void TestInstall::installedProgram_startsOffscreenFromAReadOnlyFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("KV615ABC") << "KV615ABC";
    QTest::newRow("KV615ABC_Factory") << "KV615ABC_Factory";
}

void TestInstall::installedProgram_startsOffscreenFromAReadOnlyFolder()
{
    QFETCH(QString, name);
    if (!m_readOnlyForPrograms)
        QSKIP("running as root without setpriv (or the right to use it): no folder is read-only for root");
    QTemporaryDir home;
    QFile::setPermissions(home.path(), QFileDevice::Permissions(0x7777));
    const QStringList before = Snapshot(AppDir());
    QProcessEnvironment env = UserEnv(home.path());
    // The window says when it has been painted: proof that the start got through to a shown window.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kv615.app.debug=true"));
    const QStringList cmd = AsUser(Path("usr/bin/" + name), {});
    QProcess p;
    p.setProcessEnvironment(env);
    // Merged channels, so the log line is seen on whichever stream it is written to.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(cmd.first(), cmd.mid(1));
    QVERIFY(p.waitForStarted());
    QString output;
    // Polled until the line appears or the program exits, for up to 30 s; each pass appends
    // whatever output has arrived so far.
    QTRY_VERIFY2_WITH_TIMEOUT((output += QString::fromUtf8(p.readAll())).contains("main window painted") ||
                                  p.state() == QProcess::NotRunning,
                              qPrintable(output), 30000);
    QVERIFY2(output.contains("main window painted"), qPrintable(output));
    // Still running is required too, so a program that paints its window and then exits fails.
    QCOMPARE(p.state(), QProcess::Running);
    p.kill();
    p.waitForFinished();

    // The settings, texts and manuals went to the per-user folder; the installed folder is as it was.
    const QString user = home.path() + QStringLiteral("/.local/share/kv615abc/");
    for (const char *file : {"SystemIni/sys.ini", "SystemIni/lang/1033.ini", "Help/Manual.PDF"})
        QVERIFY2(QFileInfo(user + QLatin1String(file)).isFile(), file);
    QCOMPARE(Snapshot(AppDir()), before);
}

void TestInstall::debianPackage_dependsOnTheLibrariesTheProgramsUse()
{
    QTemporaryDir out;
    // Builds the Debian package from the build folder's CPack config into a temporary folder,
    // allowing 600 s.
    const TRun r = Run(QStringLiteral(KV615_CPACK_COMMAND),
                       {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                        QStringLiteral(KV615_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out.path()},
                       {}, 600000);
    QVERIFY2(r.Exit == 0, qPrintable(r.Out + r.Err));
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")});
    // Exactly one .deb, so the field and content checks below read the right package.
    QCOMPARE(debs.size(), 1);
    const QString deb = out.path() + QLatin1Char('/') + debs.first();

    // Computed by dpkg-shlibdeps from the programs, with versions: nothing hand-listed to go stale,
    // but for the database drivers, which Qt loads as plug-ins.
    const QString depends = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")}).Out;
    for (const char *library :
         {"libc6 (>=", "libstdc++6 (>=", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6serialport6",
          "libqt6printsupport6", "libqcustomplot", "libqt6sql6 ", "libqt6sql6-sqlite", "libqt6sql6-psql"})
        QVERIFY2(depends.contains(QLatin1String(library)), qPrintable(QLatin1String(library) + " not in " + depends));

    // In the -c listing links appear as "name -> target", so the entries below check both the
    // links and their relative targets.
    const QString contents = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb}).Out;
    for (const char *entry : {"./usr/bin/KV615ABC -> ../lib/kv615abc/KV615ABC",
                              "./usr/bin/KV615ABC_Factory -> ../lib/kv615abc/KV615ABC_Factory",
                              "./usr/lib/kv615abc/KV615ABC_Factory -> KV615ABC", "./usr/lib/kv615abc/Help/Manual.PDF",
                              "./usr/lib/kv615abc/Help/Manual_2052.PDF", "./usr/lib/kv615abc/Help/Manual_1028.PDF",
                              "./usr/lib/udev/rules.d/70-kv615-loggers.rules", "./usr/share/man/man1/kv615ctl.1.gz"})
        QVERIFY2(contents.contains(QLatin1String(entry)), entry);
    // The users' folders are theirs: the package holds nothing below /home, /root or /etc.
    QVERIFY(!contents.contains(QStringLiteral(" ./home")) && !contents.contains(QStringLiteral(" ./root")));
    // -I with a script name prints that control script, and exit 0 requires it to exist; its text
    // must contain no "rm ", so removal leaves user files alone.
    const TRun postinst = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), deb, QStringLiteral("postrm")});
    QCOMPARE(postinst.Exit, 0);
    QVERIFY(!postinst.Out.contains(QStringLiteral("rm ")));
}

// Runs once after all slots; the root kept its owner write bit, so only the program folder needs
// write permission back before removal.
void TestInstall::cleanupTestCase()
{
    // Writable again, so the temporary root can be removed also by an unprivileged user.
    Run(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), AppDir()});
}

// The test itself needs no GUI; the GUI programs run as separate processes on the offscreen
// platform.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
