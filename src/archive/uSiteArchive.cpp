#include "uSiteArchive.h"

#include "uArchiveDeadline.h"
#include "uArchiveLog.h"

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
    int Conflicts = 0; // a time the download itself holds twice with other readings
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
            if (!p.Samples[kept - 1].SameReadings(p.Samples[i]))
                ++p.Conflicts;
            continue;
        }
        p.Samples[kept++] = p.Samples[i];
    }
    p.Samples.resize(kept);
    return true;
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

bool TSiteArchive::Loggers(QList<TArchiveLogger> &out, QString *error)
{
    return Timed(error, [&] { return LoggersNow(out, error); });
}

bool TSiteArchive::ReadSamples(const QString &serial, int64_t fromSeconds, int64_t toSeconds,
                               std::vector<TArchiveSample> &out, QString *error)
{
    return Timed(error, [&] { return ReadSamplesNow(serial, fromSeconds, toSeconds, out, error); });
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
    } else if (QFileInfo(path).isDir()) {
        why = QStringLiteral("it is a folder");
    } else {
        m_db = QSqlDatabase::addDatabase(m_dialect.Driver, m_name);
        m_db.setDatabaseName(path);
        // A second program importing at the same moment makes this one wait, not fail.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        Connect(&why);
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
        Connect(&why);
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
    // A database where the administrator made only the audit trail's table is still empty.
    tables.removeAll(QLatin1String(AuditTable));
    if (tables.isEmpty()) {
        // Another program may be creating the tables at this very moment: the creating
        // transaction takes its lock first (SQLite's write lock, PostgreSQL's advisory lock) and
        // looks again, so the second one waits and then finds the tables made.
        bool made = false;
        auto create = [&]() -> bool {
            if ((!m_dialect.SchemaLock.isEmpty() && !Exec(m_dialect.SchemaLock, error)) || !TableNames(tables, error))
                return false;
            tables.removeAll(QLatin1String(AuditTable));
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
        if (made)
            return true;
        // Made by the other program meanwhile: checked below like any archive found.
        Exec(QStringLiteral("ROLLBACK"), nullptr);
    }
    if (!tables.contains(QStringLiteral("archive_meta"))) {
        *error = QStringLiteral("it is a database but no archive");
        return false;
    }
    QSqlQuery v(m_db);
    if (!v.exec(QStringLiteral("SELECT value FROM archive_meta WHERE name = 'schema_version'")) || !v.next()) {
        *error = QStringLiteral("it holds no schema version");
        return false;
    }
    bool ok = false;
    const QString versionText = v.value(0).toString();
    v.finish();
    const int version = versionText.toInt(&ok);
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
    if (!q.exec(QStringLiteral("SELECT value FROM archive_meta WHERE name = 'schema_version'")) || !q.next())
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

TArchiveImportResult TSiteArchive::ImportNow(const TArchiveDownload &download)
{
    TArchiveImportResult r;
    const TAnalyRec &data = download.Data;
    // Spaces around a serial typed by hand must not make a second series of the same logger.
    const QString serial = (!download.Serial.trimmed().isEmpty() ? download.Serial
                            : download.Record                    ? download.Record->IDSerial
                                                                 : QString())
                               .trimmed();
    QString downloadedUtc;
    int offsetMinutes = 0;
    QString programVersion;
    if (download.Record) {
        downloadedUtc = download.Record->DownloadedUtc;
        offsetMinutes = download.Record->UtcOffsetMinutes;
        programVersion = download.Record->ProgramVersion;
    } else if (download.DownloadedAt.isValid()) {
        downloadedUtc = download.DownloadedAt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
        offsetMinutes = download.DownloadedAt.offsetFromUtc() / 60;
    }

    if (!IsOpen())
        r.Error = m_lost.isEmpty() ? QStringLiteral("the archive is not open") : m_lost;
    else if (serial.isEmpty())
        r.Error = QStringLiteral("the download names no logger serial");
    else if (data.DeviceKind < KindTemperature || data.DeviceKind > KindTempHumidityPressure)
        r.Error = QStringLiteral("logger kind %1 is unknown").arg(data.DeviceKind);
    else if (!IsSha256Hex(download.FileSha256))
        r.Error = QStringLiteral("the file's SHA-256 is not 64 lower-case hex digits");
    else if (downloadedUtc.isEmpty())
        r.Error = QStringLiteral("the download has no time");
    if (!r.Error.isEmpty())
        return r;

    TPrepared p;
    if (!Prepare(data, p, &r.Error))
        return r;
    r.Skipped = p.Skipped;
    r.Backwards = p.Backwards;

    QString why;
    bool unwritable = false;
    auto fail = [&](const QSqlQuery &q) {
        why = QueryError(q);
        unwritable = unwritable || MayNotWrite(q.lastError());
        return false;
    };
    // This download (same logger, file hash and download time) is there already.
    auto archived = [&](QSqlQuery &q) -> std::optional<bool> {
        q.prepare(QStringLiteral("SELECT 1 FROM downloads WHERE serial = ? AND sha256 = ? AND downloaded_utc = ?"));
        q.addBindValue(serial);
        q.addBindValue(download.FileSha256);
        q.addBindValue(downloadedUtc);
        if (!q.exec()) {
            fail(q);
            return std::nullopt;
        }
        return q.next();
    };
    // The statements live until after the transaction's end: PostgreSQL's driver frees a prepared
    // statement when its query goes, which a failed transaction would refuse until its ROLLBACK.
    QSqlQuery q(m_db), insert(m_db), update(m_db);
    // Every step inside the transaction; a false return rolls all of it back.
    auto run = [&]() -> bool {
        // Seen before taking any lock: importing a file again writes nothing.
        std::optional<bool> there = archived(q);
        if (!there)
            return false;
        if (*there) {
            r.AlreadyArchived = true;
            return true;
        }

        // The logger's row, made when it is new, then held until the transaction ends: a second
        // importer of the same logger waits here (PostgreSQL; SQLite's BEGIN IMMEDIATE has made it
        // wait already) and then reads what the first one wrote. Two importers of a new logger both
        // insert its row; the second insert waits for the first and then does nothing.
        q.prepare(QStringLiteral(
            "INSERT INTO loggers (serial, kind, name) VALUES (?, ?, ?) ON CONFLICT (serial) DO NOTHING"));
        q.addBindValue(serial);
        q.addBindValue(data.DeviceKind);
        q.addBindValue(NotNull(data.LoggerName));
        if (!q.exec())
            return fail(q);
        const bool created = q.numRowsAffected() == 1;
        q.prepare(QStringLiteral("SELECT kind FROM loggers WHERE serial = ?") + m_dialect.LockRow);
        q.addBindValue(serial);
        if (!q.exec())
            return fail(q);
        if (!q.next()) {
            why = QStringLiteral("the row of logger %1 vanished").arg(serial);
            return false;
        }
        const int kind = q.value(0).toInt();
        // The same download may have been committed by another importer while this one waited.
        there = archived(q);
        if (!there)
            return false;
        if (*there) {
            r.AlreadyArchived = true;
            return true;
        }
        if (kind != data.DeviceKind) {
            why = QStringLiteral("logger %1 is of kind %2 in the archive, the download says kind %3")
                      .arg(serial)
                      .arg(kind)
                      .arg(data.DeviceKind);
            return false;
        }
        if (!created) {
            q.prepare(QStringLiteral("SELECT MAX(downloaded_utc) FROM downloads WHERE serial = ?"));
            q.addBindValue(serial);
            if (!q.exec() || !q.next())
                return fail(q);
            if (downloadedUtc >= q.value(0).toString()) {
                q.prepare(QStringLiteral("UPDATE loggers SET name = ? WHERE serial = ?"));
                q.addBindValue(NotNull(data.LoggerName));
                q.addBindValue(serial);
                if (!q.exec())
                    return fail(q);
            }
        }

        if (!p.Samples.empty()) {
            // The blocks of the days the download touches, read in one go.
            std::map<int64_t, QByteArray> stored;
            q.prepare(QStringLiteral(
                "SELECT day, data FROM sample_blocks WHERE serial = ? AND day >= ? AND day <= ? ORDER BY day"));
            q.setForwardOnly(true);
            q.addBindValue(serial);
            q.addBindValue(qint64(ArchiveDayOf(p.Samples.front().Seconds)));
            q.addBindValue(qint64(ArchiveDayOf(p.Samples.back().Seconds)));
            if (!q.exec())
                return fail(q);
            while (q.next())
                stored.emplace(q.value(0).toLongLong(), q.value(1).toByteArray());

            const int channels = ArchiveChannelsOfKind(data.DeviceKind);
            std::vector<TArchiveSample> existing, merged;
            insert.prepare(QStringLiteral("INSERT INTO sample_blocks (serial, day, sample_count, first_sample,"
                                          " last_sample, data) VALUES (?, ?, ?, ?, ?, ?)"));
            update.prepare(QStringLiteral("UPDATE sample_blocks SET sample_count = ?, first_sample = ?,"
                                          " last_sample = ?, data = ? WHERE serial = ? AND day = ?"));
            size_t at = 0;
            while (at < p.Samples.size()) {
                const int64_t day = ArchiveDayOf(p.Samples[at].Seconds);
                size_t end = at;
                while (end < p.Samples.size() && ArchiveDayOf(p.Samples[end].Seconds) == day)
                    ++end;
                const std::span<const TArchiveSample> incoming(p.Samples.data() + at, end - at);
                at = end;
                existing.clear();
                const auto found = stored.find(day);
                if (found != stored.end() && !DecodeArchiveBlock(day, found->second, existing, &why)) {
                    why = QStringLiteral("the archive's block of day %1 of logger %2 is damaged: %3")
                              .arg(day)
                              .arg(serial, why);
                    return false;
                }
                const TArchiveMerge m = MergeArchiveSamples(existing, incoming, merged);
                r.Added += m.Added;
                r.Conflicts += m.Conflicts;
                if (m.Added == 0)
                    continue;
                const QByteArray bytes = EncodeArchiveBlock(day, channels, merged);
                QSqlQuery &w = found == stored.end() ? insert : update;
                if (found == stored.end()) {
                    w.addBindValue(serial);
                    w.addBindValue(qint64(day));
                }
                w.addBindValue(qint64(merged.size()));
                w.addBindValue(qint64(merged.front().Seconds));
                w.addBindValue(qint64(merged.back().Seconds));
                w.addBindValue(bytes);
                if (found != stored.end()) {
                    w.addBindValue(serial);
                    w.addBindValue(qint64(day));
                }
                if (!w.exec())
                    return fail(w);
            }
        }
        r.Conflicts += p.Conflicts;

        q.prepare(QStringLiteral(
            "INSERT INTO downloads (serial, downloaded_utc, utc_offset_minutes, computer, account, program_version,"
            " sha256, sample_count, first_sample, last_sample, file_path, added, conflicts, zero_dates, backwards)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        q.addBindValue(serial);
        q.addBindValue(downloadedUtc);
        q.addBindValue(offsetMinutes);
        q.addBindValue(NotNull(download.Computer));
        q.addBindValue(NotNull(download.Account));
        q.addBindValue(NotNull(programVersion));
        q.addBindValue(download.FileSha256);
        q.addBindValue(qint64(data.Values.size()));
        q.addBindValue(p.First ? QVariant(qint64(*p.First)) : QVariant(QMetaType(QMetaType::LongLong)));
        q.addBindValue(p.Last ? QVariant(qint64(*p.Last)) : QVariant(QMetaType(QMetaType::LongLong)));
        q.addBindValue(NotNull(download.FilePath));
        q.addBindValue(r.Added);
        q.addBindValue(r.Conflicts);
        q.addBindValue(r.Skipped);
        q.addBindValue(r.Backwards ? 1 : 0);
        if (!q.exec())
            return fail(q);
        // The import's own audit entry, in the same transaction: both are there, or neither.
        QJsonObject details{
            {QStringLiteral("file"), NotNull(download.FilePath)}, {QStringLiteral("sha256"), download.FileSha256},
            {QStringLiteral("downloaded_utc"), downloadedUtc},    {QStringLiteral("added"), r.Added},
            {QStringLiteral("conflicts"), r.Conflicts},           {QStringLiteral("skipped"), r.Skipped}};
        TAuditRecord record = MakeAuditRecord(TAuditAction::ArchiveImport, serial, details);
        record.Computer = NotNull(download.Computer);
        record.Account = NotNull(download.Account);
        TAuditEntry entry;
        bool already = false;
        if (!AuditEntryOf(record, entry, &why))
            return false;
        if (!AppendAuditInTransaction(entry, already, q, insert))
            return fail(insert.lastError().isValid() ? insert : q);
        return true;
    };

    {
        QSqlQuery begin(m_db);
        if (!begin.exec(m_dialect.BeginWrite)) {
            r.Error = QStringLiteral("cannot start writing to the archive: %1").arg(QueryError(begin));
            r.Unwritable = MayNotWrite(begin.lastError());
            return r;
        }
    }
    const bool done = run();
    if (done && r.AlreadyArchived) {
        Exec(QStringLiteral("ROLLBACK"), nullptr);
        r.Added = r.Conflicts = 0;
        r.Ok = true;
        return r;
    }
    if (!done || !Exec(QStringLiteral("COMMIT"), &why)) {
        Exec(QStringLiteral("ROLLBACK"), nullptr);
        const TArchiveImportResult counted = r;
        r = TArchiveImportResult();
        r.Skipped = counted.Skipped;
        r.Backwards = counted.Backwards;
        r.Unwritable = unwritable;
        r.Error = unwritable ? QStringLiteral("the download was not archived: the archive's account may not write "
                                              "to it (%1)")
                                   .arg(why)
                             : QStringLiteral("the download was not archived: %1").arg(why);
        return r;
    }
    r.Ok = true;
    return r;
}

bool TSiteArchive::LoggersNow(QList<TArchiveLogger> &out, QString *error)
{
    out.clear();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    const bool ok = q.exec(
        QStringLiteral("SELECT l.serial, l.name, l.kind, b.samples, b.first_sample, b.last_sample, d.last_download,"
                       " d.downloads, d.conflicts FROM loggers l"
                       " LEFT JOIN (SELECT serial, SUM(sample_count) AS samples, MIN(first_sample) AS first_sample,"
                       " MAX(last_sample) AS last_sample FROM sample_blocks GROUP BY serial) b ON b.serial = l.serial"
                       " LEFT JOIN (SELECT serial, MAX(downloaded_utc) AS last_download, COUNT(*) AS downloads,"
                       " SUM(conflicts) AS conflicts FROM downloads GROUP BY serial) d ON d.serial = l.serial"
                       " ORDER BY l.serial"));
    if (!ok) {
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
        out << l;
    }
    return true;
}

bool TSiteArchive::ReadSamplesNow(const QString &serial, int64_t fromSeconds, int64_t toSeconds,
                                  std::vector<TArchiveSample> &out, QString *error)
{
    out.clear();
    if (toSeconds < fromSeconds)
        return true;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT day, data FROM sample_blocks WHERE serial = ? AND day >= ? AND day <= ?"
                             " ORDER BY day"));
    // The day column is a 32-bit INTEGER (PostgreSQL refuses a larger number even to compare);
    // "everything" may be asked for with times far beyond.
    auto dayOf = [](int64_t seconds) {
        return qint64(std::clamp<int64_t>(ArchiveDayOf(seconds), INT32_MIN, INT32_MAX));
    };
    q.addBindValue(serial);
    q.addBindValue(dayOf(fromSeconds));
    q.addBindValue(dayOf(toSeconds));
    if (!q.exec()) {
        if (error)
            *error = QueryError(q);
        return false;
    }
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

bool TSiteArchive::ReadValuesNow(const QString &serial, double from, double to, QList<TAnalyValueRec> &out,
                                 QString *error)
{
    out.clear();
    int kind = KindTemperature;
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT kind FROM loggers WHERE serial = ?"));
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
    QString sql = QStringLiteral("SELECT id, serial, downloaded_utc, sha256, file_path, sample_count, first_sample,"
                                 " last_sample, added, conflicts, zero_dates, backwards FROM downloads WHERE 1 = 1");
    if (!serial.isEmpty())
        sql += QStringLiteral(" AND serial = ?");
    if (range)
        sql += QStringLiteral(" AND first_sample <= ? AND last_sample >= ?");
    sql += QStringLiteral(" ORDER BY serial, downloaded_utc, id");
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
        d.FilePath = q.value(4).toString();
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
