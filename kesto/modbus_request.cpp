/*
 * Turns a port and channel into one Modbus request and carries it out through libmodbus. The two
 * builders pick function, address and count from the map, and kesto_modbus_perform goes by the
 * function alone, keeping bit 0 of the word at the lowest coil or input.
 */
#include "modbus_request.h"

#include "kesto.h"

kesto_modbus_request kesto_modbus_read_of(const kesto_modbus_map &map, uint16_t port,
                                          uint16_t channel)
{
    // Channels 0-7 are outputs and 8-15 inputs; the remainder below makes channel 10 block 2 of
    // the input side.
    bool output = channel < KESTO_OUTPUTS;
    const kesto_modbus_side &side = output ? map.out : map.in;
    // Indexed by the enum's value, so the order of kesto_modbus_table must stay as it is.
    static constexpr uint8_t reads[] = {1, 2, 3, 4}; // by table: coils, discrete, holding, input
    return {reads[unsigned(side.table)],
            kesto_modbus_address(side, port, channel % KESTO_OUTPUTS),
            kesto_modbus_is_bits(side.table) ? unsigned(KESTO_WIDTH) : 1u,
            output,
            port,
            channel};
}

kesto_modbus_request kesto_modbus_write_of(const kesto_modbus_map &map, uint16_t port,
                                           uint16_t channel)
{
    bool coils = map.out.table == kesto_modbus_table::coils;
    uint8_t function = coils ? (map.single ? 5 : 15) : (map.single ? 6 : 16);
    // Function 15 alone covers 16 addresses; 5 writes one coil, 6 and 16 one register.
    return {function,
            kesto_modbus_address(map.out, port, channel),
            function == 15 ? unsigned(KESTO_WIDTH) : 1u,
            true,
            port,
            channel};
}

bool kesto_modbus_by_coil(const kesto_modbus_map &map)
{
    return map.single && map.out.table == kesto_modbus_table::coils;
}

int kesto_modbus_perform(modbus_t *ctx, const kesto_modbus_request &r, uint16_t value,
                         uint16_t *got)
{
    int a = int(r.address);
    uint8_t bits[KESTO_WIDTH] = {};
    uint16_t reg = value;
    int rc = -1;
    switch (r.function) {
    case 1: rc = modbus_read_bits(ctx, a, KESTO_WIDTH, bits); break;
    case 2: rc = modbus_read_input_bits(ctx, a, KESTO_WIDTH, bits); break;
    case 3: rc = modbus_read_registers(ctx, a, 1, &reg); break;
    case 4: rc = modbus_read_input_registers(ctx, a, 1, &reg); break;
    // Sends bit 0 alone, so the caller shifts the wanted bit down first.
    case 5: return modbus_write_bit(ctx, a, value & 1);
    case 6: return modbus_write_register(ctx, a, value);
    case 15:
        // libmodbus takes one byte per coil: 0x0005 sets coils a and a + 2.
        for (unsigned i = 0; i < KESTO_WIDTH; i++)
            bits[i] = (value >> i) & 1;
        return modbus_write_bits(ctx, a, KESTO_WIDTH, bits);
    case 16: return modbus_write_registers(ctx, a, 1, &reg);
    }
    // A failed read leaves *got untouched.
    if (rc < 0)
        return rc;
    if (r.function <= 2) {
        // reg started as value, whose bits would otherwise mix with those read.
        reg = 0;
        for (unsigned i = 0; i < KESTO_WIDTH; i++)
            reg |= uint16_t((bits[i] & 1) << i);
    }
    *got = reg;
    return rc;
}
