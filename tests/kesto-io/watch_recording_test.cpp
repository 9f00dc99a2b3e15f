// kesto-io watch --vcd/--csv on a simulated board: recordings that the viewers read whole however
// the watch ends (each signal, killed outright), a file that cannot be made, and a full disk.
#include "boards_conf.h"
#include "process.h"
#include "temp_dir.h"
#include "viewers.h"
#include "watch_lines.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>

namespace
{

using namespace std::chrono_literals;

// Waits until the CSV holds `rows` polls; false when it does not in time.
bool wait_for_rows(const std::string &path, size_t rows)
{
    // The steady clock keeps the limit at ten seconds even if the system time is changed
    // meanwhile.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string why;
        // The file is read while the watch writes it. A missing file or a half-written row gives
        // no rows at all, which only means another try.
        if (csv_rows(read_file(path), &why).size() >= rows)
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

std::vector<std::string> wires()
{
    std::vector<std::string> names;
    // Gives "in00" to "in15", in the order of the bits.
    for (int bit = 0; bit < 16; ++bit)
        names.push_back((bit < 10 ? "in0" : "in") + std::to_string(bit));
    return names;
}

// The parameter is the number of the signal that ends the watch.
class RecordingEnds : public testing::TestWithParam<int>
{
};

TEST_P(RecordingEnds, BothFilesAreWholeAndReadTheSame)
{
    BoardsConf conf;
    // Inputs 0 and 15 stuck at 1 make the word 0x8001, which has both end bits set, so a reversed
    // or shifted order of channels elsewhere is caught by the names and by the other word used
    // below.
    conf.write("sim:?stuck=0,15\n");
    TempDir dir;
    std::string vcd_path = dir.path() + "/w.vcd", csv_path = dir.path() + "/w.csv";
    Process watch({KESTO_IO, "watch", "0", "1", "8", "--interval", "10", "--vcd", vcd_path, "--csv",
                   csv_path});
    EXPECT_EQ(untimed(watch.line(5s)), "0x8001 1000000000000001");
    // Both files need some polls in them before the signal, or the comparisons below would have
    // next to nothing to compare.
    ASSERT_TRUE(wait_for_rows(csv_path, 5));
    watch.signal(GetParam());
    RunResult ended = watch.wait(5s);
    // SIGKILL cannot be caught, so the process has no exit code of its own; the other signals must
    // lead to an orderly exit with 0.
    if (GetParam() == SIGKILL) {
        EXPECT_EQ(ended.signal, SIGKILL);
    } else {
        EXPECT_EQ(ended.exit_code, 0);
        EXPECT_EQ(ended.err, "");
    }

    std::string why;
    auto vcd = parse_vcd(read_file(vcd_path), &why);
    ASSERT_TRUE(vcd) << why;
    EXPECT_EQ(vcd->names, wires());
    EXPECT_EQ(vcd->timescale, "1ms");
    EXPECT_TRUE(vcd->dumpvars);
    // why is still empty here, because parse_vcd writes it only on failure. A last row without its
    // newline would set it.
    auto rows = csv_rows(read_file(csv_path), &why);
    EXPECT_EQ(why, "");
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows.front().ms, 0);
    for (const CsvRow &row : rows)
        EXPECT_EQ(row.word, 0x8001) << row.ms;
    // The VCD covers every poll the CSV has, up to the last, also when killed: its closing time
    // is rewritten at each poll.
    std::vector<uint16_t> samples = samples_of(*vcd);
    EXPECT_GE(vcd->end, rows.back().ms);
    // There is one sample per millisecond from 0 to before the end, so the word must hold from the
    // very first one, without a gap.
    EXPECT_EQ(samples, std::vector<uint16_t>(size_t(vcd->end), 0x8001));

    // The checks with the tests' own parsers have already run by now; only the comparison with the
    // outside programs is skipped.
    if (!have_viewers())
        GTEST_SKIP() << "sigrok-cli or gtkwave is not installed";
    Imported sigrok = sigrok_import("vcd", vcd_path);
    EXPECT_EQ(sigrok.channels, wires()) << sigrok.printed;
    EXPECT_EQ(sigrok.samples, samples) << sigrok.printed;
    std::string printed;
    auto fst = through_fst(vcd_path, &printed);
    ASSERT_TRUE(fst) << printed;
    EXPECT_EQ(samples_of(*fst), samples) << printed;
    Imported csv = sigrok_import("csv:column_formats=t,x16", csv_path);
    EXPECT_EQ(csv.channels.size(), 16u) << csv.printed;
    // A CSV import has one sample per row, not per millisecond, so the count to expect is the
    // number of rows and not the VCD's end.
    EXPECT_EQ(csv.samples, std::vector<uint16_t>(rows.size(), 0x8001)) << csv.printed;
}

INSTANTIATE_TEST_SUITE_P(Signals, RecordingEnds, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGKILL),
                         [](const testing::TestParamInfo<int> &info) {
                             return signal_name(info.param);
                         });

