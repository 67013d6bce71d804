#include "uSiteArchive.h"

#include "uArchiveDeadline.h"
#include "uArchiveLog.h"
#include "uArchiveSql.h"
#include "uSafeFile.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <libpq-fe.h>
#include <map>
#include <span>

namespace {

QAtomicInt g_connections;

QString QueryError(const QSqlQuery &q)
{
    return q.lastError().text().simplified();
}

// The database refused a write for who is writing, not for what: a role without the privilege
// (PostgreSQL's SQLSTATE 42501) or a file opened read-only (SQLite's SQLITE_READONLY, 8).
bool MayNotWrite(const QSqlError &e)
{
    const QString code = e.nativeErrorCode();
    return code == QLatin1String("42501") || code == QLatin1String("8");
}

// Text columns are NOT NULL: an unknown value is stored as empty text, never as NULL.
QString NotNull(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// The names of the audit trail's own tables taken out of a database's list of tables.
void WithoutTrail(QStringList &tables)
{
    tables.removeAll(QLatin1String(AuditTable));
    tables.removeAll(QLatin1String(AuditHeadTable));
}

bool IsSha256Hex(const QString &s)
{
    if (s.size() != 64)
        return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

// The tenths the logger sent for a reading decoded as tenths * 0.1; false when the reading cannot
// have come from a logger (not a whole number of tenths within the field's range).
bool TenthsOf(double reading, int lo, int hi, int &out)
{
    if (!std::isfinite(reading))
        return false;
    const double tenths = reading * 10;
    const double whole = std::round(tenths);
    if (std::fabs(tenths - whole) > 1e-6 || whole < lo || whole > hi)
        return false;
    out = int(whole);
    return true;
}

// A download's samples made ready for the archive: zero dates counted, times checked for running
// backwards, then sorted by time with one sample a time.
struct TPrepared
{
    std::vector<TArchiveSample> Samples; // strictly increasing times
    int Skipped = 0;
    int Conflicts = 0;                               // a time the download itself holds twice with other readings
    std::vector<TArchiveConflictPair> ConflictPairs; // those, its first sample of the time kept
    bool Backwards = false;
    std::optional<int64_t> First, Last;
};

bool Prepare(const TAnalyRec &data, TPrepared &p, QString *error)
{
    const bool withHumidity = data.DeviceKind != KindTemperature;
    p.Samples.reserve(size_t(data.Values.size()));
    int64_t previous = 0;
    bool havePrevious = false;
    for (qsizetype i = 0; i < data.Values.size(); ++i) {
        const TAnalyValueRec &v = data.Values[i];
        // A record with an impossible date decodes as an all-zero sample.
        if (v.Time == 0) {
            ++p.Skipped;
            continue;
        }
        TArchiveSample s;
        int t = 0, h = 0, pr = 0;
        if (!ArchiveSecondsOf(v.Time, s.Seconds) || !TenthsOf(v.TempC, INT16_MIN, INT16_MAX, t) ||
            (withHumidity && (!TenthsOf(v.Humidity, 0, UINT16_MAX, h) || !TenthsOf(v.Pressure, 0, UINT16_MAX, pr)))) {
            *error = QStringLiteral("sample %1 cannot have come from a logger (its time or readings)").arg(i + 1);
            return false;
        }
        s.TempTenths = int16_t(t);
        s.HumidityTenths = uint16_t(h);
        s.PressureTenths = uint16_t(pr);
        if (havePrevious && s.Seconds < previous)
            p.Backwards = true;
        previous = s.Seconds;
        havePrevious = true;
        p.First = p.First ? std::min(*p.First, s.Seconds) : s.Seconds;
        p.Last = p.Last ? std::max(*p.Last, s.Seconds) : s.Seconds;
        p.Samples.push_back(s);
    }
    // A stable sort keeps the download's first sample of a repeated time in front: that one counts.
    std::stable_sort(p.Samples.begin(), p.Samples.end(),
                     [](const TArchiveSample &a, const TArchiveSample &b) { return a.Seconds < b.Seconds; });
    size_t kept = 0;
    for (size_t i = 0; i < p.Samples.size(); ++i) {
        if (kept > 0 && p.Samples[kept - 1].Seconds == p.Samples[i].Seconds) {
            if (!p.Samples[kept - 1].SameReadings(p.Samples[i])) {
                ++p.Conflicts;
                p.ConflictPairs.push_back({p.Samples[kept - 1], p.Samples[i]});
            }
            continue;
        }
        p.Samples[kept++] = p.Samples[i];
    }
    p.Samples.resize(kept);
    return true;
}

// What a download is archived under: its logger, its time and the program that made it.
struct TImportKey
{
    QString Serial;
    QString DownloadedUtc;
    int OffsetMinutes = 0;
    QString ProgramVersion;
};

TImportKey KeyOf(const TArchiveDownload &download)
{
    TImportKey k;
    // Spaces around a serial typed by hand must not make a second series of the same logger.
    k.Serial = (!download.Serial.trimmed().isEmpty() ? download.Serial
                : download.Record                    ? download.Record->IDSerial
                                                     : QString())
                   .trimmed();
    if (download.Record) {
        k.DownloadedUtc = download.Record->DownloadedUtc;
        k.OffsetMinutes = download.Record->UtcOffsetMinutes;
        k.ProgramVersion = download.Record->ProgramVersion;
    } else if (download.DownloadedAt.isValid()) {
        k.DownloadedUtc = download.DownloadedAt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
        k.OffsetMinutes = download.DownloadedAt.offsetFromUtc() / 60;
    }
    return k;
}

// Why a download cannot be archived at all, before the database is asked; empty when it can.
QString RefusalOf(const TArchiveDownload &download, const TImportKey &key)
{
    const int kind = download.Data.DeviceKind;
    if (key.Serial.isEmpty())
        return QStringLiteral("the download names no logger serial");
    if (kind < KindTemperature || kind > KindTempHumidityPressure)
        return QStringLiteral("logger kind %1 is unknown").arg(kind);
    if (!IsSha256Hex(download.FileSha256))
        return QStringLiteral("the file's SHA-256 is not 64 lower-case hex digits");
    if (key.DownloadedUtc.isEmpty())
        return QStringLiteral("the download has no time");
    return QString();
}

} // namespace

TSiteArchive::TSiteArchive(int callLimitMs)
    : m_name(QStringLiteral("kv615-archive-%1").arg(g_connections.fetchAndAddRelaxed(1))), m_callLimitMs(callLimitMs)
{
}

TSiteArchive::~TSiteArchive()
{
    Close();
}

bool TSiteArchive::IsOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

void TSiteArchive::Close()
{
    m_fileChecked = false;
    if (!m_db.isValid())
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

int TSiteArchive::Socket() const
{
    if (!IsOpen() || m_dialect.Driver != PostgresDialect().Driver)
        return -1;
    const QVariant handle = m_db.driver()->handle();
    // Qt 6 names the type as the compiler does: PGconn is a typedef of struct pg_conn.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return -1;
    PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
    return connection ? PQsocket(connection) : -1;
}

bool TSiteArchive::Timed(QString *error, const std::function<bool()> &work)
{
    // A call inside another is timed by the outer one.
    const int socket = m_depth == 0 ? Socket() : -1;
    if (socket >= 0) {
        if (!m_watchdog)
            m_watchdog = std::make_unique<TArchiveWatchdog>();
        m_watchdog->Arm(socket, m_callLimitMs);
    }
    ++m_depth;
    const bool ok = work();
    --m_depth;
    if (socket < 0 || !m_watchdog->Disarm())
        return ok;
    // Cut: whatever the statements said, the connection is gone, and the work may be half read.
    m_lost = QStringLiteral("the archive did not answer within %1 s; its connection was dropped")
                 .arg(m_callLimitMs / 1000.0);
    qCInfo(lcArchive) << "cut" << m_name << "after" << m_callLimitMs << "ms without an answer";
    Close();
    if (error)
        *error = m_lost;
    return false;
}

TArchiveImportResult TSiteArchive::Import(const TArchiveDownload &download)
{
    TArchiveImportResult r;
    QString lost;
    if (Timed(&lost, [&] {
            r = ImportNow(download);
            return true;
        })) {
        qCInfo(lcArchive) << "import" << download.FilePath << (r.Ok ? "done:" : "refused:") << r.Added << "added"
                          << r.Conflicts << "conflicts" << r.Error;
        return r;
    }
    // Rolled back by the server once it notices the dropped connection; a COMMIT that went
    // through just before the cut finds the download archived at the next sync.
    TArchiveImportResult failed;
    failed.Skipped = r.Skipped;
    failed.Backwards = r.Backwards;
    failed.Error = QStringLiteral("the download was not archived: %1").arg(lost);
    return failed;
}

bool TSiteArchive::CheckBlocks(const QString &serial, TArchiveBlockCheck &out, QString *error)
{
    return Timed(error, [&] { return CheckBlocksNow(serial, out, error); });
}

bool TSiteArchive::Loggers(QList<TArchiveLogger> &out, QString *error)
{
    return Timed(error, [&] { return LoggersNow(out, error); });
}

bool TSiteArchive::ReadSamples(const QString &serial, int64_t fromSeconds, int64_t toSeconds,
                               std::vector<TArchiveSample> &out, QString *error)
{
    return Timed(error, [&] { return ReadSamplesNow(serial, fromSeconds, toSeconds, out, error); });
}

bool TSiteArchive::CountSamples(const QString &serial, int64_t fromSeconds, int64_t toSeconds, TArchiveSampleSpan &out,
                                QString *error)
{
    return Timed(error, [&] { return CountSamplesNow(serial, fromSeconds, toSeconds, out, error); });
}

bool TSiteArchive::ReadValues(const QString &serial, double from, double to, QList<TAnalyValueRec> &out, QString *error)
{
    return Timed(error, [&] { return ReadValuesNow(serial, from, to, out, error); });
}

bool TSiteArchive::Downloads(const QString &serial, std::vector<TArchiveDownloadRow> &out, QString *error,
                             std::optional<std::pair<int64_t, int64_t>> range)
{
    return Timed(error, [&] { return DownloadsNow(serial, out, error, range); });
}

bool TSiteArchive::Conflicts(const QString &serial, std::vector<TArchiveConflict> &out, QString *error)
{
    return Timed(error, [&] { return ConflictsNow(serial, out, error); });
}

bool TSiteArchive::CheckedBeforeWriting(QString *why)
{
    // A damaged file may still take a write that lands beside the damage, and say "archived"
    // while reading it back fails: it gets no write until it is repaired.
    if (!m_fileChecked && !FileIntact(why))
        return false;
    m_fileChecked = true;
    return true;
}

bool TSiteArchive::FileIntact(QString *why)
{
    if (!IsOpen() || m_dialect.Driver != SqliteDialect().Driver)
        return true;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    QStringList problems;
    if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
        // SQLITE_CORRUPT (11) and SQLITE_NOTADB (26) say the same as a failed check; any other
        // failure (a busy file) says nothing about the file.
        const QString code = q.lastError().nativeErrorCode();
        if (code != QLatin1String("11") && code != QLatin1String("26"))
            return true;
        problems << QueryError(q);
    }
    while (q.next()) {
        // A row may hold several lines; "*** in database main ***" heads them.
        for (const QString &line : q.value(0).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line != QLatin1String("ok") && !line.startsWith(QLatin1String("***")))
                problems << line.trimmed();
        }
    }
    q.finish();
    if (problems.isEmpty())
        return true;
    // The first lines name the damage; a badly damaged file gives a hundred.
    *why = QStringLiteral("the archive file %1 is damaged: SQLite's quick check says %2; restore it from a backup")
               .arg(m_db.databaseName(), problems.mid(0, 2).join(QStringLiteral("; ")));
    qCInfo(lcArchive) << "damaged" << m_db.databaseName() << problems.size() << "problems";
    return false;
}

bool TSiteArchive::Exec(const QString &sql, QString *error)
{
    QSqlQuery q(m_db);
    if (q.exec(sql))
        return true;
    if (error)
        *error = QueryError(q);
    return false;
}

bool TSiteArchive::OpenFile(const QString &path, QString *error)
{
    Close();
    m_lost.clear();
    QString why;
    m_dialect = SqliteDialect();
    if (!QSqlDatabase::isDriverAvailable(m_dialect.Driver)) {
        why = QStringLiteral("the SQLite driver of Qt SQL is not installed");
    } else if (PathIsLink(path)) {
        // Planted in a shared folder, a link would turn another account's file into an archive.
        why = QStringLiteral("it is a symbolic link, and an archive is never opened through one");
    } else if (QFileInfo(path).isDir()) {
        why = QStringLiteral("it is a folder");
    } else {
        // Made here rather than by SQLite, whose new files are 0644 whatever the umask; its journal
        // takes the archive's mode. Where it cannot be made, SQLite's open says why.
        CreateMissingFile(path, 0666);
        m_db = QSqlDatabase::addDatabase(m_dialect.Driver, m_name);
        m_db.setDatabaseName(path);
        // A second program importing at the same moment makes this one wait, not fail.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (Connect(&why))
            SummarizeOlderLoggers(&why);
    }
    if (why.isEmpty()) {
        qCInfo(lcArchive) << "opened" << path << "as" << m_name;
        return true;
    }
    Close();
    qCInfo(lcArchive) << "cannot open" << path << why;
    if (error)
        *error = QStringLiteral("Cannot open the archive %1: %2").arg(path, why);
    return false;
}

bool TSiteArchive::Open(const TArchiveLocation &location, QString *error)
{
    if (location.Engine == TArchiveLocation::TEngine::SQLite)
        return OpenFile(location.Path, error);
    Close();
    m_lost.clear();
    QString why;
    m_dialect = PostgresDialect();
    if (!QSqlDatabase::isDriverAvailable(m_dialect.Driver)) {
        why = QStringLiteral("the PostgreSQL driver of Qt SQL is not installed (Debian: libqt6sql6-psql)");
    } else {
        // What the location leaves empty libpq takes from its environment and service file. The
        // connect options carry connect_timeout: an unreachable server fails, it does not hang.
        m_db = QSqlDatabase::addDatabase(m_dialect.Driver, m_name);
        m_db.setHostName(location.HostName);
        m_db.setPort(location.Port);
        m_db.setDatabaseName(location.DatabaseName);
        m_db.setUserName(location.UserName);
        m_db.setConnectOptions(location.ConnectOptions);
        if (Connect(&why))
            SummarizeOlderLoggers(&why);
    }
    if (why.isEmpty()) {
        qCInfo(lcArchive) << "opened" << location.Display << "as" << m_name;
        return true;
    }
    Close();
    qCInfo(lcArchive) << "cannot open" << location.Display << why;
    if (error)
        *error = QStringLiteral("Cannot open the archive %1: %2").arg(location.Display, why);
    return false;
}

bool TSiteArchive::Connect(QString *error)
{
    if (!m_db.open()) {
        // libpq's messages come in lines ("connection to server at … failed: timeout expired").
        *error = m_db.lastError().text().simplified();
        return false;
    }
    // Connected: from here on the server may stop answering like in any other call.
    return Timed(error, [&] {
        for (const QString &sql : m_dialect.OnConnect) {
            if (!Exec(sql, error))
                return false;
        }
        return PrepareSchema(error);
    });
}

bool TSiteArchive::TableNames(QStringList &out, QString *error)
{
    out.clear();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(m_dialect.Tables)) {
        *error = QueryError(q);
        return false;
    }
    while (q.next())
        out << q.value(0).toString();
    return true;
}

