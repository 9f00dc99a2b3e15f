// The gpio: board as a bench wires it, against simulated chips of a real kernel (run by
// tests/gpio/run-vm, in the same program as gpio_vm_test.cpp): lines by the names the chip gives
// them, pull-ups and pull-downs, open-drain and open-source outputs, debounce, what a released
// output does, and kesto-io lines and doctor on a chip whose lines others hold.
#include "boards_conf.h"
#include "kesto.h"
#include "process.h"
#include "sim_chip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <vector>

namespace
{

using namespace std::chrono_literals;

constexpr unsigned kNamedLines = 40;

// Named as a board names its header: lines 0-23 are PIN40 down to PIN17 (so no name holds its
// own offset), 24-29 have no name, and 30 and 31 are both NC, as unconnected lines often are.
std::string pin(unsigned line)
{
    return "PIN" + std::to_string(40 - line);
}

std::map<unsigned, std::string> header_names()
{
    std::map<unsigned, std::string> names;
    for (unsigned line = 0; line < 24; ++line)
        names[line] = pin(line);
    names[30] = names[31] = "NC";
    return names;
}

// "PIN40,PIN39" for lines 0 and 1.
std::string pins(const std::vector<unsigned> &lines)
{
    std::string list;
    for (unsigned line : lines)
        list += (list.empty() ? "" : ",") + pin(line);
    return list;
}

uint16_t read_word(uint16_t channel)
{
    uint16_t bits = 0xDEAD;
    EXPECT_EQ(ReadDigitalInput(0, 0, channel, &bits), KESTO_OK);
    return bits;
}

// Each case has a chip of its own with named lines, every line pulled low, and a boards.conf of
// its own; the driver is closed before the chip goes.
class NamedChip : public ::testing::Test
{
  protected:
    NamedChip() : chip_("named", kNamedLines, "kesto-named", header_names()) {}
    void SetUp() override
    {
        for (unsigned line = 0; line < kNamedLines; ++line)
            chip_.pull(line, false);
    }

    Opened open(const std::string &query) { return conf_.open("gpio:kesto-named" + query + "\n"); }

