// kesto-io scan: which units answer on a Modbus line, at which of the line's settings, and the
// board line their answers support.  The line is a board line without a unit, read, opened and
// asked by the library's own Modbus backends, so a line the scan accepts is one the driver
// accepts, with the same messages, set up the same way.  The scan is no driver operation (kesto.h
// has none, and the library exports only its four), so kesto-io links this from kesto_tools.
//
// Each unit gets one request first (read coils); only a unit that answers it, with data or an
// exception, is asked the other three reads and then the first again, and counts when that
// answer is the same.  A reply that comes after its request's timeout is dropped and counted for
// no request, of that unit or the next.  It only reads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The four reads a scan asks each unit for, by function (1 coils, 2 discrete inputs, 3 holding
// registers, 4 input registers).
constexpr unsigned kesto_scan_functions = 4;

struct kesto_scan_line;

// Reads CONNECTION; on a bad one returns nullptr and sets *err to the reason.
kesto_scan_line *kesto_scan_parse(const std::string &text, std::string *err);
void kesto_scan_free(kesto_scan_line *line);
// Whether the line is a serial one (modbus-rtu:), whose unit 0 is the broadcast address.
bool kesto_scan_is_serial(const kesto_scan_line *line);

// The rates and parities to sweep a serial line through: lists ("9600,19200", "N,E") or "all"
// (every standard rate the driver can keep a call's time at on this line; N, E and O); empty
// keeps the line's own.  Stop bits follow the line's rule: stop= of the line with parity N, 1
// with a parity bit.  Each setting is checked as a board line would be (*err names the bad one).
bool kesto_scan_sweep(kesto_scan_line *line, const std::string &bauds, const std::string &parities,
                      std::string *err);
// How many settings the scan goes through (1 without a sweep).
size_t kesto_scan_settings(const kesto_scan_line *line);

// The outcome of one read.
enum class kesto_scan_reply { data, exception, none };

struct kesto_scan_unit {
    unsigned unit = 0;
    std::string settings; // on a serial line, what it answered at: "19200 8E1"
    kesto_scan_reply reply[kesto_scan_functions] = {};
    int exception[kesto_scan_functions] = {};
    // The board line its answers support, ready to paste; empty when none could check wiring,
    // and then `why` says so.
    std::string board_line, why;
};

struct kesto_scan_events {
    // Before each unit is asked: the setting, how many units of it were asked, and found so far.
    std::function<void(const std::string &settings, size_t asked, size_t of, size_t found)>
        progress;
    std::function<void(const kesto_scan_unit &)> found;
};

struct kesto_scan_totals {
    size_t found = 0;
    size_t late = 0; // replies that came after their request's timeout
};

// Asks each of `units` at each setting, skipping the units already found at an earlier one.
// False when the line cannot be opened or is lost (*err says why, naming it).
bool kesto_scan_run(kesto_scan_line *line, const std::vector<unsigned> &units,
                    const kesto_scan_events &events, kesto_scan_totals *totals, std::string *err);

// "read coils" for function 1, as the library's messages name it.
const char *kesto_scan_function_name(unsigned function);
// "illegal function" for exception code 1, as kesto.h names its status.
std::string kesto_scan_exception_name(int code);
