// kv615ctl archive: the archive's work is done by src/archive; this file reads the command line's
// wishes into it and prints what came out.
#include "uCtlArchive.h"

#include "uArchiveErrorText.h"
#include "uArchiveLocation.h"
#include "uArchiveRangeSet.h"
#include "uArchiveSummaryTable.h"
#include "uArchiveVerify.h"
#include "uCtlReport.h"
#include "uCtlText.h"
#include "uDataRules.h"
#include "uDownloadKeeping.h"
#include "uPubShareInfo.h"
#include "uSafeFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

// Writes the bytes exactly as given and flushes at once, so each command's result reaches a pipe
// or file before the command goes on or returns its exit status.
void WriteOut(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// A reason without the archive's name in front, where the message names it already.
QString Reason(const QString &error)
{
    // The pattern is anchored and lazy, so only a leading "Cannot open the archive …: " is cut, up
    // to the first ": " after it: "Cannot open the archive x.sqlite: disk full" becomes "disk
    // full". Text that does not start that way comes back unchanged. Static, so it is compiled
    // once.
    static const QRegularExpression named(QStringLiteral("^Cannot open the archive .*?: "));
    return QString(error).remove(named);
}

// A reading as the logger sent it, in tenths: 45.4, not 45.400000000000006.
double Tenths(double reading)
{
    // Scales to tenths, rounds half away from zero and scales back: 45.400000000000006 gives
    // 454.00000000000006, then 454, then 45.4; -3.25 gives -32.5, then -33, then -3.3.
    return std::round(reading * 10) / 10;
}

// The command's archive through its door, or the message (exit status 5 follows).
TSiteArchive *OpenCtlArchive(const TCtlArchiveOptions &o)
{
    // Opening goes through the target's shared door, so every step of one command reaches the same
    // archive. The prefix is stripped because CtlArchiveError names the archive itself. Callers
    // turn a null into CtlExit::Archive.
    QString error;
    if (TSiteArchive *archive = TArchiveReach(o.Target.Door, o.Target.Name).Open(&error))
        return archive;
    PrintError(CtlArchiveError(o.Target.Name, Reason(error), o.LangCode));
    return nullptr;
}

// A logger with no samples has no meaningful first or last time, so null is returned. List's text
// form turns that null into "-" through toString's default.
QJsonValue TimeOrNull(double dateTime, qint64 samples)
{
    if (samples <= 0)
        return QJsonValue::Null;
    int64_t seconds = 0;
    ArchiveSecondsOf(dateTime, seconds);
    return ArchiveTimeText(seconds);
}

// The logger as the archive knows it; false (with the message) when it does not.
bool FindLogger(TSiteArchive &archive, const TCtlArchiveOptions &o, TArchiveLogger &out, int &status)
{
    // Reading the logger list can fail on its own; that counts as an archive failure, not a usage
    // one.
    QList<TArchiveLogger> loggers;
    QString error;
    if (!archive.Loggers(loggers, &error)) {
        PrintError(CtlArchiveError(o.Target.Name, error, o.LangCode));
        status = CtlExit::Archive;
        return false;
    }
    for (const TArchiveLogger &l : std::as_const(loggers)) {
        // Only the option is trimmed; the match against the archive's serial is exact and
        // case-sensitive.
        if (l.Serial == o.Serial.trimmed()) {
            out = l;
            return true;
        }
    }
    // A serial the archive does not know is the user's mistake, so the status is Usage rather than
    // Archive.
    PrintError(CtlText(TCtlText::NoSuchLogger, o.LangCode).arg(o.Serial));
    status = CtlExit::Usage;
    return false;
}

// The range as a data set (ReadArchiveRange): its samples and the downloads they came from.
// The archive opened, the logger found and its range read, for series and report alike; false
// with the exit status set when any of them fails (the reason said).
bool ReadRange(const TCtlArchiveOptions &o, TArchiveLogger &logger, TArchiveRangeSet &set, int &status)
{
    // The order is fixed: open, then find the logger, then read its range, because each step needs
    // the one before. A failed open or read sets Archive; an unknown serial gets Usage through
    // FindLogger.
    TSiteArchive *const archive = OpenCtlArchive(o);
    if (!archive) {
        status = CtlExit::Archive;
        return false;
    }
    if (!FindLogger(*archive, o, logger, status))
        return false;
    QString error;
    if (!ReadArchiveRange(*archive, logger.Serial, o.From, o.To, set, &error)) {
        PrintError(CtlArchiveError(o.Target.Name, error, o.LangCode));
        status = CtlExit::Archive;
        return false;
    }
    return true;
}

int Import(const TCtlArchiveOptions &o)
{
    // Each file is handled on its own. A failure is reported and the loop moves on, so later files
    // are still imported.
    TSiteArchive *const opened = OpenCtlArchive(o);
    if (!opened)
        return CtlExit::Archive;
    TSiteArchive &archive = *opened;
    // Holds the first nonzero exit code seen. Each failure sets it as "status ? status : code", so
    // a missing first file (File) followed by an archive failure still ends with File.
    int status = CtlExit::Ok;
    for (const QString &file : o.Files) {
        TArchiveDownload d;
        TVerificationResult v;
        QString error;
        // The checks run in order and the first that fails names the reason. access() with R_OK
        // tests read permission before the file is opened. An empty string means the file can be
        // read.
        const QString unreadable = !PathExists(file)   ? QStringLiteral("no such file")
                                   : !PathIsFile(file) ? QStringLiteral("not a regular file")
                                   : ::access(PathToBytes(file).constData(), R_OK) != 0
                                       ? QStringLiteral("permission denied")
                                       : QString();
        if (!unreadable.isEmpty()) {
            PrintError(CtlText(TCtlText::CannotRead, o.LangCode).arg(file, unreadable));
            status = status ? status : CtlExit::File;
            continue;
        }
        // Reads and checks the kept download. The serial option is passed along, and v is filled
        // with how far the file could be vouched for even when reading fails.
        if (!ReadKeptDownload(file, o.Serial, d, &v, &error)) {
            // Without a record that vouches for the file, its samples belong to no logger until
            // the user names one.
            const bool needsSerial = o.Serial.trimmed().isEmpty() && v.State != TVerification::Verified &&
                                     !error.startsWith(QLatin1String("Not a valid")) &&
                                     !error.startsWith(QLatin1String("Cannot read"));
            if (needsSerial) {
                // NotVerified with no problem text means no record exists at all. Any other state
                // is named by its keyword.
                const QString why = v.State == TVerification::NotVerified && v.Problem.isEmpty()
                                        ? QStringLiteral("no download record")
                                        : VerificationKeyword(v.State);
                PrintError(CtlText(TCtlText::NeedSerial, o.LangCode).arg(file, why));
                status = status ? status : CtlExit::Usage;
            } else {
                PrintError(error);
                // An error whose text contains "names the logger" counts as a usage problem; any
                // other reading failure counts as a file problem.
                status = status ? status
                                : (error.contains(QLatin1String("names the logger")) ? CtlExit::Usage : CtlExit::File);
            }
            continue;
        }
        // The download is stamped with this run's computer and account before the archive takes
        // it.
        d.Computer = o.Target.Computer;
        d.Account = o.Target.Account;
        const TArchiveImportResult r = archive.Import(d);
        if (!r.Ok) {
            PrintError(CtlArchiveError(o.Target.Name, r.Error, o.LangCode));
            status = status ? status : CtlExit::Archive;
            continue;
        }
        // A download the archive already holds gets a short line. A new one reports how many
        // samples were added and how many conflicted.
        QString line = r.AlreadyArchived
                           ? CtlText(TCtlText::AlreadyArchived, o.LangCode).arg(ArchiveShownName(o.Target.Name))
                           : CtlText(TCtlText::Archived, o.LangCode)
                                 .arg(ArchiveShownName(o.Target.Name))
                                 .arg(r.Added)
                                 .arg(r.Conflicts);
        // One line per successful file goes to standard output: the path as file-system bytes, a
        // tab, then the message in the chosen language.
        std::printf("%s\t%s\n", PathToBytes(file).constData(), line.toUtf8().constData());
    }
    // printf output is buffered, so it is flushed once after the loop.
    std::fflush(stdout);
    return status;
}

int List(const TCtlArchiveOptions &o)
{
    TSiteArchive *const opened = OpenCtlArchive(o);
    if (!opened)
        return CtlExit::Archive;
    TSiteArchive &archive = *opened;
    QList<TArchiveLogger> loggers;
    QString error;
    if (!archive.Loggers(loggers, &error)) {
        PrintError(CtlArchiveError(o.Target.Name, error, o.LangCode));
        return CtlExit::Archive;
    }
    // Maps each serial to the number of this target's downloads still waiting in the queue.
    QMap<QString, int> waiting = WaitingBySerial(o.Target);
    // A logger whose every download still waits is listed too.
    for (auto it = waiting.constBegin(); it != waiting.constEnd(); ++it) {
        // A serial that is only in the queue becomes a listed logger with Kind -1 as its marker
        // and every other field at its default. An empty serial key is skipped. Map keys are
        // unique, so no logger is added twice.
        const bool known =
            std::any_of(loggers.begin(), loggers.end(), [&](const TArchiveLogger &l) { return l.Serial == it.key(); });
        if (!known && !it.key().isEmpty()) {
            TArchiveLogger l;
            l.Serial = it.key();
            l.Kind = -1;
            loggers << l;
        }
    }
    // Sorted by serial with QString's code-unit comparison, which ignores locale, so JSON and text
    // list loggers in the same order.
    std::sort(loggers.begin(), loggers.end(),
              [](const TArchiveLogger &a, const TArchiveLogger &b) { return a.Serial < b.Serial; });
    if (o.Json) {
        QJsonArray out;
        for (const TArchiveLogger &l : std::as_const(loggers)) {
            QJsonObject j;
            j.insert(QStringLiteral("Serial"), l.Serial);
            j.insert(QStringLiteral("Name"), l.Name);
            // The Kind -1 marker becomes null, so a queue-only logger is told apart from a real
            // kind.
            j.insert(QStringLiteral("Kind"), l.Kind < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(l.Kind));
            j.insert(QStringLiteral("Samples"), l.Samples);
            j.insert(QStringLiteral("First"), TimeOrNull(l.First, l.Samples));
            j.insert(QStringLiteral("Last"), TimeOrNull(l.Last, l.Samples));
            j.insert(QStringLiteral("LastDownload"),
                     l.LastDownloadUtc.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(l.LastDownloadUtc));
            j.insert(QStringLiteral("Downloads"), l.Downloads);
            j.insert(QStringLiteral("Conflicts"), l.Conflicts);
            // value() gives 0 for a serial with nothing queued.
            j.insert(QStringLiteral("Waiting"), waiting.value(l.Serial));
            out.append(j);
        }
        WriteOut(QJsonDocument(out).toJson(QJsonDocument::Indented));
        return CtlExit::Ok;
    }
    // A header row, then one tab-separated row per logger. The name is the only free text and is
    // escaped, so a tab or newline in it cannot split or shift a row.
    QString text =
        QStringLiteral("Serial\tName\tKind\tSamples\tFirst\tLast\tLastDownload\tDownloads\tConflicts\tWaiting\n");
    for (const TArchiveLogger &l : std::as_const(loggers)) {
        text += QStringList{l.Serial,
                            EscapeControlChars(l.Name),
                            l.Kind < 0 ? QStringLiteral("-") : QString::number(l.Kind),
                            QString::number(l.Samples),
                            TimeOrNull(l.First, l.Samples).toString(QStringLiteral("-")),
                            TimeOrNull(l.Last, l.Samples).toString(QStringLiteral("-")),
                            l.LastDownloadUtc.isEmpty() ? QStringLiteral("-") : l.LastDownloadUtc,
                            QString::number(l.Downloads),
                            QString::number(l.Conflicts),
                            QString::number(waiting.value(l.Serial))}
                    .join(QLatin1Char('\t')) +
                QLatin1Char('\n');
    }
    WriteOut(text.toUtf8());
    return CtlExit::Ok;
}

// The table to --csv and --txt; when one cannot be written, none made before it is left.
template <typename Table> int WriteExports(const TCtlArchiveOptions &o, const Table &table)
{
    // CSV is tried before TXT, and an option left empty is skipped; with neither given nothing is
    // written and the result is Ok. An existing path is never overwritten. On any failure, the
    // files this call already wrote are unlinked. Example: with --csv a.csv and --txt b.txt where
    // b.txt exists, a.csv is written, then removed, and the exit is File.
    QStringList written;
    const std::pair<QString, TExportKind> exports[] = {{o.Csv, TExportKind::Csv}, {o.Txt, TExportKind::Txt}};
    for (const auto &[path, kind] : exports) {
        if (path.isEmpty())
            continue;
        QString error;
        if (PathExists(path) || !ExportFile(path, table, kind, &error, o.Export)) {
            PrintError(PathExists(path) ? CtlText(TCtlText::FileExists, o.LangCode).arg(path)
                                        : CtlText(TCtlText::WriteFailed, o.LangCode).arg(path, error));
            for (const QString &made : std::as_const(written))
                ::unlink(PathToBytes(made).constData());
            return CtlExit::File;
        }
        written << path;
    }
    return CtlExit::Ok;
}

int Series(const TCtlArchiveOptions &o)
{
    TArchiveLogger logger;
    TArchiveRangeSet set;
    int status = CtlExit::Ok;
    // ReadRange has already reported any failure and set the status to return.
    if (!ReadRange(o, logger, set, status))
        return status;
    const TAnalyRec &rec = set.Record;
    if (o.Json) {
        QJsonArray samples;
        // Humidity and dew point go out only for kinds HasHumidity accepts. Pressure goes out only
        // for KindTempHumidityPressure.
        const bool humidity = HasHumidity(rec.DeviceKind);
        const bool pressure = rec.DeviceKind == KindTempHumidityPressure;
        for (const TAnalyValueRec &v : std::as_const(rec.Values)) {
            QJsonObject j;
            int64_t seconds = 0;
            ArchiveSecondsOf(v.Time, seconds);
            j.insert(QStringLiteral("Time"), ArchiveTimeText(seconds));
            j.insert(QStringLiteral("Temperature"), Tenths(v.TempC));
            if (humidity) {
                j.insert(QStringLiteral("Humidity"), Tenths(v.Humidity));
                j.insert(QStringLiteral("DewPoint"), v.DewPoint);
            }
            if (pressure)
                j.insert(QStringLiteral("Pressure"), Tenths(v.Pressure));
            samples.append(j);
        }
        QJsonObject out;
        out.insert(QStringLiteral("Serial"), logger.Serial);
        out.insert(QStringLiteral("Name"), logger.Name);
        out.insert(QStringLiteral("Kind"), logger.Kind);
        out.insert(QStringLiteral("Samples"), samples);
        WriteOut(QJsonDocument(out).toJson(QJsonDocument::Indented));
        return CtlExit::Ok;
    }
    // Without --json the samples go only to the export files, shown the same way the samples are
    // shown elsewhere, with the --header text.
    const TSampleTable table(o.Header, FillShownSamples(rec));
    // As convert: a table without sample rows is not worth a file.
    if (table.SampleRowCount() == 0) {
        PrintError(NoDataToExportText(o.LangCode));
        return CtlExit::File;
    }
    return WriteExports(o, table);
}

// series --summary: the range's hourly slices, as the archive sums them up.
int Summary(const TCtlArchiveOptions &o)
{
    // The summary reads the archive's hourly slices directly rather than the samples, so it opens
    // and finds the logger itself instead of calling ReadRange.
    TSiteArchive *const archive = OpenCtlArchive(o);
    if (!archive)
        return CtlExit::Archive;
    TArchiveLogger logger;
    int status = CtlExit::Ok;
    if (!FindLogger(*archive, o, logger, status))
        return status;
    std::vector<TArchiveSlice> slices;
    QString error;
    if (!archive->ReadSlices(logger.Serial, o.From, o.To, slices, &error)) {
        PrintError(CtlArchiveError(o.Target.Name, error, o.LangCode));
        return CtlExit::Archive;
    }
    if (o.Json) {
        // The names are indexed by channel number (0, 1, 2). SummaryChannels picks which of them
        // the logger's kind has, and only those appear in each row.
        static const char *const names[] = {"Temperature", "Humidity", "Pressure"};
        const std::vector<int> channels = SummaryChannels(logger.Kind);
        QJsonArray rows;
        for (const TArchiveSlice &s : slices) {
            QJsonObject j;
            j.insert(QStringLiteral("From"), ArchiveTimeText(s.First));
            j.insert(QStringLiteral("To"), ArchiveTimeText(s.Last));
            j.insert(QStringLiteral("Count"), s.Count);
            for (const int c : channels) {
                QJsonObject channel;
                // Min and Max are held in tenths, so 254 becomes 25.4. SliceMeanHundredths gives
                // the mean in hundredths from the channel and the slice's count, so 2537 becomes
                // 25.37.
                channel.insert(QStringLiteral("Min"), s.Channels[c].Min / 10.0);
                channel.insert(QStringLiteral("Max"), s.Channels[c].Max / 10.0);
                channel.insert(QStringLiteral("Mean"), double(SliceMeanHundredths(s.Channels[c], s.Count)) / 100.0);
                j.insert(QLatin1String(names[c]), channel);
            }
            rows.append(j);
        }
        QJsonObject out;
        out.insert(QStringLiteral("Serial"), logger.Serial);
        out.insert(QStringLiteral("Name"), logger.Name);
        out.insert(QStringLiteral("Kind"), logger.Kind);
        out.insert(QStringLiteral("Slices"), rows);
        WriteOut(QJsonDocument(out).toJson(QJsonDocument::Indented));
        return CtlExit::Ok;
    }
    // This empty check applies only to exports. In JSON a range with no slices gives an empty
    // Slices array and Ok.
    if (slices.empty()) {
        PrintError(NoDataToExportText(o.LangCode));
        return CtlExit::File;
    }
    // The slices are moved into the table, since they are not used after this.
    return WriteExports(o, TSummaryTable(o.HeaderLangCode, o.Header, logger.Kind, std::move(slices)));
}

int Report(const TCtlArchiveOptions &o)
{
    TArchiveLogger logger;
    TArchiveRangeSet set;
    int status = CtlExit::Ok;
    if (!ReadRange(o, logger, set, status))
        return status;
    // The downloads the range's samples came from, also those that added nothing new: their
    // samples are in the range all the same.
    const TAnalyRec &rec = set.Record;
    const QList<TRangeDownload> &downloads = set.Downloads;

    // Limits given as options win. A channel left without them takes the user limits stored for
    // this serial under "T" or "RH", when PubShareInfo exists.
    std::optional<TChannelLimits> t = o.Temperature, h = o.Humidity;
    if (PubShareInfo) {
        if (!t)
            t = LimitsFromText(PubShareInfo->UserLimits(QStringLiteral("T"), logger.Serial));
        if (!h)
            h = LimitsFromText(PubShareInfo->UserLimits(QStringLiteral("RH"), logger.Serial));
    }
    const TReportRange reportRange = ReportRangeOf(set);
    // ChooseLimits also records which download's limits were taken (FromDownload, -1 for none) and
    // whether the downloads disagreed; the JSON reports both.
    const TReportLimits limits = ChooseLimits(reportRange, t, h);
    // The report's name says what it covers: the logger, the range and the downloads.
    int64_t first = 0, last = 0;
    // first and last stay 0 when the range holds no samples. Every use of them checks for that,
    // giving "-" or null.
    if (!rec.Values.isEmpty()) {
        ArchiveSecondsOf(rec.Values.first().Time, first);
        ArchiveSecondsOf(rec.Values.last().Time, last);
    }
    QStringList files;
    for (const TRangeDownload &d : downloads)
        files << QFileInfo(d.Info.FilePath).fileName();
    const QString range = rec.Values.isEmpty() ? QStringLiteral("-")
                                               : ArchiveTimeText(first) + QStringLiteral(" – ") + ArchiveTimeText(last);
    // Serial, range, then the downloads' file names in parentheses: serial "S1" with no samples
    // and files a.kv and b.kv gives "S1 - (a.kv, b.kv)".
    const QString name = QStringLiteral("%1 %2 (%3)").arg(logger.Serial, range, files.join(QStringLiteral(", ")));
    // A default verification result is passed to the figures. Each download's own verification is
    // listed in the JSON's Downloads instead.
    const TVerificationResult verification;
    const TShownSamples shown = FillShownSamples(rec);
    TReportFigures figures = BuildReportFigures(rec, shown, name, verification, limits, o.ActivationEnergy);
    // The figures are built first, then the archive range is set on them, so the PDF and JSON both
    // carry it.
    SetReportRange(figures, reportRange);

    if (o.Json) {
        QByteArray json = ReportJson(figures);
        QJsonObject a;
        a.insert(QStringLiteral("Serial"), logger.Serial);
        a.insert(QStringLiteral("Name"), logger.Name);
        a.insert(QStringLiteral("From"), o.FromText.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(o.FromText));
        a.insert(QStringLiteral("To"), o.ToText.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(o.ToText));
        a.insert(QStringLiteral("First"),
                 rec.Values.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(ArchiveTimeText(first)));
        a.insert(QStringLiteral("Last"),
                 rec.Values.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(ArchiveTimeText(last)));
        QJsonArray from;
        for (const TRangeDownload &d : downloads) {
            QJsonObject j;
            j.insert(QStringLiteral("DownloadedUtc"), d.Info.DownloadedUtc);
            j.insert(QStringLiteral("File"), d.Info.FilePath);
            j.insert(QStringLiteral("Sha256"), d.Info.Sha256);
            j.insert(QStringLiteral("Added"), d.Info.Added);
            j.insert(QStringLiteral("Verification"), VerificationKeyword(d.Verification));
            // Each download's limits are chosen from its own record alone, with no options or
            // stored limits, so the list shows what each download carried.
            const TReportLimits own = ChooseLimits(d.Record, std::nullopt, std::nullopt);
            const auto pair = [](const std::optional<TChannelLimits> &l) {
                // Limits are written as [High, Low], or null when that channel has none.
                return l ? QJsonValue(QJsonArray{l->High, l->Low}) : QJsonValue(QJsonValue::Null);
            };
            j.insert(QStringLiteral("TemperatureLimits"), pair(own.Temperature));
            j.insert(QStringLiteral("HumidityLimits"), pair(own.Humidity));
            from.append(j);
        }
        a.insert(QStringLiteral("Downloads"), from);
        // Which download's limits the excursions count with, and whether the others differed.
        a.insert(QStringLiteral("LimitsDownload"), limits.FromDownload >= 0
                                                       ? QJsonValue(downloads[limits.FromDownload].Info.DownloadedUtc)
                                                       : QJsonValue(QJsonValue::Null));
        a.insert(QStringLiteral("LimitsDiffer"), limits.DownloadsDiffer);
        // The report's own object, with the archive's range and downloads as one more member.
        const qsizetype end = json.lastIndexOf('}');
        if (end > 0) {
            json.truncate(end);
            while (json.endsWith('\n'))
                json.chop(1);
            json += ",\n  \"Archive\": " + QJsonDocument(a).toJson(QJsonDocument::Compact) + "\n}\n";
        }
        WriteOut(json);
    }
    // JSON and PDF are independent and both may be asked for. With neither, the report prints
    // nothing and still returns Ok.
    if (o.Pdf.isEmpty())
        return CtlExit::Ok;
    // The audit options are copied and then given this run's target and the logger's serial before
    // the PDF is made.
    TCtlReportAudit audit = o.Audit;
    audit.Target = o.Target;
    audit.Serial = logger.Serial;
    return CtlReportPdf(o.Pdf, figures, o.HeaderLangCode, o.LangCode, audit);
}

int Sync(const TCtlArchiveOptions &o)
{
    // An unreachable archive is the only case that fails before anything is counted or said.
    const TSyncResult r = SendQueuedDownloads(o.Target);
    if (!r.Reached) {
        PrintError(CtlArchiveError(o.Target.Name, Reason(r.Error), o.LangCode));
        return CtlExit::Archive;
    }
    // Downloads left waiting are each named with their last error. Refused ones get the error in
    // words for this archive.
    for (const TQueuedDownload &d : r.Waiting)
        PrintError(CtlText(TCtlText::StillWaiting, o.LangCode).arg(d.FilePath, d.LastError));
    for (const TQueuedDownload &d : r.Refused)
        PrintError(CtlText(TCtlText::SyncRefused, o.LangCode)
                       .arg(d.FilePath, ArchiveErrorText(d.LastError, o.Target.Name, o.LangCode).Text));
    // Audit entries that could not go in wait in the queue's order; they are never dropped.
    if (r.AuditWaiting > 0)
        PrintError(CtlText(TCtlText::AuditWaiting, o.LangCode).arg(r.AuditSent).arg(r.AuditWaiting).arg(r.Error));
    // The counts go to standard output: sent, already in the archive, and still waiting.
    const QString line =
        CtlText(TCtlText::SentWaiting, o.LangCode).arg(r.Sent).arg(r.AlreadyThere).arg(r.Waiting.size());
    WriteOut(line.toUtf8() + '\n');
    // A refusal ends the command as one, also the damaged archive's, for which the download waits.
    const bool refused = !r.Refused.isEmpty() || std::any_of(r.Waiting.begin(), r.Waiting.end(), [](const auto &d) {
        return ArchiveRetryOf(d.LastError) == TArchiveRetry::AfterRepair;
    });
    return refused ? CtlExit::Archive : CtlExit::Ok;
}

int Verify(const TCtlArchiveOptions &o)
{
    TSiteArchive *const opened = OpenCtlArchive(o);
    if (!opened)
        return CtlExit::Archive;
    TSiteArchive &archive = *opened;
    // Any Differences mean the exit is Differs, and the counts line is not printed.
    const TArchiveVerifyResult r = VerifyArchive(archive);
    if (!r.Ok) {
        PrintError(CtlArchiveError(o.Target.Name, r.Error, o.LangCode));
        return CtlExit::Archive;
    }
    for (const TArchiveDifference &d : r.Differences)
        PrintError(CtlText(TCtlText::VerifyDiffers, o.LangCode).arg(d.What));
    if (!r.Differences.isEmpty())
        return CtlExit::Differs;
    const QString line =
        CtlText(TCtlText::VerifyOk, o.LangCode).arg(r.Loggers).arg(r.Downloads).arg(r.FilesChecked).arg(r.FilesGone);
    WriteOut(line.toUtf8() + '\n');
    return CtlExit::Ok;
}

} // namespace

