/*
 * Runs the site archive's reads on a worker adopted by the archive client's own thread, and hands
 * each answer back to the client through queued signals. The client numbers every request in Ask,
 * posts the call to that thread as a lambda and returns the number at once. Each answer, and each
 * failure, carries that number back so a caller can match it to its request. The worker opens the
 * archive on first use and drops it after any failure. WindowArchiveName picks the archive's name
 * from an environment variable, the settings and a data folder.
 */
#include "uArchiveWorker.h"

#include "uPubShareInfo.h"

#include <QDir>

TArchiveWorker::TArchiveWorker(const QString &archiveName) : FName(archiveName) {}

TArchiveWorker::~TArchiveWorker() = default;

// Does nothing while an archive is open; otherwise parses the name and opens a new one. On a parse
// or open failure FArchive is left as it was and the error is returned, so the next request tries
// again.
bool TArchiveWorker::EnsureOpen(QString *error)
{
    if (FArchive && FArchive->IsOpen())
        return true;
    TArchiveLocation location;
    if (!ParseArchiveLocation(FName, location, error))
        return false;
    auto archive = std::make_unique<TSiteArchive>();
    // The callback runs on the worker's thread; the client relays upgradeProgress through a queued
    // connection.
    archive->SetUpgradeProgress([this](qint64 done, qint64 total) { Q_EMIT upgradeProgress(done, total); });
    QString why;
    if (!archive->Open(location, &why)) {
        if (error)
            *error = why;
        return false;
    }
    // Only an archive that opened replaces the held one.
    FArchive = std::move(archive);
    return true;
}

void TArchiveWorker::Fail(int request, const QString &error)
{
    // A server that ended the connection leaves it looking open; the next request connects anew,
    // so the views find the archive again once it is back.
    FArchive.reset();
    Q_EMIT failed(request, error);
}

void TArchiveWorker::ReadAudit(int request, const TAuditFilter &filter)
{
    QString error;
    QList<TAuditEntry> entries;
    // AuditEntries runs only once the archive is open, and error holds the message of whichever
    // step failed.
    if (!EnsureOpen(&error) || !FArchive->AuditEntries(filter, entries, &error)) {
        Fail(request, error);
        return;
    }
    Q_EMIT auditRead(request, entries);
}

void TArchiveWorker::VerifyAudit(int request)
{
    QString error;
    if (!EnsureOpen(&error)) {
        Fail(request, error);
        return;
    }
    const TAuditVerifyResult r = FArchive->VerifyAudit();
    // The check reports a failed read in its result rather than as a return value; only that fails
    // the request, and any completed check is answered.
    if (!r.Read) {
        Fail(request, r.Error);
        return;
    }
    Q_EMIT auditVerified(request, r);
}

void TArchiveWorker::ListLoggers(int request)
{
    QString error;
    QList<TArchiveLogger> loggers;
    if (!EnsureOpen(&error) || !FArchive->Loggers(loggers, &error)) {
        Fail(request, error);
        return;
    }
    Q_EMIT loggersRead(request, loggers);
}

void TArchiveWorker::ReadSeries(int request, const QStringList &serials, qint64 fromSeconds, qint64 toSeconds,
                                int columns)
{
    QString error;
    if (!EnsureOpen(&error)) {
        Fail(request, error);
        return;
    }
    auto series = std::make_shared<std::vector<TArchiveSeries>>();
    series->reserve(serials.size());
    // One series per serial, in the order given. The first failed read fails the whole request and
    // drops the series read so far, so no partial answer is sent.
    for (const QString &serial : serials) {
        TArchiveSeries s;
        s.Serial = serial;
        // The choice depends only on the range and the column count, so every serial of one
        // request is read the same way.
        s.InSlices = ArchiveDrawsSlices(fromSeconds, toSeconds, columns);
        if (s.InSlices ? !FArchive->ReadSlices(serial, fromSeconds, toSeconds, s.Slices, &error)
                       : !FArchive->ReadSamples(serial, fromSeconds, toSeconds, s.Samples, &error)) {
            Fail(request, error);
            return;
        }
        series->push_back(std::move(s));
    }
    // The answer holds the series by shared pointer, which the view keeps as FSeries.
    Q_EMIT seriesRead(request, TArchiveSeriesAnswer{std::move(series)});
}

void TArchiveWorker::ReadRange(int request, const QString &serial, qint64 fromSeconds, qint64 toSeconds)
{
    QString error;
    TArchiveRangeAnswer answer;
    if (!EnsureOpen(&error) || !ReadArchiveRange(*FArchive, serial, fromSeconds, toSeconds, answer.Set, &error)) {
        Fail(request, error);
        return;
    }
    Q_EMIT rangeRead(request, answer);
}

