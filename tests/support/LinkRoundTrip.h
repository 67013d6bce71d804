// Proof that the logger has nothing more on its way: a harmless request sent now is answered only
// after every request sent before it, so once its answer is in, a request sent by mistake has
// reached the logger (and the emulator has counted it). Used instead of a fixed wait before a
// check that nothing happened.
#pragma once

#include "uComPortBasic.h"
#include "uKV615Link.h"

#include <QSignalSpy>
#include <QTest>

inline bool LinkRoundTrip(TKV615Link &link, int timeoutMs = 5000)
{
    QSignalSpy finished(&link, &TKV615Link::CommandFinished);
    if (!link.DoReadInfo())
        return false;
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant> &args : std::as_const(finished)) {
                if (args.at(0).toInt() == Kv615CmdType::ReadInfo)
                    return args.at(1).toBool();
            }
            return false;
        },
        timeoutMs);
}