TArchiveTarget CtlArchiveTarget(const QString &option, int langCode)
{
    // Without PubShareInfo the data directory is "data/" and there is no configured archive URL.
    const QString dataDir = PubShareInfo ? PubShareInfo->DataDir() : QStringLiteral("data/");
    const QString name = ChooseArchiveName(option, qEnvironmentVariable("KV615_ARCHIVE"),
                                           PubShareInfo ? PubShareInfo->ArchiveUrl : QString(), dataDir);
    TArchiveTarget target = MakeArchiveTarget(name, dataDir);
    // Any OthersQueue entry means another account's queue was found, and that is said before the
    // command runs.
    if (!target.OthersQueue.isEmpty())
        PrintError(OwnQueueText(target, langCode));
    // Every step of the command goes through one door: an archive away is waited for once.
    target.Door = std::make_shared<TArchiveDoor>(name);
    // An archive of an older program is summed up on its first open: minutes on a large site.
    target.Door->SetUpgradeProgress(
        [name, langCode](qint64 done, qint64 total) { PrintError(ArchiveUpgradeText(done, total, name, langCode)); });
    return target;
}

int CtlSayKept(const TArchiveTarget &target, const TKeepResult &kept, int langCode)
{
    // Every message here goes through PrintError, never to standard output.
    const QString shown = ArchiveShownName(target.Name);
    // Queued returns early, so the sent-after line is not given. Failed returns Archive. NotAsked
    // and HandedOver say nothing. Archived and AlreadyArchived fall through to the sent-after
    // line.
    switch (kept.Archive) {
    case TKeptArchive::Archived:
        PrintError(CtlText(TCtlText::Archived, langCode).arg(shown).arg(kept.Added).arg(kept.Conflicts));
        // A separate conflicts message is added only when some samples conflicted.
        if (kept.Conflicts > 0)
            PrintError(DownloadConflictsText(kept.Conflicts, langCode));
        break;
    case TKeptArchive::AlreadyArchived:
        PrintError(CtlText(TCtlText::AlreadyArchived, langCode).arg(shown));
        break;
    case TKeptArchive::Queued:
        PrintError(CtlText(TCtlText::Queued, langCode).arg(shown, Reason(kept.ArchiveError)));
        return CtlExit::Ok;
    case TKeptArchive::Failed:
        PrintError(CtlArchiveError(target.Name, Reason(kept.ArchiveError), langCode));
        // A failed download that was still queued gets one more note, but the status stays
        // Archive.
        if (kept.ArchiveQueued)
            PrintError(CtlText(TCtlText::RefusedWaits, langCode));
        return CtlExit::Archive;
    case TKeptArchive::NotAsked:
    case TKeptArchive::HandedOver:
        return CtlExit::Ok;
    }
    // The line appears only when sending this download also sent or found waiting ones.
    if (kept.SentAfter + kept.AlreadyThereAfter > 0)
        PrintError(CtlText(TCtlText::SentWaiting, langCode)
                       .arg(kept.SentAfter)
                       .arg(kept.AlreadyThereAfter)
                       .arg(kept.StillWaiting));
    return CtlExit::Ok;
}

