// kv615ctl: the logger from the command line, on the same link, scheduler, history codec and
// export writers as the window.
#include "uArchiveSummaryTable.h"
#include "uCP210xFunc.h"
#include "uCtlArchive.h"
#include "uCtlAudit.h"
#include "uCtlConsole.h"
#include "uCtlDownloadAll.h"
#include "uCtlReport.h"
#include "uCtlSession.h"
#include "uCtlStop.h"
#include "uCtlText.h"
#include "uCtlWatch.h"
#include "uDataRules.h"
#include "uDownloadRecord.h"
#include "uExportWriters.h"
#include "uHistoryFile.h"
#include "uIniFile.h"
#include "uLangIniObj.h"
#include "uPubShareInfo.h"
#include "uSafeFile.h"
#include "uSetupRules.h"
#include "uSysFiles.h"
#include "uSysFunc.h"
#include "uVersion.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>
#include <QScopeGuard>
#include <QSet>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// The whole help text, also cut into per-command help by CommandUsage: paragraphs are split at
// blank lines; in the first one a command's own line starts with two spaces and "kv615ctl ", its
// continuation lines with at least five spaces, and the later notes are picked by their first
// words (ARCHIVE, EXPORT OPTIONS, Messages, PORT). Changing that layout changes what each
// command's --help prints.
const char *const UsageText =
    "Usage:\n"
    "  kv615ctl --version                               the program's version\n"
    "  kv615ctl COMMAND --help                          the usage of one command\n"
    "  kv615ctl ports                                   detected logger ports, one name per line\n"
    "  kv615ctl info     --port PORT [--json]           handshake, read information, print the fields\n"
    "  kv615ctl current  --port PORT [--json]           handshake, read current values and offsets\n"
    "  kv615ctl download --port PORT --out FILE.log [--csv FILE] [--txt FILE] [--lang CODE] [EXPORT OPTIONS]\n"
    "                    [--archive NAME]\n"
    "                    (FILE.log.json, the download record, is written beside FILE.log)\n"
    "  kv615ctl convert  FILE.log (--csv FILE | --txt FILE) [--lang CODE] [EXPORT OPTIONS]\n"
    "  kv615ctl report   FILE.log (--pdf OUT.pdf | --json) [--lang CODE] [--delta-h KJ]\n"
    "                    [--t-high H --t-low L] [--rh-high H --rh-low L]   (limits where the record gives none)\n"
    "                    [--archive NAME] [--sign-as NAME --meaning reviewed|approved]\n"
    "  kv615ctl sync-time --port PORT [--archive NAME]\n"
    "  kv615ctl delete   --port PORT --yes [--force] [--archive NAME]\n"
    "                       refused (status 2) while records the logger holds are not in the archive,\n"
    "                       or the archive cannot be reached; --force deletes them all the same\n"
    "  kv615ctl restore-factory --port PORT --yes [--archive NAME]\n"
    "  kv615ctl write-setup --port PORT --name NAME --interval S --loop 0|1 --start 0|1 --delay S\n"
    "                       --t-high H --t-low L --rh-high H --rh-low L\n"
    "  kv615ctl write-offsets --port PORT (--user | --factory) --t T --rh RH --p P\n"
    "                    (these record the change in the archive's audit trail, --archive NAME)\n"
    "  kv615ctl download-all --dir DIR [--csv] [--txt] [--lang CODE] [--archive NAME]\n"
    "                       every logger port at once, each kept as a history file in DIR\n"
    "  kv615ctl watch    [--dir DIR] [--json] [--lang CODE] [--archive NAME]\n"
    "                    [--delete-after-archive [--restart]]\n"
    "                       until stopped, each logger read when its port appears, kept in DIR (default:\n"
    "                       the user's data/ folder) and archived; a line per logger (--json: JSON lines\n"
    "                       with Port, Name, Serial, Result, Samples, New, Conflicts, Seconds, File,\n"
    "                       Message). Exits 0 when stopped by SIGINT or SIGTERM\n"
    "                       --delete-after-archive: the logger's records are deleted once the archive\n"
    "                       is read back holding every sample of the download and the logger still\n"
    "                       holds the count downloaded (else it is read again first); a queued or failed\n"
    "                       import keeps them, the line says why (JSON: Deleted, Note)\n"
    "                       --restart: after the delete, the settings read before it are written back and\n"
    "                       the clock is set; settings the logger then reports otherwise are named\n"
    "                       (JSON: Restarted)\n"
    "  kv615ctl archive import FILE.log... [--serial S] [--archive NAME]\n"
    "                       (a file without a download record needs --serial)\n"
    "  kv615ctl archive list [--json] [--archive NAME]\n"
    "  kv615ctl archive series --serial S [--from T] [--to T] (--csv FILE | --txt FILE | --json)\n"
    "                       [--summary] [--lang CODE] [EXPORT OPTIONS] [--archive NAME]\n"
    "                       --summary: a row per hour of the logger's clock that holds samples in the\n"
    "                       range: its first and last sample's time, their count, and each measured\n"
    "                       channel's lowest, highest and mean reading (the mean with two decimals)\n"
    "  kv615ctl archive report --serial S [--from T] [--to T] (--pdf OUT.pdf | --json) [--lang CODE]\n"
    "                       [--delta-h KJ] [--t-high H --t-low L] [--rh-high H --rh-low L] [--archive NAME]\n"
    "                       [--sign-as NAME --meaning reviewed|approved]\n"
    "                       the limits of the downloads' records win: those of the latest download in\n"
    "                       the range whose record holds temperature limits (with that record's humidity\n"
    "                       limits, or none); --t-high, --t-low, --rh-high and --rh-low count only when\n"
    "                       no download's record holds any\n"
    "  kv615ctl archive sync [--archive NAME]      send the downloads waiting for the archive\n"
    "  kv615ctl archive verify [--archive NAME]    files and samples against the archive\n"
    "  kv615ctl audit list [--serial S] [--from T] [--to T] [--json] [--lang CODE] [--archive NAME]\n"
    "                       the audit trail's entries, in the order they were appended; details\n"
    "                       in words (--lang), or as stored with --json\n"
    "  kv615ctl audit verify [--archive NAME]      walk the audit trail's chain of hashes\n"
    "\n"
    "ARCHIVE: every kept download goes to the site archive. NAME is an SQLite file or a postgresql://\n"
    "URI; without --archive, KV615_ARCHIVE names it, then ArchiveUrl of sys.ini, else archive.sqlite\n"
    "beside data/. A download the archive cannot take now (not reached, busy) is kept, says \"queued\"\n"
    "and is sent by the next download or archive sync; one it refuses (another kind, an account that\n"
    "may not write, a damaged file) is kept and said as refused, status 5. T is yyyy-MM-dd[ hh:mm[:ss]]\n"
    "on the logger's clock; for audit list it is in UTC, as the audit trail keeps its times.\n"
    "\n"
    "EXPORT OPTIONS: --encoding utf-8|utf-8-bom|gb18030|big5  --separator comma|semicolon\n"
    "                --decimal point|comma   (the defaults write UTF-8 with \",\" and \".\")\n"
    "\n"
    "Messages follow the terminal's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG; English unless one\n"
    "names Chinese). --lang CODE (2052, 1028 or 1033) sets the messages and the captions of exports and\n"
    "reports; without it those captions follow LangCode of sys.ini.\n"
    "\n"
    "PORT is a serial device path. Every command that talks to a logger takes --wait-silence: each\n"
    "answer then ends with 800 ms of silence, also when it is complete earlier (sys.ini EarlyAnswer=0).\n"
    "Exit status: 0 success, 1 the logger did not answer correctly (download-all: any logger failed),\n"
    "2 usage error, refused value or refused request (delete: records not in the archive), 3 port not\n"
    "present or cannot be opened, 4 file error, 5 the archive cannot be reached or refuses (newer schema,\n"
    "no right to write, damaged), 6 archive verify found a difference or audit verify a broken chain\n"
    "(it names the first broken entry).\n";

