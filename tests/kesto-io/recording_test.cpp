// The recordings a watch writes, made from a script of polls: their exact text, what sigrok-cli
// and GTKWave's vcd2fst read in them, a pipe, and a file that fills up half-way.
#include "recording.h"
#include "temp_dir.h"
#include "viewers.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using std::chrono::microseconds;

struct Poll {
    long long us;
    std::optional<uint16_t> word; // nothing: the read failed
};

// Rises, a change that lands between milliseconds, a gap of two failed polls, a fall; ended at
// 750 ms.
const std::vector<Poll> script = {{0, 0x0000},      {100000, 0x0000}, {200000, 0x0001},
                                  {300600, 0x8001}, {400000, {}},     {500000, {}},
                                  {600000, 0x8000}, {700000, 0x8000}};
const kesto_io_recording_info info{0, 1, 9, 100, "2026-12-25 09:40:01"};

// Plays the script into both recordings; false at the first update that fails.
bool record(kesto_io_vcd *vcd, kesto_io_csv *csv, const std::vector<Poll> &polls, long long end)
{
    for (const Poll &p : polls) {
        const uint16_t *word = p.word ? &*p.word : nullptr;
        if ((vcd && !vcd->poll(microseconds(p.us), word)) ||
            (csv && !csv->poll(microseconds(p.us), word)))
            return false;
    }
    return (!vcd || vcd->finish(microseconds(end))) && (!csv || csv->finish());
}

std::string golden(const char *name)
{
    return read_file(std::string(KESTO_IO_GOLDEN) + "/" + name);
}

class Scripted : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(vcd.open(vcd_path, info));
        ASSERT_TRUE(csv.open(csv_path));
        ASSERT_TRUE(record(&vcd, &csv, script, 750000));
    }

    TempDir dir;
    std::string vcd_path = dir.path() + "/scripted.vcd", csv_path = dir.path() + "/scripted.csv";
    kesto_io_vcd vcd;
    kesto_io_csv csv;
};

TEST_F(Scripted, WritesTheGoldenText)
{
    EXPECT_EQ(read_file(vcd_path), golden("scripted.vcd"));
    EXPECT_EQ(read_file(csv_path), golden("scripted.csv"));
}

std::vector<std::string> wires()
{
    std::vector<std::string> names;
    for (int bit = 0; bit < 16; ++bit)
        names.push_back((bit < 10 ? "in0" : "in") + std::to_string(bit));
    return names;
}

TEST_F(Scripted, SigrokAndVcd2fstReadTheEdgesWhereTheyAre)
{
    if (!have_viewers())
        GTEST_SKIP() << "sigrok-cli or gtkwave is not installed";
    std::string why;
    auto ours = parse_vcd(read_file(vcd_path), &why);
    ASSERT_TRUE(ours) << why;
    std::vector<uint16_t> expected = samples_of(*ours);
    ASSERT_EQ(expected.size(), 750u);
    // The edges, by hand: bit 0 up at 200 ms, bit 15 up at 301, nothing known 400-599 (read
    // as 0), then bit 15 alone until the closing time.
    EXPECT_EQ(expected[199], 0x0000);
    EXPECT_EQ(expected[200], 0x0001);
    EXPECT_EQ(expected[300], 0x0001);
    EXPECT_EQ(expected[301], 0x8001);
    EXPECT_EQ(expected[400], 0x0000);
    EXPECT_EQ(expected[600], 0x8000);
    EXPECT_EQ(expected[749], 0x8000);

    Imported sigrok = sigrok_import("vcd", vcd_path);
    EXPECT_EQ(sigrok.channels, wires()) << sigrok.printed;
    EXPECT_EQ(sigrok.samples, expected) << sigrok.printed;

    std::string printed;
    auto fst = through_fst(vcd_path, &printed);
    ASSERT_TRUE(fst) << printed;
    EXPECT_EQ(fst->names, wires());
    EXPECT_EQ(fst->timescale, "1ms");
    EXPECT_EQ(samples_of(*fst), expected) << printed;
}

std::vector<std::string> csv_channels()
{
    std::vector<std::string> channels;
    for (int bit = 0; bit < 16; ++bit)
        channels.push_back("in[" + std::to_string(bit) + "]");
    return channels;
}

