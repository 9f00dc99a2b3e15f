// A Modbus request as driver calls on one board, and the words they return put where
// modbus_reply reads them.
#include "kesto.h"
#include "serve.h"

namespace
{

// Checks one Modbus PDU and carries it out as driver calls, one channel at a time.
// kesto_serve_apply tests the function, then the quantity or value, then the addresses, so a
// request it refuses makes no board call; one that passes goes to the methods of request, which
// turn table indexes into port and channel. What they read goes into the mapping at the index
// modbus_reply takes it from. Results are Modbus exception codes, 0 for none, and the first
// failing call ends the request.
enum : unsigned { width = KESTO_WIDTH, outputs = KESTO_OUTPUTS };

unsigned be16(const uint8_t *p)
{
    return unsigned(p[0]) << 8 | p[1];
}

// The exception that answers a failed driver call.
int exception_of(uint16_t status)
{
    switch (status) {
    // Zero is no Modbus exception code, so callers can test the result as a condition and pass a
    // nonzero one straight up.
    case KESTO_OK: return 0;
    case KESTO_E_BAD_PORT:
    case KESTO_E_BAD_CHANNEL: return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    case KESTO_E_TIMEOUT:
    case KESTO_E_OFFLINE: return MODBUS_EXCEPTION_GATEWAY_TARGET;
    default: return MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE;
    }
}

// Index i of a table is channel i % 8 of port i / 8, an output or an input channel.
uint16_t port_of(unsigned index)
{
    return uint16_t(index / outputs);
}
uint16_t channel_of(unsigned index, bool output)
{
    // Index 11 is on port 1 either way: channel 3 as an output, channel 11 as an input.
    return uint16_t(index % outputs + (output ? 0u : unsigned(outputs)));
}

// The methods rely on kesto_serve_apply for a count of at least 1 and a range inside the table:
// with first and count both 0, first + count - 1 would wrap around. `calls` is a reference, so a
// request must not outlive the board calls it was given.
struct request {
    uint16_t board;
    const kesto_serve_board &calls;
    modbus_mapping_t *mapping;

    // Coils (output) or discrete inputs from `first`, a channel's word for every 16.
    int read_bits(unsigned first, unsigned count, bool output) const
    {
        uint8_t *tab = output ? mapping->tab_bits : mapping->tab_input_bits;
        // Coils 20 to 39 touch indexes 1 and 2. Each channel is read once and its whole word
        // stored, including coils outside the request, which the reply leaves out.
        for (unsigned index = first / width; index <= (first + count - 1) / width; ++index) {
            uint16_t word = 0;
            if (int e = exception_of(
                    calls.read(board, port_of(index), channel_of(index, output), &word)))
                return e;
            for (unsigned bit = 0; bit < width; ++bit)
                tab[index * width + bit] = (word >> bit) & 1;
        }
        return 0;
    }

    int read_registers(unsigned first, unsigned count, bool output) const
    {
        uint16_t *tab = output ? mapping->tab_registers : mapping->tab_input_registers;
        // The words are stored in host order; modbus_reply makes them big-endian.
        for (unsigned index = first; index < first + count; ++index)
            if (int e = exception_of(
                    calls.read(board, port_of(index), channel_of(index, output), &tab[index])))
                return e;
        return 0;
    }

    // Coils from `first`, bit k of the request being bit k % 8 of bits[k / 8].  A channel whose
    // coils are only partly written is read first, so that its other coils keep their states.
    int write_coils(unsigned first, unsigned count, const uint8_t *bits) const
    {
        // Four coils from 14 with bits 0x0B: index 0 takes k 0 and 1 as its bits 14 and 15, mask
        // 0xC000 and word 0xC000; index 1 takes k 2 and 3 as its bits 0 and 1, mask 0x0003 and
        // word 0x0002.
        for (unsigned index = first / width; index <= (first + count - 1) / width; ++index) {
            uint16_t mask = 0, word = 0;
            for (unsigned bit = 0; bit < width; ++bit) {
                unsigned address = index * width + bit;
                if (address < first || address >= first + count)
                    continue;
                unsigned k = address - first;
                mask |= uint16_t(1u << bit);
                if (bits[k / 8] >> (k % 8) & 1)
                    word |= uint16_t(1u << bit);
            }
            uint16_t port = port_of(index), channel = channel_of(index, true);
            // A channel covered whole needs no read. Otherwise the read and the write belong
            // together: kesto_serve_connection runs the whole request as one turn, so another
            // client's write is not lost between them.
            if (mask != 0xFFFF) {
                uint16_t latched = 0;
                if (int e = exception_of(calls.read(board, port, channel, &latched)))
                    return e;
                word = uint16_t((latched & ~mask) | word);
            }
            if (int e = exception_of(calls.write(board, port, channel, word)))
                return e;
        }
        return 0;
    }

    // Holding registers from `first`, big-endian words.
    int write_registers(unsigned first, unsigned count, const uint8_t *words) const
    {
        // A failure part way leaves the earlier registers written, and the exception does not tell
        // the client how far it went.
        for (unsigned k = 0; k < count; ++k) {
            unsigned index = first + k;
            if (int e = exception_of(calls.write(board, port_of(index), channel_of(index, true),
                                                 uint16_t(be16(words + 2 * k)))))
                return e;
        }
        return 0;
    }
};

// Whether `count` items from `first` lie in a table of `size`.
bool inside(unsigned first, unsigned count, unsigned size)
{
    // The first test keeps size - first from wrapping. In a table of 16, two items from 14 fit and
    // three do not. A count of 0 would pass, so callers rule it out beforehand.
    return first < size && count <= size - first;
}

} // namespace

