// The gpio: board against a simulated chip of a real kernel: run by tests/gpio/run-vm.  The
// library is reached through its four operations only; the chip is seen through gpio-sim's
// sysfs files and, for who holds which line, through the kernel's GPIO character device
// (sim_chip), so the same cases check the library whichever libgpiod it was built with.
#include "boards_conf.h"
#include "kesto.h"
#include "run_as_user.h"
#include "sim_chip.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr unsigned kChipLines = 32; // what vm-setup makes
// Together the two lists take all 32 lines of the chip, so an open with them succeeds only if no
// line is still held by anyone. Cases below use that to show that a failed open let go of
// everything.
const std::string kLines = "?out=0-15&in=16-31";

// Each case starts with every line pulled low and the driver closed, and writes the board
// line it opens into a boards.conf of its own.
class GpioBoard : public ::testing::Test
{
  protected:
    // The chip is shared by the cases and a pull stays as it was last set, so without this one
    // case's levels would show up in the next.
    void SetUp() override
    {
        for (unsigned line = 0; line < kChipLines; ++line)
            sim_chip::pull(line, false);
    }
    // Runs after a failed ASSERT too, which leaves only the body of the case, so the lines are
    // free for the next one.
    void TearDown() override { CloseDriver(); }

    uint16_t open(const std::string &board_line) { return conf_.open(board_line + "\n").status; }
    // Opens and returns what the library said on stderr.
    std::string open_failure(const std::string &board_line, uint16_t *status)
    {
        // The status goes out through the pointer because the text is the return value; a caller
        // checks both.
        Opened opened = conf_.open(board_line + "\n");
        *status = opened.status;
        return opened.err;
    }

    BoardsConf conf_;
};

uint16_t read_word(uint16_t channel)
{
    // The odd starting value shows up in the comparison if a call returns KESTO_OK without storing
    // a word. The check is an EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    uint16_t bits = 0xDEAD;
    EXPECT_EQ(ReadDigitalInput(0, 0, channel, &bits), KESTO_OK);
    return bits;
}

// The lines in bit order, for a list written as below.
const unsigned kOut[16] = {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7};
const unsigned kIn[16] = {31, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};

TEST_F(GpioBoard, BitNDrivesAndReadsTheNthListedLine)
{
    ASSERT_EQ(open("gpio:" + sim_chip::name() + "?out=8-15,0-7&in=31,16-30"), KESTO_OK);
    for (unsigned n = 0; n < 16; ++n) {
        SCOPED_TRACE("bit " + std::to_string(n));
        ASSERT_EQ(WriteDigitalOutput(0, 0, 0, uint16_t(1u << n)), KESTO_OK);
        // Looks at all 16 outputs, not just the one set, so that a bit which also moves another
        // line is caught.
        for (unsigned b = 0; b < 16; ++b)
            EXPECT_EQ(sim_chip::level(kOut[b]), b == n) << "line " << kOut[b];
        for (unsigned b = 0; b < 16; ++b)
            sim_chip::pull(kIn[b], b == n);
        EXPECT_EQ(read_word(8), 1u << n);
    }
}

TEST_F(GpioBoard, OpenDrivesEveryOutputLowWhateverTheLineWasAt)
{
    // Undoes the low pulls of SetUp, so a low level after the open can come only from the lines
    // being driven.
    for (unsigned line = 0; line < 16; ++line)
        sim_chip::pull(line, true);
    ASSERT_EQ(open("gpio:" + sim_chip::name() + kLines), KESTO_OK);
    for (unsigned line = 0; line < 16; ++line)
        EXPECT_FALSE(sim_chip::level(line)) << "line " << line;
    EXPECT_EQ(read_word(0), 0);
}

TEST_F(GpioBoard, ReadingTheOutputChannelGivesTheLastWordWritten)
{
    ASSERT_EQ(open("gpio:" + sim_chip::name() + kLines), KESTO_OK);
    sim_chip::pull(16, true); // the inputs have no say in it
    // Ends with 0x0000, so bits must be seen to clear as well as to set.
    for (uint16_t word : {0x5A3C, 0xC3A5, 0x0000}) {
        ASSERT_EQ(WriteDigitalOutput(0, 0, 0, word), KESTO_OK);
        EXPECT_EQ(read_word(0), word);
    }
}

