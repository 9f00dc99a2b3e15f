// A board of the Modbus RTU backend, and the faults that a plain pseudo-terminal pair and the echo
// line must take alike: a unit's faults, run as the same cases on either with its own board line,
// and an adapter unplugged and back.
#pragma once

#include "kesto.h"
#include "serial_line.h"
#include "timed_board.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

class Board : public TimedBoard
{
  public:
    explicit Board(const std::string &line) : TimedBoard(kesto_modbus_rtu_backend, line) {}
};

inline std::string rtu(const std::string &device, const std::string &query)
{
    return "modbus-rtu:" + device + "?" + query;
}

// A mode of the bad peer that gets the unit's first request wrong, and what it does to the line.
struct UnitFault {
    const char *mode;
    uint16_t status;
    bool leaves; // bytes of the fault are left on the line after its call
};

inline const UnitFault unit_faults[] = {
    {"silent", KESTO_E_TIMEOUT, false},   {"late", KESTO_E_TIMEOUT, true},
    {"trickle", KESTO_E_TIMEOUT, true},   {"garbage", KESTO_E_BAD_REPLY, true},
    {"badcrc", KESTO_E_BAD_REPLY, false},
};

inline std::string unitFaultName(const testing::TestParamInfo<UnitFault> &info)
{
    return info.param.mode;
}

// On a Line (PtyPair, EchoLine) with the bad peer at its far end, a board with the parameters
// `query`: the call names the fault, and the next answer is the right one, not a leftover of the
// fault (a read of coils first, so that a stale reply cannot pass for the read of inputs).
template <class Line>
void expectUnitFaultNamedThenRecovered(const UnitFault &fault, const std::string &query,
                                       const std::string &what)
{
    Line line;
    RtuBadPeer peer(line.far(), fault.mode);
    // Opened before the library takes the device exclusively: it only looks at the line's input.
    int watch = open(line.near().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    testing::internal::CaptureStderr();
    {
        Board board(rtu(line.near(), query));
        ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
        uint16_t word = 0xDEAD;
        EXPECT_EQ(board.read(0, 0, &word), fault.status);
        EXPECT_EQ(word, 0);
        peer.faultDone();
        // What the fault left behind has come through the line, and waits for the next request.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int waiting = 0;
        while (fault.leaves && ioctl(watch, FIONREAD, &waiting) == 0 && waiting == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(waiting > 0, fault.leaves);
        EXPECT_EQ(board.read(0, 8, &word), KESTO_OK);
        EXPECT_EQ(word, 0xA5C3);
        board.report(what);
    }
    close(watch);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(said, "kesto: "), 2) << said;
    EXPECT_EQ(count(said, "unit 1: no answer since the line was opened ("), 1) << said;
    EXPECT_EQ(count(said, "unit 1: answering again"), 1) << said;
}

// A board whose adapter is back: the first read no longer offline, and the few after it that the
// words owed may take (they and the read need not all fit in one call).
inline uint16_t readOnceBack(Board &board, uint16_t port, uint16_t channel, uint16_t *word)
{
    uint16_t status = board.readOnceOnline(port, channel, word);
    for (int calls = 1; status == KESTO_E_PENDING && calls < 10; calls++)
        status = board.read(port, channel, word);
    return status;
}

// What stderr says of an adapter unplugged and back: each once, and nothing more.
inline void expectLostAndBackSaidOnce(const std::string &said)
{
    EXPECT_EQ(count(said, "kesto: "), 2) << said;
    EXPECT_EQ(count(said, ": device lost: "), 1) << said;
    EXPECT_EQ(count(said, ": device back"), 1) << said;
}
