// Where a Modbus board's channels live on its module: the out=/in=/write= parameters of a board
// line.  The requests a driver call makes of that mapping are modbus_request.h's, and what the
// library says when a module refuses one is modbus_refusal.h's.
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

// A module's four tables, by the names board lines give them.
enum class kesto_modbus_table : uint8_t { coils, discrete, holding, input };

// "coils", "discrete", "holding", "input".
const char *kesto_modbus_table_name(kesto_modbus_table t);
// Whether a table holds bits (coils, discrete inputs) rather than registers.
bool kesto_modbus_is_bits(kesto_modbus_table t);

// The tables each side may have, in the order messages list them.
extern const std::vector<kesto_modbus_table> kesto_modbus_out_tables;
extern const std::vector<kesto_modbus_table> kesto_modbus_in_tables;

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
// a table a side cannot have, a first address that puts the board beyond address 65535, and
// inputs read from the coils or registers the outputs are written to (no wiring check).
bool kesto_modbus_map_resolve(const kesto_modbus_map_params &p, kesto_modbus_map *map,
                              std::string *err);

// Where a channel's word starts in its side's table (block: the channel within its port's side).
unsigned kesto_modbus_address(const kesto_modbus_side &side, unsigned port, unsigned block);