// One command's row in the table that ParseArgs checks the arguments against and CommandUsage uses
// to pick the notes.
struct TCommandSyntax
{
    // Option names without the leading "--"; the argument after such an option is always taken as
    // its value.
    QSet<QString> Values;   // options followed by a value
    QSet<QString> Flags;    // options without one
    // Looked up among the given value options only, so each name here must also be in Values.
    QSet<QString> Required; // options that must be given
    // An exact count otherwise; the error for a wrong nonzero count speaks of one input file.
    int Positional = 0;     // number of plain arguments; -1: one or more
};

// Built once, on the first call, and handed out by reference to ParseArgs and CommandUsage. The
// archive and audit rows hold the union of their subcommands' options; Archive() and Audit()
// narrow them per subcommand.
const QMap<QString, TCommandSyntax> &Commands()
{
    static const QMap<QString, TCommandSyntax> commands = {
        {"ports", {{}, {}, {}, 0}},
        {"info", {{"port"}, {"json", "wait-silence"}, {"port"}, 0}},
        {"current", {{"port"}, {"json", "wait-silence"}, {"port"}, 0}},
        {"download",
         {{"port", "out", "csv", "txt", "lang", "encoding", "separator", "decimal", "archive"},
          {"wait-silence"},
          {"port", "out"},
          0}},
        {"download-all", {{"dir", "lang", "archive"}, {"csv", "txt", "wait-silence"}, {"dir"}, 0}},
        {"watch", {{"dir", "lang", "archive"}, {"json", "wait-silence", "delete-after-archive", "restart"}, {}, 0}},
        // archive SUBCOMMAND [FILE...]: which options a subcommand takes is checked by Archive().
        {"archive",
         {{"archive", "serial", "from", "to", "csv", "txt", "pdf", "lang", "encoding", "separator", "decimal",
           "delta-h", "t-high", "t-low", "rh-high", "rh-low", "sign-as", "meaning"},
          {"json", "summary"},
          {},
          -1}},
        {"audit", {{"archive", "serial", "from", "to", "lang"}, {"json"}, {}, -1}},
        {"convert", {{"csv", "txt", "lang", "encoding", "separator", "decimal"}, {}, {}, 1}},
        {"report",
         {{"pdf", "lang", "delta-h", "t-high", "t-low", "rh-high", "rh-low", "archive", "sign-as", "meaning"},
          {"json"},
          {},
          1}},
        {"sync-time", {{"port", "archive"}, {"wait-silence"}, {"port"}, 0}},
        {"delete", {{"port", "archive"}, {"yes", "force", "wait-silence"}, {"port"}, 0}},
        {"restore-factory", {{"port", "archive"}, {"yes", "wait-silence"}, {"port"}, 0}},
        {"write-setup",
         {{"port", "name", "interval", "loop", "start", "delay", "t-high", "t-low", "rh-high", "rh-low", "archive"},
          {"wait-silence"},
          {"port", "name", "interval", "loop", "start", "delay", "t-high", "t-low", "rh-high", "rh-low"},
          0}},
        {"write-offsets",
         {{"port", "t", "rh", "p", "archive"}, {"user", "factory", "wait-silence"}, {"port", "t", "rh", "p"}, 0}},
    };
    // The reference stays valid for the whole run, as the map is a function-local static.
    return commands;
}

// What ParseArgs makes of the arguments after the command name; main and the command functions
// read only this.
struct TArgs
{
    QString Command;
    // A repeated option keeps its last value.
    QMap<QString, QString> Values;
    // A repeated flag counts once.
    QSet<QString> Flags;
    // Holds every argument not starting with "--", and a bare "--" too; for archive and audit the
    // first one is the subcommand.
    QStringList Positional;
    bool Help = false; // COMMAND --help: the rest is not checked
};

// The command a usage error refers to, for its pointer to the help; empty while none is known.
QString UsageCommand;

