// The line kesto-io scan asks its units on: a board line without a unit, read and opened with
// libmodbus directly (the scan is no driver operation: the library has none, so the tool talks
// Modbus itself), and the requests it sends there.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <modbus.h>

#include "modbus_serial.h"

// The four reads a scan asks each unit for, by function (1 coils, 2 discrete inputs, 3 holding
// registers, 4 input registers).
constexpr unsigned kesto_scan_functions = 4;

struct kesto_scan_line {
    std::string text;  // the CONNECTION as given
    bool rtu = false;  // modbus-rtu: (else modbus-tcp://)
    std::string where; // the device, or host:port
    std::string host;  // TCP: the host, brackets removed
    unsigned port = 502;
    kesto_serial_settings serial; // RTU: the line's settings, checked as the driver checks them
    kesto_rs485_saved rs485;      // RTU: the serial driver's RS-485 settings, put back at close
    unsigned timeout_ms = 0, gap_ms = 0;
    unsigned address[kesto_scan_functions] = {}; // where each read asks, from out= and in=
    modbus_t *ctx = nullptr;
    std::chrono::steady_clock::time_point quiet_from{}; // the end of the last exchange
};

// Reads CONNECTION; on a bad one sets *err to the reason.
bool kesto_scan_parse(const std::string &text, kesto_scan_line *line, std::string *err);
// Opens the line (*err: why not, naming the device or address).
bool kesto_scan_open(kesto_scan_line *line, std::string *err);
void kesto_scan_close(kesto_scan_line *line);

// The outcome of one read.
enum class kesto_scan_reply { data, exception, none };

// Asks `unit` for the read of function (1-4) and waits at most the line's timeout.  *exception
// is the code of an exception reply.  After no reply or a garbled one the line is brought back in
// step (a late reply drained, a TCP connection made anew) before the next request; false when
// that is impossible (*err says why).
bool kesto_scan_ask(kesto_scan_line *line, unsigned unit, unsigned function,
                    kesto_scan_reply *reply, int *exception, std::string *err);