bool TSiteArchive::PrepareSchema(QString *error)
{
    {
        QSqlQuery q(m_db);
        if (!q.exec(m_dialect.Probe) || !q.next()) {
            *error = QStringLiteral("it is not a database (%1)").arg(QueryError(q));
            return false;
        }
        // A SELECT not read to its end keeps SQLite's read lock: another program's transaction
        // could then not commit while this one waits for it.
        q.finish();
    }
    QStringList tables;
    if (!TableNames(tables, error))
        return false;
    // A database where the administrator made only the audit trail's tables is still empty.
    WithoutTrail(tables);
    if (tables.isEmpty()) {
        if (!AuditTrailReady(error))
            return false;
        bool made = false;
        if (!CreateTables(tables, made, error))
            return false;
        if (made) {
            m_version = ArchiveSchemaVersion;
            return true;
        }
    }
    if (!tables.contains(QStringLiteral("archive_meta"))) {
        *error = QStringLiteral("it is a database but no archive");
        return false;
    }
    int version = 0;
    if (!ReadSchemaVersion(version, error) || !AuditTrailReady(error))
        return false;
    m_version = version;
    // Each older version is brought up one step at a time, each step in a transaction of its own
    // that ends with the new version number. An account that may not write (a viewer, a read-only
    // file) reads the archive as it is; what the newer tables hold is then not there for it.
    for (int from = version; from < ArchiveSchemaVersion; ++from) {
        bool unwritable = false;
        if (!Upgrade(from, error, &unwritable)) {
            if (unwritable)
                return true;
            *error = QStringLiteral("its schema could not be upgraded from version %1: %2").arg(from).arg(*error);
            return false;
        }
        m_version = from + 1;
    }
    return true;
}

