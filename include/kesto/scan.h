// kesto-io scan's line: a board line without a unit, read and set up as the Modbus backends read
// and set up theirs, and the reads the scan asks each unit for there.  The scan is no driver
// operation (kesto.h has none, and the library exports only its four), so kesto-io links this
// from the static library kesto_tools.
#pragma once

#include <string>

// The four reads a scan asks each unit for, by function (1 coils, 2 discrete inputs, 3 holding
// registers, 4 input registers).
constexpr unsigned kesto_scan_functions = 4;

struct kesto_scan_line;

// Reads CONNECTION; on a bad one returns nullptr and sets *err to the reason.
kesto_scan_line *kesto_scan_parse(const std::string &text, std::string *err);
// Whether the line is a serial one (modbus-rtu:), whose unit 0 is the broadcast address.
bool kesto_scan_is_serial(const kesto_scan_line *line);
// Opens the line (*err: why not, naming the device or address).
bool kesto_scan_open(kesto_scan_line *line, std::string *err);
// Closes the line if it is open, and frees it.
void kesto_scan_free(kesto_scan_line *line);

// The outcome of one read.
enum class kesto_scan_reply { data, exception, none };

// Asks `unit` for the read of function (1-4) and waits at most the line's timeout.  *exception
// is the code of an exception reply.  After no reply or a garbled one the line is brought back in
// step (a late reply drained, a TCP connection made anew) before the next request; false when
// that is impossible (*err says why).
bool kesto_scan_ask(kesto_scan_line *line, unsigned unit, unsigned function,
                    kesto_scan_reply *reply, int *exception, std::string *err);
