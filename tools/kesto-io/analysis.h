// The wiring check's reasoning, apart from any I/O: the output words it drives, in order, and
// what the input words read back after each say about every one of the 16 loopback wires.
#pragma once

#include "kesto.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// All off, a walking one (bit 0 to 15), all on, a walking zero (bit 0 to 15).
constexpr size_t kesto_io_steps = 34;
extern const std::array<uint16_t, kesto_io_steps> kesto_io_patterns;
// The input words read back after each pattern of one run.
using kesto_io_reads = std::array<uint16_t, kesto_io_steps>;

enum kesto_io_fault {
    kesto_io_ok,           // input j follows output j
    kesto_io_open,         // never reads 1
    kesto_io_stuck,        // always reads 1
    kesto_io_swapped,      // j follows output N and N follows output j
    kesto_io_shorted,      // j and N both read output j OR output N
    kesto_io_unexplained,  // none of these
    kesto_io_intermittent, // not the same in every run
};

struct kesto_io_seen;

struct kesto_io_verdict {
    kesto_io_fault fault = kesto_io_ok;
    unsigned with = 0; // N, for swapped and shorted
    // What was seen, to explain an unexplained bit: the outputs whose walking one lit it, the
    // outputs whose walking zero darkened it, and what it read with all off and all on.
    uint16_t lit_by = 0;
    uint16_t darkened_by = 0;
    bool all_off = false;
    bool all_on = false;
    // For an intermittent bit, each verdict it had and the runs that gave it, first seen first.
    std::vector<kesto_io_seen> seen;
};

struct kesto_io_seen {
    kesto_io_verdict verdict;
    std::vector<unsigned> runs; // numbered from 1
};

bool kesto_io_same(const kesto_io_verdict &a, const kesto_io_verdict &b);

// reads[i] is the input word read after driving kesto_io_patterns[i].
std::array<kesto_io_verdict, KESTO_WIDTH> kesto_io_analyse(const kesto_io_reads &reads);
// Each run on its own, then one verdict a bit: the runs' verdict where they all agree, else
// intermittent.
std::array<kesto_io_verdict, KESTO_WIDTH>
kesto_io_analyse_runs(const std::vector<kesto_io_reads> &runs);
// Whether the input channel read one word at every step of every run: then nothing loops back
// to it at all, and 16 verdicts would only hide that.
bool kesto_io_no_loopback(const std::vector<kesto_io_reads> &runs);

// "ok", "open", "stuck", "swapped", "shorted", "unexplained", "intermittent".
const char *kesto_io_fault_name(kesto_io_fault fault);

// The verdict as the line "bit N: ..." shows it: "open", "swapped with 5", "unexplained (walking
// one: 1 at 3,7; walking zero: 0 at none; all off: 0; all on: 1)", "intermittent (ok in runs
// 1,3; open in run 2)".
std::string kesto_io_verdict_text(const kesto_io_verdict &v);
// {"bit":N,"verdict":"swapped","with":5}, with "walking_one", "walking_zero", "all_off" and
// "all_on" for an unexplained bit, and "seen":[{"verdict":"ok","runs":[1,3]},...] for an
// intermittent one.
std::string kesto_io_verdict_json(unsigned bit, const kesto_io_verdict &v);
