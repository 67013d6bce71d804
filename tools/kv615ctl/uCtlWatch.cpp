// kv615ctl watch: each port that appears read by a logger job, a line per logger.
#include "uCtlWatch.h"

#include "uArchiveLocation.h"
#include "uCtlText.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

namespace {

void WriteLine(const QString &line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

TCtlWatch::TCtlWatch(const TWatchOptions &options, QObject *parent) : QObject(parent), m_opt(options)
{
    m_ports.SetPollMs(m_opt.PollMs);
    connect(&m_ports, &TPortWatcher::portAppeared, this, &TCtlWatch::PortAppeared);
    connect(&m_ports, &TPortWatcher::portGone, this, &TCtlWatch::PortGone);
}

TCtlWatch::~TCtlWatch() = default;

void TCtlWatch::Start()
{
    // The loggers plugged in already are read at once, as if they had just appeared.
    m_ports.Start(true);
    // Said once the ports are watched: a logger plugged in after the line is seen.
    PrintError(CtlText(TCtlText::Watching, m_opt.Keep.LangCode)
                   .arg(m_opt.Keep.Dir, ArchiveShownName(m_opt.Keep.Archive.Name)));
}

void TCtlWatch::PortAppeared(const QString &port)
{
    m_ended.clear();
    if (m_stopping)
        return;
    auto job = std::make_unique<TCtlLoggerJob>(this, port);
    TCtlLoggerJob &started = *job;
    m_jobs[port] = std::move(job);
    started.Start();
}

void TCtlWatch::PortGone(const QString &port)
{
    m_ended.clear();
    if (const auto job = m_jobs.find(port); job != m_jobs.end()) {
        m_pulled.insert(port);
        job->second->Abandon(CtlText(TCtlText::WatchUnplugged, m_opt.Keep.LangCode));
    }
}

void TCtlWatch::JobDone(TCtlLoggerJob &job)
{
    const bool pulled =
        m_pulled.remove(job.Port) || TPortWatcher::PortIdentity(job.Port) != m_ports.KnownIdentity(job.Port);
    QString result;
    if (job.Result == TCtlLoggerJob::TResult::Failed && m_stopping)
        result = QStringLiteral("stopped");
    else if (job.Result == TCtlLoggerJob::TResult::Failed && pulled)
        result = QStringLiteral("unplugged");
    else if (job.Result == TCtlLoggerJob::TResult::Failed)
        result = QStringLiteral("failed");
    else if (job.Result == TCtlLoggerJob::TResult::NoRecords)
        result = QStringLiteral("no-records");
    else if (job.Kept.Archived)
        result = QStringLiteral("archived");
    else if (job.Kept.Queued)
        result = QStringLiteral("queued");
    else
        result = QStringLiteral("not-archived");
    PrintLine(job, result, pulled);
    // Freed outside its link's handler, which is still running.
    if (const auto it = m_jobs.find(job.Port); it != m_jobs.end() && it->second.get() == &job) {
        m_ended.push_back(std::move(it->second));
        m_jobs.erase(it);
    }
}

void TCtlWatch::PrintLine(const TCtlLoggerJob &job, const QString &result, bool pulled)
{
    const int lang = m_opt.Keep.LangCode;
    const double seconds = double(job.ElapsedMs()) / 1000.0;
    const bool kept = !job.Kept.HistoryFile.isEmpty();
    // A pull-out or a stop after the download was kept: the line says what was kept, then why the
    // logger was not cleared for its trip.
    QString cut;
    if (job.CutShort && m_stopping)
        cut = CtlText(TCtlText::WatchStoppedKept, lang);
    else if (job.CutShort && pulled)
        cut = CtlText(TCtlText::WatchPulledKept, lang);
    QString note = job.AfterNote;
    if (!cut.isEmpty())
        note = note.isEmpty() ? cut : cut + QStringLiteral("; ") + note;
    if (m_opt.Json) {
        QJsonObject o;
        o.insert(QStringLiteral("Port"), job.Port);
        o.insert(QStringLiteral("Name"), job.LoggerName);
        o.insert(QStringLiteral("Serial"), job.Serial);
        o.insert(QStringLiteral("Result"), result);
        o.insert(QStringLiteral("Samples"), kept || job.Records == 0 ? job.Records : 0);
        o.insert(QStringLiteral("New"), job.Kept.ArchiveAdded);
        o.insert(QStringLiteral("Conflicts"), job.Kept.ArchiveConflicts);
        o.insert(QStringLiteral("Seconds"), qRound(seconds * 10) / 10.0);
        o.insert(QStringLiteral("File"), job.Kept.HistoryFile);
        o.insert(QStringLiteral("Message"), result == QLatin1String("archived") ? QString() : job.ResultText());
        if (m_opt.Keep.DeleteAfterArchive) {
            // Neither true nor false: the logger may have taken a delete it did not confirm.
            o.insert(QStringLiteral("Deleted"), job.DeleteUnknown ? QJsonValue() : QJsonValue(job.Deleted));
            o.insert(QStringLiteral("Note"), note);
        }
        if (m_opt.Keep.Restart)
            o.insert(QStringLiteral("Restarted"), job.Restarted && job.AfterNote.isEmpty());
        WriteLine(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        return;
    }
    // A logger name's control characters must not move the cursor, split or forge lines: what
    // came from the logger or the port is shown escaped, the notices on one line.
    const auto field = [](const QString &text) {
        return text.isEmpty() ? QStringLiteral("-") : EscapeControlChars(text);
    };
    const QString head = field(job.Port) + QStringLiteral("  ") + field(job.LoggerName) + QStringLiteral("  ") +
                         field(job.Serial) + QStringLiteral("  ");
    QString line;
    if (result == QLatin1String("stopped"))
        line += CtlText(TCtlText::WatchStopped, lang);
    else if (result == QLatin1String("unplugged"))
        line += CtlText(TCtlText::WatchUnplugged, lang);
    else if (kept)
        line += CtlText(TCtlText::WatchCounts, lang)
                    .arg(job.Records)
                    .arg(job.Kept.ArchiveAdded)
                    .arg(job.Kept.ArchiveConflicts)
                    .arg(seconds, 0, 'f', 1) +
                QStringLiteral(", ") + job.Kept.ArchiveText;
    else
        line += job.ResultText();
    if (job.Deleted)
        line += QStringLiteral(", ") + CtlText(TCtlText::WatchDeleted, lang).arg(job.Records);
    if (job.Restarted && job.AfterNote.isEmpty())
        line += QStringLiteral(", ") + CtlText(TCtlText::WatchRestarted, lang);
    if (!note.isEmpty())
        line += QStringLiteral(", ") + note;
    WriteLine(head + ProgressText(line));
}

void TCtlWatch::Stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_ports.Stop();
    std::vector<TCtlLoggerJob *> running;
    for (const auto &[port, job] : m_jobs)
        running.push_back(job.get());
    for (TCtlLoggerJob *job : running)
        job->Abandon(CtlText(TCtlText::WatchStopped, m_opt.Keep.LangCode));
    PrintError(CtlText(TCtlText::WatchEnded, m_opt.Keep.LangCode));
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(CtlExit::Ok); });
}
