// A frame built the way the logger's documentation lays it out (AB CD, LEN, command, payload,
// CRC-16/MODBUS low byte first), written here apart from the program's own builder so that
// tests comparing sent bytes against it check the program instead of repeating it.
#pragma once

#include "uSysFunc.h"

#include <QByteArray>

#include <cstdint>

inline QByteArray TestFrame(uint8_t cmd, const QByteArray &payload)
{
    QByteArray f;
    f.append(char(0xAB));
    f.append(char(0xCD));
    f.append(char(payload.size() + 3));
    f.append(char(cmd));
    f.append(payload);
    const uint16_t crc = Crc16(reinterpret_cast<const uint8_t *>(f.constData()), int(f.size()));
    f.append(char(crc & 0xFF));
    f.append(char(crc >> 8));
    return f;
}