// An empty database gets the archive's tables. Another program may be creating them at this very
// moment: the creating transaction takes its lock first (SQLite's write lock, PostgreSQL's
// advisory lock) and looks again, so the second one waits and then finds the tables made (made
// stays false, tables holds what it found).
bool TSiteArchive::CreateTables(QStringList &tables, bool &made, QString *error)
{
    made = false;
    auto create = [&]() -> bool {
        if ((!m_dialect.SchemaLock.isEmpty() && !Exec(m_dialect.SchemaLock, error)) || !TableNames(tables, error))
            return false;
        WithoutTrail(tables);
        if (!tables.isEmpty())
            return true;
        for (const QString &sql : ArchiveSchemaStatements(m_dialect)) {
            if (!Exec(sql, error))
                return false;
        }
        made = true;
        return true;
    };
    if (!Exec(m_dialect.BeginWrite, error))
        return false;
    if (!create() || (made && !Exec(QStringLiteral("COMMIT"), error))) {
        Exec(QStringLiteral("ROLLBACK"), nullptr);
        *error = QStringLiteral("it has no tables yet, and they could not be made: %1").arg(*error);
        return false;
    }
    if (!made)
        Exec(QStringLiteral("ROLLBACK"), nullptr);
    return true;
}

bool TSiteArchive::AuditTrailReady(QString *error)
{
    if (m_dialect.AuditAppendReady.isEmpty())
        return true;
    QSqlQuery q(m_db);
    if (!q.exec(m_dialect.AuditAppendReady) || !q.next()) {
        *error = QueryError(q);
        return false;
    }
    if (q.value(0).toBool())
        return true;
    // Appending as the program's role did before, or making the trail itself, would leave the trail
    // to anyone who holds that role's password.
    *error = QStringLiteral("its audit trail is not set up for this program: on a PostgreSQL server entries are "
                            "appended only through the function that the administrator's script makes. An "
                            "administrator must run docs/archive-admin.sql on this database (it keeps the archive "
                            "and its entries); nothing was changed");
    return false;
}

// The schema version the archive holds: one this program knows, or the archive is refused.
bool TSiteArchive::ReadSchemaVersion(int &version, QString *error)
{
    QSqlQuery v(m_db);
    if (!v.exec(ArchiveSql::ArchiveMeta::Version) || !v.next()) {
        *error = QStringLiteral("it holds no schema version");
        return false;
    }
    bool ok = false;
    const QString versionText = v.value(0).toString();
    v.finish();
    version = versionText.toInt(&ok);
    if (!ok || version < 1) {
        *error = QStringLiteral("its schema version \"%1\" is not one").arg(versionText);
        return false;
    }
    if (version > ArchiveSchemaVersion) {
        *error = QStringLiteral("it was made by a newer program (schema version %1; this program knows up to %2). "
                                "It was left unchanged.")
                     .arg(version)
                     .arg(ArchiveSchemaVersion);
        return false;
    }
    return true;
}

