// Clearing a logger for its next trip, once its download is kept: the one step list the watch
// (`kv615ctl watch --delete-after-archive [--restart]`) runs and the window may offer.
//
//   kept download archived? -> read back from the archive -> records counted again
//     -> delete (the decision of uDeleteWithCare.h) -> settings read at the connect written back
//     -> clock set -> settings read back and compared
//
// A download that is not in the archive, a read back that finds it incomplete, or a logger that
// recorded more meanwhile stops before the delete (the last asks for the download again, at most
// three downloads in all). Each change goes out through the link, so its audit entry is the one
// the link's hooks give (TChangeRecorder, uLoggerAudit.h): whoever runs the steps attaches the
// recorder to the link. The owner of the link hands each CommandFinished here while Running().
#pragma once

#include "uArchiveHolds.h"
#include "uArchiveQueue.h"
#include "uKV615Types.h"

#include <QString>
#include <QStringList>

class TKV615Link;

class TClearForTrip
{
public:
    // What the owner does next.
    enum class TNext
    {
        Wait,          // a request is under way: hand its CommandFinished to OnCommandFinished
        DownloadAgain, // the logger recorded more meanwhile: download it again, then Start again
        Done,          // see Deleted, Restarted and Note
    };

    // The download the steps start from, as it was kept.
    struct TKept
    {
        bool Archived = false; // the archive holds it (imported now or already there)
        bool Queued = false;   // it waits in the queue for the archive
        int Conflicts = 0;     // samples the archive kept its own readings of
        TAnalyRec Data;        // what was downloaded
    };

    // archive: where the download went. restart: the settings written back and the
    // clock set after the delete. langCode: of the notes.
    TClearForTrip(TKV615Link &link, const TArchiveTarget &archive, bool restart, int langCode);

    // settings: the logger's information as read at the connect, written back on a restart.
    // downloads: the downloads of this logger so far, this one included.
    TNext Start(const TKept &kept, const TInterrupt &settings, int downloads);
    TNext OnCommandFinished(int cmdType, bool ok);
    // The link ended before the steps did (the logger pulled out, the run stopped): the step under
    // way ends as one the logger did not answer, so a delete sent is said as possibly taken.
    TNext Failed();
    bool Running() const { return m_step != TStep::None; }

    bool Deleted = false;
    // The delete went out and no acknowledgement came (none, late, or a refusal): the logger may
    // have deleted its records or not. Its entry says "outcome": "unknown".
    bool DeleteUnknown = false;
    bool Restarted = false;
    int DeletedRecords = 0;
    // Why a step was not taken, or what the logger reports otherwise than written; empty when
    // everything went as asked.
    QString Note;

private:
    enum class TStep
    {
        None,
        Recount, // the record count read again before the delete
        Delete,
        Setup, // the settings read at the connect, written back
        Clock,
        Reread, // the settings read back after the restart
    };
    TNext Send(TStep step, bool sent);
    TNext Stop(const QString &note);
    TNext Recounted();
    TNext Reread();

    TKV615Link &m_link;
    TArchiveTarget m_archive;
    bool m_restart;
    int m_lang;
    TStep m_step = TStep::None;
    TKept m_kept;
    TInterrupt m_settings;
    int m_downloads = 0;
    int m_records = 0; // of the download
    TArchiveHolding m_readBack;
};

// The logger's settings written back that it reports otherwise ("interval 60 (written 30)"),
// empty when it reports them all as written.
QStringList SettingsDiffering(const TInterrupt &written, const TInterrupt &reported);