// The usage of one command: its lines of UsageText, then the notes that apply to it.
QString CommandUsage(const QString &command)
{
    // The first paragraph is the command list; the rest are notes.
    const QStringList paragraphs = QString::fromUtf8(UsageText).split(QStringLiteral("\n\n"));
    QString out = QStringLiteral("Usage:\n");
    // Whether the line at hand belongs to the command asked for; it carries over from a command
    // line to its continuation lines.
    bool own = false;
    // "Usage:" itself starts with neither prefix, so it sets own to false and is never copied
    // twice.
    for (const QString &line : paragraphs.first().split(QLatin1Char('\n'))) {
        // A command's first line names it; its continuation lines are indented further.
        if (line.startsWith(QLatin1String("  kv615ctl ")))
            own = line.mid(11).section(QLatin1Char(' '), 0, 0) == command;
        else if (!line.startsWith(QLatin1String("     ")))
            own = false;
        // For "archive" every "  kv615ctl archive ..." line matches, as only the first word after
        // "kv615ctl " is compared, so all its subcommands are listed together.
        if (own)
            out += line + QLatin1Char('\n');
    }
    // The command was already found by ParseArgs, so the lookup always hits.
    const TCommandSyntax &syntax = Commands()[command];
    // Each note is kept when the command takes the option it explains: EXPORT OPTIONS with
    // --encoding, Messages with --lang, ARCHIVE with --archive; other notes (PORT) are always
    // kept.
    for (const QString &paragraph : paragraphs.mid(1)) {
        const bool wanted = paragraph.startsWith(QLatin1String("EXPORT OPTIONS"))
                                ? syntax.Values.contains(QStringLiteral("encoding"))
                            : paragraph.startsWith(QLatin1String("Messages")) ? syntax.Values.contains("lang")
                            : paragraph.startsWith(QLatin1String("ARCHIVE"))  ? syntax.Values.contains("archive")
                                                                              : true;
        if (!wanted)
            continue;
        // The port note is for commands that talk to a logger; the exit statuses are for all.
        QString text = paragraph;
        // Position of the exit statuses inside the PORT note, which shares its paragraph with
        // them.
        const qsizetype exit = text.indexOf(QLatin1String("Exit status"));
        // A command without --wait-silence (ports, convert, report, archive, audit) gets only the
        // part from "Exit status" on, for example convert's help ends with the exit statuses and
        // no port note.
        if (text.startsWith(QLatin1String("PORT")) && exit > 0 &&
            !syntax.Flags.contains(QStringLiteral("wait-silence")))
            text = text.mid(exit);
        out += QLatin1Char('\n') + text;
        // The split removed the paragraphs' trailing newlines, except after the last one, so one
        // is added only where missing.
        if (!out.endsWith(QLatin1Char('\n')))
            out += QLatin1Char('\n');
    }
    return out;
}

// Splits the arguments by the command's table. An option's value is the next argument even when
// it starts with "-" (a low limit of -20); "--name=value" works too.
bool ParseArgs(const QStringList &args, TArgs &out, QString &error)
{
    // Without arguments there is no command to point the help at, so UsageCommand stays empty.
    if (args.isEmpty()) {
        error = QStringLiteral("no command given");
        return false;
    }
    // The command must come first; no option is taken before it.
    out.Command = args.first();
    const auto it = Commands().constFind(out.Command);
    if (it == Commands().constEnd()) {
        error = QStringLiteral("unknown command \"%1\"").arg(out.Command);
        return false;
    }
    const TCommandSyntax &syntax = *it;
    // Set as soon as the command is known, so every later usage error, also one of the option
    // checks below, points at that command's help.
    UsageCommand = out.Command;
    // --help anywhere (not as an option's value) asks for the usage, whatever else is there.
    for (int i = 1; i < args.size(); ++i) {
        // The whole argument must be "--help" or "-h"; "--out=--help" is a value, not a request
        // for help.
        if (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h")) {
            out.Help = true;
            return true;
        }
        // Skips the value of a value option, so "--name --help" names a logger "--help" instead of
        // asking for help.
        if (args[i].startsWith(QLatin1String("--")) && !args[i].contains(QLatin1Char('=')) &&
            syntax.Values.contains(args[i].mid(2)))
            ++i;
    }
    // The real pass; the help pass above returned already when help was asked for.
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // "-20" standing alone and a bare "--" are plain arguments; only a value option's next
        // argument may start with "-".
        if (!a.startsWith(QLatin1String("--")) || a.size() == 2) {
            out.Positional << a;
            continue;
        }
        QString name = a.mid(2);
        QString value;
        bool hasValue = false;
        // Split at the first "=": "--t-low=-20" gives name t-low and value -20, "--out=" gives an
        // empty value.
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        // A value given both ways is not possible: "=" supplies it, else the next argument is
        // consumed.
        if (syntax.Values.contains(name)) {
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    error = QStringLiteral("--%1 needs a value").arg(name);
                    return false;
                }
                // Taken verbatim, even when it looks like another option.
                value = args[++i];
            }
            // insert replaces, so "--port a --port b" keeps b.
            out.Values.insert(name, value);
        } else if (syntax.Flags.contains(name) && !hasValue) {
            out.Flags.insert(name);
        } else {
            error = QStringLiteral("%1 does not take the option --%2").arg(out.Command, name);
            return false;
        }
    }
    // Only presence is checked; an empty value passes here and is refused, where it matters, by
    // the command itself.
    for (const QString &req : syntax.Required) {
        if (!out.Values.contains(req)) {
            error = QStringLiteral("%1 needs --%2").arg(out.Command, req);
            return false;
        }
    }
    // archive and audit need at least one plain argument, their subcommand; the rest need exactly
    // their count (0 or 1).
    if (syntax.Positional < 0) {
        if (out.Positional.isEmpty()) {
            error = QStringLiteral("%1 needs a subcommand").arg(out.Command);
            return false;
        }
    } else if (out.Positional.size() != syntax.Positional) {
        // For "convert a.log b.log" the message still says one input file; for a command taking
        // none it names the first extra argument.
        error = syntax.Positional ? QStringLiteral("%1 needs one input file").arg(out.Command)
                                  : QStringLiteral("unexpected argument \"%1\"").arg(out.Positional.value(0));
        return false;
    }
    return true;
}

// Two lines: what is wrong and where the usage is.
int UsageError(const QString &what, int langCode)
{
    // The first line carries what was wrong; the second points at the command's own help once
    // ParseArgs knew the command, else at the general help.
    PrintError(CtlText(TCtlText::UsageError, langCode).arg(what));
    PrintError(CtlText(TCtlText::SeeHelp, langCode)
                   .arg(UsageCommand.isEmpty() ? QStringLiteral("kv615ctl --help")
                                               : QStringLiteral("kv615ctl %1 --help").arg(UsageCommand)));
    // Returned so that each caller can end with "return UsageError(...)" and exit with status 2.
    return CtlExit::Usage;
}

// The setup dialog's rules: what its fields accept as typed, then the write button's checks in
// their order. Returns the message of the first refusal, or nothing.
std::optional<QString> RefuseSetup(const TArgs &a, int langCode)
{
    // LangIniObj must already exist; main creates it after parsing the arguments and before
    // write-setup reaches here.
    const TLangIniObj &lang = *LangIniObj;
    // The name is checked first, with the same rule as the dialog's field, and its refusal is the
    // dialog's hint text.
    if (!FieldAccepts(TFieldRule::Name, a.Values["name"]))
        return lang.DeviceNameHint;
    // The remaining fields are handed over as typed, unconverted, for ValidateTypedSetup to check
    // in the dialog's order.
    TSetupFields f;
    f.LogInterval = a.Values["interval"];
    f.DelayTimer = a.Values["delay"];
    f.CH1High = a.Values["t-high"];
    f.CH1Low = a.Values["t-low"];
    f.CH2High = a.Values["rh-high"];
    f.CH2Low = a.Values["rh-low"];
    const TSetupCheck checked = ValidateTypedSetup(f);
    if (checked == TSetupCheck::Ok)
        return std::nullopt;
    // The text for the first check that failed, in the message language.
    return SetupCheckText(checked, lang, langCode);
}