bool TSiteArchive::Upgrade(int from, QString *error, bool *unwritable)
{
    QSqlQuery q(m_db);
    auto fail = [&]() {
        *error = QueryError(q);
        *unwritable = MayNotWrite(q.lastError());
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    if (!q.exec(m_dialect.BeginWrite))
        return fail();
    if (!m_dialect.SchemaLock.isEmpty() && !q.exec(m_dialect.SchemaLock))
        return fail();
    // Another program may have done this step while this one waited for the lock.
    if (!q.exec(ArchiveSql::ArchiveMeta::Version) || !q.next())
        return fail();
    const int now = q.value(0).toInt();
    q.finish();
    if (now != from)
        return Exec(QStringLiteral("COMMIT"), error);
    for (const QString &sql : ArchiveUpgradeStatements(m_dialect, from)) {
        if (!q.exec(sql))
            return fail();
    }
    if (!q.exec(QStringLiteral("COMMIT")))
        return fail();
    return true;
}

// One import under way: what it was handed, what it found so far, and the statements it uses.
struct TSiteArchive::TImport
{
    TImport(const TArchiveDownload &download, const TImportKey &key, QSqlDatabase &db)
        : Download(download), Data(download.Data), Key(key), Q(db), Insert(db), Update(db), Summary(db), Conflict(db)
    {
    }
    // A statement failed: its reason, and whether the archive refused who is writing.
    bool Fail(const QSqlQuery &q)
    {
        Why = QueryError(q);
        Unwritable = Unwritable || MayNotWrite(q.lastError());
        return false;
    }

    const TArchiveDownload &Download;
    const TAnalyRec &Data;
    const TImportKey Key;
    TPrepared Prepared;
    TArchiveImportResult Result;
    // A day's samples as stored and as merged, kept between days so that a long download does not
    // allocate them again for every one.
    std::vector<TArchiveSample> Existing, Merged;
    std::vector<TArchiveConflictPair> ConflictPairs;       // with the archive's samples, day by day
    std::vector<TArchiveSlice> Slices;                     // of the day being written
    std::vector<std::pair<int64_t, QByteArray>> Summaries; // of the days written, to write together
    QString Why;                                           // why a step failed
    bool Unwritable = false;
    // The statements live until after the transaction's end: PostgreSQL's driver frees a prepared
    // statement when its query goes, which a failed transaction would refuse until its ROLLBACK.
    QSqlQuery Q, Insert, Update, Summary, Conflict;
};

TArchiveImportResult TSiteArchive::ImportNow(const TArchiveDownload &download)
{
    const TImportKey key = KeyOf(download);
    TArchiveImportResult refused;
    if (!IsOpen())
        refused.Error = m_lost.isEmpty() ? QStringLiteral("the archive is not open") : m_lost;
    else
        refused.Error = RefusalOf(download, key);
    if (!refused.Error.isEmpty())
        return refused;
    TImport im(download, key, m_db);
    if (!Prepare(download.Data, im.Prepared, &im.Result.Error))
        return im.Result;
    QString damaged;
    if (!CheckedBeforeWriting(&damaged)) {
        im.Result.Error = QStringLiteral("the download was not archived: %1").arg(damaged);
        return im.Result;
    }
    im.Result.Skipped = im.Prepared.Skipped;
    im.Result.Backwards = im.Prepared.Backwards;
    return ImportInTransaction(im);
}

// One transaction for the whole download, so that a failure at any step leaves nothing of it.
TArchiveImportResult TSiteArchive::ImportInTransaction(TImport &im)
{
    TArchiveImportResult &r = im.Result;
    {
        QSqlQuery begin(m_db);
        if (!begin.exec(m_dialect.BeginWrite)) {
            r.Error = QStringLiteral("cannot start writing to the archive: %1").arg(QueryError(begin));
            r.Unwritable = MayNotWrite(begin.lastError());
            return r;
        }
    }
    const bool done = ImportSteps(im);
    if (done && r.AlreadyArchived) {
        Exec(QStringLiteral("ROLLBACK"), nullptr);
        r.Added = r.Conflicts = 0;
        r.Ok = true;
        return r;
    }
    if (!done || !Exec(QStringLiteral("COMMIT"), &im.Why)) {
        Exec(QStringLiteral("ROLLBACK"), nullptr);
        // A statement that failed on a damaged page says little more than that it failed.
        QString damaged;
        if (!FileIntact(&damaged)) {
            im.Why = QStringLiteral("%1. The statement said: %2").arg(damaged, im.Why);
            im.Unwritable = false;
        }
        TArchiveImportResult failed;
        failed.Skipped = r.Skipped;
        failed.Backwards = r.Backwards;
        failed.Unwritable = im.Unwritable;
        failed.Error = im.Unwritable ? QStringLiteral("the download was not archived: the archive's account may not "
                                                      "write to it (%1)")
                                           .arg(im.Why)
                                     : QStringLiteral("the download was not archived: %1").arg(im.Why);
        return failed;
    }
    r.Ok = true;
    return r;
}

// Every step inside the transaction; a false return rolls all of it back.
bool TSiteArchive::ImportSteps(TImport &im)
{
    // Seen before taking any lock: importing a file again writes nothing.
    if (!FindArchivedDownload(im))
        return false;
    if (im.Result.AlreadyArchived)
        return true;
    if (!TakeLoggerRow(im))
        return false;
    if (im.Result.AlreadyArchived)
        return true;
    if (!MergeDayBlocks(im))
        return false;
    im.Result.Conflicts += im.Prepared.Conflicts;
    return WriteDownloadRow(im) && AddToTotals(im) && WriteConflictRows(im) && WriteImportAudit(im);
}

// This download (same logger, file hash and download time) may be there already: AlreadyArchived
// says so. False when the archive could not be asked.
bool TSiteArchive::FindArchivedDownload(TImport &im)
{
    QSqlQuery &q = im.Q;
    q.prepare(ArchiveSql::Downloads::Find);
    q.addBindValue(im.Key.Serial);
    q.addBindValue(im.Download.FileSha256);
    q.addBindValue(im.Key.DownloadedUtc);
    if (!q.exec())
        return im.Fail(q);
    im.Result.AlreadyArchived = q.next();
    return true;
}

// The logger's row, made when it is new, then held until the transaction ends: a second importer
// of the same logger waits here (PostgreSQL; SQLite's BEGIN IMMEDIATE has made it wait already)
// and then reads what the first one wrote. Two importers of a new logger both insert its row; the
// second insert waits for the first and then does nothing.
bool TSiteArchive::TakeLoggerRow(TImport &im)
{
    QSqlQuery &q = im.Q;
    const QString &serial = im.Key.Serial;
    q.prepare(ArchiveSql::Loggers::InsertNew);
    q.addBindValue(serial);
    q.addBindValue(im.Data.DeviceKind);
    q.addBindValue(NotNull(im.Data.LoggerName));
    if (!q.exec())
        return im.Fail(q);
    const bool created = q.numRowsAffected() == 1;
    q.prepare(QString(ArchiveSql::Loggers::Kind) + m_dialect.LockRow);
    q.addBindValue(serial);
    if (!q.exec())
        return im.Fail(q);
    if (!q.next()) {
        im.Why = QStringLiteral("the row of logger %1 vanished").arg(serial);
        return false;
    }
    const int kind = q.value(0).toInt();
    // The same download may have been committed by another importer while this one waited.
    if (!FindArchivedDownload(im))
        return false;
    if (im.Result.AlreadyArchived)
        return true;
    if (kind != im.Data.DeviceKind) {
        im.Why = QStringLiteral("logger %1 is of kind %2 in the archive, the download says kind %3")
                     .arg(serial)
                     .arg(kind)
                     .arg(im.Data.DeviceKind);
        return false;
    }
    return created || RenameLogger(im);
}

// A logger keeps the name of its latest download: an older download imported late leaves it.
bool TSiteArchive::RenameLogger(TImport &im)
{
    QSqlQuery &q = im.Q;
    q.prepare(ArchiveSql::Downloads::Latest);
    q.addBindValue(im.Key.Serial);
    if (!q.exec() || !q.next())
        return im.Fail(q);
    if (im.Key.DownloadedUtc < q.value(0).toString())
        return true;
    q.prepare(ArchiveSql::Loggers::Rename);
    q.addBindValue(NotNull(im.Data.LoggerName));
    q.addBindValue(im.Key.Serial);
    if (!q.exec())
        return im.Fail(q);
    return true;
}

// The download's samples go into the blocks of their days, read in one go: a day is written only
// when the download adds to it, and a time already held keeps its readings (counted a conflict).
bool TSiteArchive::MergeDayBlocks(TImport &im)
{
    const std::vector<TArchiveSample> &samples = im.Prepared.Samples;
    if (samples.empty())
        return true;
    std::map<int64_t, QByteArray> stored;
    QSqlQuery &q = im.Q;
    q.prepare(ArchiveSql::SampleBlocks::Days);
    q.setForwardOnly(true);
    q.addBindValue(im.Key.Serial);
    q.addBindValue(qint64(ArchiveDayOf(samples.front().Seconds)));
    q.addBindValue(qint64(ArchiveDayOf(samples.back().Seconds)));
    if (!q.exec())
        return im.Fail(q);
    while (q.next())
        stored.emplace(q.value(0).toLongLong(), q.value(1).toByteArray());

    im.Insert.prepare(ArchiveSql::SampleBlocks::Insert);
    im.Update.prepare(ArchiveSql::SampleBlocks::Update);
    size_t at = 0;
    while (at < samples.size()) {
        const int64_t day = ArchiveDayOf(samples[at].Seconds);
        size_t end = at;
        while (end < samples.size() && ArchiveDayOf(samples[end].Seconds) == day)
            ++end;
        const auto found = stored.find(day);
        const QByteArray *block = found == stored.end() ? nullptr : &found->second;
        if (!MergeDayBlock(im, day, block, std::span<const TArchiveSample>(samples.data() + at, end - at)))
            return false;
        at = end;
    }
    return WriteDaySummaries(im);
}

// One day: the stored block (none when the day is new) merged with the download's samples of it.
bool TSiteArchive::MergeDayBlock(TImport &im, int64_t day, const QByteArray *block,
                                 std::span<const TArchiveSample> incoming)
{
    std::vector<TArchiveSample> &existing = im.Existing, &merged = im.Merged;
    existing.clear();
    if (block && !DecodeArchiveBlock(day, *block, existing, &im.Why)) {
        im.Why = QStringLiteral("the archive's block of day %1 of logger %2 is damaged: %3")
                     .arg(day)
                     .arg(im.Key.Serial, im.Why);
        return false;
    }
    const TArchiveMerge m = MergeArchiveSamples(existing, incoming, merged, &im.ConflictPairs);
    im.Result.Added += m.Added;
    im.Result.Conflicts += m.Conflicts;
    if (m.Added == 0)
        return true;
    const QByteArray bytes = EncodeArchiveBlock(day, ArchiveChannelsOfKind(im.Data.DeviceKind), merged);
    QSqlQuery &w = block ? im.Update : im.Insert;
    if (!block) {
        w.addBindValue(im.Key.Serial);
        w.addBindValue(qint64(day));
    }
    w.addBindValue(qint64(merged.size()));
    w.addBindValue(qint64(merged.front().Seconds));
    w.addBindValue(qint64(merged.back().Seconds));
    w.addBindValue(bytes);
    if (block) {
        w.addBindValue(im.Key.Serial);
        w.addBindValue(qint64(day));
    }
    if (!w.exec())
        return im.Fail(w);
    // The day's summary, from its merged samples; written with the others after the last day.
    const int channels = ArchiveChannelsOfKind(im.Data.DeviceKind);
    im.Slices.clear();
    SummarizeArchiveSamples(merged, channels, im.Slices);
    im.Summaries.emplace_back(day, EncodeArchiveSummary(day, channels, im.Slices));
    return true;
}

// The summaries of the days the import wrote, many a statement.
bool TSiteArchive::WriteDaySummaries(TImport &im)
{
    // 3 values a row: 200 rows stay far below either engine's limit of bound values.
    constexpr size_t rowsAStatement = 200;
    size_t prepared = 0;
    QSqlQuery &w = im.Summary;
    for (size_t at = 0; at < im.Summaries.size(); at += rowsAStatement) {
        const size_t rows = std::min(rowsAStatement, im.Summaries.size() - at);
        if (rows != prepared) {
            QStringList values;
            for (size_t i = 0; i < rows; ++i)
                values << ArchiveSql::SampleSummaries::PutRow;
            w.prepare(QString(ArchiveSql::SampleSummaries::PutMany).arg(values.join(QStringLiteral(", "))));
            prepared = rows;
        }
        for (size_t i = at; i < at + rows; ++i) {
            w.addBindValue(im.Key.Serial);
            w.addBindValue(qint64(im.Summaries[i].first));
            w.addBindValue(im.Summaries[i].second);
        }
        if (!w.exec())
            return im.Fail(w);
    }
    return true;
}

// The download's own row: what it brought and where its file is, for reports and the next import.
bool TSiteArchive::WriteDownloadRow(TImport &im)
{
    const TArchiveImportResult &r = im.Result;
    const TPrepared &p = im.Prepared;
    QSqlQuery &q = im.Q;
    q.prepare(ArchiveSql::Downloads::Insert);
    q.addBindValue(im.Key.Serial);
    q.addBindValue(im.Key.DownloadedUtc);
    q.addBindValue(im.Key.OffsetMinutes);
    q.addBindValue(NotNull(im.Download.Computer));
    q.addBindValue(NotNull(im.Download.Account));
    q.addBindValue(NotNull(im.Key.ProgramVersion));
    q.addBindValue(im.Download.FileSha256);
    q.addBindValue(qint64(im.Data.Values.size()));
    q.addBindValue(p.First ? QVariant(qint64(*p.First)) : QVariant(QMetaType(QMetaType::LongLong)));
    q.addBindValue(p.Last ? QVariant(qint64(*p.Last)) : QVariant(QMetaType(QMetaType::LongLong)));
    q.addBindValue(NotNull(StoredPathText(im.Download.FilePath)));
    q.addBindValue(r.Added);
    q.addBindValue(r.Conflicts);
    q.addBindValue(r.Skipped);
    q.addBindValue(r.Backwards ? 1 : 0);
    if (!q.exec())
        return im.Fail(q);
    return true;
}

// The logger's totals (the list of loggers reads them) take the download's share.
bool TSiteArchive::AddToTotals(TImport &im)
{
    const TPrepared &p = im.Prepared;
    const QVariant none(QMetaType(QMetaType::LongLong));
    const QVariant first = p.First ? QVariant(qint64(*p.First)) : none;
    const QVariant last = p.Last ? QVariant(qint64(*p.Last)) : none;
    QSqlQuery &q = im.Q;
    q.prepare(ArchiveSql::Loggers::AddImport);
    q.addBindValue(im.Result.Added);
    q.addBindValue(first);
    q.addBindValue(first);
    q.addBindValue(last);
    q.addBindValue(last);
    q.addBindValue(im.Key.DownloadedUtc);
    q.addBindValue(im.Key.DownloadedUtc);
    q.addBindValue(im.Result.Conflicts);
    q.addBindValue(im.Key.Serial);
    if (!q.exec())
        return im.Fail(q);
    return true;
}

// The readings of every conflict the download's row counts, under that row's number: the count
// and its list are there together, or neither.
bool TSiteArchive::WriteConflictRows(TImport &im)
{
    std::vector<TArchiveConflictPair> pairs = im.Prepared.ConflictPairs;
    pairs.insert(pairs.end(), im.ConflictPairs.begin(), im.ConflictPairs.end());
    if (pairs.empty())
        return true;
    QSqlQuery &q = im.Q;
    q.prepare(ArchiveSql::Downloads::IdOf);
    q.addBindValue(im.Key.Serial);
    q.addBindValue(im.Download.FileSha256);
    q.addBindValue(im.Key.DownloadedUtc);
    if (!q.exec() || !q.next())
        return im.Fail(q);
    const qint64 id = q.value(0).toLongLong();
    q.finish();
    // 8 values a row: 100 rows stay far below either engine's limit of bound values.
    constexpr size_t rowsAStatement = 100;
    size_t prepared = 0;
    QSqlQuery &w = im.Conflict;
    for (size_t at = 0; at < pairs.size(); at += rowsAStatement) {
        const size_t rows = std::min(rowsAStatement, pairs.size() - at);
        if (rows != prepared) {
            QStringList values;
            for (size_t i = 0; i < rows; ++i)
                values << ArchiveSql::SampleConflicts::InsertRow;
            w.prepare(QString(ArchiveSql::SampleConflicts::Insert).arg(values.join(QStringLiteral(", "))));
            prepared = rows;
        }
        for (size_t i = at; i < at + rows; ++i) {
            const TArchiveConflictPair &c = pairs[i];
            w.addBindValue(id);
            w.addBindValue(qint64(c.Kept.Seconds));
            w.addBindValue(int(c.Kept.TempTenths));
            w.addBindValue(int(c.Kept.HumidityTenths));
            w.addBindValue(int(c.Kept.PressureTenths));
            w.addBindValue(int(c.Later.TempTenths));
            w.addBindValue(int(c.Later.HumidityTenths));
            w.addBindValue(int(c.Later.PressureTenths));
        }
        if (!w.exec())
            return im.Fail(w);
    }
    return true;
}

// The import's own audit entry, in the same transaction: both are there, or neither.
bool TSiteArchive::WriteImportAudit(TImport &im)
{
    const TArchiveImportResult &r = im.Result;
    const QString file = NotNull(StoredPathText(im.Download.FilePath));
    QJsonObject details{{QStringLiteral("file"), file},
                        {QStringLiteral("sha256"), im.Download.FileSha256},
                        {QStringLiteral("downloaded_utc"), im.Key.DownloadedUtc},
                        {QStringLiteral("added"), r.Added},
                        {QStringLiteral("conflicts"), r.Conflicts},
                        {QStringLiteral("skipped"), r.Skipped}};
    TAuditRecord record = MakeAuditRecord(TAuditAction::ArchiveImport, im.Key.Serial, details);
    record.Computer = NotNull(im.Download.Computer);
    record.Account = NotNull(im.Download.Account);
    TAuditEntry entry;
    bool already = false;
    if (!AuditEntryOf(record, entry, &im.Why))
        return false;
    bool refused = false;
    if (!AppendAuditInTransaction(entry, already, im.Q, im.Insert, im.Why, refused)) {
        im.Unwritable = im.Unwritable || refused;
        return false;
    }
    return true;
}

bool TSiteArchive::LoggersNow(QList<TArchiveLogger> &out, QString *error)
{
    out.clear();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // An archive of version 3 or older, left as it is for an account that may not write it, has no
    // totals: they are counted from its blocks' rows and downloads.
    const bool totals = m_version >= 4;
    if (!q.exec(totals ? ArchiveSql::Loggers::List : ArchiveSql::Loggers::Summary)) {
        if (error)
            *error = QueryError(q);
        return false;
    }
    while (q.next()) {
        TArchiveLogger l;
        l.Serial = q.value(0).toString();
        l.Name = q.value(1).toString();
        l.Kind = q.value(2).toInt();
        l.Samples = q.value(3).toLongLong();
        if (!q.value(4).isNull())
            l.First = ArchiveTimeOf(q.value(4).toLongLong());
        if (!q.value(5).isNull())
            l.Last = ArchiveTimeOf(q.value(5).toLongLong());
        l.LastDownloadUtc = q.value(6).toString();
        l.Downloads = q.value(7).toInt();
        l.Conflicts = q.value(8).toLongLong();
        l.Summarized = totals && q.value(9).toInt() != 0;
        out << l;
    }
    q.finish();
    // A logger an older program left, not summed up yet (an account that may not write reads such
    // an archive as it is): its totals are counted from its blocks' rows and its downloads.
    for (TArchiveLogger &l : out) {
        if (totals && !l.Summarized && !CountedTotals(l, error))
            return false;
    }
    return true;
}

bool TSiteArchive::CountedTotals(TArchiveLogger &l, QString *error)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(ArchiveSql::Loggers::SummaryOf);
    q.addBindValue(l.Serial);
    q.addBindValue(l.Serial);
    if (!q.exec() || !q.next()) {
        if (error)
            *error = QueryError(q);
        return false;
    }
    l.Samples = q.value(0).toLongLong();
    l.First = q.value(1).isNull() ? 0 : ArchiveTimeOf(q.value(1).toLongLong());
    l.Last = q.value(2).isNull() ? 0 : ArchiveTimeOf(q.value(2).toLongLong());
    l.LastDownloadUtc = q.value(3).toString();
    l.Downloads = q.value(4).toInt();
    l.Conflicts = q.value(5).toLongLong();
    return true;
}

