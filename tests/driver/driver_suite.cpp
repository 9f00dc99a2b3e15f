// What every backend owes its users, seen only through the four operations of kesto.h and the
// far side of the board that the linked peer drives and watches.
#include "boards_conf.h"
#include "kesto.h"
#include "peer.h"

#include <gtest/gtest.h>

namespace
{

// Each word differs from the one before it, so a value left over from the last step shows. 0x5AA5
// becomes 0xA55A if its bytes are swapped or its bits reversed, while 0x8001 shows only the byte
// swap.
const uint16_t words[] = {0x0000, 0xFFFF, 0x8001, 0x5AA5};

// A different word for each channel of a list, so that two channels sharing one word show.
uint16_t word_for(size_t index)
{
    // Index 0 gives 0x0101 and index 15 gives 0x1010. No channel in the lists gets 0, so one that
    // was left at zero shows too.
    return static_cast<uint16_t>(0x0101 * (index + 1));
}

std::string name(Channel c)
{
    return "port " + std::to_string(c.port) + " channel " + std::to_string(c.channel);
}

class DriverSuite : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The peer must exist before it can give its config. The file is written here because
        // NullPointersAreHarmless calls OpenDriver directly, not through open().
        peer = makePeer();
        conf.write(peer->config());
    }

    // Also runs after a failed ASSERT and after tests that have closed the driver themselves, so
    // it relies on a repeated close being accepted.
    void TearDown() override { CloseDriver(); }

    uint16_t open()
    {
        // EXPECT, since ASSERT cannot be used in a function that returns a value; a test therefore
        // goes on after a failed open.
        Opened opened = conf.open(peer->config());
        EXPECT_EQ(opened.status, KESTO_OK) << opened.err;
        return opened.total;
    }

    std::unique_ptr<Peer> peer;
    BoardsConf conf; // after the peer: the driver is closed before the peer goes
};

TEST_F(DriverSuite, OpenCountsTheBoardsAndASecondOpenChangesNothing)
{
    uint16_t total = open();
    EXPECT_GE(total, 1);
    // Starts at 0, which a total of at least 1 cannot equal, so the second open has to store the
    // count as well.
    uint16_t again = 0;
    EXPECT_EQ(OpenDriver(&again), KESTO_OK);
    EXPECT_EQ(again, total);
}

TEST_F(DriverSuite, EveryOutputWordReachesTheFarSide)
{
    open();
    for (uint16_t word : words)
        for (Channel out : peer->outputs()) {
            SCOPED_TRACE(name(out) + " word " + std::to_string(word));
            EXPECT_EQ(WriteDigitalOutput(0, out.port, out.channel, word), KESTO_OK);
            EXPECT_EQ(peer->outputsSeen(out), word);
        }
}