TEST_F(GpioBoard, LinesAreHeldAsKestoWithoutBiasUntilClose)
{
    ASSERT_EQ(open("gpio:" + sim_chip::name() + kLines), KESTO_OK);
    for (unsigned offset = 0; offset < kChipLines; ++offset) {
        SCOPED_TRACE("line " + std::to_string(offset));
        sim_chip::line_info line = sim_chip::info(offset);
        ASSERT_TRUE(line.used);
        EXPECT_EQ(line.consumer, "kesto");
        EXPECT_EQ(line.output, offset < 16);
        EXPECT_EQ(line.bias, "as-is");
        EXPECT_FALSE(line.active_low);
    }
    // Closed within the case so that the release itself can be checked, line by line.
    CloseDriver();
    for (unsigned offset = 0; offset < kChipLines; ++offset)
        EXPECT_FALSE(sim_chip::info(offset).used) << "line " << offset;
}

TEST_F(GpioBoard, ActiveLowLinesAreInverted)
{
    ASSERT_EQ(open("gpio:" + sim_chip::name() + kLines + "&active_low=1,17"), KESTO_OK);
    EXPECT_TRUE(sim_chip::level(1)) << "an inverted output starts inactive, so high";
    EXPECT_FALSE(sim_chip::level(0));
    EXPECT_EQ(read_word(8), 0x0002) << "a low inverted input reads as set";

    ASSERT_EQ(WriteDigitalOutput(0, 0, 0, 0x0003), KESTO_OK);
    EXPECT_TRUE(sim_chip::level(0));
    EXPECT_FALSE(sim_chip::level(1));
    EXPECT_EQ(read_word(0), 0x0003) << "the latched word is the one written";

    sim_chip::pull(16, true);
    sim_chip::pull(17, true);
    EXPECT_EQ(read_word(8), 0x0001);
}

TEST_F(GpioBoard, ChipIsFoundByNamePathOrLabel)
{
    // What follows "gpiochip" in the name, so gpiochip0 would give 0, the short form that a board
    // line may also use.
    const std::string number = sim_chip::name().substr(std::string("gpiochip").size());
    for (const std::string &chip :
         {sim_chip::name(), "/dev/" + sim_chip::name(), number, sim_chip::label()}) {
        SCOPED_TRACE(chip);
        ASSERT_EQ(open("gpio:" + chip + kLines), KESTO_OK);
        ASSERT_EQ(WriteDigitalOutput(0, 0, 0, 0x8000), KESTO_OK);
        EXPECT_TRUE(sim_chip::level(15));
        // The next round asks for the same lines under another spelling of the chip, and they
        // would be busy if still held.
        CloseDriver();
    }
}

struct Address {
    uint16_t port, channel, write_status, read_status;
};

TEST_F(GpioBoard, OnlyOutputChannelZeroAndInputChannelEightOfPortZeroExist)
{
    const Address addresses[] = {
        {0, 0, KESTO_OK, KESTO_OK},
        {0, 8, KESTO_E_BAD_CHANNEL, KESTO_OK}, // an input cannot be written
        {0, 1, KESTO_E_BAD_CHANNEL, KESTO_E_BAD_CHANNEL},
        {0, 7, KESTO_E_BAD_CHANNEL, KESTO_E_BAD_CHANNEL},
        {0, 9, KESTO_E_BAD_CHANNEL, KESTO_E_BAD_CHANNEL},
        {0, 15, KESTO_E_BAD_CHANNEL, KESTO_E_BAD_CHANNEL},
        {1, 0, KESTO_E_BAD_PORT, KESTO_E_BAD_PORT},
        {1, 8, KESTO_E_BAD_PORT, KESTO_E_BAD_PORT},
    };
    ASSERT_EQ(open("gpio:" + sim_chip::name() + kLines), KESTO_OK);
    for (const Address &a : addresses) {
        SCOPED_TRACE("port " + std::to_string(a.port) + " channel " + std::to_string(a.channel));
        // Puts a known word back each round, since the first address accepts its write and leaves
        // 0xFFFF latched.
        ASSERT_EQ(WriteDigitalOutput(0, 0, 0, 0x0F0F), KESTO_OK);
        EXPECT_EQ(WriteDigitalOutput(0, a.port, a.channel, 0xFFFF), a.write_status);
        uint16_t bits = 0xDEAD;
        EXPECT_EQ(ReadDigitalInput(0, a.port, a.channel, &bits), a.read_status);
        if (a.read_status != KESTO_OK) {
            // A refused read clears the caller's word instead of leaving the 0xDEAD in it.
            EXPECT_EQ(bits, 0);
        }
        // Read through channel 0 whatever address was tried, so a write that was refused but still
        // reached the outputs shows as something other than 0x0F0F.
        EXPECT_EQ(read_word(0), a.write_status == KESTO_OK ? 0xFFFF : 0x0F0F)
            << "a refused write changes nothing";
    }
}

struct Taken {
    unsigned line;
    const char *list;
};

