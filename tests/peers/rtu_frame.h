// Modbus RTU frames as the tests' serial peers read them off a line: the CRC, and how long a
// request is from its first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline uint16_t rtu_crc16(const uint8_t *data, size_t len)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < len; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 1 ? uint16_t(crc >> 1 ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// The length of the request that starts the bytes, as far as they tell, or 0 for no request.
inline size_t rtu_request_length(const std::vector<uint8_t> &in)
{
    if (in.size() < 2)
        return 8;
    switch (in[1]) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: return 8;
    case 15:
    case 16: return in.size() < 7 ? 7 : 9 + size_t(in[6]);
    default: return 0;
    }
}
