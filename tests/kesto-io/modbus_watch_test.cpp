// kesto-io watch on a Modbus board whose inputs change, and whose server dies and comes back.
#include "boards_conf.h"
#include "modbus_servers.h"
#include "process.h"
#include "watch_lines.h"

#include <csignal>
#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;

// The server is up and its board line written before a test body starts its watch. The tests then
// alternate: change the inputs, wait for the line that reports it, change them again.
class WatchModbus : public testing::Test
{
  protected:
    void SetUp() override { conf.write(server.line() + "\n"); }

    Server server;
    BoardsConf conf;
};

TEST_F(WatchModbus, PrintsALineForEachChangeWithTheBitsThatWentUpAndDown)
{
    // Each line is awaited before the next change, otherwise one poll could see two changes as
    // one.
    Process watch({KESTO_IO, "watch", "0", "0", "8", "--interval", "10"});
    EXPECT_EQ(untimed(watch.line(5s)), "0x0000 0000000000000000");
    server.setInputs(0, 0x8001);
    EXPECT_EQ(untimed(watch.line(5s)), "0x8001 1000000000000001 up 0,15");
    server.setInputs(0, 0x000F);
    // From 0x8001 to 0x000F bit 0 stays set and is not listed; bits 1 to 3 rise as a range and 15
    // falls.
    EXPECT_EQ(untimed(watch.line(5s)), "0x000F 0000000000001111 up 1-3 down 15");
    server.setInputs(0, 0x0000);
    EXPECT_EQ(untimed(watch.line(5s)), "0x0000 0000000000000000 down 0-3");
    watch.signal(SIGINT);
    RunResult ended = watch.wait(5s);
    EXPECT_EQ(ended.exit_code, 0);
    // What line() has taken is not repeated here, so empty means no extra line was printed.
    EXPECT_EQ(ended.out, "");
}

TEST_F(WatchModbus, JsonChanges)
{
    server.setInputs(16, 0x0100); // input channel 9
    Process watch({KESTO_IO, "watch", "0", "0", "9", "--interval", "10", "--json"});
    // The first word has nothing to compare with, so bit 8 is set but not listed as up.
    EXPECT_EQ(untimed(watch.line(5s)), R"({"word":256,"up":[],"down":[]})");
    server.setInputs(16, 0x0003);
    EXPECT_EQ(untimed(watch.line(5s)), R"({"word":3,"up":[0,1],"down":[8]})");
    // A watch ends normally on SIGTERM, as on SIGINT, with exit code 0.
    watch.signal(SIGTERM);
    EXPECT_EQ(watch.wait(5s).exit_code, 0);
}

// One output format: the options that select it and the lines expected in order.
struct Outage {
    const char *name;
    std::vector<std::string> options;
    std::string first, lost, back, change; // `lost` is the start of the line
};

class WatchModbusOutage : public WatchModbus, public testing::WithParamInterface<Outage>
{
};

TEST_P(WatchModbusOutage, APeerThatDiesAndComesBackGivesOneLineEachWay)
{
    const Outage &c = GetParam();
    server.setInputs(0, 0x0101);
    std::vector<std::string> argv{KESTO_IO, "watch", "0", "0", "8", "--interval", "10"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    Process watch(argv);
    EXPECT_EQ(untimed(watch.line(5s)), c.first);
    server.stop();
    std::string lost = untimed(watch.line(5s));
    // Only the start is compared; the rest of the line is left open.
    EXPECT_TRUE(lost.starts_with(c.lost)) << lost;
    // Many polls fail while it is gone; none of them says so again.
    EXPECT_EQ(watch.line(300ms), std::nullopt);
    server.start(); // on the same port, with every input clear
    // The word is compared with the last good one, from before the outage: 0x0101 to 0x0000 gives
    // bits 0 and 8 down.
    EXPECT_EQ(untimed(watch.line(5s)), c.back);
    server.setInputs(0, 0x0002);
    // "Reading again" belongs to the first good poll only; this is a plain change.
    EXPECT_EQ(untimed(watch.line(5s)), c.change);
    watch.signal(SIGINT);
    RunResult ended = watch.wait(5s);
    EXPECT_EQ(ended.exit_code, 0);
    EXPECT_EQ(ended.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WatchModbusOutage,
    testing::Values(Outage{"Text",
                           {},
                           "0x0101 0000000100000001",
                           "no reading: ",
                           "0x0000 0000000000000000 reading again down 0,8",
                           "0x0002 0000000000000010 up 1"},
                    Outage{"Json",
                           {"--json"},
                           R"({"word":257,"up":[],"down":[]})",
                           R"({"status":)",
                           R"({"word":0,"up":[],"down":[0,8],"reading_again":true})",
                           R"({"word":2,"up":[1],"down":[]})"}),
    [](const testing::TestParamInfo<Outage> &info) { return info.param.name; });

} // namespace