TEST(ScriptedCsv, SigrokReadsARowASample)
{
    if (!have_viewers())
        GTEST_SKIP() << "sigrok-cli is not installed";
    TempDir dir;
    std::string path = dir.path() + "/steady.csv";
    std::vector<Poll> gapless;
    for (const Poll &p : script)
        if (p.word)
            gapless.push_back(p);
    kesto_io_csv csv;
    ASSERT_TRUE(csv.open(path));
    ASSERT_TRUE(record(nullptr, &csv, gapless, 750000));
    Imported got = sigrok_import("csv:column_formats=t,x16", path);
    EXPECT_EQ(got.channels, csv_channels()) << got.printed;
    EXPECT_EQ(got.samples, (std::vector<uint16_t>{0x0000, 0x0000, 0x0001, 0x8001, 0x8000, 0x8000}))
        << got.printed;
}

// sigrok's CSV import gives up at a failed poll's row, which is why gaps are for the VCD.
TEST_F(Scripted, SigrokStopsTheCsvAtTheFirstGap)
{
    if (!have_viewers())
        GTEST_SKIP() << "sigrok-cli is not installed";
    Imported got = sigrok_import("csv:column_formats=t,x16", csv_path);
    EXPECT_NE(got.printed.find("Column 2 in line 6 is empty"), std::string::npos) << got.printed;
    const std::vector<uint16_t> before = {0x0000, 0x0000, 0x0001, 0x8001};
    ASSERT_LE(got.samples.size(), before.size());
    EXPECT_TRUE(std::equal(got.samples.begin(), got.samples.end(), before.begin()));
}

TEST(VcdUnit, AHundredthOfTheIntervalRoundedDown)
{
    const std::pair<unsigned, unsigned> cases[] = {
        {1, 1},     {99, 1},    {100, 1},   {250, 1},     {999, 1},
        {1000, 10}, {1500, 10}, {2500, 10}, {10000, 100}, {60000, 100}};
    for (auto [interval, unit] : cases)
        EXPECT_EQ(kesto_io_vcd_unit_ms(interval), unit) << interval;

    TempDir dir;
    kesto_io_vcd vcd;
    ASSERT_TRUE(vcd.open(dir.path() + "/slow.vcd", {0, 0, 8, 1500, "now"}));
    uint16_t word = 1;
    ASSERT_TRUE(vcd.poll(microseconds(0), &word));
    word = 3;
    ASSERT_TRUE(vcd.poll(microseconds(1504000), &word)); // 150.4 units of 10 ms
    ASSERT_TRUE(vcd.finish(microseconds(3000000)));
    std::string why;
    auto got = parse_vcd(read_file(dir.path() + "/slow.vcd"), &why);
    ASSERT_TRUE(got) << why;
    EXPECT_EQ(got->timescale, "10ms");
    EXPECT_EQ(got->changes.back().time, 150);
    EXPECT_EQ(got->end, 300);
}

// The closing time comes after the last change, even when the watch ends in the same unit.
TEST(VcdUnit, ClosesAfterTheLastChange)
{
    TempDir dir;
    kesto_io_vcd vcd;
    ASSERT_TRUE(vcd.open(dir.path() + "/t.vcd", info));
    uint16_t word = 0;
    ASSERT_TRUE(vcd.poll(microseconds(0), &word));
    word = 4;
    ASSERT_TRUE(vcd.poll(microseconds(100000), &word));
    ASSERT_TRUE(vcd.finish(microseconds(100200)));
    std::string why;
    auto got = parse_vcd(read_file(dir.path() + "/t.vcd"), &why);
    ASSERT_TRUE(got) << why;
    EXPECT_EQ(got->changes.back().time, 100);
    EXPECT_EQ(got->end, 101);
}

// A watch that starts while the board is away has nothing to say at #0 but x.
TEST(VcdUnit, StartsUnknownWhenTheFirstPollFails)
{
    TempDir dir;
    kesto_io_vcd vcd;
    ASSERT_TRUE(vcd.open(dir.path() + "/t.vcd", info));
    ASSERT_TRUE(vcd.poll(microseconds(0), nullptr));
    ASSERT_TRUE(vcd.poll(microseconds(100000), nullptr));
    uint16_t word = 0x0100;
    ASSERT_TRUE(vcd.poll(microseconds(200000), &word));
    ASSERT_TRUE(vcd.finish(microseconds(300000)));
    std::string why;
    auto got = parse_vcd(read_file(dir.path() + "/t.vcd"), &why);
    ASSERT_TRUE(got) << why;
    EXPECT_TRUE(got->dumpvars);
    ASSERT_EQ(got->changes.size(), 32u) << "16 unknown at #0, then all 16 known at once";
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(got->changes[i].time, 0);
        EXPECT_EQ(got->changes[i].value, 'x');
        EXPECT_EQ(got->changes[16 + i].time, 200);
        EXPECT_EQ(got->changes[16 + i].value, got->changes[16 + i].bit == 8 ? '1' : '0');
    }
    EXPECT_EQ(got->end, 300);
}

