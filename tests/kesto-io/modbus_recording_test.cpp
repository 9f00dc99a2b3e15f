// kesto-io watch --vcd/--csv on a Modbus board whose inputs change and whose server dies and
// comes back: the recordings hold every change at the poll that saw it, and x while there was
// no reading, and sigrok-cli and vcd2fst read the same edges in them.
#include "boards_conf.h"
#include "modbus_servers.h"
#include "process.h"
#include "temp_dir.h"
#include "viewers.h"
#include "watch_lines.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;

// The 16 values at time t, bit 15 first, as "x" when unknown.
std::string values_at(const Vcd &vcd, long long t)
{
    std::string values(16, '?');
    for (const VcdChange &c : vcd.changes)
        if (c.time <= t)
            values[15 - c.bit] = c.value;
    return values;
}

std::string bits_of(uint16_t word)
{
    std::string text;
    for (int bit = 15; bit >= 0; --bit)
        text += word >> bit & 1 ? '1' : '0';
    return text;
}

TEST(RecordingModbus, EveryChangeAndTheOutageAtThePollThatSawIt)
{
    Server server;
    BoardsConf conf;
    conf.write(server.line() + "\n");
    TempDir dir;
    std::string vcd_path = dir.path() + "/mb.vcd", csv_path = dir.path() + "/mb.csv";
    server.setInputs(0, 0x0101);
    Process watch({KESTO_IO, "watch", "0", "0", "8", "--interval", "10", "--vcd", vcd_path, "--csv",
                   csv_path});
    EXPECT_EQ(untimed(watch.line(5s)), "0x0101 0000000100000001");
    server.setInputs(0, 0x8001);
    EXPECT_EQ(untimed(watch.line(5s)), "0x8001 1000000000000001 up 15 down 8");
    server.stop();
    EXPECT_TRUE(untimed(watch.line(5s)).starts_with("no reading: "));
    server.start();
    EXPECT_EQ(untimed(watch.line(5s)), "0x0000 0000000000000000 reading again down 0,15");
    server.setInputs(0, 0x0006);
    EXPECT_EQ(untimed(watch.line(5s)), "0x0006 0000000000000110 up 1,2");
    watch.signal(SIGINT);
    RunResult ended = watch.wait(5s);
    EXPECT_EQ(ended.exit_code, 0);

    std::string why;
    auto vcd = parse_vcd(read_file(vcd_path), &why);
    ASSERT_TRUE(vcd) << why;
    auto rows = csv_rows(read_file(csv_path), &why);
    ASSERT_EQ(why, "");
    // Each poll's row says what the VCD holds from that poll on.
    std::vector<std::string> seen;
    for (const CsvRow &row : rows) {
        std::string expected = row.word ? bits_of(*row.word) : std::string(16, 'x');
        ASSERT_EQ(values_at(*vcd, row.ms), expected) << "at " << row.ms << " ms";
        if (seen.empty() || seen.back() != expected)
            seen.push_back(expected);
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{bits_of(0x0101), bits_of(0x8001), std::string(16, 'x'),
                                        bits_of(0x0000), bits_of(0x0006)}));
    EXPECT_GT(vcd->end, rows.back().ms);

    if (!have_viewers())
        GTEST_SKIP() << "sigrok-cli or gtkwave is not installed";
    std::vector<uint16_t> samples = samples_of(*vcd);
    Imported sigrok = sigrok_import("vcd", vcd_path);
    EXPECT_EQ(sigrok.channels.size(), 16u) << sigrok.printed;
    EXPECT_EQ(sigrok.samples, samples) << sigrok.printed;
    std::string printed;
    auto fst = through_fst(vcd_path, &printed);
    ASSERT_TRUE(fst) << printed;
    EXPECT_EQ(samples_of(*fst), samples) << printed;
    // The CSV import keeps each poll a sample, and gives up at the first poll without a word.
    std::vector<uint16_t> before_gap;
    for (const CsvRow &row : rows) {
        if (!row.word)
            break;
        before_gap.push_back(*row.word);
    }
    Imported csv = sigrok_import("csv:column_formats=t,x16", csv_path);
    ASSERT_LE(csv.samples.size(), before_gap.size()) << csv.printed;
    EXPECT_TRUE(std::equal(csv.samples.begin(), csv.samples.end(), before_gap.begin()));
    EXPECT_NE(csv.printed.find("is empty"), std::string::npos) << csv.printed;
}

} // namespace
