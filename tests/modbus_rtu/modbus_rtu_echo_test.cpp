// The Modbus RTU backend on a line whose adapter hears its own transmission (echo=on), and on one
// that is set up wrongly for it either way: between the library and the module sits the echo line
// of tests/peers, which sends every request back as a two-wire converter does, and can garble it.
#include "kesto.h"
#include "rtu_fault_case.h"
#include "serial_line.h"
#include "timed_board.h"

#include <cctype>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{

// The stderr line of each state of a line's echo.
std::string said(const std::string &device, const std::string &what)
{
    return "kesto: modbus-rtu " + device + ": " + what + "\n";
}
const std::string differs = "echo differs: another master on the line, or a wiring fault";
const std::string again = "echo as sent again";
const std::string try_on = "the reply starts with the request itself: the adapter hears its own "
                           "transmission; try echo=on";
const std::string try_off =
    "no echo of the request: the adapter does not hear its own transmission; try echo=off";

// ---- every mapping and write mode ----

// A word written to port 1 channel 3, read back, and an input read, each with the requests the
// module was asked (bad peer's log: function@address).  Single coil writes send one request a
// changed coil: the channel's coils read first, when nothing is known of them, and each coil set
// in 0xBEEF written (the module's are clear), then the one that changed.  Each line takes the
// longest timeout it can, for a loaded machine.
struct Mapping {
    const char *query;
    const char *first_write, *second_write, *read_back, *read_input;
};

class RtuEchoMapping : public testing::TestWithParam<Mapping>
{
};

TEST_P(RtuEchoMapping, WritesAndReadsGoThroughTheEcho)
{
    const Mapping &m = GetParam();
    EchoLine line;
    RtuBadPeer peer(line.far(), "silent", 0);
    testing::internal::CaptureStderr();
    {
        Board board(rtu(line.near(), std::string("unit=1&echo=on&") + m.query));
        ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
        EXPECT_EQ(board.write(1, 3, 0xBEEF), KESTO_OK);
        EXPECT_EQ(peer.requests(), m.first_write);
        EXPECT_EQ(board.write(1, 3, 0xBEEE), KESTO_OK);
        EXPECT_EQ(peer.requests(), m.second_write);
        uint16_t word = 0;
        EXPECT_EQ(board.read(1, 3, &word), KESTO_OK);
        EXPECT_EQ(word, 0xBEEE) << "the module's word, not the echo's";
        EXPECT_EQ(peer.requests(), m.read_back);
        EXPECT_EQ(board.read(1, 11, &word), KESTO_OK);
        EXPECT_EQ(word, 0xA5C3);
        EXPECT_EQ(peer.requests(), m.read_input);
        board.report(m.query);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing went wrong";
}

// The channel's coils read, then a write of each coil of the word that is set.
std::string coils(unsigned from, uint16_t word)
{
    std::string log = "1@" + std::to_string(from);
    for (unsigned i = 0; i < 16; i++)
        if (word >> i & 1)
            log += " 5@" + std::to_string(from + i);
    return log;
}

// Port 1 channel 3 is block 11: coils and discrete inputs from A + 176, a register at A + 11.
const std::string set_coils = coils(276, 0xBEEF);
INSTANTIATE_TEST_SUITE_P(
    Mappings, RtuEchoMapping,
    testing::Values(Mapping{"coils=100&inputs=2000&timeout_ms=90", "15@276", "15@276", "1@276",
                            "2@2176"},
                    Mapping{"out=holding:100&in=input:2000&timeout_ms=90", "16@111", "16@111",
                            "3@111", "4@2011"},
                    Mapping{"out=holding:100&in=discrete:2000&write=single&timeout_ms=90", "6@111",
                            "6@111", "3@111", "2@2176"},
                    Mapping{"out=coils:100&in=input:2000&write=single&baud=115200&timeout_ms=14",
                            set_coils.c_str(), "5@276", "1@276", "4@2011"}),
    [](const auto &info) { return std::to_string(info.index); });

// ---- echo=off where the adapter hears itself ----

// Every request whose echo is not also its reply fails, and stderr says once what to change
// (the unit is not blamed: the line's setting is wrong).
TEST(RtuEchoOff, AReplyThatIsTheRequestSaysToTryEchoOn)
{
    struct Case {
        const char *query;
        uint16_t channel; // read; an output channel is written first
    } cases[] = {
        {"coils=0", 8},                       // read discrete inputs
        {"coils=0", 0},                       // write multiple coils, read coils
        {"out=holding:0&in=input:4000", 8},   // read input registers, from past address 255
        {"out=holding:40&in=holding:300", 0}, // write multiple registers, read holding
    };
    for (const Case &c : cases) {
        EchoLine line;
        RtuBadPeer peer(line.far(), "silent", 0);
        testing::internal::CaptureStderr();
        {
            Board board(rtu(line.near(), std::string("unit=1&timeout_ms=90&") + c.query));
            ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
            uint16_t word = 0xDEAD;
            for (int i = 0; i < 3; i++) {
                if (c.channel < 8) {
                    EXPECT_EQ(board.write(0, c.channel, 0x0F0F), KESTO_E_BAD_REPLY) << c.query;
                }
                EXPECT_EQ(board.read(0, c.channel, &word), KESTO_E_BAD_REPLY) << c.query;
                EXPECT_EQ(word, 0);
            }
        }
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count(out, said(line.near(), try_on)), 1) << c.query << "\n" << out;
        EXPECT_EQ(count(out, "kesto: "), 1) << out;
    }
}

