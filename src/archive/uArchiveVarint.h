// The variable-length integers of the archive's packed forms (day blocks, day summaries): seven
// bits a byte, low bits first, the top bit set on every byte but the last; signed values zigzagged
// first so that small differences of either sign stay small.
#pragma once

#include <QByteArray>

#include <cstdint>

inline void PutVarUInt(QByteArray &out, uint32_t v)
{
    while (v >= 0x80) {
        out.append(char(uint8_t(v) | 0x80));
        v >>= 7;
    }
    out.append(char(uint8_t(v)));
}

// Zigzag: 0, -1, 1, -2... become 0, 1, 2, 3...
inline void PutVarInt(QByteArray &out, int32_t v)
{
    PutVarUInt(out, (uint32_t(v) << 1) ^ uint32_t(v >> 31));
}

// Reads an unsigned varint of at most 5 bytes whose value fits 32 bits.
inline bool GetVarUInt(const uint8_t *&p, const uint8_t *end, uint32_t &v)
{
    uint64_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        if (p == end)
            return false;
        const uint8_t b = *p++;
        value |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            if (value > 0xFFFFFFFFu)
                return false;
            v = uint32_t(value);
            return true;
        }
    }
    return false;
}

inline bool GetVarInt(const uint8_t *&p, const uint8_t *end, int32_t &v)
{
    uint32_t u = 0;
    if (!GetVarUInt(p, end, u))
        return false;
    v = int32_t(u >> 1) ^ -int32_t(u & 1);
    return true;
}