    sim_chip::chip chip_;
    BoardsConf conf_;
};

TEST_F(NamedChip, NamesAndOffsetsMixedDriveAndReadTheLinesTheyName)
{
    const unsigned out[16] = {7, 6, 5, 4, 3, 2, 1, 0, 8, 9, 10, 11, 12, 13, 14, 15};
    const unsigned in[16] = {24, 25, 26, 27, 28, 29, 16, 17, 18, 19, 20, 21, 22, 23, 30, 31};
    Opened opened = open("?out=" + pins({7, 6, 5, 4, 3, 2, 1, 0}) + ",8-15&in=24-29," +
                         pins({16, 17, 18, 19, 20, 21, 22, 23}) + ",30,31");
    ASSERT_EQ(opened.status, KESTO_OK) << opened.err;
    EXPECT_EQ(opened.err, "");
    for (unsigned n = 0; n < 16; ++n) {
        SCOPED_TRACE("bit " + std::to_string(n));
        ASSERT_EQ(WriteDigitalOutput(0, 0, 0, uint16_t(1u << n)), KESTO_OK);
        for (unsigned b = 0; b < 16; ++b)
            EXPECT_EQ(chip_.level(out[b]), b == n) << "line " << out[b];
        for (unsigned b = 0; b < 16; ++b)
            chip_.pull(in[b], b == n);
        EXPECT_EQ(read_word(8), 1u << n);
    }
}

struct BadName {
    std::string query, reason;
};

TEST_F(NamedChip, AMissingOrDoubledNameFailsTheOpenNamingItAndTheChip)
{
    const std::string chip = "GPIO chip 'kesto-named'";
    const BadName cases[] = {
        {"?out=PIN99,1-15&in=16-31",
         chip + " has no line named 'PIN99' (see kesto-io lines kesto-named)"},
        {"?out=0-15&in=16-29,NC,32",
         chip + " has 2 lines named 'NC' (lines 30, 31): give the offset of the one meant instead"},
        {"?out=pin40,1-15&in=16-31", chip + " has no line named 'pin40'"}, // names are exact
        {"?out=0-15&in=" + pin(0) + ",17-31",
         "line 0 of " + chip + " is listed twice, as 0 and as 'PIN40'"},
        {"?out=0-15&in=16-30," + pin(16),
         "line 16 of " + chip + " is listed twice, as 16 and as 'PIN24'"},
        // what only the chip's names can tell: the lines a setting is for
        {"?out=0-15&in=16-31&pull_up=" + pin(0),
         "pull_up: line 'PIN40' is in out; pull_up, pull_down and bias_off take lines of in"},
        {"?out=0-15&in=16-31&open_drain=" + pin(16) + ",3",
         "open_drain: line 'PIN24' is in in; open_drain and open_source take lines of out"},
        {"?out=0-15&in=16-31&pull_up=16&pull_down=" + pin(16),
         "line 'PIN24' is in both pull_up and pull_down"},
        {"?out=" + pin(0) + ",1-15&in=16-31&active_low=0,NC",
         chip + " has 2 lines named 'NC' (lines 30, 31)"},
    };
    for (const BadName &c : cases) {
        SCOPED_TRACE(c.query);
        Opened opened = open(c.query);
        EXPECT_EQ(opened.status, KESTO_E_IO);
        EXPECT_NE(opened.err.find(c.reason), std::string::npos) << opened.err;
        EXPECT_EQ(opened.err.find('\n'), opened.err.size() - 1) << "one line: " << opened.err;
    }
    EXPECT_EQ(open("?out=0-15&in=16-31").status, KESTO_OK) << "no line was left held";
}

TEST(UnnamedChip, ANameOnAChipWithoutNamesFailsTheOpen)
{
    BoardsConf conf;
    Opened opened = conf.open("gpio:" + sim_chip::name() + "?out=PIN40,1-15&in=16-31\n");
    EXPECT_EQ(opened.status, KESTO_E_IO);
    EXPECT_NE(opened.err.find("GPIO chip '" + sim_chip::name() + "' has no line named 'PIN40'"),
              std::string::npos)
        << opened.err;
}

struct Biased {
    unsigned line;
    bool sim_high;    // the simulated pull before the open
    bool reads_high;  // what the line reads once open
    const char *bias; // what the kernel reports
};

TEST_F(NamedChip, ABiasWinsOverTheSimulatedPullAndTheKernelReportsIt)
{
    // gpio-sim takes a pull-up or a pull-down as its own pull, and has no way to turn a bias
    // off, so a line with bias_off goes on following its simulated pull.
    const Biased lines[] = {
        {16, false, true, "pull-up"},   {17, true, false, "pull-down"},
        {18, true, true, "disabled"},   {19, true, true, "as-is"},
        {20, false, true, "pull-up"},   {21, true, false, "pull-down"},
        {22, false, false, "disabled"}, {23, false, false, "as-is"},
    };
    for (const Biased &l : lines)
        chip_.pull(l.line, l.sim_high);
    Opened opened = open("?out=0-15&in=16-31&pull_up=" + pins({16}) + ",20&pull_down=17," +
                         pins({21}) + "&bias_off=18,22");
    ASSERT_EQ(opened.status, KESTO_OK) << opened.err;
    EXPECT_EQ(opened.err, "") << "every bias asked for was applied";
    uint16_t word = read_word(8);
    for (const Biased &l : lines) {
        SCOPED_TRACE("line " + std::to_string(l.line));
        EXPECT_EQ(bool(word & (1u << (l.line - 16))), l.reads_high);
        EXPECT_EQ(chip_.info(l.line).bias, l.bias);
    }
    chip_.pull(16, false);
    EXPECT_EQ(read_word(8) & 1, 0) << "something driving the line still wins over its pull-up";
}

TEST_F(NamedChip, AnOpenDrainOutputIsNeverDrivenHighNorAnOpenSourceOneLow)
{
    // Lines 0 and 1 pushed and pulled, 2 open-drain, 3 open-source.  gpio-sim cannot drive
    // those two kinds, so the kernel lets the line go instead; a line let go keeps the level it
    // was at.
    ASSERT_EQ(open("?out=0-15&in=16-31&open_drain=" + pins({2}) + "&open_source=3").status,
              KESTO_OK);
    EXPECT_TRUE(chip_.info(2).open_drain);
    EXPECT_TRUE(chip_.info(3).open_source);
    EXPECT_FALSE(chip_.info(0).open_drain || chip_.info(0).open_source);

    struct step {
        uint16_t word;
        bool levels[4];
    };
    const step steps[] = {
        {0x0, {false, false, false, false}}, // the open: open-source 3 is let go, low already
        {0xF, {true, true, false, true}},    // open-drain 2 let go, not driven high
        {0x0, {false, false, false, true}},  // open-source 3 let go, not driven low
    };
    for (const step &s : steps) {
        SCOPED_TRACE("word " + std::to_string(s.word));
        if (&s != &steps[0]) {
            ASSERT_EQ(WriteDigitalOutput(0, 0, 0, s.word), KESTO_OK);
        }
        for (unsigned line = 0; line < 4; ++line)
            EXPECT_EQ(chip_.level(line), s.levels[line]) << "line " << line;
    }
}

TEST_F(NamedChip, BitsBeyondShortListsHaveNoLines)
{
    ASSERT_EQ(open("?out=" + pins({0}) + ",1-3&in=16," + pins({17})).status, KESTO_OK);
    ASSERT_EQ(WriteDigitalOutput(0, 0, 0, 0xFFFF), KESTO_OK);
    for (unsigned line = 0; line < 8; ++line) {
        SCOPED_TRACE("line " + std::to_string(line));
        EXPECT_EQ(chip_.level(line), line < 4);
        EXPECT_EQ(chip_.info(line).used, line < 4);
    }
    EXPECT_EQ(read_word(0), 0x000F) << "only the bits with lines were written";
    for (unsigned line = 16; line < 20; ++line)
        chip_.pull(line, true);
    EXPECT_EQ(read_word(8), 0x0003);
    EXPECT_FALSE(chip_.info(18).used);
}

TEST_F(NamedChip, AReleasedOutputTakesTheSimulatedPull)
{
    for (unsigned line = 8; line < 16; ++line)
        chip_.pull(line, true);
    ASSERT_EQ(open("?out=0-15&in=16-31").status, KESTO_OK);
    ASSERT_EQ(WriteDigitalOutput(0, 0, 0, 0x00FF), KESTO_OK);
    for (unsigned line = 0; line < 16; ++line)
        ASSERT_EQ(chip_.level(line), line < 8) << "driven: line " << line;
    CloseDriver();
    for (unsigned line = 0; line < 16; ++line) {
        EXPECT_EQ(chip_.level(line), line >= 8) << "released: line " << line;
        EXPECT_FALSE(chip_.info(line).used);
    }
}

// Reads input channel 8 until `done` says so of a word; false when the deadline passes first.
template <class F> bool read_until(F done, std::chrono::steady_clock::duration within = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline)
        if (done(read_word(8)))
            return true;
    return false;
}