TEST(RecordingFile, ThatCannotBeMadeEndsTheWatchWithExit4BeforeAnyPoll)
{
    BoardsConf conf;
    conf.write("sim:\n");
    TempDir dir;
    // The directory "missing" is never created, so opening the file fails with "No such file or
    // directory".
    std::string path = dir.path() + "/missing/w.vcd";
    RunResult got = run({KESTO_IO, "watch", "0", "0", "8", "--vcd", path}, 10s);
    EXPECT_EQ(got.exit_code, 4);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "kesto-io: watch: cannot write " + path + ": No such file or directory\n");
}

// A tmpfs of one page where one can be mounted (root), else /dev/full, which takes nothing: the
// CSV, a row a poll, fills it, and the watch stops by itself.
class FullDisk : public testing::Test
{
  protected:
    void SetUp() override
    {
        full = dir.path() + "/full";
        // Mounting needs privileges. When either step fails, the path of the CSV becomes
        // /dev/full, where every write fails with the same "No space left on device".
        if (mkdir(full.c_str(), 0700) == 0 &&
            mount("tmpfs", full.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4k") == 0)
            mounted = true;
        else
            full = "/dev";
    }
    void TearDown() override
    {
        // TearDown runs before the destructor of dir, so the mount is gone by the time the
        // directory object is destroyed.
        if (mounted)
            umount(full.c_str());
    }

    TempDir dir;
    std::string full;
    bool mounted = false;
};

TEST_F(FullDisk, StopsTheWatchWithExit4AndLeavesBothFilesWhole)
{
    BoardsConf conf;
    conf.write("sim:?stuck=3\n");
    // Only the CSV goes to the full disk. The VCD stays in the ordinary directory, so that its
    // state after the other file's failure can be checked.
    std::string csv_path = mounted ? full + "/w.csv" : "/dev/full";
    std::string vcd_path = dir.path() + "/w.vcd";
    // A poll each millisecond fills the page soon: after the 11 bytes of the header, a row such as
    // "0.001,0x0008" takes 13 with its newline, so about 314 rows fit.
    Process watch({KESTO_IO, "watch", "0", "0", "8", "--interval", "1", "--vcd", vcd_path, "--csv",
                   csv_path});
    RunResult ended = watch.wait(20s);
    EXPECT_EQ(ended.exit_code, 4);
    EXPECT_EQ(ended.err,
              "kesto-io: watch: cannot write " + csv_path + ": No space left on device\n");
    // Nothing written to /dev/full can be read back, so only the exit code and the message are
    // checked in this case.
    if (!mounted) {
        std::cout << "no tmpfs could be mounted: /dev/full stands in, which takes no header\n";
        return;
    }
    std::string why;
    auto vcd = parse_vcd(read_file(vcd_path), &why);
    ASSERT_TRUE(vcd) << why;
    ASSERT_GT(vcd->end, 0);
    // Input 3 stuck at 1 is 1 << 3, or 0x0008.
    EXPECT_EQ(samples_of(*vcd), std::vector<uint16_t>(size_t(vcd->end), 0x0008));
    std::string text = read_file(csv_path);
    auto rows = csv_rows(text, &why);
    EXPECT_EQ(why, "");
    // Above 4083 bytes, less than one more row of 13 bytes fits in the page of 4096. Together with
    // the empty why, this shows that the file is full and yet ends on a whole row.
    EXPECT_GT(text.size(), 4096u - 13) << "the disk was not full";
    EXPECT_GT(rows.size(), 100u);
    for (const CsvRow &row : rows)
        EXPECT_EQ(row.word, 0x0008) << row.ms;
    EXPECT_GE(vcd->end, rows.back().ms);
}

} // namespace