// Into a pipe nothing can be taken back, so the closing time comes only at the end; what comes
// through is the same recording.
TEST(RecordingPipe, GivesTheSameText)
{
    TempDir dir;
    std::string vcd_fifo = dir.path() + "/vcd", csv_fifo = dir.path() + "/csv";
    ASSERT_EQ(mkfifo(vcd_fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(csv_fifo.c_str(), 0600), 0);
    int vcd_in = open(vcd_fifo.c_str(), O_RDONLY | O_NONBLOCK);
    int csv_in = open(csv_fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(vcd_in, 0);
    ASSERT_GE(csv_in, 0);
    kesto_io_vcd vcd;
    kesto_io_csv csv;
    ASSERT_TRUE(vcd.open(vcd_fifo, info));
    ASSERT_TRUE(csv.open(csv_fifo));
    ASSERT_TRUE(record(&vcd, &csv, script, 750000)); // both fit in a pipe's buffer
    auto drain = [](int fd) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(n));
        close(fd);
        return text;
    };
    EXPECT_EQ(drain(vcd_in), golden("scripted.vcd"));
    EXPECT_EQ(drain(csv_in), golden("scripted.csv"));
}

// A file size limit stands in for a full disk: writes stop at the same byte, half-way through
// an update, and fail with EFBIG instead of ENOSPC.
class RecordingFull : public testing::TestWithParam<rlim_t>
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
    }
    void TearDown() override
    {
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, old_handler);
    }
    void limit(rlim_t bytes)
    {
        rlimit to = before;
        to.rlim_cur = bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &to), 0);
    }

    rlimit before{};
    void (*old_handler)(int) = nullptr;
    TempDir dir;
};

// Every bit flips at every poll, so each update is long and the limit falls inside one.
std::vector<Poll> flipping(size_t polls)
{
    std::vector<Poll> out;
    for (size_t i = 0; i < polls; ++i)
        out.push_back({(long long)i * 10000, uint16_t(i % 2 ? 0xFFFF : 0x0000)});
    return out;
}

TEST_P(RecordingFull, LeavesAWholeRecordingWithItsClosingTime)
{
    std::string vcd_path = dir.path() + "/full.vcd", csv_path = dir.path() + "/full.csv";
    kesto_io_vcd vcd;
    kesto_io_csv csv;
    ASSERT_TRUE(vcd.open(vcd_path, info));
    ASSERT_TRUE(csv.open(csv_path));
    limit(GetParam());
    const std::vector<Poll> polls = flipping(400);
    errno = 0;
    EXPECT_FALSE(record(&vcd, nullptr, polls, 4000000));
    EXPECT_EQ(errno, EFBIG);
    errno = 0;
    EXPECT_FALSE(record(nullptr, &csv, polls, 4000000));
    EXPECT_EQ(errno, EFBIG);

    std::string why;
    auto got = parse_vcd(read_file(vcd_path), &why);
    ASSERT_TRUE(got) << why;
    EXPECT_LE(read_file(vcd_path).size(), GetParam());
    ASSERT_FALSE(got->changes.empty());
    EXPECT_GT(got->end, got->changes.back().time);
    // What is there is the script's beginning, up to the last poll written whole.
    std::vector<uint16_t> samples = samples_of(*got);
    for (size_t t = 0; t < samples.size(); ++t)
        ASSERT_EQ(samples[t], polls[t / 10].word) << "at " << t << " ms";
    EXPECT_EQ(samples.size() % 10, 1u) << "ends 1 ms after a change, at a poll";

    auto rows = csv_rows(read_file(csv_path), &why);
    EXPECT_EQ(why, "");
    ASSERT_FALSE(rows.empty());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].ms, polls[i].us / 1000);
        EXPECT_EQ(rows[i].word, polls[i].word);
    }
}

// Limits that fall at different places inside an update.
INSTANTIATE_TEST_SUITE_P(Limits, RecordingFull, testing::Values(1500, 2222, 4099));

} // namespace