// ---- echo=on where the adapter does not hear itself ----

TEST(RtuEchoOn, AReplyWithoutItsEchoSaysToTryEchoOff)
{
    EchoLine line("none");
    RtuBadPeer peer(line.far(), "silent", 0);
    testing::internal::CaptureStderr();
    {
        Board board(rtu(line.near(), "unit=1&echo=on&timeout_ms=90"));
        ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
        uint16_t word = 0xDEAD;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(board.read(0, 8, &word), KESTO_E_BAD_REPLY);
            EXPECT_EQ(word, 0);
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said(line.near(), try_off))
        << "the unit is not blamed";
}

// ---- collisions and line faults ----

// The echo comes back changed: another master talked at once (and the module heard garble too),
// or the line itself is at fault (and the module heard the request and answers it).  Each such
// call is a collision, stderr says so once and once more when the echo is right again, and the
// answer after it is the module's answer to the request after it, not a leftover: a slow module's
// reply to a garbled request comes after the line's quiet time, and only the drain keeps it out.
struct Garble {
    const char *mode;
    const char *module; // the bad peer's mode, for every request
    const char *asked;  // of the module, collisions included
};

class RtuEchoGarbled : public testing::TestWithParam<Garble>
{
};

TEST_P(RtuEchoGarbled, IsACollisionSaidOnceAndTheLineIsDrained)
{
    auto [mode, module, asked] = GetParam();
    EchoLine line(mode, 3);
    RtuBadPeer peer(line.far(), module, module == std::string("delay:30") ? 1000 : 0);
    testing::internal::CaptureStderr();
    {
        Board board(rtu(line.near(), "unit=1&echo=on&timeout_ms=60"));
        ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
        uint16_t word = 0xDEAD;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(board.read(0, 0, &word), KESTO_E_COLLISION) << mode << " " << i;
            EXPECT_EQ(word, 0);
        }
        // Coils read 0 here; the inputs 0xA5C3: a stale reply to a read of coils would show.
        EXPECT_EQ(board.read(0, 8, &word), KESTO_OK) << mode;
        EXPECT_EQ(word, 0xA5C3);
        EXPECT_EQ(peer.requests(), asked);
        board.report(std::string("echo ") + mode + ", module " + module);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              said(line.near(), differs) + said(line.near(), again));
}

INSTANTIATE_TEST_SUITE_P(Modes, RtuEchoGarbled,
                         testing::Values(Garble{"collide", "silent", "2@0"},
                                         Garble{"bad-echo", "silent", "1@0 1@0 1@0 2@0"},
                                         Garble{"bad-echo", "delay:30", "1@0 1@0 1@0 2@0"}),
                         [](const auto &info) {
                             std::string name =
                                 info.param.mode + std::string("_") + info.param.module;
                             std::erase_if(name, [](char c) { return !std::isalnum(c); });
                             return name;
                         });

// ---- the module's faults behind an echo ----

// The echo arrives and then the module fails: the unit's fault, named and recovered as on a
// line without echo, the echo never blamed.
class RtuEchoModuleFault : public testing::TestWithParam<UnitFault>
{
};

TEST_P(RtuEchoModuleFault, IsTheUnitsAndTheEchoIsNotBlamed)
{
    expectUnitFaultNamedThenRecovered<EchoLine>(GetParam(), "unit=1&echo=on&timeout_ms=90",
                                                std::string("echo, then ") + GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, RtuEchoModuleFault, testing::ValuesIn(unit_faults), unitFaultName);

// ---- the adapter unplugged ----

TEST(RtuEchoUnplug, AnUnpluggedAdapterIsOfflineAtOnceAndGetsItsWordsBackWhenItReturns)
{
    EchoLine line;
    RtuServer server(line.far(), {1});
    testing::internal::CaptureStderr();
    Board board(rtu(line.near(), "unit=1&echo=on&timeout_ms=90"));
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    ASSERT_EQ(board.write(0, 0, 0x1234), KESTO_OK);
    uint16_t word;
    ASSERT_EQ(board.read(0, 8, &word), KESTO_OK);

    line.unplug(); // while the board has the device open
    EXPECT_EQ(board.write(1, 3, 0xBEEF), KESTO_E_OFFLINE) << "remembered although it failed";
    EXPECT_EQ(board.read(0, 8, &word), KESTO_E_OFFLINE);
    line.plug();
    EXPECT_EQ(readOnceBack(board, 0, 8, &word), KESTO_OK);
    EXPECT_EQ(server.coils(1, 128 + 3 * 16), 0xBEEF) << "written once the adapter is back";
    EXPECT_EQ(server.coils(1, 0), 0x1234);
    expectLostAndBackSaidOnce(testing::internal::GetCapturedStderr());
    board.report("echoing adapter unplugged and back");
}

} // namespace
