// How the tests' own Modbus peers, TCP and serial, answer a request when they answer properly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Every block of 16 discrete inputs of the peers reads this word.
constexpr uint16_t modbus_peer_inputs = 0xA5C3;

// The reply PDU a correct server gives to the request PDU `pdu`, over `coils` (kept between
// requests): functions 1, 2 and 15; anything else, or an address beyond the coils, gets an
// exception (illegal function or illegal data address).
template <size_t n>
std::vector<uint8_t> modbus_answer(const std::vector<uint8_t> &pdu, uint8_t (&coils)[n])
{
    std::vector<uint8_t> out;
    uint8_t fc = pdu.empty() ? 0 : pdu[0];
    unsigned addr = pdu.size() >= 5 ? unsigned(pdu[1] << 8 | pdu[2]) : 0;
    unsigned count = pdu.size() >= 5 ? unsigned(pdu[3] << 8 | pdu[4]) : 0;
    bool fits = count > 0 && addr + count <= n;
    if ((fc == 1 || fc == 2) && fits) {
        std::vector<uint8_t> bytes((count + 7) / 8);
        for (unsigned i = 0; i < count; i++) {
            bool on = fc == 1 ? coils[addr + i] : (modbus_peer_inputs >> ((addr + i) % 16)) & 1;
            bytes[i / 8] |= uint8_t(on << (i % 8));
        }
        out.push_back(fc);
        out.push_back(uint8_t(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    } else if (fc == 15 && fits && pdu.size() >= 6 + (count + 7) / 8) {
        for (unsigned i = 0; i < count; i++)
            coils[addr + i] = (pdu[6 + i / 8] >> (i % 8)) & 1;
        out.insert(out.end(), pdu.begin(), pdu.begin() + 5);
    } else {
        out.push_back(uint8_t(fc | 0x80));
        out.push_back(fits ? 1 : 2); // illegal function / illegal data address
    }
    return out;
}