// Targets are never overwritten, their folder must exist and take a file, and their name must
// fit the file system. 0 or the exit status.
int CheckTargets(const QStringList &paths, int langCode)
{
    // Absolute paths already seen; empty entries are options not given and are skipped in both
    // passes.
    QStringList seen;
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        const QString absolute = QFileInfo(path).absoluteFilePath();
        // A duplicate is a usage error, found before anything touches the disk; for example --out
        // a.log with --csv a.log.
        if (seen.contains(absolute))
            return UsageError(QStringLiteral("%1 is named twice as a target").arg(path), langCode);
        seen << absolute;
    }
    // Each target in turn; the first failure decides the status and the rest are not checked.
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        // Existing files, folders or links are all refused with status 4, never replaced.
        if (PathExists(path)) {
            PrintError(CtlText(TCtlText::FileExists, langCode).arg(path));
            return CtlExit::File;
        }
        const QString folder = QFileInfo(path).absolutePath();
        if (!PathIsDir(folder)) {
            PrintError(CtlText(TCtlText::FolderMissing, langCode).arg(folder));
            return CtlExit::File;
        }
        // A name the file system cannot hold, or a folder nothing can be written into, fails now,
        // not after a download of a minute.
        const QByteArray name = PathToBytes(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        if (name.size() > NAME_MAX) {
            PrintError(CtlText(TCtlText::WriteFailed, langCode)
                           .arg(path, QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))));
            return CtlExit::File;
        }
        // Opening a TSafeFile on the path is the test that the folder takes a file; its error text
        // goes into the message.
        TSafeFile probe(path);
        if (!probe.Open()) {
            PrintError(CtlText(TCtlText::WriteFailed, langCode).arg(path, probe.ErrorString()));
            return CtlExit::File;
        }
    }
    return CtlExit::Ok;
}

// The export option flags; the defaults are the export's usual bytes.
std::optional<TExportOptions> ExportOptionsOf(const TArgs &a, int langCode, int &status)
{
    // Starts from the type's defaults; each option given overrides one field.
    TExportOptions o;
    // Stays Ok on success; on a refusal it carries UsageError's status and nullopt is returned,
    // which the caller hands on.
    status = CtlExit::Ok;
    if (a.Values.contains("encoding")) {
        // The name is matched by ExportEncodingFromName; a name it does not know is refused.
        const std::optional<TExportEncoding> e = ExportEncodingFromName(a.Values["encoding"]);
        if (!e) {
            status = UsageError(QStringLiteral("--encoding takes utf-8, utf-8-bom, gb18030 or big5"), langCode);
            return std::nullopt;
        }
        o.Encoding = *e;
    }
    if (a.Values.contains("separator")) {
        // Lowercased first, so "Comma" and "SEMICOLON" pass; the character itself is accepted too.
        const QString v = a.Values["separator"].toLower();
        if (v == QLatin1String("comma") || v == QLatin1String(","))
            o.FieldSeparator = ',';
        else if (v == QLatin1String("semicolon") || v == QLatin1String(";"))
            o.FieldSeparator = ';';
        else {
            status = UsageError(QStringLiteral("--separator takes comma or semicolon"), langCode);
            return std::nullopt;
        }
    }
    if (a.Values.contains("decimal")) {
        // Same forms as --separator; the two options are checked independently of each other.
        const QString v = a.Values["decimal"].toLower();
        if (v == QLatin1String("point") || v == QLatin1String("."))
            o.DecimalSeparator = '.';
        else if (v == QLatin1String("comma") || v == QLatin1String(","))
            o.DecimalSeparator = ',';
        else {
            status = UsageError(QStringLiteral("--decimal takes point or comma"), langCode);
            return std::nullopt;
        }
    }
    return o;
}

// The header of an export in the language of headerLang, from the program folder's language file
// (a missing file is said once and the built-in captions are used).
QStringList ExportHeader(int headerLang, int langCode)
{
    // The language file for the captions' language, not necessarily the one used for messages.
    const QString langFile = PubShareInfo->LangFile(headerLang);
    // Only said here; TLangIniObj is still built from that path and the captions come from its
    // built-in values.
    if (!QFileInfo::exists(langFile))
        PrintError(CtlText(TCtlText::NoLanguageFile, langCode).arg(langFile));
    return SampleTableHeader(headerLang, TLangIniObj(langFile));
}

// An encoding that cannot hold a character of the captions is a refused value: exit 2, the
// characters named, nothing written (never a "?" in their place).
int CheckHeaderEncoding(const QStringList &header, const TExportOptions &options, int langCode)
{
    // All captions joined into one text, so one call names every character the chosen encoding
    // cannot hold.
    const QString missing = UnencodableCharacters(header.join(QString()), options.Encoding);
    if (missing.isEmpty())
        return CtlExit::Ok;
    // Status 2 as for a refused value, and no export file has been opened by then.
    PrintError(UnencodableText(missing, options.Encoding, langCode));
    return CtlExit::Usage;
}

// Both limits of a channel or neither; H >= L.
bool LimitsOf(const TArgs &a, const char *high, const char *low, std::optional<TChannelLimits> &out, QString &error)
{
    // With neither option given, out keeps what it held and the channel has no limits from the
    // command line.
    const bool hasHigh = a.Values.contains(high), hasLow = a.Values.contains(low);
    if (!hasHigh && !hasLow)
        return true;
    bool okH = false, okL = false;
    // A missing option reads as 0 with its ok flag false, so one limit alone is refused by the
    // check below.
    const int h = a.Values.value(high).toInt(&okH), l = a.Values.value(low).toInt(&okL);
    // Refused: only one of the pair, a value that is not a whole number (25.5), or high below low.
    // "--t-high 40 --t-low -20" passes, and equal limits pass too.
    if (!hasHigh || !hasLow || !okH || !okL || h < l) {
        error = QStringLiteral("--%1 and --%2 go together, as whole numbers with the high one not below the low one")
                    .arg(QLatin1String(high), QLatin1String(low));
        return false;
    }
    // Built only after both values proved valid.
    out = TChannelLimits{h, l};
    return true;
}

