// The simulated board wired with faults on purpose: what its inputs read, and the board lines
// it refuses.
#include "boards_conf.h"
#include "kesto.h"

#include <gtest/gtest.h>

namespace
{

struct Faulty {
    const char *name;
    const char *line;
    uint16_t written, read; // written to output channel k, read on input channel 8+k
};

class SimFaults : public testing::TestWithParam<Faulty>
{
  protected:
    void TearDown() override { CloseDriver(); }
};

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
            ASSERT_EQ(ReadDigitalInput(0, port, k, &latched), KESTO_OK);
            EXPECT_EQ(in, c.read) << "port " << port << ", input channel " << 8 + k;
            EXPECT_EQ(latched, c.written) << "the output keeps what was written";
            ASSERT_EQ(WriteDigitalOutput(0, port, k, 0), KESTO_OK);
        }
}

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

struct Refused {
    const char *name;
    const char *line;
    const char *reason; // after "kesto: FILE:2: "
};

class SimFaultLines : public testing::TestWithParam<Refused>
{
};

TEST_P(SimFaultLines, AreConfigurationErrorsWithFileAndLine)
{
    const Refused &c = GetParam();
    BoardsConf conf;
    Opened open = conf.open("sim:\n" + std::string(c.line) + "\n");
    EXPECT_EQ(open.status, KESTO_E_CONFIG);
    EXPECT_EQ(open.err, "kesto: " + conf.path() + ":2: " + c.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SimFaultLines,
    testing::Values(
        Refused{"UnknownKey", "sim:?broken=1",
                "sim: unknown parameter 'broken' (known: open, stuck, swap, short)"},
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
