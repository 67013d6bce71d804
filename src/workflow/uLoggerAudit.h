// Recording a change made to a logger: which entry a request the logger acknowledged becomes, and
// the steps that keep it from being lost. The link hands each change (request, serial, details)
// to the hooks TChangeRecorder sets; the window, kv615ctl and the watch all record through it, so
// each action has one form of details (the link's ChangeDetails; docs/archive.md lists them) and
// one way to the trail.
#pragma once

#include "uArchiveQueue.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

class TKV615Link;
struct TLoggerChange;

// The audit action of a request that changes a logger; nothing for one that does not.
std::optional<TAuditAction> AuditActionOfRequest(int cmdType);

// The entry of a change a logger acknowledged; nothing for a request that changes nothing.
std::optional<TAuditRecord> LoggerChangeRecord(int cmdType, const QString &serial, const QJsonObject &details);

// The entry of the change under way to a logger, from before its request is sent until its entry
// is recorded. The window and kv615ctl take the same steps with it:
// - Begin before the request goes out keeps the entry as an intent in the queue (a resend of the
//   same change keeps the first);
// - Acknowledged gives the entry to record, with the intent's token, and Recorded ends the intent
//   once that entry is appended or queued (the entry of a replaced change ends that one's);
// - a change whose answer never came is recorded from TakeUnanswered, with "outcome": "unknown";
// - a change whose intent the queue cannot keep is under way all the same once it is sent; Drop
//   forgets one that is not sent.
class TChangeIntent
{
public:
    struct TBegun
    {
        bool Kept = true;                     // the intent is in the queue (or the change needs none, or is a resend)
        QString Why;                          // why it is not
        std::optional<TAuditRecord> Replaced; // an earlier change still unanswered that this one replaces
    };
    TBegun Begin(const TArchiveTarget &target, int cmdType, const QString &serial, const QJsonObject &details);
    std::optional<TAuditRecord> Acknowledged(int cmdType, const QString &serial, const QJsonObject &details);
    void Recorded(const TArchiveTarget &target, const TAuditRecord &record);
    std::optional<TAuditRecord> TakeUnanswered();
    // The change begun last is not sent after all.
    void Drop();

private:
    int m_cmdType = -1;
    TAuditRecord m_record;
};

// How an entry reaches the trail: kv615ctl appends it (or queues it), the window queues it and
// lets its sender append it. Returns what became of it, with the reason in why.
using TAuditWriter = std::function<TAuditOutcome(const TAuditRecord &record, QString *why)>;

// The one recorder of a link's changes: the intent before each request, the entry once the logger
// acknowledged it, and the entry with "outcome": "unknown" of a change whose answer never came
// (replaced by the next change, or still open when the session ends). A change whose intent can
// be neither queued nor, as its entry, appended right after the answer is not sent at all: a
// logger never changes where nothing could record it.
class TChangeRecorder
{
public:
    TChangeRecorder(const TArchiveTarget &target, TAuditWriter write);
    ~TChangeRecorder();
    TChangeRecorder(const TChangeRecorder &) = delete;
    TChangeRecorder &operator=(const TChangeRecorder &) = delete;

    // Sets the link's ChangeAboutToBeSent and ChangeAcknowledged; Detach (or the destructor)
    // clears them again. One link at a time.
    void Attach(TKV615Link &link);
    void Detach();

    // What became of each entry written, for whoever shows it (a failure means nothing in the trail
    // says the logger changed).
    std::function<void(const TAuditRecord &record, TAuditOutcome outcome, const QString &why)> Written;
    // Where the queue cannot keep a change's intent: whether its entry can still be appended once
    // the logger answers (kv615ctl reaches the archive; the window, which never waits on the
    // database, has none of this). False, or none: the change is not sent.
    std::function<bool(QString *why)> Appendable;
    // A change that was not sent for that, with the reason.
    std::function<void(const TAuditRecord &record, const QString &why)> Withheld;

    // What the next delete's entry adds to its details (the choice to delete records not in the
    // archive, DeletedAnywayDetails); empty for a delete the check allowed. Set before each delete.
    void SetDeleteChoice(const QJsonObject &details) { m_deleteChoice = details; }

    // False when the change must not be sent (Withheld has been told why).
    bool AboutToBeSent(const TLoggerChange &change);
    // False when its entry could be neither appended nor queued (Written has been told).
    bool Acknowledged(const TLoggerChange &change);
    // The change under way whose answer never came: recorded with "outcome": "unknown". Called
    // when the session with the logger ends.
    void RecordUnanswered();

    const TArchiveTarget &Target() const { return m_target; }

private:
    TAuditOutcome Write(const TAuditRecord &record);
    QJsonObject DetailsOf(const TLoggerChange &change) const;

    TArchiveTarget m_target;
    QJsonObject m_deleteChoice;
    TAuditWriter m_write;
    TChangeIntent m_intent;
    TKV615Link *m_link = nullptr;
};
