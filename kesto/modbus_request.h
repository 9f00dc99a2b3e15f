// The request one driver call makes of a Modbus board's mapping (modbus_map.h), and its
// exchange with the module through libmodbus.
#pragma once

#include "modbus_map.h"

#include <cstdint>

#include <modbus.h>

// One request of a driver call.  For a write, `value` is the word (functions 15, 16, 6) or the
// one coil's state (5); a read stores the word it got in *got.
struct kesto_modbus_request {
    uint8_t function;
    unsigned address;
    unsigned count; // coils, inputs or registers
    bool output;    // for an output channel (else an input channel)
    uint16_t port, channel;
};

// The read of a channel (an output channel reads its own table back), and the write of an output
// channel's word (for single coil writes, of its first coil: the caller moves on by bit).
kesto_modbus_request kesto_modbus_read_of(const kesto_modbus_map &map, uint16_t port,
                                          uint16_t channel);
kesto_modbus_request kesto_modbus_write_of(const kesto_modbus_map &map, uint16_t port,
                                           uint16_t channel);
// Whether a write of the map goes one coil a request (write=single on coils).
bool kesto_modbus_by_coil(const kesto_modbus_map &map);

// Sends the request and waits for its reply; returns what libmodbus returns (errno on failure).
int kesto_modbus_perform(modbus_t *ctx, const kesto_modbus_request &r, uint16_t value,
                         uint16_t *got);
