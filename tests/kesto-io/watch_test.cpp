// kesto-io watch on a simulated board: its first line, the line of a failing channel, and the
// signals that end it.
#include "boards_conf.h"
#include "process.h"
#include "watch_lines.h"

#include <csignal>
#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;

// The parameter is the signal sent to end the watch.
class Watch : public testing::TestWithParam<int>
{
  protected:
    // Inputs 0 and 15 stuck at 1 give 0x8001; the binary form printed after it has bit 15 on the
    // left.
    void SetUp() override { conf.write("sim:?stuck=0,15\n"); }

    BoardsConf conf;
};

TEST_P(Watch, PrintsTheFirstWordAndEndsWithExit0OnASignal)
{
    Process watch({KESTO_IO, "watch", "0", "1", "8", "--interval", "10"});
    EXPECT_EQ(untimed(watch.line(5s)), "0x8001 1000000000000001");
    // Nothing changes, so nothing more is printed.
    EXPECT_EQ(watch.line(100ms), std::nullopt);
    watch.signal(GetParam());
    RunResult ended = watch.wait(5s);
    EXPECT_EQ(ended.exit_code, 0);
    // The first line was already taken by line(), so this is what came after it: nothing, not even
    // on the signal.
    EXPECT_EQ(ended.out, "");
    EXPECT_EQ(ended.err, "");
}

// SIGKILL is left out because a process cannot catch it and so cannot end with exit code 0.
INSTANTIATE_TEST_SUITE_P(Signals, Watch, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int> &info) {
                             return signal_name(info.param);
                         });

TEST(WatchFailing, SaysNoReadingOnceNotOncePerPoll)
{
    BoardsConf conf;
    conf.write("sim:\n");
    // The board has ports 0 and 1, so port 2 fails at every poll.
    Process watch({KESTO_IO, "watch", "0", "2", "8", "--interval", "5"});
    EXPECT_EQ(untimed(watch.line(5s)), "no reading: no such port (status 3)");
    // At a poll every 5 ms, 200 ms leave time for some 40 more failures, none of which may print a
    // line.
    EXPECT_EQ(watch.line(200ms), std::nullopt);
    watch.signal(SIGINT);
    RunResult ended = watch.wait(5s);
    EXPECT_EQ(ended.exit_code, 0);
    EXPECT_EQ(ended.out, "");
}

TEST(WatchJson, OneObjectALine)
{
    BoardsConf conf;
    conf.write("sim:?stuck=3\n");
    Process watch({KESTO_IO, "watch", "0", "0", "12", "--json"});
    // Input 3 stuck at 1 is the word 8. The first line has no earlier word to differ from, so "up"
    // and "down" are empty.
    EXPECT_EQ(untimed(watch.line(5s)), R"({"word":8,"up":[],"down":[]})");
    watch.signal(SIGTERM);
    EXPECT_EQ(watch.wait(5s).exit_code, 0);
}

} // namespace