namespace {

// The day column is a 32-bit INTEGER (PostgreSQL refuses a larger number even to compare); a range
// may reach far beyond.
qint64 DayColumnOf(int64_t seconds)
{
    return qint64(std::clamp<int64_t>(ArchiveDayOf(seconds), INT32_MIN, INT32_MAX));
}

// Runs a query of one logger's day blocks from one time's day to another's (SampleBlocks::Days,
// ::Spans). False with the reason.
bool ExecDayRange(QSqlQuery &q, const QString &sql, const QString &serial, int64_t fromSeconds, int64_t toSeconds,
                  QString *error)
{
    q.prepare(sql);
    // "Everything" may be asked for with times far beyond the day column's range.
    q.addBindValue(serial);
    q.addBindValue(DayColumnOf(fromSeconds));
    q.addBindValue(DayColumnOf(toSeconds));
    if (q.exec())
        return true;
    if (error)
        *error = QueryError(q);
    return false;
}

} // namespace

bool TSiteArchive::ReadSamplesNow(const QString &serial, int64_t fromSeconds, int64_t toSeconds,
                                  std::vector<TArchiveSample> &out, QString *error)
{
    out.clear();
    if (toSeconds < fromSeconds)
        return true;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!ExecDayRange(q, ArchiveSql::SampleBlocks::Days, serial, fromSeconds, toSeconds, error))
        return false;
    QString why;
    while (q.next()) {
        const int64_t day = q.value(0).toLongLong();
        if (!DecodeArchiveBlock(day, q.value(1).toByteArray(), out, &why)) {
            out.clear();
            if (error)
                *error = QStringLiteral("the block of day %1 of logger %2 is damaged: %3").arg(day).arg(serial, why);
            return false;
        }
    }
    // Only the first and the last day can hold samples outside the range.
    const auto first = std::lower_bound(out.begin(), out.end(), fromSeconds,
                                        [](const TArchiveSample &s, int64_t t) { return s.Seconds < t; });
    out.erase(out.begin(), first);
    const auto last = std::upper_bound(out.begin(), out.end(), toSeconds,
                                       [](int64_t t, const TArchiveSample &s) { return t < s.Seconds; });
    out.erase(last, out.end());
    return true;
}

