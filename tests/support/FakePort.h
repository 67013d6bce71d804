// Test double for IKV615Port: records every byte written and every discard, and can refuse
// bytes from a chosen point on to imitate a port that fails in the middle of a frame.
//
//     FakePort port;
//     cmd.ComPort = &port;
//     cmd.SendHandshake();
//     QCOMPARE(port.written, QByteArray("\xAB\xCD\x03\x51\x70\xF3", 6));
//     QCOMPARE(port.inputDiscardsAt, QList<int>{0});   // discarded once, before the first byte
//
//     port.failAfter = 3;   // the 4th and every later WriteByte returns false
//
// Header-only and without Qt objects, so any test (protocol, scheduler) can include it.
#pragma once

#include "uComPortBasic.h"

#include <QByteArray>
#include <QList>

class FakePort : public IKV615Port
{
public:
    // Bytes accepted so far, in order.
    QByteArray written;
    // For each discard call, how many bytes had been written before it (0 = before the first).
    QList<int> inputDiscardsAt;
    QList<int> outputDiscardsAt;
    // Every WriteByte call, accepted or refused.
    int writeCalls = 0;
    // When >= 0: WriteByte refuses (returns false, records nothing) once this many bytes were
    // accepted. -1 accepts everything.
    int failAfter = -1;

    void DiscardInput() override { inputDiscardsAt.append(int(written.size())); }
    void DiscardOutput() override { outputDiscardsAt.append(int(written.size())); }

    bool WriteByte(uint8_t b) override
    {
        ++writeCalls;
        if (failAfter >= 0 && written.size() >= failAfter)
            return false;
        written.append(char(b));
        return true;
    }

    // Forget what was recorded; failAfter stays as set.
    void clearLog()
    {
        written.clear();
        inputDiscardsAt.clear();
        outputDiscardsAt.clear();
        writeCalls = 0;
    }
};