int kesto_serve_apply(const uint8_t *pdu, size_t length, bool may_write, uint16_t board,
                      const kesto_serve_board &calls, modbus_mapping_t *mapping)
{
    const int bad_function = MODBUS_EXCEPTION_ILLEGAL_FUNCTION,
              bad_value = MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE,
              bad_address = MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    if (length < 1)
        return bad_function;
    const uint8_t function = pdu[0];
    const bool write = function == MODBUS_FC_WRITE_SINGLE_COIL ||
                       function == MODBUS_FC_WRITE_SINGLE_REGISTER ||
                       function == MODBUS_FC_WRITE_MULTIPLE_COILS ||
                       function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS ||
                       function == MODBUS_FC_WRITE_AND_READ_REGISTERS;
    // The range covers the four reads, 1 to 4. Mask write (22), though libmodbus reads its frame
    // whole, is not among the known and is answered with 01.
    const bool known =
        write || (function >= MODBUS_FC_READ_COILS && function <= MODBUS_FC_READ_INPUT_REGISTERS);
    // Comes before the length checks, so a client that may not write gets 01 even for a malformed
    // write.
    if (!known || (write && !may_write))
        return bad_function;
    // Every known function has an address and a quantity or value; 15, 16 and 23 then their
    // data, the others nothing more (libmodbus answers a longer one with 03 too).
    const bool fixed = function <= MODBUS_FC_WRITE_SINGLE_REGISTER;
    if (length < 5 || (fixed && length != 5))
        return bad_value;
    // For functions 5 and 6 `count` is the value to write, not a quantity.
    const unsigned address = be16(pdu + 1), count = be16(pdu + 3);
    const request r{board, calls, mapping};
    switch (function) {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS:
        // The limit here is the protocol's, far above the table's size: 300 coils from 0 pass it
        // and are then refused as addresses, with 02 rather than 03.
        if (count < 1 || count > MODBUS_MAX_READ_BITS)
            return bad_value;
        if (!inside(address, count, kesto_serve_bits))
            return bad_address;
        return r.read_bits(address, count, function == MODBUS_FC_READ_COILS);
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS:
        if (count < 1 || count > MODBUS_MAX_READ_REGISTERS)
            return bad_value;
        if (!inside(address, count, kesto_serve_registers))
            return bad_address;
        return r.read_registers(address, count, function == MODBUS_FC_READ_HOLDING_REGISTERS);
    case MODBUS_FC_WRITE_SINGLE_COIL: {
        if (count != 0xFF00 && count != 0)
            return bad_value;
        if (!inside(address, 1, kesto_serve_bits))
            return bad_address;
        // A request of one bit for write_coils, which reads the channel first and so keeps its
        // other coils.
        const uint8_t on = count ? 1 : 0;
        return r.write_coils(address, 1, &on);
    }
    case MODBUS_FC_WRITE_SINGLE_REGISTER: {
        if (!inside(address, 1, kesto_serve_registers))
            return bad_address;
        return r.write_registers(address, 1, pdu + 3);
    }
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
        // length < 6 is tested before pdu[5] is read. Ten coils need (10 + 7) / 8 = 2 data bytes,
        // so the PDU must be exactly 8 long.
        if (count < 1 || count > MODBUS_MAX_WRITE_BITS || length < 6 || pdu[5] != (count + 7) / 8 ||
            length != 6u + pdu[5])
            return bad_value;
        if (!inside(address, count, kesto_serve_bits))
            return bad_address;
        return r.write_coils(address, count, pdu + 6);
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
        if (count < 1 || count > MODBUS_MAX_WRITE_REGISTERS || length < 6 || pdu[5] != 2 * count ||
            length != 6u + pdu[5])
            return bad_value;
        if (!inside(address, count, kesto_serve_registers))
            return bad_address;
        return r.write_registers(address, count, pdu + 6);
    case MODBUS_FC_WRITE_AND_READ_REGISTERS: {
        // Ten bytes come before the data: function, read address and quantity, write address and
        // quantity, and the byte count in pdu[9].
        if (length < 10)
            return bad_value;
        const unsigned to = be16(pdu + 5), written = be16(pdu + 7);
        if (count < 1 || count > MODBUS_MAX_WR_READ_REGISTERS || written < 1 ||
            written > MODBUS_MAX_WR_WRITE_REGISTERS || pdu[9] != 2 * written ||
            length != 10u + pdu[9])
            return bad_value;
        // Both ranges are checked before either is used, so a bad read range leaves the outputs
        // unwritten.
        if (!inside(address, count, kesto_serve_registers) ||
            !inside(to, written, kesto_serve_registers))
            return bad_address;
        // Written first, then read, as libmodbus answers it.
        if (int e = r.write_registers(to, written, pdu + 10))
            return e;
        return r.read_registers(address, count, true);
    }
    }
    // Not reached: each function that passes the `known` test has a case above that returns.
    return bad_function;
}
