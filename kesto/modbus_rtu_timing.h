// The time a Modbus RTU line's exchanges take on the wire, and what a board's timeout must fit
// beside it in one call's budget.
#pragma once

#include "modbus_serial.h"

#include <chrono>
#include <string>

// The silence of 3.5 characters (1.75 ms above 19200 baud) by which a module knows that a frame
// has ended.
double kesto_frame_gap_ms(unsigned baud, unsigned char_bits);

// The least time the line keeps between a reply and the next request: gap_ms, and at least a
// frame gap.
std::chrono::microseconds kesto_rtu_quiet(const kesto_serial_settings &s);

// What a reply may take unless the board line says: the wire's time for the longest exchange and
// a module's turnaround, within what the call's budget leaves beside the request.
unsigned kesto_rtu_default_timeout_ms(const kesto_serial_settings &s);

// Checks the line's settings and the board's timeout against the time the wire takes; on a
// misfit sets *err to what does not fit and the least rate that would.  (A word written coil by
// coil need not fit one call: what does not is sent by the next calls.)
bool kesto_rtu_check_timing(const kesto_serial_settings &s, unsigned timeout_ms, std::string *err);
