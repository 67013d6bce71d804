// Proof that the window's archive sender has nothing more on its way: its thread runs the work
// handed over in order, and answers in order, so once the answer to a head read asked now is in,
// every piece of work handed over before it has run and its answers (sent, reportRecorded,
// deleteChecked, ...) have reached the window. Used instead of a fixed wait before a check that
// nothing happened. The head read opens the archive (and makes an SQLite one that is missing).
#pragma once

#include "uArchiveSender.h"

#include <QSignalSpy>
#include <QTest>

inline bool ArchiveRoundTrip(TArchiveSender &sender, int timeoutMs = 30000)
{
    QSignalSpy read(&sender, &TArchiveSender::headRead);
    const int request = sender.ReadHead();
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant> &args : std::as_const(read)) {
                if (args.at(0).toInt() == request)
                    return true;
            }
            return false;
        },
        timeoutMs);
}