bool TSiteArchive::ReadSlices(const QString &serial, int64_t fromSeconds, int64_t toSeconds,
                              std::vector<TArchiveSlice> &out, QString *error)
{
    return Timed(error, [&] { return ReadSlicesNow(serial, fromSeconds, toSeconds, out, error); });
}

// Whether a logger's summaries are all there (false too for a logger the archive does not hold,
// whose slices are then read from its samples: none).
bool TSiteArchive::SummarizedLogger(const QString &serial, bool &summarized, QString *error)
{
    summarized = false;
    if (m_version < 4)
        return true;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(ArchiveSql::Loggers::Summarized);
    q.addBindValue(serial);
    if (!q.exec()) {
        if (error)
            *error = QueryError(q);
        return false;
    }
    summarized = q.next() && q.value(0).toInt() != 0;
    return true;
}

bool TSiteArchive::ReadStoredSlices(const QString &serial, int64_t fromDay, int64_t toDay,
                                    std::vector<TArchiveSlice> &out, QString *error)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!ExecDayRange(q, ArchiveSql::SampleSummaries::Days, serial, fromDay * ArchiveSecondsPerDay,
                      toDay * ArchiveSecondsPerDay, error))
        return false;
    // The rows first, so that the slices' vector is made once for all of them.
    std::vector<std::pair<int64_t, QByteArray>> rows;
    while (q.next())
        rows.emplace_back(q.value(0).toLongLong(), q.value(1).toByteArray());
    q.finish();
    out.reserve(out.size() + rows.size() * ArchiveSlicesPerDay + 2 * ArchiveSlicesPerDay);
    QString why;
    for (const auto &[day, bytes] : rows) {
        if (!DecodeArchiveSummary(day, bytes, out, &why)) {
            if (error)
                *error = QStringLiteral("the summary of day %1 of logger %2 is damaged: %3").arg(day).arg(serial, why);
            return false;
        }
    }
    return true;
}