std::optional<int64_t> ParseCtlArchiveTime(const QString &text, bool endOfRange)
{
    // Accepts a date, optionally followed by a space or "T" and two-digit hours and minutes, then
    // optional seconds. Surrounding blanks are trimmed first.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[ T](\\d{2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const bool hasTime = !m.captured(4).isEmpty();
    const QTime time = hasTime ? QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                                       m.captured(6).isEmpty() ? 0 : m.captured(6).toInt())
                               : QTime(0, 0);
    // Dates and times that match the form but do not exist are refused here, such as 2023-02-30 or
    // 24:00.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Seconds since 1899-12-30 on the logger's clock: "1899-12-31 06:30" is one day, giving
    // ArchiveSecondsPerDay + 23400.
    const int64_t seconds =
        QDate(1899, 12, 30).daysTo(date) * ArchiveSecondsPerDay + time.msecsSinceStartOfDay() / 1000;
    // A time before 1899-12-30 is refused.
    if (seconds < 0)
        return std::nullopt;
    // Only a date without a time, used as a range's end, moves to that day's last second;
    // "1899-12-30" becomes ArchiveSecondsPerDay - 1.
    return !hasTime && endOfRange ? seconds + ArchiveSecondsPerDay - 1 : seconds;
}

int RunCtlArchive(const TCtlArchiveOptions &o)
{
    // Sub is matched exactly. Any value other than the first five runs Verify.
    if (o.Sub == QLatin1String("import"))
        return Import(o);
    if (o.Sub == QLatin1String("list"))
        return List(o);
    if (o.Sub == QLatin1String("series"))
        return o.Summary ? Summary(o) : Series(o);
    if (o.Sub == QLatin1String("report"))
        return Report(o);
    if (o.Sub == QLatin1String("sync"))
        return Sync(o);
    return Verify(o);
}
