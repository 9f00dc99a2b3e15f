// kesto-io check on a Modbus board, whose coils outlive the program: they show that the check
// puts back the word it found after a check, after a failed call and after a signal.
#include "boards_conf.h"
#include "modbus_servers.h"
#include "process.h"
#include "watch_lines.h"

#include <csignal>
#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;

// The last two tests take any other coil value as the sign that the check has started, so a
// pattern equal to this would go unnoticed.
constexpr uint16_t found = 0x5A5A; // never one of the check's patterns

class CheckModbus : public testing::Test
{
  protected:
    // Makes a server with the given options the only board and puts `found` in its coils through
    // kesto-io itself, so each test starts from a known word.
    void board(Server::Options options)
    {
        server = std::make_unique<Server>(options);
        conf.write(server->line() + "\n");
        RunResult written = run({KESTO_IO, "write", "0", "0", "0", std::to_string(found)});
        ASSERT_EQ(written.exit_code, 0) << written.err;
        ASSERT_EQ(server->coils(0), found);
    }

    std::unique_ptr<Server> server;
    BoardsConf conf;
};

TEST_F(CheckModbus, SaysNothingLoopsBackAndPutsTheCoilsBack)
{
    board({});
    server->setInputs(0, 0x00FF); // nothing loops back: 0-7 read 1, 8-15 read 0
    RunResult got = run({KESTO_IO, "check", "0", "0", "0", "8"});
    EXPECT_EQ(got.exit_code, 1);
    EXPECT_EQ(got.out, "no loopback: input channel 8 read 0x00FF at every step\n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(server->coils(0), found);
}

TEST_F(CheckModbus, AFailedReadStopsItAndPutsTheCoilsBack)
{
    board({.size = 16}); // coils 0-15 and inputs 0-15 only: input channel 9 is beyond them
    // The chained read would print a word, so the empty output below shows that a failed check
    // ends the whole command.
    RunResult got = run({KESTO_IO, "check", "0", "0", "0", "9", "read", "0", "0", "0"});
    EXPECT_EQ(got.exit_code, 3);
    EXPECT_EQ(got.out, "");
    EXPECT_NE(got.err.find("kesto-io: check: reading input channel 9: Modbus exception: illegal "
                           "data address (status 258)\n"
                           "kesto-io: check: stopped; output word 0x5A5A restored\n"),
              std::string::npos)
        << got.err;
    EXPECT_EQ(server->coils(0), found);
}

TEST_F(CheckModbus, SaysSoWhenThePeerIsGoneAndTheWordCannotGoBack)
{
    board({});
    Process check({KESTO_IO, "check", "0", "0", "0", "8", "--settle", "200"});
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Stopping the server before the first pattern is written would leave no word to put back, so
    // wait for the coils to change.
    while (server->coils(0) == found)
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the check never drove the coils";
    server->stop();
    RunResult ended = check.wait(10s);
    EXPECT_EQ(ended.exit_code, 3);
    EXPECT_EQ(ended.out, "");
    EXPECT_NE(ended.err.find("kesto-io: check: could not restore output word 0x5A5A: "),
              std::string::npos)
        << ended.err;
    // "could not restore output" does not contain "restored", so this rules out a success message
    // beside the failure.
    EXPECT_EQ(ended.err.find("restored"), std::string::npos) << ended.err;
}

// Adds the signal number as parameter and keeps board() and the server of the base fixture.
class CheckModbusSignal : public CheckModbus, public testing::WithParamInterface<int>
{
};

TEST_P(CheckModbusSignal, PutsTheCoilsBackThenDiesOfIt)
{
    board({});
    Process check({KESTO_IO, "check", "0", "0", "0", "8", "--settle", "500"});
    // Signal it once it has started driving the coils.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (server->coils(0) == found)
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the check never drove the coils";
    check.signal(GetParam());
    RunResult ended = check.wait(5s);
    // The process must end by the signal itself, not by an exit code; the message and the coils
    // show that the word went back first.
    EXPECT_EQ(ended.signal, GetParam());
    EXPECT_EQ(ended.out, "");
    EXPECT_EQ(ended.err, "kesto-io: check: interrupted; output word 0x5A5A restored\n");
    EXPECT_EQ(server->coils(0), found);
}

// Each signal runs as a test of its own, with its name as the suffix.
INSTANTIATE_TEST_SUITE_P(Signals, CheckModbusSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int> &info) {
                             return signal_name(info.param);
                         });

} // namespace
