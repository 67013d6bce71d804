/*
 * Turns audit entries into CSV bytes. AuditCsvHeader and AuditCsvCells build two lists of sixteen
 * strings that must line up column for column. Line quotes each string with CsvCell and joins them
 * into one UTF-8 line. WriteAuditCsv streams the mark, the header and the entries to any device
 * and stops at the first short write. SaveAuditCsv runs that through a TSafeFile and commits only
 * after every write succeeded.
 */
#include "uAuditCsv.h"

#include "uAuditTexts.h"
#include "uExportWriters.h"
#include "uSafeFile.h"

#include <QIODevice>

QStringList AuditCsvHeader(int langCode)
{
    using T = TAuditText;
    QStringList out;
    // The order here must match AuditCsvCells one for one, so a new column is added to both.
    for (T id :
         {T::Number, T::Time, T::TimeUtc, T::Computer, T::Account, T::Version, T::Serial, T::Action, T::StoredAction,
          T::Details, T::DetailsJson, T::Token, T::PreviousHash, T::Hash, T::RecordedUtc, T::DbRole})
        out << AuditText(id, langCode);
    return out;
}

QStringList AuditCsvCells(const TAuditEntry &e, int langCode)
{
    // Each readable value (local time, translated action, worded details) sits just before the
    // stored value it came from.
    return {QString::number(e.Number),
            AuditLocalTime(e.AtUtc),
            e.AtUtc,
            e.Computer,
            e.Account,
            e.ProgramVersion,
            e.Serial,
            AuditActionText(e.Action, langCode),
            e.Action,
            AuditDetailsText(e.Details, langCode),
            e.Details,
            e.Token,
            e.PreviousHash,
            e.Hash,
            e.ServerUtc,
            e.DbRole};
}

namespace {

QByteArray Line(const QStringList &cells)
{
    QStringList quoted;
    quoted.reserve(cells.size());
    for (const QString &c : cells)
        quoted << CsvCell(c);
    // Every line, the last one included, ends in CR LF.
    return (quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
}

bool WriteAll(QIODevice &out, const QByteArray &bytes)
{
    // A short write counts as a failure, as does -1.
    return out.write(bytes) == bytes.size();
}

} // namespace

bool WriteAuditCsv(QIODevice &out, const QList<TAuditEntry> &entries, int langCode)
{
    // The byte-order mark goes out once, before the header. On a failed write the device keeps
    // whatever was already written.
    if (!WriteAll(out, QByteArray("\xEF\xBB\xBF")) || !WriteAll(out, Line(AuditCsvHeader(langCode))))
        return false;
    for (const TAuditEntry &e : entries)
        if (!WriteAll(out, Line(AuditCsvCells(e, langCode))))
            return false;
    return true;
}

bool SaveAuditCsv(const QString &path, const QList<TAuditEntry> &entries, int langCode, QString *error, bool *existed)
{
    // Cleared first, so a successful save reports false.
    if (existed)
        *existed = false;
    TSafeFile file(path);
    // Any failure in opening, writing or committing takes the error text and the existing-target
    // flag from the file itself.
    if (!file.Open() || !WriteAuditCsv(file.Device(), entries, langCode) || !file.Commit(false)) {
        if (error)
            *error = file.ErrorString();
        if (existed)
            *existed = file.TargetExisted();
        return false;
    }
    return true;
}
