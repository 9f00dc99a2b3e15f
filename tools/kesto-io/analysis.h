// The wiring check's reasoning, apart from any I/O: the output words it drives, in order, and
// what the input words read back after each say about every one of the 16 loopback wires.
#pragma once

#include "kesto.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// All off, a walking one (bit 0 to 15), all on, a walking zero (bit 0 to 15).
constexpr size_t kesto_io_steps = 34;
extern const std::array<uint16_t, kesto_io_steps> kesto_io_patterns;

enum kesto_io_fault {
    kesto_io_ok,          // input j follows output j
    kesto_io_open,        // never reads 1
    kesto_io_stuck,       // always reads 1
    kesto_io_swapped,     // j follows output N and N follows output j
    kesto_io_shorted,     // j and N both read output j OR output N
    kesto_io_unexplained, // none of these
};

struct kesto_io_verdict {
    kesto_io_fault fault = kesto_io_ok;
    unsigned with = 0; // N, for swapped and shorted
    // What was seen, to explain an unexplained bit: the outputs whose walking one lit it, the
    // outputs whose walking zero darkened it, and what it read with all off and all on.
    uint16_t lit_by = 0;
    uint16_t darkened_by = 0;
    bool all_off = false;
    bool all_on = false;
};

// reads[i] is the input word read after driving kesto_io_patterns[i].
std::array<kesto_io_verdict, KESTO_WIDTH>
kesto_io_analyse(const std::array<uint16_t, kesto_io_steps> &reads);

// "ok", "open", "stuck", "swapped", "shorted", "unexplained".
const char *kesto_io_fault_name(kesto_io_fault fault);

// The verdict as the line "bit N: ..." shows it: "open", "swapped with 5", "unexplained (walking
// one: 1 at 3,7; walking zero: 0 at none; all off: 0; all on: 1)".
std::string kesto_io_verdict_text(const kesto_io_verdict &v);
// {"bit":N,"verdict":"swapped","with":5}, with "walking_one", "walking_zero", "all_off" and
// "all_on" for an unexplained bit.
std::string kesto_io_verdict_json(unsigned bit, const kesto_io_verdict &v);
