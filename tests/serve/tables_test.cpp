// The tables as driver calls, on a board of the test's own: which channel each address reaches,
// what a write of part of a channel leaves, and the exception of each refusal and failure.
#include "kesto.h"
#include "serve.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The board behind the tables: a latch per output channel, a word per input channel, a status
// that one channel's calls fail with, and the calls in the order made ("r0.3 w1.7=0x0001").
struct Board {
    uint16_t word[KESTO_PORTS][KESTO_CHANNELS] = {};
    int fail_port = -1, fail_channel = -1;
    uint16_t fail_status = KESTO_OK;
    std::string calls;
};
Board board;

std::string hex(uint16_t word)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(word));
    return text;
}

uint16_t fake_read(uint16_t b, uint16_t port, uint16_t channel, uint16_t *bits)
{
    board.calls += (board.calls.empty() ? "" : " ") + std::string("r") + std::to_string(port) +
                   "." + std::to_string(channel);
    EXPECT_EQ(b, 3u); // the board the test serves
    *bits = 0;
    if (port == board.fail_port && channel == board.fail_channel)
        return board.fail_status;
    *bits = board.word[port][channel];
    return KESTO_OK;
}

uint16_t fake_write(uint16_t b, uint16_t port, uint16_t channel, uint16_t bits)
{
    board.calls += (board.calls.empty() ? "" : " ") + std::string("w") + std::to_string(port) +
                   "." + std::to_string(channel) + "=" + hex(bits);
    EXPECT_EQ(b, 3u);
    EXPECT_LT(channel, KESTO_OUTPUTS) << "a write of an input channel";
    if (port == board.fail_port && channel == board.fail_channel)
        return board.fail_status;
    board.word[port][channel] = bits;
    return KESTO_OK;
}

const kesto_serve_board calls{fake_read, fake_write};

using Pdu = std::vector<uint8_t>;

Pdu request(uint8_t function, unsigned address, unsigned count, Pdu data = {})
{
    Pdu pdu{function, uint8_t(address >> 8), uint8_t(address), uint8_t(count >> 8), uint8_t(count)};
    pdu.insert(pdu.end(), data.begin(), data.end());
    return pdu;
}

// A write of several coils or registers: the byte count, then the data.
Pdu writing(uint8_t function, unsigned address, unsigned count, Pdu data)
{
    data.insert(data.begin(), uint8_t(data.size()));
    return request(function, address, count, data);
}

class Tables : public testing::Test
{
  protected:
    void SetUp() override
    {
        board = Board{};
        mapping.reset(modbus_mapping_new(kesto_serve_bits, kesto_serve_bits, kesto_serve_registers,
                                         kesto_serve_registers));
        ASSERT_NE(mapping, nullptr);
    }

    int apply(const Pdu &pdu, bool may_write = true)
    {
        return kesto_serve_apply(pdu.data(), pdu.size(), may_write, 3, calls, mapping.get());
    }

    // The 16 bits of a bit table from `first` as a word, bit 0 first.
    static uint16_t bits(const uint8_t *tab, unsigned first)
    {
        uint16_t word = 0;
        for (unsigned bit = 0; bit < 16; ++bit)
            word |= uint16_t((tab[first + bit] & 1u) << bit);
        return word;
    }

    struct Free {
        void operator()(modbus_mapping_t *m) const { modbus_mapping_free(m); }
    };
    std::unique_ptr<modbus_mapping_t, Free> mapping;
};

// ---- reads: each table's addresses reach the channel the backend's default mapping names

struct ReadCase {
    const char *name;
    uint8_t function;
    unsigned address;
    uint16_t port, channel; // the channel whose word the test sets
    const char *calls;
};

class TablesRead : public Tables, public testing::WithParamInterface<ReadCase>
{
};

TEST_P(TablesRead, ReachesTheChannelOfTheAddress)
{
    const ReadCase &c = GetParam();
    board.word[c.port][c.channel] = 0x8421;
    bool bit_table = c.function <= MODBUS_FC_READ_DISCRETE_INPUTS;
    ASSERT_EQ(apply(request(c.function, c.address, bit_table ? 16 : 1)), 0);
    EXPECT_EQ(board.calls, c.calls);
    uint16_t got =
        c.function == MODBUS_FC_READ_COILS               ? bits(mapping->tab_bits, c.address)
        : c.function == MODBUS_FC_READ_DISCRETE_INPUTS   ? bits(mapping->tab_input_bits, c.address)
        : c.function == MODBUS_FC_READ_HOLDING_REGISTERS ? mapping->tab_registers[c.address]
                                                         : mapping->tab_input_registers[c.address];
    EXPECT_EQ(hex(got), "0x8421");
}