bool TSiteArchive::ReadSlicesNow(const QString &serial, int64_t fromSeconds, int64_t toSeconds,
                                 std::vector<TArchiveSlice> &out, QString *error)
{
    out.clear();
    // No sample is before the time origin; "everything" may be asked for with times far beyond.
    fromSeconds = std::max<int64_t>(fromSeconds, 0);
    toSeconds = std::min<int64_t>(toSeconds, int64_t(INT32_MAX) * ArchiveSecondsPerDay);
    if (toSeconds < fromSeconds)
        return true;
    bool summarized = false;
    if (!SummarizedLogger(serial, summarized, error))
        return false;
    // Slices made from samples sum up all three channels: a kind 0 logger's humidity and pressure
    // are 0, as the stored slices of its one channel leave them.
    std::vector<TArchiveSample> samples;
    const auto fromSamples = [&](int64_t from, int64_t to) {
        samples.clear();
        if (!ReadSamplesNow(serial, from, to, samples, error))
            return false;
        SummarizeArchiveSamples(samples, 3, out);
        return true;
    };
    // The whole slices inside the range, [wholeFrom, wholeTo): from the summaries.
    const int64_t wholeFrom = (fromSeconds + ArchiveSliceSeconds - 1) / ArchiveSliceSeconds * ArchiveSliceSeconds;
    const int64_t wholeTo = (toSeconds + 1) / ArchiveSliceSeconds * ArchiveSliceSeconds;
    if (!summarized || wholeFrom >= wholeTo)
        return fromSamples(fromSeconds, toSeconds);
    if (fromSeconds < wholeFrom && !fromSamples(fromSeconds, wholeFrom - 1))
        return false;
    const size_t before = out.size();
    if (!ReadStoredSlices(serial, ArchiveDayOf(wholeFrom), ArchiveDayOf(wholeTo - 1), out, error))
        return false;
    // Only the first and the last day can hold slices outside the range.
    const auto inside = [&](const TArchiveSlice &s) { return s.First >= wholeFrom && s.First < wholeTo; };
    out.erase(
        std::remove_if(out.begin() + qsizetype(before), out.end(), [&](const TArchiveSlice &s) { return !inside(s); }),
        out.end());
    if (wholeTo <= toSeconds && !fromSamples(wholeTo, toSeconds))
        return false;
    return true;
}

bool TSiteArchive::SummarizeOlderLoggers(QString *error)
{
    if (m_version < 4)
        return true;
    std::vector<std::pair<QString, int>> waiting;
    QString why;
    const bool listed = Timed(&why, [&] {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.exec(ArchiveSql::Loggers::Unsummarized)) {
            why = QueryError(q);
            return false;
        }
        while (q.next())
            waiting.emplace_back(q.value(0).toString(), q.value(1).toInt());
        return true;
    });
    if (!listed) {
        qCInfo(lcArchive) << "cannot list the loggers to sum up:" << why;
        return m_lost.isEmpty() || (*error = m_lost, false);
    }
    if (waiting.empty())
        return true;
    qCInfo(lcArchive) << "summing up" << waiting.size() << "loggers of an older archive";
    const qint64 total = qint64(waiting.size());
    if (m_progress)
        m_progress(0, total);
    for (size_t i = 0; i < waiting.size(); ++i) {
        bool unwritable = false;
        why.clear();
        if (!Timed(&why, [&] { return SummarizeLogger(waiting[i].first, waiting[i].second, &why, &unwritable); })) {
            if (!m_lost.isEmpty()) {
                *error = m_lost;
                return false;
            }
            // Its views read its samples until a program that may write sums it up.
            qCWarning(lcArchive) << "cannot sum up logger" << waiting[i].first << why;
            if (unwritable)
                return true;
        }
        if (m_progress)
            m_progress(qint64(i + 1), total);
    }
    return true;
}

// One logger's summaries and totals made from its blocks and downloads, in a transaction of its
// own; another program may have done it while this one waited for the logger's row.
bool TSiteArchive::SummarizeLogger(const QString &serial, int kind, QString *error, bool *unwritable)
{
    QSqlQuery q(m_db), put(m_db);
    auto fail = [&](const QSqlQuery &failed) {
        *error = QueryError(failed);
        *unwritable = MayNotWrite(failed.lastError());
        Exec(QStringLiteral("ROLLBACK"), nullptr);
        return false;
    };
    if (!q.exec(m_dialect.BeginWrite))
        return fail(q);
    q.prepare(QString(ArchiveSql::Loggers::Summarized) + m_dialect.LockRow);
    q.addBindValue(serial);
    if (!q.exec())
        return fail(q);
    if (!q.next() || q.value(0).toInt() != 0) {
        q.finish();
        return Exec(QStringLiteral("COMMIT"), error);
    }
    // Read whole before the first write: PostgreSQL's driver ends a result read row by row when
    // another statement runs on the connection.
    q.setForwardOnly(true);
    if (!ExecDayRange(q, ArchiveSql::SampleBlocks::Days, serial, 0, int64_t(INT32_MAX) * ArchiveSecondsPerDay, error))
        return fail(q);
    std::vector<std::pair<int64_t, QByteArray>> blocks;
    while (q.next())
        blocks.emplace_back(q.value(0).toLongLong(), q.value(1).toByteArray());
    q.finish();
    put.prepare(ArchiveSql::SampleSummaries::Put);
    const int channels = ArchiveChannelsOfKind(kind);
    std::vector<TArchiveSample> samples;
    std::vector<TArchiveSlice> slices;
    qint64 count = 0;
    std::optional<int64_t> first, last;
    for (const auto &[day, bytes] : blocks) {
        samples.clear();
        if (!DecodeArchiveBlock(day, bytes, samples, error)) {
            *error = QStringLiteral("the block of day %1 of logger %2 is damaged: %3").arg(day).arg(serial, *error);
            Exec(QStringLiteral("ROLLBACK"), nullptr);
            return false;
        }
        if (samples.empty())
            continue;
        slices.clear();
        SummarizeArchiveSamples(samples, channels, slices);
        put.addBindValue(serial);
        put.addBindValue(qint64(day));
        put.addBindValue(EncodeArchiveSummary(day, channels, slices));
        if (!put.exec())
            return fail(put);
        count += qint64(samples.size());
        first = first ? std::min(*first, samples.front().Seconds) : samples.front().Seconds;
        last = last ? std::max(*last, samples.back().Seconds) : samples.back().Seconds;
    }
    TArchiveLogger counted;
    counted.Serial = serial;
    if (!CountedTotals(counted, error)) {
        Exec(QStringLiteral("ROLLBACK"), nullptr);
        return false;
    }
    const QVariant none(QMetaType(QMetaType::LongLong));
    q.prepare(ArchiveSql::Loggers::SetTotals);
    q.addBindValue(count);
    q.addBindValue(first ? QVariant(qint64(*first)) : none);
    q.addBindValue(last ? QVariant(qint64(*last)) : none);
    q.addBindValue(counted.Downloads);
    q.addBindValue(counted.LastDownloadUtc.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                     : QVariant(counted.LastDownloadUtc));
    q.addBindValue(counted.Conflicts);
    q.addBindValue(serial);
    if (!q.exec())
        return fail(q);
    return Exec(QStringLiteral("COMMIT"), error);
}

bool TSiteArchive::CheckBlocksNow(const QString &serial, TArchiveBlockCheck &out, QString *error)
{
    out = TArchiveBlockCheck();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(ArchiveSql::SampleBlocks::Days);
    q.addBindValue(serial);
    q.addBindValue(qint64(INT32_MIN));
    q.addBindValue(qint64(INT32_MAX));
    if (!q.exec()) {
        if (error)
            *error = QueryError(q);
        return false;
    }
    std::vector<TArchiveSample> samples;
    std::vector<std::pair<int64_t, QByteArray>> blocks;
    while (q.next())
        blocks.emplace_back(q.value(0).toLongLong(), q.value(1).toByteArray());
    q.finish();
    QString why;
    for (const auto &[day, bytes] : blocks) {
        samples.clear();
        ++out.Blocks;
        if (DecodeArchiveBlock(day, bytes, samples, &why))
            out.Samples += qint64(samples.size());
        else
            out.Damaged << TArchiveBlockCheck::TDamaged{day, why};
    }
    bool summarized = false;
    if (!SummarizedLogger(serial, summarized, error))
        return false;
    return !summarized || CheckSummaries(serial, blocks, out, error);
}