TEST_F(GpioBoard, BusyLineFailsOpenNamingTheLineAndItsHolder)
{
    for (Taken taken : {Taken{5, "out"}, Taken{20, "in"}}) {
        SCOPED_TRACE(taken.list);
        {
            // Holds the line only to the end of this block; the open after the block needs it free
            // again.
            sim_chip::holder intruder(taken.line, "intruder");
            uint16_t status = 0;
            std::string err = open_failure("gpio:" + sim_chip::name() + kLines, &status);
            EXPECT_EQ(status, KESTO_E_IO);
            EXPECT_NE(err.find("line " + std::to_string(taken.line) +
                               " (held by 'intruder') of GPIO chip '" + sim_chip::name() +
                               "' is busy: used by another program; see kesto-io lines " +
                               sim_chip::name()),
                      std::string::npos)
                << err;
        }
        ASSERT_EQ(open("gpio:" + sim_chip::name() + kLines), KESTO_OK) << "nothing was left held";
        CloseDriver();
    }
}

// Strings rather than literals, because the texts are put together with the simulated chip's name
// at run time.
struct Unopenable {
    std::string board_line, reason;
};

TEST_F(GpioBoard, OpenFailureSaysWhatIsWrongAndWhatToDo)
{
    const Unopenable cases[] = {
        {"gpio:gpiochip9" + kLines, "no such GPIO chip 'gpiochip9' (list chips with gpiodetect)"},
        {"gpio:no-such-label" + kLines, "no such GPIO chip 'no-such-label'"},
        {"gpio:/dev/null" + kLines, "'/dev/null' is not a GPIO chip (list chips with gpiodetect)"},
        {"gpio:" + sim_chip::name() + "?out=0-15&in=24-39",
         "GPIO chip '" + sim_chip::name() + "' has no line 32 (it has 32; see kesto-io lines " +
             sim_chip::name() + ")"},
    };
    for (const Unopenable &c : cases) {
        SCOPED_TRACE(c.board_line);
        uint16_t status = 0;
        std::string err = open_failure(c.board_line, &status);
        EXPECT_EQ(status, KESTO_E_IO);
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    }
    EXPECT_EQ(open("gpio:" + sim_chip::name() + kLines), KESTO_OK) << "no line was left held";
}

TEST_F(GpioBoard, PermissionDeniedSaysHowToGetAccess)
{
    // Only written here, not opened: the open happens inside run_as_user, so that it is the other
    // user who is refused.
    conf_.write("gpio:" + sim_chip::name() + kLines + "\n");
    // As nobody, who may not open a chip node that only root may.
    const RunResult nobody = run_as_user(65534, {}, [] { return int(OpenDriver(nullptr)); });
    ASSERT_NE(nobody.exit_code, -1);
    const std::string &err = nobody.err;
    EXPECT_EQ(nobody.exit_code, KESTO_E_IO);
    EXPECT_NE(err.find("permission denied on GPIO chip '" + sim_chip::name() +
                       "' (add the user to the group that owns the chip; see the udev rules "
                       "example 60-kesto-gpio.rules in packaging/ and the README)"),
              std::string::npos)
        << err;
}

TEST_F(GpioBoard, ChipGoneFailsEveryCallButSaysSoOnce)
{
    // A chip of its own, because unplugging the shared one would take it away from the other
    // cases.
    sim_chip::chip spare("spare", 32);
    ASSERT_EQ(open("gpio:" + spare.name() + kLines), KESTO_OK);
    // Succeeds while the chip is still there, and so leaves 0x0001 as the latched word that the
    // end of the case looks for.
    ASSERT_EQ(WriteDigitalOutput(0, 0, 0, 0x0001), KESTO_OK);
    spare.unplug();
    testing::internal::CaptureStderr();
    // Six calls fail, each with its own status, yet a single line is expected on stderr.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(WriteDigitalOutput(0, 0, 0, 0x0002), KESTO_E_IO);
        uint16_t bits = 0xDEAD;
        EXPECT_EQ(ReadDigitalInput(0, 0, 8, &bits), KESTO_E_IO);
        EXPECT_EQ(bits, 0);
    }
    std::string err = testing::internal::GetCapturedStderr();
    // The write comes first in each round, so it is the write that the message names; the failed
    // reads after it add nothing.
    EXPECT_EQ(err, "kesto: gpio " + spare.name() + ": write failed: " + strerror(ENODEV) + "\n");
    // Still returns KESTO_OK with the chip gone, since the output channel is answered from the
    // latched word. The refused 0x0002 never became that word.
    EXPECT_EQ(read_word(0), 0x0001) << "the latched word is the last one that got out";
    // Closing must work without the chip, and it is done here because spare goes at the end of the
    // body, before TearDown runs.
    EXPECT_EQ(CloseDriver(), KESTO_OK);
}

} // namespace
