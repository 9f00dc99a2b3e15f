// The simulated board through the four operations: its loopback, its latches and a second open;
// and the checks the driver makes before any backend runs, on a backend that checks nothing.
// What every backend owes, errors included, is the driver suite's (tests/driver).
#include "backend.h"
#include "backend_support.h"
#include "boards_conf.h"
#include "kesto.h"

#include <gtest/gtest.h>

namespace
{

// Each test gets a fresh table and opens the driver itself, so it decides when the open happens
// and what state it starts from.
class SimDriver : public testing::Test
{
  protected:
    // Two lines make two simulated boards, so the valid board numbers are 0 and 1.
    void SetUp() override { conf.write("sim:\nsim:\n"); }
    // Runs after a failed ASSERT too, so an open driver does not carry over into the next test.
    // The result is ignored because a test may have closed it already.
    void TearDown() override { CloseDriver(); }

    uint16_t read(uint16_t board, uint16_t port, uint16_t channel)
    {
        // Starts as a value no test expects, so a read that leaves the word alone shows up.
        uint16_t word = 0xBEEF;
        EXPECT_EQ(ReadDigitalInput(board, port, channel, &word), KESTO_OK)
            << "board " << board << " port " << port << " channel " << channel;
        return word;
    }

    BoardsConf conf;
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
    // Not zero beforehand, so the zero expected below proves that the refused read wrote to the
    // word.
    uint16_t word = 0xBEEF;
    EXPECT_EQ(ReadDigitalInput(1, 1, 11, &word), KESTO_E_NOT_OPEN);
    EXPECT_EQ(word, 0);
}

TEST_F(SimDriver, EveryBoardPortAndChannelLatchesItsOwnWord)
{
    ASSERT_EQ(OpenDriver(nullptr), KESTO_OK);
    // Puts board, port and channel in separate hex digits, so no two outputs share a word: board
    // 1, port 1, channel 7 gives 0xA117.
    auto word = [](uint16_t b, uint16_t p, uint16_t c) {
        return uint16_t(0xA000 | b << 8 | p << 4 | c);
    };
    // All 32 writes come before the first read; if two outputs shared a latch, the earlier word
    // would be lost and its read would fail.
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
    // The latch holds 0xFFFF at this point, so the zero read after the next open can only come
    // from a reset.
    CloseDriver();
    ASSERT_EQ(OpenDriver(nullptr), KESTO_OK);
    EXPECT_EQ(read(0, 0, 8), 0);
}

TEST_F(SimDriver, SecondOpenKeepsTheOpenBoards)
{
    ASSERT_EQ(OpenDriver(nullptr), KESTO_OK);
    ASSERT_EQ(WriteDigitalOutput(0, 1, 7, 0x1234), KESTO_OK);
    uint16_t total = 0;
    // No close comes before this open. It must still succeed and give the count, and input 15 must
    // still carry the word latched on output 7.
    EXPECT_EQ(OpenDriver(&total), KESTO_OK);
    EXPECT_EQ(total, 2);
    EXPECT_EQ(read(0, 1, 15), 0x1234);
}

// A backend that checks nothing, fails every read leaving junk in the word, and counts what
// reached it.
int reached = 0;

uint16_t trusting_write(void *, uint16_t, uint16_t, uint16_t)
{
    ++reached;
    return KESTO_OK;
}

uint16_t junk_read(void *, uint16_t, uint16_t, uint16_t *bits)
{
    ++reached;
    *bits = 0xBAD;
    return KESTO_E_IO;
}

// Without checks of its own, this backend shows the limits the driver itself applies: ports 0 and
// 1, channels 0 to 15, and writes only to channels 0 to 7.
const kesto_backend trusting = {.scheme = "trusting",
                                .parse = nullptr,
                                .open = nullptr,
                                .close = nullptr,
                                .write = trusting_write,
                                .read = junk_read};
// The same handlers behind the pair checks, which in the cases below let through only port 0, with
// channel 0 for writing and channels 0 and 8 for reading.
const kesto_backend one_pair = {.scheme = "one-pair",
                                .parse = nullptr,
                                .open = nullptr,
                                .close = nullptr,
                                .write = trusting_write,
                                .read = junk_read,
                                .check_write = kesto_pair_check_write,
                                .check_read = kesto_pair_check_read};

TEST(BackendCall, OnlyWhatTheBoardHasReachesTheBackendAndAFailedReadGivesZero)
{
    // The rows also fix the order of the checks. Port 0xFFFF with channel 0xFFFF gives the channel
    // error, so a channel above 15 is refused first; port 2 with channel 8 gives the port error
    // even for a write, so the port comes before the question of input or output.
    struct Case {
        const kesto_backend &backend;
        uint16_t port, channel, write, read; // KESTO_E_IO: the call reached the backend
    } cases[] = {
        {trusting, 1, 7, KESTO_OK, KESTO_E_IO},
        {trusting, 1, 15, KESTO_E_BAD_CHANNEL, KESTO_E_IO}, // an input is read, not written
        {trusting, 2, 0, KESTO_E_BAD_PORT, KESTO_E_BAD_PORT},
        {trusting, 2, 8, KESTO_E_BAD_PORT, KESTO_E_BAD_PORT},
        {trusting, 0, 16, KESTO_E_BAD_CHANNEL, KESTO_E_BAD_CHANNEL},
        {trusting, 0xFFFF, 0xFFFF, KESTO_E_BAD_CHANNEL, KESTO_E_BAD_CHANNEL},
        {one_pair, 0, 0, KESTO_OK, KESTO_E_IO},
        {one_pair, 0, 8, KESTO_E_BAD_CHANNEL, KESTO_E_IO},
        {one_pair, 0, 1, KESTO_E_BAD_CHANNEL, KESTO_E_BAD_CHANNEL},
        {one_pair, 1, 8, KESTO_E_BAD_PORT, KESTO_E_BAD_PORT}, // its port before the channel
        {one_pair, 1, 0, KESTO_E_BAD_PORT, KESTO_E_BAD_PORT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.backend.scheme) + " port " + std::to_string(c.port) +
                     " channel " + std::to_string(c.channel));
        // Cleared before the write and again before the read, so each count belongs to one call.
        reached = 0;
        EXPECT_EQ(kesto_backend_write(c.backend, nullptr, c.port, c.channel, 0xFFFF), c.write);
        EXPECT_EQ(reached, c.write == KESTO_OK ? 1 : 0);
        reached = 0;
        uint16_t word = 0xDEAD;
        EXPECT_EQ(kesto_backend_read(c.backend, nullptr, c.port, c.channel, &word), c.read);
        EXPECT_EQ(reached, c.read == KESTO_E_IO ? 1 : 0);
        // Holds for every row: a refused read must replace 0xDEAD, and one that reached the
        // backend must replace the 0xBAD it left.
        EXPECT_EQ(word, 0);
    }
}

} // namespace
