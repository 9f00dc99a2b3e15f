#include "modbus_rtu_timing.h"

#include "kesto.h"
#include "modbus_common.h"
#include "params.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{

// The longest exchange: writing 16 coils is 11 characters (unit, function, address, count, byte
// count, 2 data bytes, CRC), its reply 8.
constexpr unsigned request_chars = 11, reply_chars = 8;
// What a module is given to act on a request before its reply starts, in the default timeout.
constexpr double turnaround_ms = 10;
constexpr unsigned least_timeout_ms = 20;

// The time `chars` characters of a request and its reply take on the wire, with the frame gap
// after the request; by default those of the longest exchange.
double wire_ms(unsigned baud, unsigned char_bits, unsigned chars = request_chars + reply_chars)
{
    return chars * 1000.0 * char_bits / baud + kesto_frame_gap_ms(baud, char_bits);
}

// What a request takes beside its wait for the reply: the gap before it and, where the library
// switches RTS, the delays before and after sending and the request's own time on the wire, which
// libmodbus waits out before it starts to wait for the reply.
double beside_ms(const kesto_serial_settings &s)
{
    double rts = 2 * s.rts_delay_us / 1000.0 + request_chars * 1000.0 * s.char_bits() / s.baud;
    return s.gap_ms + (s.switches_rts() ? rts : 0);
}

// The least standard rate at which `ms` holds a request and its reply, or 0 when none does.
unsigned least_rate(double ms, unsigned char_bits)
{
    for (unsigned rate : kesto_serial_rates)
        if (wire_ms(rate, char_bits) <= ms)
            return rate;
    return 0;
}

std::string whole_ms(double ms)
{
    return std::to_string(unsigned(std::ceil(ms))) + " ms";
}

} // namespace

double kesto_frame_gap_ms(unsigned baud, unsigned char_bits)
{
    return baud > 19200 ? 1.75 : 3500.0 * char_bits / baud;
}

std::chrono::microseconds kesto_rtu_quiet(const kesto_serial_settings &s)
{
    double ms = std::max(double(s.gap_ms), kesto_frame_gap_ms(s.baud, s.char_bits()));
    return std::chrono::microseconds(long(std::ceil(ms * 1000)));
}

unsigned kesto_rtu_default_timeout_ms(const kesto_serial_settings &s)
{
    double most = double(kesto_modbus_budget.count()) - beside_ms(s);
    double wire = wire_ms(s.baud, s.char_bits());
    return unsigned(
        std::max(0.0, std::min(std::max(std::ceil(wire + turnaround_ms), double(least_timeout_ms)),
                               std::floor(most))));
}

bool kesto_rtu_check_timing(const kesto_serial_settings &s, unsigned timeout_ms, std::string *err)
{
    double budget = double(kesto_modbus_budget.count());
    double wire = wire_ms(s.baud, s.char_bits());
    unsigned bits = s.char_bits();
    std::string timeout = "timeout_ms=" + std::to_string(timeout_ms);
    if (wire > budget)
        return kesto_fail(
            err, "baud=" + std::to_string(s.baud) + " cannot fit a request and its reply in " +
                     whole_ms(budget) + " (" + whole_ms(wire) + " on the wire at " + s.text() +
                     "); the least rate that fits is " + std::to_string(least_rate(budget, bits)));
    if (double(timeout_ms) + beside_ms(s) > budget) {
        std::string gap = s.gap_ms ? " and gap_ms=" + std::to_string(s.gap_ms) : "";
        std::string rts =
            !s.switches_rts()
                ? ""
                : " and the RTS switching (rts_delay_us=" + std::to_string(s.rts_delay_us) +
                      " before and after each request, and the "
                      "request's " +
                      whole_ms(request_chars * 1000.0 * bits / s.baud) + " on the wire)";
        return kesto_fail(err,
                          timeout + gap + rts + " cannot fit in one call of " + whole_ms(budget));
    }
    if (timeout_ms >= wire)
        return true;
    unsigned rate = least_rate(timeout_ms, bits);
    return kesto_fail(
        err, timeout + " cannot fit a request and its reply at " + s.text() + " (" +
                 whole_ms(wire) + " on the wire); " +
                 (rate ? "the least rate that fits it is " + std::to_string(rate)
                       : "no rate up to 115200 fits it (" +
                             whole_ms(wire_ms(kesto_serial_rates[std::size(kesto_serial_rates) - 1],
                                              bits)) +
                             " at the least)"));
}
