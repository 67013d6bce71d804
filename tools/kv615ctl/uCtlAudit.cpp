#include "uCtlAudit.h"

#include "uArchiveBlock.h"
#include "uArchiveLocation.h"
#include "uAuditTexts.h"
#include "uCtlArchive.h"
#include "uCtlText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>

namespace {

void WriteOut(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// The command's archive through its door, or the message and nothing.
TSiteArchive *OpenAuditArchive(const TCtlAuditOptions &o)
{
    QString error;
    if (TSiteArchive *archive = TArchiveReach(o.Target.Door, o.Target.Name).Open(&error))
        return archive;
    static const QRegularExpression named(QStringLiteral("^Cannot open the archive .*?: "));
    PrintError(CtlArchiveError(o.Target.Name, error.remove(named), o.LangCode));
    return nullptr;
}

// An entry of --json as it stands inside the list's array: indented one level, no comma.
QByteArray JsonListItem(const TAuditEntry &e)
{
    // Details as the JSON they are; text that is no JSON object stays text.
    const QJsonDocument details = QJsonDocument::fromJson(e.Details.toUtf8());
    const QJsonObject o{
        {QStringLiteral("Number"), e.Number},
        {QStringLiteral("Time"), e.AtUtc},
        {QStringLiteral("Computer"), e.Computer},
        {QStringLiteral("Account"), e.Account},
        {QStringLiteral("ProgramVersion"), e.ProgramVersion},
        {QStringLiteral("Serial"), e.Serial},
        {QStringLiteral("Action"), e.Action},
        {QStringLiteral("Details"), details.isObject() ? QJsonValue(details.object()) : QJsonValue(e.Details)},
        {QStringLiteral("PreviousHash"), e.PreviousHash},
        {QStringLiteral("Hash"), e.Hash},
        {QStringLiteral("RecordedTime"), e.ServerUtc},
        {QStringLiteral("DbRole"), e.DbRole}};
    // Qt's own writer lays the entry out as in an array of all of them; its "[\n" and "\n]\n" go.
    const QByteArray one = QJsonDocument(QJsonArray{o}).toJson(QJsonDocument::Indented);
    return one.mid(2, one.size() - 5);
}

// One entry a line, fields between tabs; nothing in them can split or forge a line. The details
// read as the Audit trail view shows them, older stored forms included; --json keeps them raw.
QByteArray TextListLine(const TAuditEntry &e, int langCode)
{
    const QStringList fields{QString::number(e.Number),
                             e.AtUtc,
                             e.Action,
                             e.Serial.isEmpty() ? QStringLiteral("-") : e.Serial,
                             e.Computer,
                             e.Account,
                             AuditDetailsText(e.Details, langCode)};
    QStringList shown;
    for (const QString &f : fields)
        shown << EscapeControlChars(f);
    return shown.join(QLatin1Char('\t')).toUtf8() + '\n';
}

// Entries a page of the list reads: a trail of any length is written out as it is read, one page
// in memory at a time. Each page is a call of its own under the archive's call limit, so a reader
// slow to take the output never makes a call look hung.
constexpr int ListPage = 1000;

int List(const TCtlAuditOptions &o)
{
    TSiteArchive *const opened = OpenAuditArchive(o);
    if (!opened)
        return CtlExit::Archive;
    TSiteArchive &archive = *opened;
    TAuditFilter filter{o.Serial, o.FromUtc, o.ToUtc};
    filter.Limit = ListPage;
    QList<TAuditEntry> page;
    bool first = true;
    for (;;) {
        QString error;
        if (!archive.AuditEntries(filter, page, &error)) {
            // The pages written stay written; the exit status says the list is not whole.
            PrintError(CtlArchiveError(o.Target.Name, error, o.LangCode));
            return CtlExit::Archive;
        }
        QByteArray out;
        for (const TAuditEntry &e : std::as_const(page)) {
            if (o.Json)
                out += (first ? QByteArray("[\n") : QByteArray(",\n")) + JsonListItem(e);
            else
                out += TextListLine(e, o.LangCode);
            first = false;
        }
        WriteOut(out);
        if (page.size() < filter.Limit)
            break;
        filter.After = page.last().Number;
    }
    if (o.Json)
        WriteOut(first ? QByteArray("[\n]\n") : QByteArray("\n]\n"));
    return CtlExit::Ok;
}

int Verify(const TCtlAuditOptions &o)
{
    TSiteArchive *const opened = OpenAuditArchive(o);
    if (!opened)
        return CtlExit::Archive;
    TSiteArchive &archive = *opened;
    const TAuditVerifyResult r = archive.VerifyAudit();
    if (!r.Read) {
        PrintError(CtlArchiveError(o.Target.Name, r.Error, o.LangCode));
        return CtlExit::Archive;
    }
    if (!r.Whole) {
        PrintError(CtlText(TCtlText::AuditBroken, o.LangCode).arg(r.BrokenAt).arg(r.What));
        return CtlExit::Differs;
    }
    WriteOut(CtlText(TCtlText::AuditWhole, o.LangCode).arg(r.Entries).arg(r.Head.Number).arg(r.Head.Hash).toUtf8() +
             '\n');
    return CtlExit::Ok;
}

} // namespace

QString ParseCtlAuditTime(const QString &text, bool endOfRange)
{
    const std::optional<int64_t> seconds = ParseCtlArchiveTime(text, endOfRange);
    if (!seconds)
        return QString();
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC)
        .addSecs(*seconds)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

int RunCtlAudit(const TCtlAuditOptions &o)
{
    return o.Sub == QLatin1String("list") ? List(o) : Verify(o);
}
