// The download decoder on arbitrary records: the input (after a first byte giving the logger's
// kind), cut to whole 12-byte records, becomes the records of a well-formed download answer, with its length and
// byte-sum checksum, so every input reaches DecodeRecords.
#include "FuzzCheck.h"
#include "uComPortBasic.h"
#include "uKV615Types.h"
#include "uSysFunc.h"

#include <QByteArray>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 12 * 65535 + 1)
        return 0;
    const int kind = data[0] % 4;
    // Whole records only: a download whose length is not 12 per record plus 2 is a bad answer.
    const qsizetype whole = qsizetype(size - 1) - qsizetype(size - 1) % 12;
    const QByteArray records(reinterpret_cast<const char *>(data + 1), whole);
    QByteArray frame("\xAB\xCD\x00\x00", 4);
    const uint32_t n = uint32_t(records.size() + 2);
    for (int i = 0; i < 4; ++i)
        frame.append(char((n >> (8 * i)) & 0xFF));
    frame.append(records);
    uint32_t sum = 0;
    for (char c : frame)
        sum += uint8_t(c);
    frame.append(char(sum & 0xFF));
    frame.append(char((sum >> 8) & 0xFF));

    TComPortCmd cmd;
    cmd.RecvText = BytesToHexText(frame);
    FUZZ_CHECK(cmd.ParseDownload()); // well-formed and checked: always good
    FUZZ_CHECK(cmd.RecCount == int(n / 12));
    if (cmd.RecCount == 0)
        return 0;
    cmd.DecodeRecords(kind);
    FUZZ_CHECK(cmd.DownData.Count == cmd.RecCount);
    FUZZ_CHECK(cmd.DownData.Values.size() == cmd.RecCount);
    for (const TAnalyValueRec &v : cmd.DownData.Values) {
        // Every sample is a real date-time or the all-zero sample of an impossible record.
        FUZZ_CHECK(std::isfinite(v.Time) && v.Time >= 0 && v.Time < EncodeDateTime(2256, 1, 1, 0, 0, 0));
        for (double x : {v.TempC, v.Humidity, v.Pressure, v.DewPoint, v.TempF})
            FUZZ_CHECK(std::isfinite(x));
        if (kind == 0)
            FUZZ_CHECK(v.Humidity == 0 && v.Pressure == 0 && v.DewPoint == 0);
    }
    return 0;
}
