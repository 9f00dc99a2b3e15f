// The simulated board wired with faults on purpose: what its inputs read, and the board lines
// it refuses.
#include "boards_conf.h"
#include "kesto.h"

#include <gtest/gtest.h>

namespace
{

// One board line with the word sent out and the word expected back; the same pair is tried on
// every loopback of the board.
struct Faulty {
    const char *name;
    const char *line;
    uint16_t written, read; // written to output channel k, read on input channel 8+k
};

class SimFaults : public testing::TestWithParam<Faulty>
{
  protected:
    // Runs even when an ASSERT leaves the test early, so the faulty board is not still open for
    // the next case.
    void TearDown() override { CloseDriver(); }
};

// Goes through all 16 loopbacks, two ports of eight channels, so a fault applied to just some of
// them is caught.
TEST_P(SimFaults, EveryLoopbackReadsThroughTheFaults)
{
    const Faulty &c = GetParam();
    BoardsConf conf;
    Opened open = conf.open(std::string(c.line) + "\n");
    ASSERT_EQ(open.status, KESTO_OK) << open.err;
    for (uint16_t port = 0; port < 2; ++port)
        for (uint16_t k = 0; k < 8; ++k) {
            ASSERT_EQ(WriteDigitalOutput(0, port, k, c.written), KESTO_OK);
            uint16_t in = 0, latched = 0;
            ASSERT_EQ(ReadDigitalInput(0, port, uint16_t(8 + k), &in), KESTO_OK);
            // Reading the output channel bypasses the faults, which act only on the way to the
            // input.
            ASSERT_EQ(ReadDigitalInput(0, port, k, &latched), KESTO_OK);
            EXPECT_EQ(in, c.read) << "port " << port << ", input channel " << 8 + k;
            EXPECT_EQ(latched, c.written) << "the output keeps what was written";
            // Cleared so that a word left on this channel cannot pass for the one written to the
            // next.
            ASSERT_EQ(WriteDigitalOutput(0, port, k, 0), KESTO_OK);
        }
}

// An open bit reads 0: open=0,4-6 takes 0x0071 out of 0xFFFF and leaves 0xFF8E. A stuck bit reads
// 1, and a short sets both bits if either is on, so 0x0008 with short=3:12 reads 0x1008. Mix
// writes bits 2 and 4: stuck adds bit 1 (0x0002), the swap moves bit 2 to 3 (0x0008), the short
// turns bit 4 into 4 and 5 (0x0030), together 0x003A.
INSTANTIATE_TEST_SUITE_P(
    Lines, SimFaults,
    testing::Values(Faulty{"Sound", "sim:", 0x8421, 0x8421},
                    Faulty{"Open", "sim:?open=0,4-6", 0xFFFF, 0xFF8E},
                    Faulty{"OpenReadsZeroWhenDriven", "sim:?open=15", 0x8000, 0x0000},
                    Faulty{"Stuck", "sim:?stuck=1,14", 0x0000, 0x4002},
                    Faulty{"StuckStaysOn", "sim:?stuck=3", 0x0008, 0x0008},
                    Faulty{"SwapMovesABit", "sim:?swap=0:15", 0x0001, 0x8000},
                    Faulty{"SwapBothWays", "sim:?swap=0:15", 0x8000, 0x0001},
                    Faulty{"TwoSwaps", "sim:?swap=1:2,8:9", 0x0102, 0x0204},
                    Faulty{"ShortReadsEither", "sim:?short=3:12", 0x0008, 0x1008},
                    Faulty{"ShortBothOff", "sim:?short=3:12", 0x0FF7, 0x0FF7},
                    Faulty{"Mix", "sim:?open=0&stuck=1&swap=2:3&short=4:5", 0x0014, 0x003A}),
    [](const testing::TestParamInfo<Faulty> &info) { return info.param.name; });

// A loose wire breaks on every second pass of its output channel, a pass beginning at each
// write of 0x0000, and only the listed bits and that channel's pass count.
TEST(SimLooseWire, OpenEveryOtherPassOfItsOwnChannel)
{
    BoardsConf conf;
    Opened open = conf.open("sim:?flaky=3,9\n");
    ASSERT_EQ(open.status, KESTO_OK) << open.err;
    // Writes a word and returns what the wired input reads. Each call with 0x0000 therefore also
    // begins a new pass on that channel, which makes the order of the calls below part of the
    // test.
    auto through = [](uint16_t port, uint16_t k, uint16_t word) {
        EXPECT_EQ(WriteDigitalOutput(0, port, k, word), KESTO_OK);
        uint16_t in = 0;
        EXPECT_EQ(ReadDigitalInput(0, port, uint16_t(8 + k), &in), KESTO_OK);
        return in;
    };
    // No 0x0000 has been written yet, so the wire still holds.
    EXPECT_EQ(through(0, 2, 0xFFFF), 0xFFFF) << "before any pass";
    EXPECT_EQ(through(0, 2, 0x0000), 0x0000);
    EXPECT_EQ(through(0, 2, 0xFFFF), 0xFFFF) << "first pass";
    EXPECT_EQ(through(0, 2, 0x0000), 0x0000);
    // Bits 3 and 9 are 0x0208; without them 0xFFFF reads 0xFDF7.
    EXPECT_EQ(through(0, 2, 0xFFFF), 0xFDF7) << "second pass";
    // A write other than 0x0000 does not begin a pass, so the wire stays broken, and a word of
    // just the two loose bits reads 0.
    EXPECT_EQ(through(0, 2, 0x0208), 0x0000) << "still the second";
    // Same channel number on the other port: it has had no 0x0000 and reads whole while port 0 is
    // in its second pass.
    EXPECT_EQ(through(1, 2, 0xFFFF), 0xFFFF) << "another channel's own passes";
    EXPECT_EQ(through(0, 2, 0x0000), 0x0000);
    EXPECT_EQ(through(0, 2, 0xFFFF), 0xFFFF) << "third pass";
    uint16_t latched = 0;
    ASSERT_EQ(ReadDigitalInput(0, 0, 2, &latched), KESTO_OK);
    EXPECT_EQ(latched, 0xFFFF);
    CloseDriver();
}

// Outputs that hang after n writes over all channels: later writes succeed and change nothing.
TEST(SimFreeze, WritesAfterTheNthAreAnsweredAndLost)
{
    BoardsConf conf;
    // The first three writes land, although they go to two different channels. The fourth and
    // fifth return KESTO_OK but are lost, so the channels keep 0x0003 and 0x0002.
    Opened open = conf.open("sim:?freeze=3\n");
    ASSERT_EQ(open.status, KESTO_OK) << open.err;
    EXPECT_EQ(WriteDigitalOutput(0, 0, 0, 0x0001), KESTO_OK);
    EXPECT_EQ(WriteDigitalOutput(0, 1, 5, 0x0002), KESTO_OK);
    EXPECT_EQ(WriteDigitalOutput(0, 0, 0, 0x0003), KESTO_OK);
    EXPECT_EQ(WriteDigitalOutput(0, 0, 0, 0x0004), KESTO_OK);
    EXPECT_EQ(WriteDigitalOutput(0, 1, 5, 0x0005), KESTO_OK);
    uint16_t word = 0;
    ASSERT_EQ(ReadDigitalInput(0, 0, 0, &word), KESTO_OK);
    EXPECT_EQ(word, 0x0003);
    ASSERT_EQ(ReadDigitalInput(0, 0, 8, &word), KESTO_OK);
    EXPECT_EQ(word, 0x0003) << "the input follows what the output holds";
    ASSERT_EQ(ReadDigitalInput(0, 1, 5, &word), KESTO_OK);
    EXPECT_EQ(word, 0x0002);
    // A bad channel is refused as ever, frozen or not.
    EXPECT_EQ(WriteDigitalOutput(0, 0, 8, 0x0001), KESTO_E_BAD_CHANNEL);
    CloseDriver();
}

// One board line that must be refused, with the message expected for it.
struct Refused {
    const char *name;
    const char *line;
    const char *reason; // after "kesto: FILE:2: "
};

class SimFaultLines : public testing::TestWithParam<Refused>
{
};

// A sound board comes first, which shows both that the error names the second line and that one
// bad line refuses the whole file.
TEST_P(SimFaultLines, AreConfigurationErrorsWithFileAndLine)
{
    const Refused &c = GetParam();
    BoardsConf conf;
    Opened open = conf.open("sim:\n" + std::string(c.line) + "\n");
    EXPECT_EQ(open.status, KESTO_E_CONFIG);
    EXPECT_EQ(open.err, "kesto: " + conf.path() + ":2: " + c.reason + "\n");
}

// A bit may appear in one fault only, and ranges are expanded before comparing: open=2-4 meets
// stuck=4 at bit 4. The message names the two faults in a fixed order, so flaky=3&open=3 still
// reads "open and flaky". Lists take a dash and pairs a colon, hence 1-2 is no pair. A trailing
// comma leaves an empty last pair, and an empty value is an error, not the same as leaving the key
// out.
INSTANTIATE_TEST_SUITE_P(
    Lines, SimFaultLines,
    testing::Values(
        Refused{"UnknownKey", "sim:?broken=1",
                "sim: unknown parameter 'broken' (known: open, stuck, swap, short, flaky, "
                "freeze)"},
        Refused{"OpenAndFlaky", "sim:?flaky=3&open=3", "sim: bit 3 is in both open and flaky"},
        Refused{"FlakyBeyond15", "sim:?flaky=16", "sim: flaky: bit 16 is beyond 15"},
        Refused{"FreezeAtZero", "sim:?freeze=0", "sim: freeze must be 1-1000000, not '0'"},
        Refused{"KeyTwice", "sim:?open=1&open=2", "sim: parameter 'open' given twice"},
        Refused{"BitBeyond15", "sim:?stuck=16", "sim: stuck: bit 16 is beyond 15"},
        Refused{"EmptyList", "sim:?open=", "sim: open: empty list of bits"},
        Refused{"BitListedTwice", "sim:?open=1-3,2", "sim: open: bit 2 listed twice"},
        Refused{"OpenAndStuck", "sim:?open=2-4&stuck=4", "sim: bit 4 is in both open and stuck"},
        Refused{"SwapAndShort", "sim:?swap=1:2&short=2:3", "sim: bit 2 is in both swap and short"},
        Refused{"OneBitInTwoSwaps", "sim:?swap=1:2,2:3", "sim: swap: bit 2 listed twice"},
        Refused{"SwapWithItself", "sim:?swap=5:5", "sim: swap: pair '5:5' names one bit twice"},
        Refused{"NotAPair", "sim:?swap=1-2", "sim: swap: '1-2' is not a pair of bits A:B"},
        Refused{"TrailingComma", "sim:?short=1:2,", "sim: short: '' is not a pair of bits A:B"},
        Refused{"PairBeyond15", "sim:?short=1:16", "sim: short: bit must be 0-15, not '16'"},
        Refused{"PairNotANumber", "sim:?short=x:1", "sim: short: bit must be 0-15, not 'x'"}),
    [](const testing::TestParamInfo<Refused> &info) { return info.param.name; });

} // namespace