// The figures' options of `report` and `archive report`: --delta-h and the two channels' limits.
// An empty text when they are all right, else what is wrong with them.
QString ReadFigureOptions(const TArgs &a, double &activationEnergy, std::optional<TChannelLimits> &temperature,
                          std::optional<TChannelLimits> &humidity)
{
    // Without --delta-h, activationEnergy keeps the value the caller's options started with.
    if (a.Values.contains("delta-h")) {
        bool ok = false;
        activationEnergy = a.Values["delta-h"].toDouble(&ok);
        // Accepts values above 0 up to 1000; NaN fails the "> 0" test, so the check is written
        // negated.
        if (!ok || !(activationEnergy > 0) || activationEnergy > 1000)
            return QStringLiteral("--delta-h takes the activation energy in kJ/mol, such as 83.14472");
    }
    QString error;
    // Temperature is checked first, and only the first wrong pair is reported.
    if (!LimitsOf(a, "t-high", "t-low", temperature, error) || !LimitsOf(a, "rh-high", "rh-low", humidity, error))
        return error;
    // An empty text means every figure option is usable.
    return QString();
}

// Passes each of --sign-as and --meaning as a pointer that is null when the option was not given,
// so an empty value given on purpose stays distinct from an absent one.
QString SignOptionsError(const TArgs &a, bool pdf, TCtlReportAudit &out)
{
    const QString signAs = a.Values.value("sign-as"), meaning = a.Values.value("meaning");
    return CtlSignOptionsError(a.Values.contains("sign-as") ? &signAs : nullptr,
                               a.Values.contains("meaning") ? &meaning : nullptr, pdf, out);
}

// `report FILE.log`: checks every option and the PDF target before the history file is read, then
// hands the work to RunCtlReport.
int Report(const TArgs &a, int headerLang, int langCode)
{
    TCtlReportOptions o;
    // ParseArgs let this command through only with exactly one plain argument.
    o.Input = a.Positional.first();
    o.Pdf = a.Values.value("pdf");
    o.Json = a.Flags.contains("json");
    // Captions follow headerLang, messages langCode; --lang set both to the same code.
    o.LangCode = headerLang;
    o.MessageLangCode = langCode;
    // At least one output is needed; both together are allowed.
    if (o.Pdf.isEmpty() && !o.Json)
        return UsageError(QStringLiteral("report needs --pdf OUT.pdf or --json"), langCode);
    // The sign options are checked only when the figure options were right, so one message is
    // printed at most.
    QString wrong = ReadFigureOptions(a, o.ActivationEnergy, o.Temperature, o.Humidity);
    if (wrong.isEmpty())
        wrong = SignOptionsError(a, !o.Pdf.isEmpty(), o.Audit);
    if (!wrong.isEmpty())
        return UsageError(wrong, langCode);
    // Resolved for --json as well; CtlArchiveTarget applies the --archive, KV615_ARCHIVE, sys.ini
    // order.
    o.Audit.Target = CtlArchiveTarget(a.Values.value("archive"), langCode);
    // A PDF needs a build that can write one and a target CheckTargets accepts.
    if (!o.Pdf.isEmpty()) {
        if (!CtlCanWritePdf())
            return UsageError(QStringLiteral("this build cannot write PDF reports"), langCode);
        if (const int status = CheckTargets({o.Pdf}, langCode))
            return status;
    }
    return RunCtlReport(o);
}

// `convert`: every refusal that needs no input (options, captions' encoding, targets) comes before
// the history file is read.
int Convert(const TArgs &a, int headerLang, int langCode)
{
    int optionStatus = CtlExit::Ok;
    const std::optional<TExportOptions> options = ExportOptionsOf(a, langCode, optionStatus);
    if (!options)
        return optionStatus;
    // Either or both exports may be asked for; empty means not given.
    const QString csv = a.Values.value("csv"), txt = a.Values.value("txt");
    if (csv.isEmpty() && txt.isEmpty())
        return UsageError(QStringLiteral("convert needs --csv FILE or --txt FILE"), langCode);
    const QStringList header = ExportHeader(headerLang, langCode);
    if (const int status = CheckHeaderEncoding(header, *options, langCode))
        return status;
    if (const int status = CheckTargets({csv, txt}, langCode))
        return status;
    TAnalyRec rec;
    // A nonzero status from reading the history file is passed on as the exit status.
    if (const int status = CtlReadHistory(a.Positional.first(), rec, langCode))
        return status;
    // The rows are those FillShownSamples picks from the record.
    const TSampleTable table(header, FillShownSamples(rec));
    // As the window's export: a table without sample rows is not worth a file.
    if (table.SampleRowCount() == 0) {
        PrintError(NoDataToExportText(langCode));
        return CtlExit::File;
    }
    // Exports finished so far, removed again when a later one fails, so a failed convert leaves no
    // partial set.
    QStringList written;
    // The CSV file is written before the text file.
    const std::pair<QString, TExportKind> exports[] = {{csv, TExportKind::Csv}, {txt, TExportKind::Txt}};
    for (const auto &[path, kind] : exports) {
        if (path.isEmpty())
            continue;
        QString error;
        // Checked again right before writing, as the target may have appeared since CheckTargets;
        // the message names which of the two failures happened.
        if (PathExists(path) || !ExportFile(path, table, kind, &error, *options)) {
            PrintError(PathExists(path) ? CtlText(TCtlText::FileExists, langCode).arg(path)
                                        : CtlText(TCtlText::WriteFailed, langCode).arg(path, error));
            for (const QString &made : written)
                ::unlink(PathToBytes(made).constData());
            return CtlExit::File;
        }
        written << path;
    }
    return CtlExit::Ok;
}

