// Any bytes as a frame kesto-io serve received: the frame checks either close the connection or
// let it through, and a frame let through is carried out on a board of the fuzzer's own and
// answered by libmodbus over a socket pair.  Board calls stay within the board, a refusal or a
// client that may not write changes nothing, and what the tables accept libmodbus answers as
// accepted, with the board's words in the reply.
#include "fuzz_check.h"
#include "kesto.h"
#include "serve.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

uint16_t words[KESTO_PORTS][KESTO_CHANNELS];
unsigned writes;

uint16_t fuzz_read(uint16_t board, uint16_t port, uint16_t channel, uint16_t *bits)
{
    FUZZ_CHECK(board == 0 && port < KESTO_PORTS && channel < KESTO_CHANNELS);
    *bits = 0;
    if (port == 1 && channel == 7) // a channel whose remote board does not answer
        return KESTO_E_TIMEOUT;
    *bits = words[port][channel];
    return KESTO_OK;
}

uint16_t fuzz_write(uint16_t board, uint16_t port, uint16_t channel, uint16_t bits)
{
    FUZZ_CHECK(board == 0 && port < KESTO_PORTS && channel < KESTO_OUTPUTS);
    ++writes;
    words[port][channel] = bits;
    return KESTO_OK;
}

// A libmodbus server context on one end of a socket pair, the other end read back.
struct Wire {
    int ends[2] = {-1, -1};
    modbus_t *ctx = nullptr;
    modbus_mapping_t *mapping = nullptr;
    Wire()
    {
        FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends) == 0);
        ctx = modbus_new_tcp_pi(nullptr, "0");
        mapping = modbus_mapping_new(kesto_serve_bits, kesto_serve_bits, kesto_serve_registers,
                                     kesto_serve_registers);
        FUZZ_CHECK(ctx && mapping);
        modbus_set_socket(ctx, ends[0]);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Wire wire;
    if (size > MODBUS_TCP_MAX_ADU_LENGTH)
        return 0; // modbus_receive never returns more
    kesto_serve_frame frame = kesto_serve_frame_check(data, size);
    if (frame.refusal)
        return 0;
    FUZZ_CHECK(size >= 8 && data[2] == 0 && data[3] == 0);
    FUZZ_CHECK((size_t(data[4]) << 8 | data[5]) == size - 6 + frame.rest);
    FUZZ_CHECK(frame.rest <= 252);

    for (unsigned p = 0; p < KESTO_PORTS; ++p)
        for (unsigned c = 0; c < KESTO_CHANNELS; ++c)
            words[p][c] = uint16_t(0x1111 * (c + 1) + p);
    uint16_t before[KESTO_PORTS][KESTO_CHANNELS];
    std::memcpy(before, words, sizeof words);
    writes = 0;
    const bool may_write = data[1] & 1; // the low bit of the transaction id
    const kesto_serve_board calls{fuzz_read, fuzz_write};
    uint8_t adu[MODBUS_TCP_MAX_ADU_LENGTH];
    std::memcpy(adu, data, size);
    int exception = kesto_serve_apply(adu + 7, size - 7, may_write, 0, calls, wire.mapping);
    FUZZ_CHECK(exception == 0 || exception == MODBUS_EXCEPTION_ILLEGAL_FUNCTION ||
               exception == MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS ||
               exception == MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE ||
               exception == MODBUS_EXCEPTION_GATEWAY_TARGET);
    if (!may_write || (exception != 0 && exception != MODBUS_EXCEPTION_GATEWAY_TARGET)) {
        FUZZ_CHECK(writes == 0);
        FUZZ_CHECK(std::memcmp(before, words, sizeof words) == 0);
    }
    if (frame.rest > 0)
        FUZZ_CHECK(exception == MODBUS_EXCEPTION_ILLEGAL_FUNCTION);

    int sent = exception ? modbus_reply_exception(wire.ctx, adu, unsigned(exception))
                         : modbus_reply(wire.ctx, adu, int(size), wire.mapping);
    FUZZ_CHECK(sent > 0 && sent <= MODBUS_TCP_MAX_ADU_LENGTH);
    uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH + 1];
    ssize_t got = read(wire.ends[1], reply, sizeof reply);
    FUZZ_CHECK(got == sent);
    FUZZ_CHECK(std::memcmp(reply, adu, 2) == 0); // the transaction id
    if (exception) {
        // libmodbus adds 0x80 to the function code, whatever it was.
        FUZZ_CHECK(got == 9 && reply[7] == uint8_t(adu[7] + 0x80) && reply[8] == exception);
        return 0;
    }
    // libmodbus answers what the tables accepted as they did, not with an exception of its own.
    FUZZ_CHECK(reply[7] == adu[7]);
    if (adu[7] == MODBUS_FC_READ_HOLDING_REGISTERS || adu[7] == MODBUS_FC_READ_INPUT_REGISTERS) {
        unsigned first = unsigned(adu[8]) << 8 | adu[9];
        bool holding = adu[7] == MODBUS_FC_READ_HOLDING_REGISTERS;
        for (unsigned k = 0; k < reply[8] / 2u; ++k) {
            unsigned index = first + k;
            uint16_t word = words[index / 8][index % 8 + (holding ? 0 : 8)];
            FUZZ_CHECK((unsigned(reply[9 + 2 * k]) << 8 | reply[10 + 2 * k]) == word);
        }
    }
    return 0;
}