void TArchiveWorker::ReadConflicts(int request, const QString &serial)
{
    QString error;
    auto conflicts = std::make_shared<std::vector<TArchiveConflict>>();
    if (!EnsureOpen(&error) || !FArchive->Conflicts(serial, *conflicts, &error)) {
        Fail(request, error);
        return;
    }
    Q_EMIT conflictsRead(request, TArchiveConflictsAnswer{serial, std::move(conflicts)});
}

TArchiveClient::TArchiveClient(const QString &archiveName, QObject *parent)
    : QObject(parent), FName(archiveName), FThread(QStringLiteral("kv615-archive"))
{
    FWorker = new TArchiveWorker(archiveName);
    FThread.Adopt(FWorker);
    connect(FWorker, &TArchiveWorker::loggersRead, this, &TArchiveClient::loggersRead, Qt::QueuedConnection);
    connect(FWorker, &TArchiveWorker::seriesRead, this, &TArchiveClient::seriesRead, Qt::QueuedConnection);
    connect(FWorker, &TArchiveWorker::rangeRead, this, &TArchiveClient::rangeRead, Qt::QueuedConnection);
    connect(FWorker, &TArchiveWorker::conflictsRead, this, &TArchiveClient::conflictsRead, Qt::QueuedConnection);
    connect(FWorker, &TArchiveWorker::auditRead, this, &TArchiveClient::auditRead, Qt::QueuedConnection);
    connect(FWorker, &TArchiveWorker::auditVerified, this, &TArchiveClient::auditVerified, Qt::QueuedConnection);
    connect(FWorker, &TArchiveWorker::failed, this, &TArchiveClient::failed, Qt::QueuedConnection);
    connect(FWorker, &TArchiveWorker::upgradeProgress, this, &TArchiveClient::upgradeProgress, Qt::QueuedConnection);
}

TArchiveClient::~TArchiveClient()
{
    // The worker's connection belongs to its thread: it is closed there, then the thread ends.
    FThread.Post([worker = FWorker] { delete worker; });
    FThread.Finish();
}

template <typename Call> int TArchiveClient::Ask(Call call)
{
    // Numbers start at 1 and rise by one per call on this client, so a later request always has a
    // larger number.
    const int request = ++FLastRequest;
    // The task copies call and the arguments it captured, so the caller's values may change or go
    // once Ask returns.
    FThread.Post([worker = FWorker, request, call] { call(*worker, request); });
    return request;
}

int TArchiveClient::ReadAudit(const TAuditFilter &filter)
{
    return Ask([filter](TArchiveWorker &w, int request) { w.ReadAudit(request, filter); });
}

int TArchiveClient::VerifyAudit()
{
    return Ask([](TArchiveWorker &w, int request) { w.VerifyAudit(request); });
}

int TArchiveClient::ListLoggers()
{
    return Ask([](TArchiveWorker &w, int request) { w.ListLoggers(request); });
}

int TArchiveClient::ReadSeries(const QStringList &serials, qint64 fromSeconds, qint64 toSeconds, int columns)
{
    return Ask(
        [=](TArchiveWorker &w, int request) { w.ReadSeries(request, serials, fromSeconds, toSeconds, columns); });
}

int TArchiveClient::ReadRange(const QString &serial, qint64 fromSeconds, qint64 toSeconds)
{
    return Ask([=](TArchiveWorker &w, int request) { w.ReadRange(request, serial, fromSeconds, toSeconds); });
}

int TArchiveClient::ReadConflicts(const QString &serial)
{
    return Ask([=](TArchiveWorker &w, int request) { w.ReadConflicts(request, serial); });
}

// The settings' ArchiveUrl once the settings carry it; until then no site archive is set there.
static QString SettingsArchiveUrl()
{
    return PubShareInfo ? PubShareInfo->ArchiveUrl : QString();
}

QString WindowArchiveName()
{
    // Without the shared info, the data folder falls back to data/ under the working directory.
    const QString dataDir = PubShareInfo ? PubShareInfo->DataDir() : QDir::currentPath() + QStringLiteral("/data/");
    // An empty first name is passed, along with the KV615_ARCHIVE variable, the settings' URL and
    // the data folder.
    return ChooseArchiveName(QString(), qEnvironmentVariable("KV615_ARCHIVE"), SettingsArchiveUrl(), dataDir);
}
