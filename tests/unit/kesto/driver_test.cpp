// The four operations against two simulated boards.
#include "kesto.h"
#include "support.h"

#include <gtest/gtest.h>

namespace
{

class SimDriver : public testing::Test
{
  protected:
    void TearDown() override { CloseDriver(); }

    uint16_t read(uint16_t board, uint16_t port, uint16_t channel)
    {
        uint16_t word = 0xBEEF;
        EXPECT_EQ(ReadDigitalInput(board, port, channel, &word), KESTO_OK)
            << "board " << board << " port " << port << " channel " << channel;
        return word;
    }

    TempDir dir;
    ScopedEnv config{"KESTO_CONFIG", dir.write("boards.conf", "sim:\nsim:\n").c_str()};
};

TEST_F(SimDriver, IoCycleLoopsOutputsBackToInputs)
{
    uint16_t total = 0;
    ASSERT_EQ(OpenDriver(&total), KESTO_OK);
    EXPECT_EQ(total, 2);
    EXPECT_EQ(WriteDigitalOutput(1, 1, 3, 0x8001), KESTO_OK);
    EXPECT_EQ(read(1, 1, 11), 0x8001); // input 8+k wired to output k
    EXPECT_EQ(read(1, 1, 3), 0x8001);  // an output channel reads its latch
    EXPECT_EQ(CloseDriver(), KESTO_OK);
    uint16_t word = 0xBEEF;
    EXPECT_EQ(ReadDigitalInput(1, 1, 11, &word), KESTO_E_NOT_OPEN);
    EXPECT_EQ(word, 0);
}

TEST_F(SimDriver, EveryBoardPortAndChannelLatchesItsOwnWord)
{
    ASSERT_EQ(OpenDriver(nullptr), KESTO_OK);
    auto word = [](uint16_t b, uint16_t p, uint16_t c) {
        return uint16_t(0xA000 | b << 8 | p << 4 | c);
    };
    for (uint16_t b = 0; b < 2; ++b)
        for (uint16_t p = 0; p < 2; ++p)
            for (uint16_t c = 0; c < 8; ++c)
                ASSERT_EQ(WriteDigitalOutput(b, p, c, word(b, p, c)), KESTO_OK);
    for (uint16_t b = 0; b < 2; ++b)
        for (uint16_t p = 0; p < 2; ++p)
            for (uint16_t c = 0; c < 8; ++c) {
                EXPECT_EQ(read(b, p, c), word(b, p, c));
                EXPECT_EQ(read(b, p, c + 8), word(b, p, c));
            }
}

TEST_F(SimDriver, LatchesStartAtZeroAtEachOpen)
{
    ASSERT_EQ(OpenDriver(nullptr), KESTO_OK);
    EXPECT_EQ(read(0, 0, 8), 0);
    ASSERT_EQ(WriteDigitalOutput(0, 0, 0, 0xFFFF), KESTO_OK);
    CloseDriver();
    ASSERT_EQ(OpenDriver(nullptr), KESTO_OK);
    EXPECT_EQ(read(0, 0, 8), 0);
}

TEST_F(SimDriver, SecondOpenKeepsTheOpenBoards)
{
    ASSERT_EQ(OpenDriver(nullptr), KESTO_OK);
    ASSERT_EQ(WriteDigitalOutput(0, 1, 7, 0x1234), KESTO_OK);
    uint16_t total = 0;
    EXPECT_EQ(OpenDriver(&total), KESTO_OK);
    EXPECT_EQ(total, 2);
    EXPECT_EQ(read(0, 1, 15), 0x1234);
}

TEST_F(SimDriver, NullPointersAreHarmless)
{
    EXPECT_EQ(OpenDriver(nullptr), KESTO_OK);
    EXPECT_EQ(ReadDigitalInput(0, 0, 8, nullptr), KESTO_OK);
    EXPECT_EQ(ReadDigitalInput(5, 0, 8, nullptr), KESTO_E_BAD_BOARD);
}

TEST_F(SimDriver, CloseWhenNotOpenIsHarmless)
{
    EXPECT_EQ(CloseDriver(), KESTO_OK);
    EXPECT_EQ(CloseDriver(), KESTO_OK);
    EXPECT_EQ(OpenDriver(nullptr), KESTO_OK);
}

TEST_F(SimDriver, CallsOutsideAnOpenDriverAreRefused)
{
    auto expect_refused = [](const char *when) {
        SCOPED_TRACE(when);
        uint16_t word = 0xBEEF;
        EXPECT_EQ(WriteDigitalOutput(0, 0, 0, 1), KESTO_E_NOT_OPEN);
        EXPECT_EQ(ReadDigitalInput(0, 0, 8, &word), KESTO_E_NOT_OPEN);
        EXPECT_EQ(word, 0);
    };
    expect_refused("before open");
    ASSERT_EQ(OpenDriver(nullptr), KESTO_OK);
    CloseDriver();
    expect_refused("after close");

    ScopedEnv broken("KESTO_CONFIG", dir.write("broken.conf", "nosuch:\n").c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenDriver(nullptr), KESTO_E_CONFIG);
    testing::internal::GetCapturedStderr();
    expect_refused("after a failed open");
}

struct Fault {
    const char *name;
    bool write;
    uint16_t board, port, channel;
    uint16_t status;
};

class SimDriverFault : public SimDriver, public testing::WithParamInterface<Fault>
{
};

TEST_P(SimDriverFault, GivesItsStatusAndAZeroWord)
{
    const Fault &f = GetParam();
    ASSERT_EQ(OpenDriver(nullptr), KESTO_OK);
    for (uint16_t p = 0; p < 2; ++p) // so that a read from the wrong place would not give 0
        for (uint16_t c = 0; c < 8; ++c)
            ASSERT_EQ(WriteDigitalOutput(0, p, c, 0xFFFF), KESTO_OK);
    if (f.write) {
        EXPECT_EQ(WriteDigitalOutput(f.board, f.port, f.channel, 0x5AA5), f.status);
    } else {
        uint16_t word = 0xBEEF;
        EXPECT_EQ(ReadDigitalInput(f.board, f.port, f.channel, &word), f.status);
        EXPECT_EQ(word, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, SimDriverFault,
    testing::Values(Fault{"WriteBoardEqualToCount", true, 2, 0, 0, KESTO_E_BAD_BOARD},
                    Fault{"ReadBoardEqualToCount", false, 2, 0, 8, KESTO_E_BAD_BOARD},
                    Fault{"ReadLargestBoard", false, 0xFFFF, 0, 8, KESTO_E_BAD_BOARD},
                    Fault{"WritePort2", true, 0, 2, 0, KESTO_E_BAD_PORT},
                    Fault{"ReadPort2", false, 0, 2, 8, KESTO_E_BAD_PORT},
                    Fault{"ReadLargestPort", false, 0, 0xFFFF, 8, KESTO_E_BAD_PORT},
                    Fault{"WriteInputChannel8", true, 0, 0, 8, KESTO_E_BAD_CHANNEL},
                    Fault{"WriteInputChannel15", true, 0, 1, 15, KESTO_E_BAD_CHANNEL},
                    Fault{"WriteChannel16", true, 0, 0, 16, KESTO_E_BAD_CHANNEL},
                    Fault{"ReadChannel16", false, 0, 0, 16, KESTO_E_BAD_CHANNEL},
                    Fault{"ReadLargestChannel", false, 0, 1, 0xFFFF, KESTO_E_BAD_CHANNEL}),
    [](const testing::TestParamInfo<Fault> &info) { return info.param.name; });

} // namespace
