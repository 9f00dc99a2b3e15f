// What the commands of kesto-io share: exit statuses, how words, bit lists and failures are
// printed, and the signals that end a check or a watch.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Exit statuses, the same for every command.
enum kesto_io_exit {
    kesto_io_done = 0,
    kesto_io_faults = 1,     // a check found a wiring fault, or a scan found no unit
    kesto_io_usage = 2,      // a bad command line: nothing was run
    kesto_io_failed = 3,     // a driver call failed
    kesto_io_unwritable = 4, // a file could not be written
};

// "0x8001"
std::string kesto_io_hex(uint16_t word);
// "0x8001 1000000000000001": hex, then the 16 bits with bit 15 first, as read prints a word.
std::string kesto_io_word(uint16_t word);

// The set bits of mask as "0-3,7,9" (ranges of three or more), "none" when there are none; or,
// for JSON, as an array "[0,1,2,3,7,9]".
std::string kesto_io_bits(uint16_t mask);
std::string kesto_io_json_bits(uint16_t mask);

// text as a JSON string, quotes included: the control characters, '"' and '\\' escaped.
std::string kesto_io_json_string(const std::string &text);

// Prints "kesto-io: WHAT: MEANING (status N)" on stderr unless status is KESTO_OK.
bool kesto_io_succeeded(const std::string &what, uint16_t status);

// While one lives, SIGINT, SIGTERM and SIGHUP are held, so that they end a check or a watch only
// where it waits, between driver calls, and it can put the outputs back first.  When it goes, a
// signal that came after the last wait takes its usual effect.
struct kesto_io_signal_hold {
    kesto_io_signal_hold();
    ~kesto_io_signal_hold();
    kesto_io_signal_hold(const kesto_io_signal_hold &) = delete;
    kesto_io_signal_hold &operator=(const kesto_io_signal_hold &) = delete;
};
// Waits until `deadline` or until one of the held signals comes; returns it, or 0 at the deadline
// (at once when the deadline has passed, taking a signal that is already pending).
int kesto_io_wait(std::chrono::steady_clock::time_point deadline);
// Ends the process by `signal`, as if it had never been held, so that the caller sees the
// interruption in the exit status.
[[noreturn]] void kesto_io_die_of(int signal);

struct kesto_io_check_args {
    uint16_t board, port, out_channel, in_channel;
    unsigned settle_ms;
    unsigned repeat; // runs of the patterns
    bool json;
    bool tap;          // TAP in place of the text
    uint16_t skip;     // bits left out of the verdict: wires not fitted
    std::string junit; // a JUnit XML file to write, when named
};

struct kesto_io_watch_args {
    uint16_t board, port, channel;
    unsigned interval_ms;
    bool json;
    std::string vcd, csv; // recordings to write, when named
};

// Returns an exit status, or minus the signal that interrupted it once the output word is back
// where the check found it.
int kesto_io_check(const kesto_io_check_args &args);
// Runs until a held signal comes (kesto_io_done), printing fails (kesto_io_failed) or a
// recording cannot be written (kesto_io_unwritable).
int kesto_io_watch(const kesto_io_watch_args &args);

// kesto-io scan with the arguments after "scan"; it needs no driver (scan.cpp).
int kesto_io_scan(int argc, char **argv);
// kesto-io serve with the arguments after "serve": the driver's boards as Modbus TCP units
// until SIGINT or SIGTERM (serve.cpp).
int kesto_io_serve(int argc, char **argv);
// kesto-io lines with the arguments after "lines": a GPIO chip's lines, read from the chip
// without the driver (lines.cpp).
int kesto_io_lines(int argc, char **argv);
// kesto-io doctor with the arguments after "doctor": the setup looked at without the driver
// (doctor.cpp).
int kesto_io_doctor(int argc, char **argv);