// kv615ctl archive SUBCOMMAND: which options each subcommand takes, then the work (uCtlArchive).
int Archive(const TArgs &a, int headerLang, int langCode)
{
    // ParseArgs guaranteed at least one plain argument, the subcommand.
    const QString sub = a.Positional.first();
    // Each subcommand's options, value options and flags alike, by their names without "--".
    static const QMap<QString, QSet<QString>> allowed = {
        {"import", {"archive", "serial"}},
        {"list", {"archive", "json"}},
        {"series",
         {"archive", "serial", "from", "to", "csv", "txt", "json", "summary", "lang", "encoding", "separator",
          "decimal"}},
        {"report",
         {"archive", "serial", "from", "to", "pdf", "json", "lang", "delta-h", "t-high", "t-low", "rh-high", "rh-low",
          "sign-as", "meaning"}},
        {"sync", {"archive"}},
        {"verify", {"archive"}},
    };
    const auto it = allowed.constFind(sub);
    if (it == allowed.constEnd())
        return UsageError(QStringLiteral("unknown archive subcommand \"%1\"").arg(sub), langCode);
    // Value options and flags are checked together against the subcommand's set.
    QStringList given = a.Values.keys();
    given += QStringList(a.Flags.begin(), a.Flags.end());
    for (const QString &option : std::as_const(given)) {
        if (!it->contains(option))
            return UsageError(QStringLiteral("archive %1 does not take the option --%2").arg(sub, option), langCode);
    }
    // import takes one or more files after the subcommand; every other subcommand takes none, for
    // example "archive list x" is refused naming x.
    if (sub == QLatin1String("import") ? a.Positional.size() < 2 : a.Positional.size() > 1)
        return UsageError(sub == QLatin1String("import")
                              ? QStringLiteral("archive import needs a history file")
                              : QStringLiteral("unexpected argument \"%1\"").arg(a.Positional[1]),
                          langCode);

    TCtlArchiveOptions o;
    o.Sub = sub;
    o.Files = a.Positional.mid(1);
    o.Target = CtlArchiveTarget(a.Values.value("archive"), langCode);
    // Trimmed, so a serial of only spaces counts as missing below.
    o.Serial = a.Values.value("serial").trimmed();
    o.Json = a.Flags.contains("json");
    o.Summary = a.Flags.contains("summary");
    o.Csv = a.Values.value("csv");
    o.Txt = a.Values.value("txt");
    o.Pdf = a.Values.value("pdf");
    o.HeaderLangCode = headerLang;
    o.LangCode = langCode;
    if ((sub == QLatin1String("series") || sub == QLatin1String("report")) && o.Serial.isEmpty())
        return UsageError(QStringLiteral("archive %1 needs --serial").arg(sub), langCode);
    // Each edge given is parsed with a flag saying whether it is the range's end, and its text is
    // kept as typed, trimmed.
    for (const char *edge : {"from", "to"}) {
        if (!a.Values.contains(edge))
            continue;
        const bool end = qstrcmp(edge, "to") == 0;
        const std::optional<int64_t> t = ParseCtlArchiveTime(a.Values[edge], end);
        if (!t)
            return UsageError(QStringLiteral("--%1 takes yyyy-MM-dd[ hh:mm[:ss]]").arg(QLatin1String(edge)), langCode);
        (end ? o.To : o.From) = *t;
        (end ? o.ToText : o.FromText) = a.Values[edge].trimmed();
    }
    // Compared with whatever TCtlArchiveOptions holds for an edge that was not given.
    if (o.From > o.To)
        return UsageError(QStringLiteral("--from lies after --to"), langCode);
    // series needs at least one output; any mix of CSV, text and JSON is allowed.
    if (sub == QLatin1String("series")) {
        if (int(!o.Csv.isEmpty()) + int(!o.Txt.isEmpty()) + int(o.Json) == 0)
            return UsageError(QStringLiteral("archive series needs --csv FILE, --txt FILE or --json"), langCode);
        // Export options are checked for series even when only --json is asked for.
        int optionStatus = CtlExit::Ok;
        const std::optional<TExportOptions> options = ExportOptionsOf(a, langCode, optionStatus);
        if (!options)
            return optionStatus;
        o.Export = *options;
        // Captions and targets matter only when a file is written.
        if (!o.Csv.isEmpty() || !o.Txt.isEmpty()) {
            o.Header = ExportHeader(headerLang, langCode);
            // A summary writes its own captions and the channels' units: those of every channel
            // are checked, the logger's kind being read from the archive only later.
            const QStringList written =
                o.Summary ? SummaryTableHeader(headerLang, o.Header, KindTempHumidityPressure) : o.Header;
            if (const int status = CheckHeaderEncoding(written, *options, langCode))
                return status;
            if (const int status = CheckTargets({o.Csv, o.Txt}, langCode))
                return status;
        }
    }
    // Same checks as the plain report command, with the target resolved already above.
    if (sub == QLatin1String("report")) {
        if (o.Pdf.isEmpty() && !o.Json)
            return UsageError(QStringLiteral("archive report needs --pdf OUT.pdf or --json"), langCode);
        QString wrong = ReadFigureOptions(a, o.ActivationEnergy, o.Temperature, o.Humidity);
        if (wrong.isEmpty())
            wrong = SignOptionsError(a, !o.Pdf.isEmpty(), o.Audit);
        if (!wrong.isEmpty())
            return UsageError(wrong, langCode);
        if (!o.Pdf.isEmpty()) {
            if (!CtlCanWritePdf())
                return UsageError(QStringLiteral("this build cannot write PDF reports"), langCode);
            if (const int status = CheckTargets({o.Pdf}, langCode))
                return status;
        }
    }
    // Every refusal that needs no archive has been made by here.
    return RunCtlArchive(o);
}

// kv615ctl audit list|verify (uCtlAudit).
int Audit(const TArgs &a, int langCode)
{
    // ParseArgs guaranteed the subcommand is present.
    const QString sub = a.Positional.first();
    static const QMap<QString, QSet<QString>> allowed = {
        {"list", {"archive", "serial", "from", "to", "json", "lang"}},
        {"verify", {"archive"}},
    };
    const auto it = allowed.constFind(sub);
    if (it == allowed.constEnd())
        return UsageError(QStringLiteral("unknown audit subcommand \"%1\"").arg(sub), langCode);
    // Unlike archive, audit takes no file, so any second plain argument is refused before the
    // options are checked.
    if (a.Positional.size() > 1)
        return UsageError(QStringLiteral("unexpected argument \"%1\"").arg(a.Positional[1]), langCode);
    // Value options and flags alike must be in the subcommand's set.
    QStringList given = a.Values.keys();
    given += QStringList(a.Flags.begin(), a.Flags.end());
    for (const QString &option : std::as_const(given)) {
        if (!it->contains(option))
            return UsageError(QStringLiteral("audit %1 does not take the option --%2").arg(sub, option), langCode);
    }
    TCtlAuditOptions o;
    o.Sub = sub;
    o.Target = CtlArchiveTarget(a.Values.value("archive"), langCode);
    // Trimmed as for archive; empty means every serial.
    o.Serial = a.Values.value("serial").trimmed();
    o.Json = a.Flags.contains("json");
    o.LangCode = langCode;
    for (const char *edge : {"from", "to"}) {
        if (!a.Values.contains(edge))
            continue;
        const bool end = qstrcmp(edge, "to") == 0;
        // An empty text is the parser's sign that the time could not be read.
        const QString t = ParseCtlAuditTime(a.Values[edge], end);
        if (t.isEmpty())
            return UsageError(QStringLiteral("--%1 takes yyyy-MM-dd[ hh:mm[:ss]] (UTC)").arg(QLatin1String(edge)),
                              langCode);
        (end ? o.ToUtc : o.FromUtc) = t;
    }
    // The two parsed times are compared as texts, only when both edges were given.
    if (!o.FromUtc.isEmpty() && !o.ToUtc.isEmpty() && o.FromUtc > o.ToUtc)
        return UsageError(QStringLiteral("--from lies after --to"), langCode);
    return RunCtlAudit(o);
}

} // namespace

