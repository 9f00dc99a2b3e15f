// A finished check as every format reports it, and the formats CI servers read: JUnit XML and
// TAP, one test case a bit.
#pragma once

#include "analysis.h"
#include "kesto-io.h"

#include <array>
#include <string>

struct kesto_io_check_report {
    kesto_io_check_args args;
    bool no_loopback = false;
    uint16_t word = 0; // what the input channel read at every step, when nothing loops back
    std::array<kesto_io_verdict, KESTO_WIDTH> bits = {}; // unless no_loopback
    uint16_t found = 0;                                  // the output word found and written back
    uint16_t read_back = 0;                              // what the output channel read after that
    double seconds = 0;                                  // how long the check took
    std::string timestamp;                               // when it started, ISO 8601 in UTC

    bool restored() const { return read_back == found; }
    bool skipped(unsigned bit) const { return args.skip >> bit & 1; }
    // A bit's fault as its test case's failure message; "" for a bit that passed or is skipped.
    std::string failure(unsigned bit) const;
};

// "output word 0x0000 restored", or what the channel read instead.
std::string kesto_io_restore_text(const kesto_io_check_report &r);

// A JUnit XML document: one testsuite of 16 test cases named "bit N" (classname
// "kesto-io.check"), a failed bit's fault as its failure message, a skipped bit skipped; the
// run's settings as properties; a failed restore as one more test case in error.
std::string kesto_io_check_junit(const kesto_io_check_report &r);
// The same as TAP: a plan, "ok N - bit M" or "not ok N - bit M" with the fault in a YAML block,
// "# SKIP" for a skipped bit, and the settings as comments.
std::string kesto_io_check_tap(const kesto_io_check_report &r);
