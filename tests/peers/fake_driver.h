// A recording stand-in for the four driver operations, linked into the panel tests in place of
// libkesto.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

struct DriverCall {
    enum Op { Open, Close, Write, Read } op;
    uint16_t board = 0, port = 0, channel = 0, bits = 0;
    bool operator==(const DriverCall &) const = default;
};
std::ostream &operator<<(std::ostream &os, const DriverCall &c);

inline DriverCall OpenCall()
{
    return {DriverCall::Open};
}
inline DriverCall CloseCall()
{
    return {DriverCall::Close};
}
inline DriverCall WriteCall(uint16_t b, uint16_t p, uint16_t c, uint16_t bits)
{
    return {DriverCall::Write, b, p, c, bits};
}
inline DriverCall ReadCall(uint16_t b, uint16_t p, uint16_t c)
{
    return {DriverCall::Read, b, p, c};
}

struct FakeDriver {
    uint16_t openStatus = 0;
    uint16_t totalBoards = 2;
    uint16_t readStatus = 0;
    uint16_t inputWord = 0;
    bool readStoresWord = true; // a driver that leaves the word alone
    std::function<void()> onOpen;
    std::function<void()> onClose;
    std::function<void()> onWrite;
    std::vector<DriverCall> calls;
    std::vector<uint16_t> wordsOnEntry; // what *bits held when each read began

    std::vector<DriverCall> callsOf(DriverCall::Op op) const;
};

extern FakeDriver Driver;
