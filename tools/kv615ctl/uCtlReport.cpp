// kv615ctl report. The figures come from the same functions as the window's, and the PDF (its
// chart drawn from the figures) from the same writer.
#include "uCtlReport.h"

#include "uAuditTrail.h"
#include "uCtlText.h"
#include "uHistoryFile.h"
#include "uLangIniObj.h"
#include "uPubShareInfo.h"
#include "uSafeFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

#ifdef KV615_HAVE_UI
#include "uReportPdf.h"
#endif

bool CtlCanWritePdf()
{
#ifdef KV615_HAVE_UI
    return true;
#else
    return false;
#endif
}

int CtlReadHistory(const QString &path, TAnalyRec &rec, int langCode)
{
    if (!PathIsFile(path) || ::access(PathToBytes(path).constData(), R_OK) != 0) {
        PrintError(
            CtlText(TCtlText::CannotRead, langCode)
                .arg(path, PathExists(path) ? QStringLiteral("permission denied") : QStringLiteral("no such file")));
        return CtlExit::File;
    }
    QString error;
    if (!ReadHistoryFile(path, rec, &error)) {
        PrintError(CtlText(TCtlText::NotHistory, langCode).arg(path, error));
        return CtlExit::File;
    }
    error = UnshowableSample(rec);
    if (!error.isEmpty()) {
        PrintError(CtlText(TCtlText::NotHistory, langCode).arg(path, error));
        return CtlExit::File;
    }
    return CtlExit::Ok;
}

int RunCtlReport(const TCtlReportOptions &o)
{
    const int lang = o.MessageLangCode;
    TAnalyRec rec;
    QString error;
    if (const int status = CtlReadHistory(o.Input, rec, lang))
        return status;
    const QFileInfo fi(o.Input);
    const TVerificationResult verification = VerifyHistoryFile(o.Input);
    // A record that was ignored or is damaged is said; the report goes on without it.
    if (!verification.Problem.isEmpty())
        PrintError(VerificationProblemText(o.Input, verification, lang));
    // Limits: the record's when it gives set ones (ChooseLimits); else the command line's; else
    // those the user entered in the window for this logger.
    std::optional<TChannelLimits> t = o.Temperature, h = o.Humidity;
    if (PubShareInfo) {
        const QString key = LimitsKey(verification.Record, rec.LoggerName);
        if (!t)
            t = LimitsFromText(PubShareInfo->UserLimits(QStringLiteral("T"), key));
        if (!h)
            h = LimitsFromText(PubShareInfo->UserLimits(QStringLiteral("RH"), key));
    }
    const TReportLimits limits = ChooseLimits(verification.Record, t, h);
    const TShownSamples shown = FillShownSamples(rec);
    const QString name = fi.fileName();
    const TReportFigures figures = BuildReportFigures(rec, shown, name, verification, limits, o.ActivationEnergy);

    if (o.Json) {
        const QByteArray json = ReportJson(figures);
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        std::fflush(stdout);
    }
    if (o.Pdf.isEmpty())
        return CtlExit::Ok;
    TCtlReportAudit audit = o.Audit;
    if (verification.Record)
        audit.Serial = verification.Record->IDSerial;
    return CtlReportPdf(o.Pdf, figures, o.LangCode, lang, audit);
}

QString CtlSignOptionsError(const QString *signAs, const QString *meaning, bool pdf, TCtlReportAudit &out)
{
    if (!signAs && !meaning)
        return QString();
    if (!signAs || !meaning)
        return QStringLiteral("--sign-as and --meaning go together");
    const std::optional<TSignMeaning> m = SignMeaningOf(meaning->trimmed());
    if (!m)
        return QStringLiteral("--meaning takes reviewed or approved");
    const QString name = signAs->trimmed();
    if (name.isEmpty() || name.size() > 200)
        return QStringLiteral("--sign-as takes a name of 1 to 200 characters");
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return QStringLiteral("--sign-as takes a name without control characters");
    }
    if (!pdf)
        return QStringLiteral("--sign-as signs a PDF report: it needs --pdf OUT.pdf");
    out.SignAs = name;
    out.Meaning = *m;
    return QString();
}

int CtlReportPdf(const QString &pdf, TReportFigures figures, int reportLangCode, int messageLangCode,
                 const TCtlReportAudit &audit)
{
    const int lang = messageLangCode;
#ifdef KV615_HAVE_UI
    if (PathExists(pdf)) {
        PrintError(CtlText(TCtlText::FileExists, lang).arg(pdf));
        return CtlExit::File;
    }
    // The chart's own texts (title, statistics, axis captions) follow the report's language,
    // whatever the terminal's is.
    const TLangIniObj reportTexts(PubShareInfo ? PubShareInfo->LangFile(reportLangCode) : QString());
    // The head printed is the one before this report's own entries: the page pins the trail as it
    // was when the report was made, and the entries that follow name the page by its SHA-256.
    TReportAudit entry;
    TAuditHead head;
    if (ReadAuditHead(audit.Target, head)) {
        figures.AuditHead = TReportAuditHead{true, head.Number, head.Hash};
        entry.Head = head;
    }
    if (!audit.SignAs.isEmpty()) {
        figures.Signature =
            TReportSignature{audit.SignAs, AuditAccount(), audit.Meaning,
                             QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))};
        entry.Signer = figures.Signature->Name;
        entry.SignerAccount = figures.Signature->Account;
        entry.Meaning = SignMeaningName(audit.Meaning);
        entry.SignedUtc = figures.Signature->AtUtc;
    }
    QString error;
    if (!WriteReportPdf(pdf, figures, TLanguage{reportLangCode, &reportTexts}, &error, &entry.Sha256)) {
        PrintError(PathExists(pdf) ? CtlText(TCtlText::FileExists, lang).arg(pdf)
                                   : CtlText(TCtlText::WriteFailed, lang).arg(pdf, error));
        return CtlExit::File;
    }
    entry.Serial = audit.Serial;
    entry.PdfPath = pdf;
    // A report the trail cannot hold, not even in the queue, is not left behind as done: above
    // all a signed one, whose signature would then be recorded nowhere.
    if (RecordReportWritten(audit.Target, entry, &error) == TAuditOutcome::Failed) {
        ::unlink(PathToBytes(pdf).constData());
        PrintError(CtlArchiveError(audit.Target.Name, error, lang));
        return CtlExit::Archive;
    }
    return CtlExit::Ok;
#else
    Q_UNUSED(figures);
    Q_UNUSED(reportLangCode);
    Q_UNUSED(audit);
    Q_UNUSED(lang);
    PrintError(QStringLiteral("This build of kv615ctl cannot write PDF reports (built without the windows)."));
    return CtlExit::Usage;
#endif
}
