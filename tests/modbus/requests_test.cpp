// The requests a Modbus TCP board sends for each mapping and write mode, seen in the log of the
// bad peer (which answers properly unless told otherwise), and what the library says when a
// module refuses one.
#include "kesto.h"
#include "modbus_servers.h"
#include "timed_board.h"

#include <gtest/gtest.h>

namespace
{

class Board : public TimedBoard
{
  public:
    Board(const BadPeer &peer, const std::string &query)
        : TimedBoard(kesto_modbus_tcp_backend,
                     "modbus-tcp://127.0.0.1:" + std::to_string(peer.port()) + "?unit=3" + query)
    {
    }
};

// ---- the functions and addresses of each mapping ----

TEST(ModbusRequests, EachMappingWritesAndReadsWithItsOwnFunctionsAndAddresses)
{
    // Port 1, output channel 2 and input channel 10: block 10 of each side.
    // The peer's discrete inputs and input registers read 0xA5C3; its coils and holding
    // registers hold what was written, here only the output word.
    struct Case {
        const char *query;
        const char *write, *read_back, *read_in;
        uint16_t in;
    } cases[] = {
        {"", "15@160", "1@160", "2@160", 0xA5C3},
        {"&coils=16&inputs=32", "15@176", "1@176", "2@192", 0xA5C3},
        {"&out=coils:16&in=coils:320", "15@176", "1@176", "1@480", 0},
        {"&out=holding:40&in=input:7", "16@50", "3@50", "4@17", 0xA5C3},
        {"&out=holding:40&in=holding:7&write=single", "6@50", "3@50", "3@17", 0},
        {"&in=input:0&write=multiple", "15@160", "1@160", "4@10", 0xA5C3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        BadPeer peer("silent", 0);
        Board board(peer, c.query);
        ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
        uint16_t word = 0;
        EXPECT_EQ(board.write(1, 2, 0x1234), KESTO_OK);
        EXPECT_EQ(peer.requests(), c.write);
        EXPECT_EQ(board.read(1, 2, &word), KESTO_OK);
        EXPECT_EQ(word, 0x1234) << "read back from the module";
        EXPECT_EQ(peer.requests(), c.read_back);
        EXPECT_EQ(board.read(1, 10, &word), KESTO_OK);
        EXPECT_EQ(word, c.in);
        EXPECT_EQ(peer.requests(), c.read_in);
    }
}

// ---- single writes ----

// A module that takes one coil a request gets only the coils that differ from the word: a
// channel's coils are read once first (after open, and again after a reconnect), so a word the
// coils already hold sends no write at all.
TEST(ModbusRequests, SingleCoilWritesSendOnlyTheCoilsThatDiffer)
{
    BadPeer peer("silent", 0);
    Board board(peer, "&out=coils:16&write=single");
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    struct Step {
        uint16_t channel, word;
        std::string requests;
    } steps[] = {
        {0, 0x0005, "1@16 5@16 5@18"}, // the coils read first: all clear
        {0, 0x0006, "5@16 5@17"},      {0, 0x0006, "none"}, {0, 0x8006, "5@31"},
        {1, 0x0000, "1@32"},           {1, 0x0100, "5@40"},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(board.write(0, s.channel, s.word), KESTO_OK);
        EXPECT_EQ(peer.requests(), s.requests) << "channel " << s.channel << " word " << s.word;
    }
    uint16_t word = 0;
    EXPECT_EQ(board.read(0, 0, &word), KESTO_OK);
    EXPECT_EQ(word, 0x8006) << "the coils hold the word";
    EXPECT_EQ(peer.requests(), "1@16");

    peer.stop(); // a module restarted: its coils are clear, and the connection is new
    peer.start();
    EXPECT_EQ(board.readOnceOnline(0, 8, &word), KESTO_OK);
    EXPECT_EQ(peer.requests(), "1@16 5@17 5@18 5@31 1@32 5@40 2@0");
    EXPECT_EQ(board.read(0, 1, &word), KESTO_OK);
    EXPECT_EQ(word, 0x0100);
    board.report("single coil writes");
}

// A module that takes 5 ms a request cannot have a word's sixteen coils written in one call: each
// call writes what fits and says the rest is still going out (never that the board did not
// answer, since every request was answered), until the word is written; the words of other
// channels wait their turn and are written too.
TEST(ModbusRequests, SingleCoilWritesToASlowModuleFinishOverLaterCalls)
{
    BadPeer peer("delay:5", 1000000);
    Board board(peer, "&write=single");
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    struct Word {
        uint16_t channel, word;
    } words[] = {{0, 0xFFFF}, {1, 0xFFFF}, {0, 0x0000}}; // 16 coils to write each time
    for (const Word &w : words) {
        SCOPED_TRACE("channel " + std::to_string(w.channel));
        uint16_t status = board.write(0, w.channel, w.word);
        int calls = 1;
        for (; status == KESTO_E_PENDING && calls < 20; calls++)
            status = board.write(0, w.channel, w.word);
        EXPECT_EQ(status, KESTO_OK) << "after " << calls << " calls";
        EXPECT_GT(calls, 1) << "sixteen 5-ms requests fitted one call";
    }
    uint16_t word = 0;
    for (const Word &w : {words[1], words[2]}) {
        uint16_t status = KESTO_E_PENDING;
        for (int calls = 0; status == KESTO_E_PENDING && calls < 20; calls++)
            status = board.read(0, w.channel, &word);
        EXPECT_EQ(status, KESTO_OK);
        EXPECT_EQ(word, w.word) << "channel " << w.channel;
    }
    board.report("single coil writes, 5 ms a request");
}

// ---- the quiet time between a reply and the next request ----

// A call sends a request only while the gap before it and its whole timeout still fit: with
// gap_ms=40 and timeout_ms=50, a call after a reconnect writes one of the two words owed and
// leaves the other and the read to the next calls.
TEST(ModbusRequests, TheGapIsCountedInTheCallsBudget)
{
    BadPeer peer("silent", 0);
    Board board(peer, "&gap_ms=40&timeout_ms=50");
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    ASSERT_EQ(board.write(0, 0, 0x0001), KESTO_OK);
    ASSERT_EQ(board.write(0, 1, 0x0002), KESTO_OK) << "the first request of a call always fits";
    EXPECT_EQ(peer.requests(), "15@0 15@16");

    peer.stop();
    peer.start();
    uint16_t word = 0;
    EXPECT_EQ(board.readOnceOnline(0, 8, &word), KESTO_E_PENDING);
    EXPECT_EQ(peer.requests(), "15@0");
    EXPECT_EQ(board.read(0, 8, &word), KESTO_E_PENDING);
    EXPECT_EQ(peer.requests(), "15@16");
    EXPECT_EQ(board.read(0, 8, &word), KESTO_OK);
    EXPECT_EQ(peer.requests(), "2@0");
    board.report("gap_ms=40");
}

// ---- what a module's refusal says ----

struct Refusal {
    const char *name;
    const char *mode; // the bad peer's
    const char *query;
    bool write;
    uint16_t port, channel, status;
    const char *said; // after "kesto: modbus-tcp HOST:PORT "
};

class ModbusRefusal : public testing::TestWithParam<Refusal>
{
};

// Said once, however often the module refuses; the call's status is the exception's.
TEST_P(ModbusRefusal, NamesTheUnitTheFunctionAndWhatToChange)
{
    const Refusal &r = GetParam();
    BadPeer peer(r.mode, 1000);
    testing::internal::CaptureStderr();
    Board board(peer, r.query);
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    for (int i = 0; i < 3; i++) {
        uint16_t word = 0xDEAD;
        EXPECT_EQ(r.write ? board.write(r.port, r.channel, 0x0001)
                          : board.read(r.port, r.channel, &word),
                  r.status);
        EXPECT_EQ(word, r.write ? 0xDEAD : 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kesto: modbus-tcp 127.0.0.1:" + std::to_string(peer.port()) + " " + r.said + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Exceptions, ModbusRefusal,
    testing::Values(
        Refusal{"WriteMultipleCoils", "refuse:15=1", "", true, 0, 0, 0x101,
                "unit 3 refuses function 15 (write multiple coils); try write=single"},
        Refusal{"WriteSingleCoil", "refuse:5=1", "&write=single", true, 0, 0, 0x101,
                "unit 3 refuses function 5 (write single coil); try write=multiple"},
        Refusal{"WriteMultipleRegisters", "refuse:16=1", "&out=holding:0", true, 0, 0, 0x101,
                "unit 3 refuses function 16 (write multiple registers); try write=single"},
        Refusal{"WriteSingleRegister", "refuse:6=1", "&out=holding:0&write=single", true, 0, 0,
                0x101, "unit 3 refuses function 6 (write single register); try write=multiple"},
        Refusal{"ReadDiscreteInputs", "refuse:2=1", "", false, 0, 8, 0x101,
                "unit 3 refuses function 2 (read discrete inputs); try in=input:B or in=holding:B"},
        Refusal{"ReadInputRegisters", "refuse:4=1", "&in=input:0", false, 1, 15, 0x101,
                "unit 3 refuses function 4 (read input registers); try in=discrete:B or "
                "in=holding:B"},
        // Never the outputs' own table: reading the outputs back checks no wiring.
        Refusal{"ReadInputsBesideHoldingOutputs", "refuse:2=1", "&out=holding:0", false, 0, 8,
                0x101,
                "unit 3 refuses function 2 (read discrete inputs); try in=coils:B or in=input:B"},
        Refusal{"ReadCoilsBack", "refuse:1=1", "", false, 0, 3, 0x101,
                "unit 3 refuses function 1 (read coils); try out=holding:A"},
        Refusal{"CoilsBeyondTheModule", "refuse:15=2", "&coils=3968", true, 1, 0, 0x102,
                "unit 3 refuses function 15 (write multiple coils) at coils 4096-4111: illegal "
                "data address; coils=3968 puts port 1 channel 0 there"},
        Refusal{"RegisterBeyondTheModule", "refuse:3=2", "&in=holding:30", false, 1, 10, 0x102,
                "unit 3 refuses function 3 (read holding registers) at holding register 40: "
                "illegal data address; in=holding:30 puts port 1 channel 10 there"},
        Refusal{"OneCoilBeyondTheModule", "refuse:5=2", "&out=coils:100&write=single", true, 0, 1,
                0x102,
                "unit 3 refuses function 5 (write single coil) at coil 116: illegal data address; "
                "out=coils:100 puts port 0 channel 1 there"},
        // A manual's 1-based number written as the address.
        Refusal{"ManualRegisterNumber", "refuse:3=2", "&out=holding:40001&in=input:0", false, 0, 2,
                0x102,
                "unit 3 refuses function 3 (read holding registers) at holding register 40003: "
                "illegal data address; out=holding:40001 puts port 0 channel 2 there; 40001 looks "
                "like a manual's number (holding registers from 40001), which is address 0: "
                "out=holding:0"},
        Refusal{"ManualInputNumber", "refuse:2=2", "&in=discrete:10001", false, 0, 8, 0x102,
                "unit 3 refuses function 2 (read discrete inputs) at discrete inputs 10001-10016: "
                "illegal data address; in=discrete:10001 puts port 0 channel 8 there; 10001 looks "
                "like a manual's number (discrete inputs from 10001), which is address 0: "
                "in=discrete:0"},
        Refusal{"InputsByDefault", "refuse:2=2", "", false, 0, 8, 0x102,
                "unit 3 refuses function 2 (read discrete inputs) at discrete inputs 0-15: "
                "illegal data address; the default in=discrete:0 puts port 0 channel 8 there"},
        Refusal{"Busy", "refuse:2=6", "", false, 0, 8, 0x106,
                "unit 3 refuses function 2 (read discrete inputs): server device busy"},
        Refusal{"GatewayTarget", "refuse:15=11", "", true, 0, 0, 0x10B,
                "unit 3 refuses function 15 (write multiple coils): gateway target failed to "
                "respond"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ModbusRefusal, IsSaidWhenItStartsAndWhenItEndsAndKeepsTheLink)
{
    BadPeer peer("refuse:2=6", 3); // busy for three reads of inputs, then answering them
    testing::internal::CaptureStderr();
    Board board(peer, "");
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    uint16_t word = 0;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(board.read(0, 8, &word), KESTO_E_MODBUS_DEVICE_BUSY);
        EXPECT_EQ(board.write(0, 0, uint16_t(i)), KESTO_OK) << "another function is answered";
    }
    EXPECT_EQ(board.read(0, 8, &word), KESTO_OK);
    EXPECT_EQ(word, 0xA5C3);
    EXPECT_EQ(board.read(0, 8, &word), KESTO_OK);
    EXPECT_EQ(peer.requests(), "2@0 15@0 2@0 15@0 2@0 15@0 2@0 2@0") << "one link, in step";
    std::string where = "kesto: modbus-tcp 127.0.0.1:" + std::to_string(peer.port()) + " unit 3 ";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              where + "refuses function 2 (read discrete inputs): server device busy\n" + where +
                  "takes function 2 (read discrete inputs) again\n");
}

} // namespace
