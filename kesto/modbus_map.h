// Where a Modbus board's channels live on its module and which functions reach them: the
// out=/in=/write= parameters of a board line, the request one driver call makes, and what the
// library says when a module refuses one.
//
// Output channel C of port P is the 16 coils from A + (P*8 + C)*16 (out=coils:A, or coils=A), or
// the one holding register A + P*8 + C (out=holding:A).  Input channel 8+k is the 16 discrete
// inputs or coils from B + (P*8 + k)*16 (in=discrete:B, or inputs=B; in=coils:B), or the one input
// or holding register B + P*8 + k (in=input:B, in=holding:B).  Bit 0 is the lowest coil or input,
// or the least significant bit of the register.
#pragma once

#include "params.h"

#include <cstdint>
#include <string>
#include <vector>

#include <modbus.h>

// A module's four tables, by the names board lines give them.
enum class kesto_modbus_table : uint8_t { coils, discrete, holding, input };

// One side of a board: its table, the address of port 0's first channel in it, and the parameter
// that set it as the line wrote it ("coils=16", "out=holding:40"; empty for the default).
struct kesto_modbus_side {
    kesto_modbus_table table;
    unsigned first = 0;
    std::string said;
};

struct kesto_modbus_map {
    kesto_modbus_side out{kesto_modbus_table::coils, 0, {}};
    kesto_modbus_side in{kesto_modbus_table::discrete, 0, {}};
    bool single = false; // write=single: functions 5 and 6 instead of 15 and 16
    unsigned gap_ms = 0; // quiet time on the link between a reply and the next request
};

// The raw parameters, as kesto_take_params stores them, until kesto_modbus_map_resolve reads them.
struct kesto_modbus_map_params {
    unsigned coils = 0, inputs = 0, gap_ms = 0;
    std::string out, in, write;
    bool coils_given = false, inputs_given = false, out_given = false, in_given = false;
};

// The keys of the mapping: coils, inputs, out, in, write and gap_ms.
std::vector<kesto_key> kesto_modbus_map_keys(kesto_modbus_map_params *p);
// Reads the parameters into *map.  Refuses a side given twice (coils= and out=, inputs= and in=),
// a table a side cannot have, and a first address that puts the board beyond address 65535.
bool kesto_modbus_map_resolve(const kesto_modbus_map_params &p, kesto_modbus_map *map,
                              std::string *err);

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

// "write multiple coils" for function 15.
const char *kesto_modbus_function_name(uint8_t function);

// What a module's exception reply to the request means and what to change, for stderr after
// "kesto: LABEL ": "unit 3 refuses function 15 (write multiple coils); try write=single".
std::string kesto_modbus_refusal(const kesto_modbus_map &map, unsigned unit,
                                 const kesto_modbus_request &r, int code);