TEST_F(DriverSuite, OutputChannelsAreIndependent)
{
    open();
    std::vector<Channel> outputs = peer->outputs();
    // All channels are written before any is checked, so a later write that spills into an earlier
    // channel is caught.
    for (size_t i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(WriteDigitalOutput(0, outputs[i].port, outputs[i].channel, word_for(i)),
                  KESTO_OK);
    for (size_t i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(peer->outputsSeen(outputs[i]), word_for(i)) << name(outputs[i]);
}

TEST_F(DriverSuite, EveryInputWordComesFromTheFarSide)
{
    // The driver must be open before setInputs, because the simulated board's peer drives inputs
    // through WriteDigitalOutput.
    open();
    for (uint16_t word : words)
        for (Channel in : peer->inputs()) {
            SCOPED_TRACE(name(in) + " word " + std::to_string(word));
            peer->setInputs(in, word);
            // The complement, such as 0xA55A for 0x5AA5, cannot equal the expected word, so a read
            // that succeeds without storing anything fails.
            uint16_t got = static_cast<uint16_t>(~word);
            EXPECT_EQ(ReadDigitalInput(0, in.port, in.channel, &got), KESTO_OK);
            EXPECT_EQ(got, word);
        }
}

TEST_F(DriverSuite, InputChannelsAreIndependent)
{
    open();
    std::vector<Channel> inputs = peer->inputs();
    for (size_t i = 0; i < inputs.size(); ++i)
        peer->setInputs(inputs[i], word_for(i));
    for (size_t i = 0; i < inputs.size(); ++i) {
        uint16_t got = 0;
        EXPECT_EQ(ReadDigitalInput(0, inputs[i].port, inputs[i].channel, &got), KESTO_OK);
        EXPECT_EQ(got, word_for(i)) << name(inputs[i]);
    }
}

TEST_F(DriverSuite, FailedCallsGiveTheirStatusAndAZeroWord)
{
    uint16_t total = open();
    // Every output word all ones first, so that a failed read of a latch or of a loopback from it
    // would not give 0 by chance.  (Only outputs: not every far side can drive its inputs.)
    for (Channel out : peer->outputs())
        ASSERT_EQ(WriteDigitalOutput(0, out.port, out.channel, 0xFFFF), KESTO_OK) << name(out);
    Channel out = peer->outputs().at(0), in = peer->inputs().at(0);
    struct Fault {
        const char *what;
        uint16_t board;
        Channel at;
        uint16_t status;
    };
    // Boards count from 0, so total is the first number past the end. In the last row port 1 may
    // be absent too, as on a board offering only port 0, yet the channel's status is expected.
    const Fault faults[] = {
        {"board = number of boards", total, out, KESTO_E_BAD_BOARD},
        {"board = number of boards", total, in, KESTO_E_BAD_BOARD},
        {"largest board", 0xFFFF, in, KESTO_E_BAD_BOARD},
        {"missing channel", 0, peer->missing(), peer->missingStatus()},
        {"largest port", 0, {0xFFFF, out.channel}, KESTO_E_BAD_PORT},
        {"largest port", 0, {0xFFFF, in.channel}, KESTO_E_BAD_PORT},
        {"channel 16", 0, {0, 16}, KESTO_E_BAD_CHANNEL},
        {"largest channel", 0, {1, 0xFFFF}, KESTO_E_BAD_CHANNEL},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(std::string(f.what) + ", board " + std::to_string(f.board) + " " + name(f.at));
        uint16_t got = 0xBEEF;
        EXPECT_EQ(ReadDigitalInput(f.board, f.at.port, f.at.channel, &got), f.status);
        EXPECT_EQ(got, 0);
        // A write to an input channel may fail for its direction before its port.
        bool input = f.at.channel >= 8 && f.at.channel < 16;
        // Channel 8 is skipped here, but 16 and 0xFFFF lie outside 8-15 and are still written.
        if (!input) {
            EXPECT_EQ(WriteDigitalOutput(f.board, f.at.port, f.at.channel, 0xFFFF), f.status);
        }
    }
    // Board, port and channel all exist here, so only the direction can be the reason for refusal.
    for (Channel c : peer->inputs())
        EXPECT_EQ(WriteDigitalOutput(0, c.port, c.channel, 0xFFFF), KESTO_E_BAD_CHANNEL)
            << "an input channel takes no output word: " << name(c);
}

TEST_F(DriverSuite, NullPointersAreHarmless)
{
    ASSERT_EQ(OpenDriver(nullptr), KESTO_OK);
    Channel in = peer->inputs().at(0), missing = peer->missing();
    EXPECT_EQ(ReadDigitalInput(0, in.port, in.channel, nullptr), KESTO_OK);
    // A null pointer must not hide the other checks: a bad board or channel still gives its own
    // status.
    EXPECT_EQ(ReadDigitalInput(0xFFFF, in.port, in.channel, nullptr), KESTO_E_BAD_BOARD);
    EXPECT_EQ(ReadDigitalInput(0, missing.port, missing.channel, nullptr), peer->missingStatus());
}

TEST_F(DriverSuite, CallsFailWhileTheDriverIsNotOpen)
{
    Channel out = peer->outputs().at(0), in = peer->inputs().at(0);
    // Uses channels the board does offer, so the closed driver is the only reason to fail.
    auto expect_not_open = [&](const char *when) {
        SCOPED_TRACE(when);
        uint16_t got = 0xBEEF;
        EXPECT_EQ(ReadDigitalInput(0, in.port, in.channel, &got), KESTO_E_NOT_OPEN);
        EXPECT_EQ(got, 0);
        EXPECT_EQ(WriteDigitalOutput(0, out.port, out.channel, 1), KESTO_E_NOT_OPEN);
    };
    EXPECT_EQ(CloseDriver(), KESTO_OK) << "a close before any open";
    expect_not_open("before open");
    open();
    EXPECT_EQ(CloseDriver(), KESTO_OK);
    expect_not_open("after close");
    EXPECT_EQ(CloseDriver(), KESTO_OK) << "a second close";

    // Called on conf because open() expects KESTO_OK. The driver is already closed here, and the
    // refused config must leave it so.
    EXPECT_EQ(conf.open("nosuch:\n").status, KESTO_E_CONFIG);
    expect_not_open("after a failed open");
}

} // namespace