TEST_F(NamedChip, DebounceHidesAPulseShorterThanItsPeriodAndPassesALongerOne)
{
#if !KESTO_GPIO_DEBOUNCE
    GTEST_SKIP() << "this build has libgpiod 1, which cannot ask the kernel to debounce "
                    "(debounce_us needs libgpiod 2, Debian 13)";
#endif
    constexpr unsigned period_us = 50000;
    Opened opened = open("?out=0-15&in=16-31&debounce_us=" + std::to_string(period_us));
    ASSERT_EQ(opened.status, KESTO_OK) << opened.err;
    EXPECT_EQ(chip_.info(16).debounce_us, period_us);
    EXPECT_EQ(chip_.info(31).debounce_us, period_us);

    // Line 16 gets a pulse far shorter than the period, read while it lasts; line 17 then goes
    // high for good.  Once line 17 reads high a whole period has passed since line 16 fell, so
    // line 16 had every chance to show its pulse.
    const auto pulse_start = std::chrono::steady_clock::now();
    chip_.pull(16, true);
    const uint16_t during = read_word(8);
    chip_.pull(16, false);
    if (std::chrono::steady_clock::now() - pulse_start > std::chrono::microseconds(period_us / 2)) {
        GTEST_SKIP() << "the short pulse took more than half the period on this machine";
    }
    EXPECT_EQ(during & 1, 0) << "the short pulse showed while it lasted";
    chip_.pull(17, true);
    bool short_seen = false;
    EXPECT_TRUE(read_until([&](uint16_t word) {
        short_seen |= (word & 1) != 0;
        return (word & 2) != 0;
    })) << "the long pulse never showed";
    EXPECT_FALSE(short_seen) << "the short pulse showed once it was over";
    chip_.pull(17, false);
    EXPECT_TRUE(read_until([](uint16_t word) { return word == 0; }));
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(NamedChip, KestoIoListsEachLineWithItsNameHolderAndDirection)
{
    ASSERT_EQ(open("?out=0-15&in=16-31").status, KESTO_OK);
    sim_chip::holder other(32, "intruder", chip_);
    RunResult got = run({"kesto-io", "lines", "kesto-named"});
    EXPECT_EQ(got.exit_code, 0);
    EXPECT_EQ(got.err, "");
    std::vector<std::string> lines = lines_of(got.out);
    ASSERT_EQ(lines.size(), 2 + kNamedLines) << got.out;
    EXPECT_EQ(lines[0], chip_.name() + " [kesto-named]: 40 lines");
    EXPECT_EQ(lines[1], "line  name   consumer  direction");
    const std::pair<unsigned, std::string> rows[] = {
        {0, "   0  PIN40  kesto     output"}, {15, "  15  PIN25  kesto     output"},
        {16, "  16  PIN24  kesto     input"}, {24, "  24  -      kesto     input"},
        {31, "  31  NC     kesto     input"}, {32, "  32  -      intruder  output"},
        {39, "  39  -      -         input"},
    };
    for (const auto &[line, row] : rows)
        EXPECT_EQ(lines[2 + line], row);

    got = run({"kesto-io", "lines", "/dev/" + sim_chip::name()});
    EXPECT_EQ(got.exit_code, 0);
    EXPECT_EQ(lines_of(got.out).size(), 2 + 32u) << "vm-setup's chip by its path: " << got.out;
}

// doctor reads the lines' holders from the chip without requesting a line: free lines pass, a
// line of another program's or of the driver's own fails with who holds it.
TEST_F(NamedChip, KestoIoDoctorNamesTheConsumerOfEveryHeldLine)
{
    const std::string path = "/dev/" + chip_.name(), subject = "board 0 (line 1): ";
    conf_.write("gpio:kesto-named?out=PIN40,32-34&in=24\n");
    RunResult free = run({"kesto-io", "doctor"});
    EXPECT_EQ(free.exit_code, 0) << free.out;
    EXPECT_NE(free.out.find("\nok      " + subject + "5 lines of " + path +
                            " free, none held by another consumer\n"),
              std::string::npos)
        << free.out;

    sim_chip::holder other(32, "intruder", chip_);
    RunResult held = run({"kesto-io", "doctor"});
    EXPECT_EQ(held.exit_code, 1) << held.out;
    EXPECT_NE(held.out.find("\nfail    " + subject + "line 32 of " + path +
                            " is held by 'intruder'; to fix: stop the program that holds it; "
                            "kesto-io lines " +
                            path + " shows every holder\n"),
              std::string::npos)
        << held.out;

    ASSERT_EQ(conf_.open("gpio:kesto-named?out=PIN40&in=24\n").status, KESTO_OK);
    RunResult ours = run({"kesto-io", "doctor"});
    EXPECT_EQ(ours.exit_code, 1) << ours.out;
    EXPECT_NE(ours.out.find("\nfail    " + subject + "line PIN40 (offset 0) of " + path +
                            " is held by 'kesto'; to fix: another kesto program (the panel, "
                            "kesto-io) has it: close that first\n"),
              std::string::npos)
        << ours.out;
}

} // namespace
