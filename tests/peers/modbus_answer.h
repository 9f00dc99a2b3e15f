// How the tests' own Modbus peers, TCP and serial, answer a request when they answer properly,
// and the refusals they can be told to give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

// Every block of 16 discrete inputs of the peers reads this word, and so does every input
// register.
constexpr uint16_t modbus_peer_inputs = 0xA5C3;

// What a peer keeps between requests: its coils and holding registers.  A wired peer is a module
// whose outputs are looped back to its inputs: each discrete input reads the coil at its address,
// and each input register the holding register.
struct modbus_peer_tables {
    uint8_t coils[65536] = {};
    uint16_t holding[65536] = {};
    bool wired = false;
};

// A peer's MODE with "+wired" after it ("refuse:2=1+wired") serves wired tables: strips it and
// returns true.
inline bool modbus_take_wired(std::string *mode)
{
    const std::string tail = "+wired";
    if (mode->size() < tail.size() || mode->compare(mode->size() - tail.size(), tail.size(), tail))
        return false;
    mode->resize(mode->size() - tail.size());
    return true;
}

// The reply PDU a correct server gives to the request PDU `pdu`: functions 1-6 and 15-16;
// anything else, or an address beyond the tables, gets an exception (illegal function or illegal
// data address).
inline std::vector<uint8_t> modbus_answer(const std::vector<uint8_t> &pdu, modbus_peer_tables &t)
{
    constexpr unsigned n = 65536;
    std::vector<uint8_t> out;
    uint8_t fc = pdu.empty() ? 0 : pdu[0];
    unsigned addr = pdu.size() >= 5 ? unsigned(pdu[1] << 8 | pdu[2]) : 0;
    unsigned count = pdu.size() >= 5 ? unsigned(pdu[3] << 8 | pdu[4]) : 0;
    bool single = fc == 5 || fc == 6; // the second field is the value, not a count
    bool fits = (single || count > 0) && addr + (single ? 1 : count) <= n;
    auto refuse = [&](uint8_t code) { return std::vector<uint8_t>{uint8_t(fc | 0x80), code}; };
    switch (fc) {
    case 1:
    case 2: {
        if (!fits)
            return refuse(2);
        std::vector<uint8_t> bytes((count + 7) / 8);
        for (unsigned i = 0; i < count; i++) {
            bool on = fc == 1 || t.wired ? t.coils[addr + i]
                                         : (modbus_peer_inputs >> ((addr + i) % 16)) & 1;
            bytes[i / 8] |= uint8_t(on << (i % 8));
        }
        out = {fc, uint8_t(bytes.size())};
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    }
    case 3:
    case 4:
        if (!fits)
            return refuse(2);
        out = {fc, uint8_t(2 * count)};
        for (unsigned i = 0; i < count; i++) {
            uint16_t word = fc == 3 || t.wired ? t.holding[addr + i] : modbus_peer_inputs;
            out.insert(out.end(), {uint8_t(word >> 8), uint8_t(word)});
        }
        return out;
    case 5:
    case 6:
        if (!fits)
            return refuse(2);
        if (fc == 5)
            t.coils[addr] = pdu[3] == 0xFF;
        else
            t.holding[addr] = uint16_t(count);
        return {pdu.begin(), pdu.begin() + 5};
    case 15:
    case 16:
        if (!fits)
            return refuse(2);
        if (pdu.size() < 6 + (fc == 15 ? (count + 7) / 8 : 2 * count))
            return refuse(3);
        for (unsigned i = 0; i < count; i++)
            if (fc == 15)
                t.coils[addr + i] = (pdu[6 + i / 8] >> (i % 8)) & 1;
            else
                t.holding[addr + i] = uint16_t(pdu[6 + 2 * i] << 8 | pdu[7 + 2 * i]);
        return {pdu.begin(), pdu.begin() + 5};
    default: return refuse(1);
    }
}

// A peer told to refuse: "refuse:FC=CODE[,FC=CODE...]" answers each function named with its
// exception code.  Returns false for a mode of another shape.
inline bool modbus_parse_refusals(const std::string &mode, uint8_t (&code)[256])
{
    const std::string head = "refuse:";
    if (mode.compare(0, head.size(), head) != 0)
        return false;
    size_t at = head.size();
    while (at < mode.size()) {
        unsigned fc = 0, exception = 0;
        int used = 0;
        if (std::sscanf(mode.c_str() + at, "%u=%u%n", &fc, &exception, &used) != 2 || fc > 127 ||
            exception == 0 || exception > 255)
            return false;
        code[fc] = uint8_t(exception);
        at += size_t(used);
        if (at < mode.size() && mode[at++] != ',')
            return false;
    }
    return true;
}

// What a peer was asked, for the tests to see which requests a client sent: each request as
// "FC@ADDRESS" ("5@19"), in order.  The control line "requests" on the peer's stdin prints them
// on one line ("none" when there were none) and starts the log afresh.
class modbus_request_log
{
  public:
    void add(const std::vector<uint8_t> &pdu)
    {
        unsigned addr = pdu.size() >= 3 ? unsigned(pdu[1] << 8 | pdu[2]) : 0;
        log_ += (log_.empty() ? "" : " ") + std::to_string(pdu.empty() ? 0 : pdu[0]) + "@" +
                std::to_string(addr);
    }
    // Takes what stdin has; false once it closed.
    bool control()
    {
        char chunk[256];
        ssize_t n = read(0, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        pending_.append(chunk, size_t(n));
        for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            std::printf("%s\n", line == "requests" ? (log_.empty() ? "none" : log_.c_str())
                                                   : ("error: " + line).c_str());
            std::fflush(stdout);
            if (line == "requests")
                log_.clear();
        }
        return true;
    }

  private:
    std::string log_, pending_;
};
