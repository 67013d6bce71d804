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

int List(const TCtlAuditOptions &o)
{
    TSiteArchive *const opened = OpenAuditArchive(o);
    if (!opened)
        return CtlExit::Archive;
    TSiteArchive &archive = *opened;
    QList<TAuditEntry> entries;
    QString error;
    if (!archive.AuditEntries(TAuditFilter{o.Serial, o.FromUtc, o.ToUtc}, entries, &error)) {
        PrintError(CtlArchiveError(o.Target.Name, error, o.LangCode));
        return CtlExit::Archive;
    }
    if (o.Json) {
        QJsonArray out;
        for (const TAuditEntry &e : std::as_const(entries)) {
            // Details as the JSON they are; text that is no JSON object stays text.
            const QJsonDocument details = QJsonDocument::fromJson(e.Details.toUtf8());
            out.append(QJsonObject{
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
                {QStringLiteral("DbRole"), e.DbRole}});
        }
        WriteOut(QJsonDocument(out).toJson(QJsonDocument::Indented));
        return CtlExit::Ok;
    }
    // One entry a line, fields between tabs; nothing in them can split or forge a line. The details
    // read as the Audit trail view shows them, older stored forms included; --json keeps them raw.
    QByteArray text;
    for (const TAuditEntry &e : std::as_const(entries)) {
        const QStringList fields{QString::number(e.Number),
                                 e.AtUtc,
                                 e.Action,
                                 e.Serial.isEmpty() ? QStringLiteral("-") : e.Serial,
                                 e.Computer,
                                 e.Account,
                                 AuditDetailsText(e.Details, o.LangCode)};
        QStringList shown;
        for (const QString &f : fields)
            shown << EscapeControlChars(f);
        text += shown.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    WriteOut(text);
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