int main(int argc, char *argv[])
{
    // Called before the application object exists.
    PrepareConsole();
    // The PDF report's chart is laid out by a chart widget that is never shown, which needs the
    // widget application; without a display it draws off screen. Every other command stays a plain
    // console program.
    const bool report = argc > 1 &&
                        (qstrcmp(argv[1], "report") == 0 ||
                         (argc > 2 && qstrcmp(argv[1], "archive") == 0 && qstrcmp(argv[2], "report") == 0)) &&
                        CtlCanWritePdf();
    // A platform chosen by the user, or an X11 or Wayland display, is left as it is; only a
    // headless run is switched to offscreen.
    if (report && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Owned here; it is destroyed after the settings and their guard, which are declared later in
    // main.
    std::unique_ptr<QCoreApplication> appHolder(report ? new QApplication(argc, argv)
                                                       : new QCoreApplication(argc, argv));
    QCoreApplication &app = *appHolder;
    QCoreApplication::setApplicationName(QStringLiteral("kv615ctl"));
    // From here on Ctrl+C and SIGTERM end any command within 2 s (130, 143).
    if (!InstallCtlStop()) {
        PrintError(QStringLiteral("kv615ctl: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return CtlExit::File;
    }
    // The link's own warnings stay quiet; the user sees the localized messages. QT_LOGGING_RULES
    // (kv615.link.debug=true dumps every frame) still applies.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("kv615.*.warning=false"));

    // kv615ctl only reads the settings: nothing asks them to be saved, and they are freed at the end.
    const std::unique_ptr<TPubShareInfo> settings = std::make_unique<TPubShareInfo>();
    // The global read by the rest of the program; it points at the object owned by settings above.
    PubShareInfo = settings.get();
    // Runs at every return from main, before settings is freed, so neither global is left pointing
    // at freed memory; it also frees the message language object created after parsing.
    const auto forgetSettings = qScopeGuard([] {
        delete LangIniObj;
        LangIniObj = nullptr;
        PubShareInfo = nullptr;
    });
    // Messages speak the terminal's language; exports keep the program folder's, so that their
    // bytes do not depend on who runs the command. --lang sets both.
    int langCode = TerminalLangCode();
    // The captions' language from sys.ini, so an export's bytes do not depend on the terminal.
    int headerLang = PubShareInfo->LangCode;

    // Taken as the system gives them: a file name that is not UTF-8 keeps its exact bytes.
    const QStringList args = CommandLineArguments(argc, argv);
    // The general help only as the sole argument; "kv615ctl help info" reaches ParseArgs and is an
    // unknown command.
    if (args.size() == 1 &&
        (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h") || args[0] == QLatin1String("help"))) {
        std::fputs(UsageText, stdout);
        return CtlExit::Ok;
    }
    if (args.size() == 1 && args[0] == QLatin1String("--version")) {
        // Four version parts, printed with dots.
        const std::array<int, 4> v = GetFileVersion();
        std::printf("kv615ctl %d.%d.%d.%d\n", v[0], v[1], v[2], v[3]);
        return CtlExit::Ok;
    }
    TArgs a;
    QString error;
    if (!ParseArgs(args, a, error))
        return UsageError(error, langCode);
    // COMMAND --help wins over any error the rest of the arguments would have.
    if (a.Help) {
        std::fputs(CommandUsage(a.Command).toUtf8().constData(), stdout);
        return CtlExit::Ok;
    }

    // Only the three codes are accepted; the check happens after parsing, so the usage error still
    // points at the command's help.
    if (a.Values.contains("lang")) {
        const QString code = a.Values["lang"];
        if (code != QLatin1String("2052") && code != QLatin1String("1028") && code != QLatin1String("1033"))
            return UsageError(QStringLiteral("--lang takes 2052, 1028 or 1033"), langCode);
        // One code then rules both the messages and the captions.
        langCode = headerLang = code.toInt();
    }
    // From here on LangIniObj exists; RefuseSetup and the offsets' error text need it.
    LangIniObj = new TLangIniObj(PubShareInfo->LangFile(langCode));
    // The captions' language file is read now as well, so that one ignored there is told here.
    if (headerLang != langCode) {
        // Built only for its side effect and discarded at the end of the block.
        const TLangIniObj captions(PubShareInfo->LangFile(headerLang));
    }
    // Messages about language files that were ignored, in the message language, printed once
    // before the command runs.
    for (const QString &text : TIniFile::TakeIgnoredFiles(langCode))
        PrintError(text);

    // Lists ports and ends; it ignores every other setting.
    if (a.Command == QLatin1String("ports")) {
        for (const QString &port : ListLoggerPorts())
            std::printf("%s\n", port.toLocal8Bit().constData());
        return CtlExit::Ok;
    }
    // The commands below need no port and run without the event loop.
    if (a.Command == QLatin1String("convert"))
        return Convert(a, headerLang, langCode);
    if (a.Command == QLatin1String("report"))
        return Report(a, headerLang, langCode);
    if (a.Command == QLatin1String("archive"))
        return Archive(a, headerLang, langCode);
    if (a.Command == QLatin1String("audit"))
        return Audit(a, langCode);

    // Every logger port at once, driven by the event loop until the run ends.
    if (a.Command == QLatin1String("download-all")) {
        TDownloadAllOptions all;
        all.Dir = a.Values.value("dir");
        all.Csv = a.Flags.contains("csv");
        all.Txt = a.Flags.contains("txt");
        all.HeaderLangCode = headerLang;
        all.LangCode = langCode;
        // sys.ini EarlyAnswer=0 asks the same of every run.
        all.WaitSilence = a.Flags.contains("wait-silence") || !PubShareInfo->EarlyAnswer;
        all.Archive = CtlArchiveTarget(a.Values.value("archive"), langCode);
        // A box of loggers goes into a folder of its own: made when it is not there yet.
        if (!QFileInfo(all.Dir).isDir() && !QDir().mkpath(all.Dir)) {
            PrintError(CtlText(TCtlText::CannotMakeFolder, langCode).arg(all.Dir));
            return CtlExit::File;
        }
        TCtlDownloadAll downloads(all);
        // A stop signal ends the event loop through QCoreApplication::exit, which makes exec
        // return.
        SetCtlStop(QCoreApplication::exit);
        downloads.Start();
        return app.exec();
    }

    // Runs until stopped; without --dir the user's data folder is used.
    if (a.Command == QLatin1String("watch")) {
        TWatchOptions watch;
        watch.Keep.Dir = a.Values.value("dir", PubShareInfo->DataDir());
        watch.Keep.HeaderLangCode = headerLang;
        watch.Keep.LangCode = langCode;
        watch.Keep.WaitSilence = a.Flags.contains("wait-silence") || !PubShareInfo->EarlyAnswer;
        watch.Keep.Archive = CtlArchiveTarget(a.Values.value("archive"), langCode);
        watch.Json = a.Flags.contains("json");
        watch.Keep.DeleteAfterArchive = a.Flags.contains("delete-after-archive");
        watch.Keep.Restart = a.Flags.contains("restart");
        // Checked after the options are read and before the folder is made.
        if (watch.Keep.Restart && !watch.Keep.DeleteAfterArchive)
            return UsageError(QStringLiteral("--restart takes --delete-after-archive"), langCode);
        if (!QFileInfo(watch.Keep.Dir).isDir() && !QDir().mkpath(watch.Keep.Dir)) {
            PrintError(CtlText(TCtlText::CannotMakeFolder, langCode).arg(watch.Keep.Dir));
            return CtlExit::File;
        }
        TCtlWatch watcher(watch);
        // A stop asks the watcher to finish and ends with status 0, as the usage says; the lambda
        // holds a reference to the watcher, which lives until main returns after exec.
        SetCtlStop([&watcher](int) { watcher.Stop(); }, CtlExit::Ok);
        watcher.Start();
        return app.exec();
    }

    // What is left are the commands that talk to one logger over --port.
    TCtlOptions opt;
    opt.Command = a.Command;
    opt.Port = a.Values.value("port");
    opt.Json = a.Flags.contains("json");
    opt.HeaderLangCode = headerLang;
    opt.LangCode = langCode;
    // Either --wait-silence or sys.ini EarlyAnswer=0 turns it on.
    opt.WaitSilence = a.Flags.contains("wait-silence") || !PubShareInfo->EarlyAnswer;
    // Where kept downloads go and where changes made to the logger are recorded.
    opt.Archive = CtlArchiveTarget(a.Values.value("archive"), langCode);

    // Both change the logger, so --yes is required; only delete takes --force, so it is always
    // false for restore-factory.
    if (a.Command == QLatin1String("delete") || a.Command == QLatin1String("restore-factory")) {
        if (!a.Flags.contains("yes"))
            return UsageError(CtlText(TCtlText::NeedYes, langCode), langCode);
        opt.Force = a.Flags.contains("force");
    } else if (a.Command == QLatin1String("download")) {
        opt.Out = a.Values.value("out");
        opt.Csv = a.Values.value("csv");
        opt.Txt = a.Values.value("txt");
        // An empty value from "--out=" passes ParseArgs and is refused here.
        if (opt.Out.isEmpty())
            return UsageError(QStringLiteral("--out needs a file name"), langCode);
        int optionStatus = CtlExit::Ok;
        const std::optional<TExportOptions> options = ExportOptionsOf(a, langCode, optionStatus);
        if (!options)
            return optionStatus;
        opt.ExportOptions = *options;
        // Refused before the logger is asked, not after a whole download.
        if (!opt.Csv.isEmpty() || !opt.Txt.isEmpty()) {
            if (const int status = CheckHeaderEncoding(ExportHeader(headerLang, langCode), *options, langCode))
                return status;
        }
        // The download record beside --out is a target too, so for example --csv FILE.log.json is
        // caught as named twice.
        if (const int status = CheckTargets({opt.Out, DownloadRecordPath(opt.Out), opt.Csv, opt.Txt}, langCode))
            return status;
    } else if (a.Command == QLatin1String("write-setup")) {
        // Exactly "0" or "1", checked before the dialog's rules.
        for (const char *flag : {"loop", "start"}) {
            const QString v = a.Values.value(flag);
            if (v != QLatin1String("0") && v != QLatin1String("1"))
                return UsageError(QStringLiteral("--%1 takes 0 or 1").arg(QLatin1String(flag)), langCode);
        }
        // The refusal is printed alone, with status 2 and no pointer to the help.
        if (const std::optional<QString> refusal = RefuseSetup(a, langCode)) {
            PrintError(*refusal);
            return CtlExit::Usage;
        }
        // Name and interval are trimmed; the other values go on as typed.
        opt.Name = a.Values["name"].trimmed();
        opt.Interval = a.Values["interval"].trimmed();
        opt.Loop = a.Values["loop"] == QLatin1String("1");
        opt.Start = a.Values["start"].toInt();
        opt.Delay = a.Values["delay"];
        opt.THigh = a.Values["t-high"];
        opt.TLow = a.Values["t-low"];
        opt.RhHigh = a.Values["rh-high"];
        opt.RhLow = a.Values["rh-low"];
    } else if (a.Command == QLatin1String("write-offsets")) {
        // True when both or neither are given; exactly one must be.
        if (a.Flags.contains("user") == a.Flags.contains("factory"))
            return UsageError(QStringLiteral("write-offsets needs exactly one of --user and --factory"), langCode);
        const QString t = a.Values["t"], rh = a.Values["rh"], p = a.Values["p"];
        // Both the value check and the field's character rule must pass; either failure prints the
        // calibration window's message.
        const TOffsetCheck check = ValidateOffsets(t, rh, p);
        // As the calibration window's fields take them.
        const auto typed = [](const QString &text) { return FieldAccepts(TFieldRule::OffsetChars, text); };
        if (!check.Ok || !typed(t) || !typed(rh) || !typed(p)) {
            PrintError(LangIniObj->offSetValueError);
            return CtlExit::Usage;
        }
        // The checked, converted values are passed on, not the typed texts.
        opt.Factory = a.Flags.contains("factory");
        opt.OffT = check.T;
        opt.OffRH = check.RH;
        opt.OffP = check.HPa;
    }

    // Lives on this stack frame until exec returns, so the event loop always runs with a live
    // session.
    TCtlSession session(opt);
    // As for download-all, a stop signal ends the event loop and exec returns the stop's status.
    SetCtlStop(QCoreApplication::exit);
    session.Start();
    return app.exec();
}
