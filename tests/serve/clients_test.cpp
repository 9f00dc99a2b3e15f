// Independent masters agree with serve's tables: mbpoll (built on libmodbus, but its own
// addressing and printing) and pymodbus's client (no libmodbus at all).
#include "process.h"
#include "served.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{

using namespace std::chrono_literals;

const char mbpoll[] = "/usr/bin/mbpoll";

// One mbpoll run: its options (the table -t, the first address -r, 0-based with -0, the count
// -c), then the values to write, if any, after the host.
RunResult poll(const Served &served, std::vector<std::string> options,
               std::vector<std::string> writes = {}, unsigned unit = 1)
{
    std::vector<std::string> argv{
        mbpoll, "-m", "tcp", "-p", std::to_string(served.port()), "-a", std::to_string(unit),
        "-0",   "-1", "-q"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(served.host());
    argv.insert(argv.end(), writes.begin(), writes.end());
    return run(argv, 20s);
}

// The "[address]: value" lines mbpoll prints, joined by spaces.
std::string values(const std::string &out)
{
    std::string got;
    size_t at = 0;
    while ((at = out.find('[', at)) != std::string::npos) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        line.erase(std::remove(line.begin(), line.end(), '\t'), line.end());
        got += (got.empty() ? "" : " ") + line;
        at = end;
    }
    return got;
}

class Mbpoll : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (access(mbpoll, X_OK) != 0)
            GTEST_SKIP() << "mbpoll is not installed (scripts/deps installs it)";
    }
};

TEST_F(Mbpoll, ReadsAndWritesAllFourTables)
{
    Served served("sim:\nsim:\n");
    // Holding register 9 is port 1's output channel 1; the simulated board reads it back on its
    // input channel 9: discrete inputs 144-159, input register 9.
    RunResult w = poll(served, {"-t", "4", "-r", "9"}, {"0x8001"});
    EXPECT_NE(w.out.find("Written 1 references"), std::string::npos) << w.out << w.err;
    EXPECT_EQ(values(poll(served, {"-t", "0", "-r", "144", "-c", "2"}).out), "[144]: 1 [145]: 0");
    EXPECT_EQ(values(poll(served, {"-t", "0", "-r", "159", "-c", "1"}).out), "[159]: 1");
    EXPECT_EQ(values(poll(served, {"-t", "1", "-r", "158", "-c", "2"}).out), "[158]: 0 [159]: 1");
    EXPECT_EQ(values(poll(served, {"-t", "3", "-r", "9"}).out), "[9]: 32769 (-32767)");
    poll(served, {"-t", "0", "-r", "148"}, {"1"});
    EXPECT_EQ(values(poll(served, {"-t", "4", "-r", "9"}).out), "[9]: 32785 (-32751)");
    EXPECT_EQ(values(poll(served, {"-t", "3", "-r", "9"}, {}, 2).out), "[9]: 0")
        << "unit 2 is the other board";
}

struct MbpollRefusal {
    const char *name;
    std::vector<std::string> server_args, options, writes;
    unsigned unit;
    const char *says;
};

class MbpollRefused : public Mbpoll, public testing::WithParamInterface<MbpollRefusal>
{
};

// mbpoll exits 0 on a failed request; what it says on stderr is the exception.
TEST_P(MbpollRefused, SeesTheException)
{
    Served served("sim:\n", GetParam().server_args);
    RunResult got = poll(served, GetParam().options, GetParam().writes, GetParam().unit);
    EXPECT_NE(got.err.find(GetParam().says), std::string::npos) << got.err;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, MbpollRefused,
    testing::Values(
        MbpollRefusal{"coils_past_the_table",
                      {},
                      {"-t", "0", "-r", "250", "-c", "10"},
                      {},
                      1,
                      "Illegal data address"},
        MbpollRefusal{
            "register_past_the_table", {}, {"-t", "4", "-r", "16"}, {}, 1, "Illegal data address"},
        MbpollRefusal{
            "unit_not_served", {}, {"-t", "3", "-r", "0"}, {}, 9, "Gateway path unavailable"},
        MbpollRefusal{"coil_write_read_only",
                      {"--read-only"},
                      {"-t", "0", "-r", "0"},
                      {"1"},
                      1,
                      "Illegal function"},
        MbpollRefusal{"register_write_read_only",
                      {"--read-only"},
                      {"-t", "4", "-r", "0"},
                      {"7"},
                      1,
                      "Illegal function"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Pymodbus, ItsClientAgreesWithTheTables)
{
    Served served("sim:\n");
    RunResult got =
        run({"/usr/bin/python3", "-B", PYMODBUS_CLIENT, std::to_string(served.port())}, 30s);
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out, "write holding 9: ok\n"
                       "read coils 144: 0x8421\n"
                       "read discrete 144: 0x8421\n"
                       "read input 9: 0x8421\n"
                       "write coils 146: ok\n"
                       "read holding 9: 0x842d\n"
                       "read holding 16: exception 2\n"
                       "write coil 256: exception 2\n");
}

} // namespace