// Each day's summary against the one its block makes.
bool TSiteArchive::CheckSummaries(const QString &serial, const std::vector<std::pair<int64_t, QByteArray>> &blocks,
                                  TArchiveBlockCheck &out, QString *error)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!ExecDayRange(q, ArchiveSql::SampleSummaries::Days, serial, 0, int64_t(INT32_MAX) * ArchiveSecondsPerDay,
                      error))
        return false;
    std::map<int64_t, QByteArray> stored;
    while (q.next())
        stored.emplace(q.value(0).toLongLong(), q.value(1).toByteArray());
    q.finish();
    std::vector<TArchiveSample> samples;
    std::vector<TArchiveSlice> made, read;
    for (const auto &[day, bytes] : blocks) {
        const auto found = stored.find(day);
        const std::optional<QByteArray> summary =
            found == stored.end() ? std::nullopt : std::optional<QByteArray>(found->second);
        if (found != stored.end())
            stored.erase(found);
        samples.clear();
        if (!DecodeArchiveBlock(day, bytes, samples))
            continue; // named as a damaged block already
        made.clear();
        read.clear();
        SummarizeArchiveSamples(samples, 3, made);
        if (!summary || !DecodeArchiveSummary(day, *summary, read) || read != made)
            out.SummaryDiffers << day;
    }
    for (const auto &orphan : stored)
        out.SummaryDiffers << orphan.first;
    std::sort(out.SummaryDiffers.begin(), out.SummaryDiffers.end());
    return true;
}

bool TSiteArchive::CountSamplesNow(const QString &serial, int64_t fromSeconds, int64_t toSeconds,
                                   TArchiveSampleSpan &out, QString *error)
{
    out = TArchiveSampleSpan();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(ArchiveSql::SampleBlocks::Latest);
    q.addBindValue(serial);
    if (!q.exec()) {
        if (error)
            *error = QueryError(q);
        return false;
    }
    if (q.next() && !q.value(0).isNull())
        out.Latest = q.value(0).toLongLong();
    if (toSeconds < fromSeconds || !out.Latest)
        return true;
    if (!ExecDayRange(q, ArchiveSql::SampleBlocks::Spans, serial, fromSeconds, toSeconds, error))
        return false;
    // A block wholly inside the range counts by its row; one the range cuts (at most the first and
    // the last day) is read.
    std::vector<int64_t> cut;
    while (q.next()) {
        const int64_t day = q.value(0).toLongLong();
        const int64_t first = q.value(2).toLongLong(), last = q.value(3).toLongLong();
        if (first >= fromSeconds && last <= toSeconds) {
            out.Count += q.value(1).toLongLong();
            out.Newest = std::max(out.Newest.value_or(last), last);
        } else {
            cut.push_back(day);
        }
    }
    for (const int64_t day : cut) {
        std::vector<TArchiveSample> samples;
        const int64_t dayStart = day * ArchiveSecondsPerDay;
        if (!ReadSamplesNow(serial, std::max(fromSeconds, dayStart),
                            std::min(toSeconds, dayStart + ArchiveSecondsPerDay - 1), samples, error))
            return false;
        out.Count += qint64(samples.size());
        if (!samples.empty())
            out.Newest = std::max(out.Newest.value_or(samples.back().Seconds), samples.back().Seconds);
    }
    return true;
}

bool TSiteArchive::ReadValuesNow(const QString &serial, double from, double to, QList<TAnalyValueRec> &out,
                                 QString *error)
{
    out.clear();
    int kind = KindTemperature;
    {
        QSqlQuery q(m_db);
        q.prepare(ArchiveSql::Loggers::Kind);
        q.addBindValue(serial);
        if (!q.exec()) {
            if (error)
                *error = QueryError(q);
            return false;
        }
        if (!q.next())
            return true;
        kind = q.value(0).toInt();
    }
    // The range's edges in whole seconds, rounded inwards so that both edges stay included. A
    // date-time of today carries about a microsecond of rounding once in seconds; samples are whole
    // seconds apart, so a millisecond either way still finds the sample an edge lies on.
    const int64_t fromSeconds = int64_t(std::ceil(from * 86400.0 - 1e-3));
    const int64_t toSeconds = int64_t(std::floor(to * 86400.0 + 1e-3));
    std::vector<TArchiveSample> samples;
    if (!ReadSamples(serial, fromSeconds, toSeconds, samples, error))
        return false;
    out.resize(qsizetype(samples.size()));
    TAnalyValueRec *v = out.data();
    TArchiveValueMaker make(kind);
    for (const TArchiveSample &s : samples)
        *v++ = make(s);
    return true;
}

bool TSiteArchive::DownloadsNow(const QString &serial, std::vector<TArchiveDownloadRow> &out, QString *error,
                                std::optional<std::pair<int64_t, int64_t>> range)
{
    out.clear();
    QString sql = ArchiveSql::Downloads::List;
    if (!serial.isEmpty())
        sql += ArchiveSql::Downloads::ListOfSerial;
    if (range)
        sql += ArchiveSql::Downloads::ListInRange;
    sql += ArchiveSql::Downloads::ListOrder;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(sql);
    if (!serial.isEmpty())
        q.addBindValue(serial);
    if (range) {
        q.addBindValue(qint64(range->second));
        q.addBindValue(qint64(range->first));
    }
    if (!q.exec()) {
        if (error)
            *error = QueryError(q);
        return false;
    }
    while (q.next()) {
        TArchiveDownloadRow d;
        d.Id = q.value(0).toLongLong();
        d.Serial = q.value(1).toString();
        d.DownloadedUtc = q.value(2).toString();
        d.Sha256 = q.value(3).toString();
        d.FilePath = PathFromStoredText(q.value(4).toString());
        d.SampleCount = q.value(5).toLongLong();
        if (!q.value(6).isNull())
            d.First = q.value(6).toLongLong();
        if (!q.value(7).isNull())
            d.Last = q.value(7).toLongLong();
        d.Added = q.value(8).toInt();
        d.Conflicts = q.value(9).toInt();
        d.ZeroDates = q.value(10).toInt();
        d.Backwards = q.value(11).toInt() != 0;
        out.push_back(d);
    }
    return true;
}

bool TSiteArchive::ConflictsNow(const QString &serial, std::vector<TArchiveConflict> &out, QString *error)
{
    out.clear();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(ArchiveSql::SampleConflicts::OfSerial);
    q.addBindValue(serial);
    if (!q.exec()) {
        if (error)
            *error = QueryError(q);
        return false;
    }
    while (q.next()) {
        TArchiveConflict c;
        c.Kept.Seconds = c.Later.Seconds = q.value(0).toLongLong();
        c.Kept.TempTenths = int16_t(q.value(1).toInt());
        c.Kept.HumidityTenths = uint16_t(q.value(2).toInt());
        c.Kept.PressureTenths = uint16_t(q.value(3).toInt());
        c.Later.TempTenths = int16_t(q.value(4).toInt());
        c.Later.HumidityTenths = uint16_t(q.value(5).toInt());
        c.Later.PressureTenths = uint16_t(q.value(6).toInt());
        c.DownloadId = q.value(7).toLongLong();
        c.DownloadedUtc = q.value(8).toString();
        c.FilePath = q.value(9).toString();
        out.push_back(c);
    }
    return true;
}