INSTANTIATE_TEST_SUITE_P(
    Mapping, TablesRead,
    testing::Values(ReadCase{"coils_of_port0_output0", 1, 0, 0, 0, "r0.0"},
                    ReadCase{"coils_of_port0_output7", 1, 7 * 16, 0, 7, "r0.7"},
                    ReadCase{"coils_of_port1_output2", 1, (8 + 2) * 16, 1, 2, "r1.2"},
                    ReadCase{"discrete_of_port0_input8", 2, 0, 0, 8, "r0.8"},
                    ReadCase{"discrete_of_port1_input15", 2, (8 + 7) * 16, 1, 15, "r1.15"},
                    ReadCase{"holding_of_port0_output3", 3, 3, 0, 3, "r0.3"},
                    ReadCase{"holding_of_port1_output7", 3, 15, 1, 7, "r1.7"},
                    ReadCase{"input_of_port0_input12", 4, 4, 0, 12, "r0.12"},
                    ReadCase{"input_of_port1_input8", 4, 8, 1, 8, "r1.8"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Tables, ABitReadAcrossChannelsTakesEachChannelOnce)
{
    board.word[0][0] = 0xFF00;
    board.word[0][1] = 0x00F0;
    ASSERT_EQ(apply(request(MODBUS_FC_READ_COILS, 8, 12)), 0);
    EXPECT_EQ(board.calls, "r0.0 r0.1");
    EXPECT_EQ(hex(bits(mapping->tab_bits, 8)), hex(0xF0FF)); // 8-15 of one, 0-7 of the next
}

TEST_F(Tables, AReadOfEveryRegisterTakesEveryChannelOfItsSide)
{
    for (uint16_t c = 0; c < 8; ++c) {
        board.word[0][8 + c] = uint16_t(0x100 + c);
        board.word[1][8 + c] = uint16_t(0x200 + c);
    }
    ASSERT_EQ(apply(request(MODBUS_FC_READ_INPUT_REGISTERS, 0, 16)), 0);
    EXPECT_EQ(board.calls, "r0.8 r0.9 r0.10 r0.11 r0.12 r0.13 r0.14 r0.15 "
                           "r1.8 r1.9 r1.10 r1.11 r1.12 r1.13 r1.14 r1.15");
    EXPECT_EQ(mapping->tab_input_registers[0], 0x100);
    EXPECT_EQ(mapping->tab_input_registers[15], 0x207);
}

// ---- writes: one call per channel, the latched word read first where only part is written

struct WriteCase {
    const char *name;
    Pdu pdu;
    const char *calls;
};

class TablesWrite : public Tables, public testing::WithParamInterface<WriteCase>
{
};

TEST_P(TablesWrite, SetsTheChannelsOnceEachKeepingTheirOtherCoils)
{
    board.word[0][0] = 0x0F0F;
    board.word[0][1] = 0xAAAA;
    board.word[1][7] = 0x1234;
    ASSERT_EQ(apply(GetParam().pdu), 0);
    EXPECT_EQ(board.calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Mapping, TablesWrite,
    testing::Values(WriteCase{"single_coil_on", request(5, 16 + 0, 0xFF00), "r0.1 w0.1=0xAAAB"},
                    WriteCase{"single_coil_off", request(5, 3, 0x0000), "r0.0 w0.0=0x0F07"},
                    WriteCase{"last_coil_of_port1", request(5, 255, 0xFF00), "r1.7 w1.7=0x9234"},
                    WriteCase{"a_whole_channel_needs_no_read", writing(15, 16, 16, {0x01, 0x80}),
                              "w0.1=0x8001"},
                    WriteCase{"part_of_one_channel", writing(15, 4, 4, {0x05}), "r0.0 w0.0=0x0F5F"},
                    WriteCase{"across_two_channels", writing(15, 12, 8, {0xFF}),
                              "r0.0 w0.0=0xFF0F r0.1 "
                              "w0.1=0xAAAF"},
                    WriteCase{"single_register", request(6, 15, 0xBEEF), "w1.7=0xBEEF"},
                    WriteCase{"registers_across_ports", writing(16, 7, 2, {0x12, 0x34, 0x56, 0x78}),
                              "w0.7=0x1234 w1.0=0x5678"},
                    WriteCase{"write_then_read_registers",
                              request(23, 8, 1, {0x00, 0x08, 0x00, 0x01, 0x02, 0xCA, 0xFE}),
                              "w1.0=0xCAFE r1.0"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Tables, WriteThenReadAnswersWithTheWordWritten)
{
    ASSERT_EQ(apply(request(23, 2, 2, {0x00, 0x03, 0x00, 0x01, 0x02, 0x00, 0x42})), 0);
    EXPECT_EQ(mapping->tab_registers[3], 0x0042);
}

// ---- refusals: the exception, and no board call made for it

struct RefusalCase {
    const char *name;
    Pdu pdu;
    bool may_write;
    int exception;
};

class TablesRefusal : public Tables, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(TablesRefusal, AnswersTheExceptionWithoutTouchingTheBoard)
{
    EXPECT_EQ(apply(GetParam().pdu, GetParam().may_write), GetParam().exception);
    EXPECT_EQ(board.calls, "");
}

constexpr int function = 1, address = 2, value = 3;

INSTANTIATE_TEST_SUITE_P(
    Refusals, TablesRefusal,
    testing::Values(
        RefusalCase{"read_exception_status", Pdu{7}, true, function},
        RefusalCase{"diagnostics", Pdu{8, 0, 0, 0x12, 0x34}, true, function},
        RefusalCase{"mask_write_register", request(22, 0, 0xFFFF, {0, 0}), true, function},
        RefusalCase{"exception_code_as_function", request(0x81, 0, 1), true, function},
        RefusalCase{"single_coil_when_read_only", request(5, 0, 0xFF00), false, function},
        RefusalCase{"single_register_when_read_only", request(6, 0, 1), false, function},
        RefusalCase{"coils_when_read_only", writing(15, 0, 1, {1}), false, function},
        RefusalCase{"registers_when_read_only", writing(16, 0, 1, {0, 1}), false, function},
        RefusalCase{"write_and_read_when_read_only", request(23, 0, 1, {0, 0, 0, 1, 2, 0, 1}),
                    false, function},
        RefusalCase{"no_coils", request(1, 0, 0), true, value},
        RefusalCase{"more_coils_than_a_reply_holds", request(1, 0, 2001), true, value},
        RefusalCase{"more_registers_than_a_reply_holds", request(3, 0, 126), true, value},
        RefusalCase{"coil_value_neither_on_nor_off", request(5, 0, 0x1234), true, value},
        RefusalCase{"coil_byte_count_short", request(15, 0, 9, {1, 0xFF}), true, value},
        RefusalCase{"coil_data_missing", request(15, 0, 16, {2, 0xFF}), true, value},
        RefusalCase{"register_byte_count_odd", request(16, 0, 1, {1, 0}), true, value},
        RefusalCase{"no_registers_written", request(16, 0, 0, {0}), true, value},
        RefusalCase{"write_and_read_byte_count_wrong", request(23, 0, 1, {0, 0, 0, 1, 4, 0, 1}),
                    true, value},
        RefusalCase{"truncated_request", Pdu{3, 0, 0}, true, value},
        RefusalCase{"read_with_data_after_it", request(3, 0, 1, {0}), true, value},
        RefusalCase{"single_coil_with_data_after_it", request(5, 0, 0xFF00, {0, 0}), true, value},
        RefusalCase{"coils_past_the_table", request(1, 250, 7), true, address},
        RefusalCase{"discrete_past_the_table", request(2, 256, 1), true, address},
        RefusalCase{"holding_past_the_table", request(3, 16, 1), true, address},
        RefusalCase{"input_registers_past_the_table", request(4, 15, 2), true, address},
        RefusalCase{"coil_past_the_table", request(5, 256, 0xFF00), true, address},
        RefusalCase{"register_past_the_table", request(6, 16, 1), true, address},
        RefusalCase{"coils_written_past_the_table", writing(15, 255, 2, {3}), true, address},
        RefusalCase{"registers_written_past_the_table", writing(16, 15, 2, {0, 1, 0, 2}), true,
                    address},
        RefusalCase{"write_and_read_writing_past_the_table",
                    request(23, 0, 1, {0, 16, 0, 1, 2, 0, 1}), true, address},
        RefusalCase{"address_wrapping_around", request(1, 0xFFFF, 2), true, address}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- failed board calls

struct FailureCase {
    const char *name;
    uint16_t status;
    int exception;
};

class TablesFailure : public Tables, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(TablesFailure, AnswersTheExceptionOfTheStatusForReadsAndWrites)
{
    board.fail_port = 1;
    board.fail_channel = 2;
    board.fail_status = GetParam().status;
    EXPECT_EQ(apply(request(MODBUS_FC_READ_HOLDING_REGISTERS, 10, 1)), GetParam().exception);
    EXPECT_EQ(apply(request(MODBUS_FC_WRITE_SINGLE_REGISTER, 10, 7)), GetParam().exception);
    // A partial coil write whose read fails writes nothing.
    board.calls.clear();
    EXPECT_EQ(apply(request(MODBUS_FC_WRITE_SINGLE_COIL, 10 * 16, 0xFF00)), GetParam().exception);
    EXPECT_EQ(board.calls, "r1.2");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, TablesFailure,
    testing::Values(FailureCase{"remote_did_not_answer", KESTO_E_TIMEOUT, 0x0B},
                    FailureCase{"remote_offline", KESTO_E_OFFLINE, 0x0B},
                    FailureCase{"io_failure", KESTO_E_IO, 4},
                    FailureCase{"bad_reply", KESTO_E_BAD_REPLY, 4},
                    FailureCase{"remote_exception", KESTO_E_MODBUS_DEVICE_BUSY, 4},
                    FailureCase{"not_open", KESTO_E_NOT_OPEN, 4},
                    FailureCase{"channel_the_board_lacks", KESTO_E_BAD_CHANNEL, 2},
                    FailureCase{"port_the_board_lacks", KESTO_E_BAD_PORT, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Tables, AFailedChannelStopsTheRequestThere)
{
    board.fail_port = 0;
    board.fail_channel = 1;
    board.fail_status = KESTO_E_IO;
    EXPECT_EQ(apply(writing(16, 0, 3, {0, 1, 0, 2, 0, 3})), 4);
    EXPECT_EQ(board.calls, "w0.0=0x0001 w0.1=0x0002");
}

} // namespace
