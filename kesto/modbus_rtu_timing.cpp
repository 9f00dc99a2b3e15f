#include "modbus_rtu_timing.h"

#include "kesto.h"
#include "modbus_common.h"
#include "params.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace
{

// The longest exchange: writing 16 coils is 11 characters (unit, function, address, count, byte
// count, 2 data bytes, CRC), its reply 8.  Writing one coil is 8, and its reply the same.
constexpr unsigned request_chars = 11, reply_chars = 8, single_write_exchange_chars = 16;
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

// A word written coil by coil in one call: 15 requests, each with its reply and then the quiet
// time the line keeps (gap_ms, and at least a frame gap), and the 16th, which the call's budget
// lets start only with its whole timeout still ahead.
double by_coil_ms(const kesto_serial_settings &s, unsigned baud, double timeout_ms)
{
    unsigned bits = s.char_bits();
    double quiet = std::max(double(s.gap_ms), kesto_frame_gap_ms(baud, bits));
    double exchange =
        wire_ms(baud, bits, single_write_exchange_chars) + 2 * s.rts_delay_us / 1000.0;
    return (KESTO_WIDTH - 1) * (exchange + quiet) + quiet + timeout_ms;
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

unsigned default_timeout_ms(const kesto_serial_settings &s, unsigned baud, bool by_coil)
{
    double budget = double(kesto_modbus_budget.count());
    double most = budget - beside_ms(s);
    if (by_coil)
        most = std::min(most, budget - by_coil_ms(s, baud, 0));
    double wire = wire_ms(baud, s.char_bits());
    return unsigned(
        std::max(0.0, std::min(std::max(std::ceil(wire + turnaround_ms), double(least_timeout_ms)),
                               std::floor(most))));
}

// The least standard rate at which a word fits coil by coil, with the timeout given or the
// default at that rate; 0 when none does.
unsigned least_by_coil_rate(const kesto_serial_settings &s, std::optional<unsigned> timeout_ms)
{
    for (unsigned rate : kesto_serial_rates) {
        unsigned t = timeout_ms ? *timeout_ms : default_timeout_ms(s, rate, true);
        if (t >= wire_ms(rate, s.char_bits()) &&
            by_coil_ms(s, rate, t) <= double(kesto_modbus_budget.count()))
            return rate;
    }
    return 0;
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

unsigned kesto_rtu_default_timeout_ms(const kesto_serial_settings &s, bool by_coil)
{
    return default_timeout_ms(s, s.baud, by_coil);
}

bool kesto_rtu_check_timing(const kesto_serial_settings &s, unsigned timeout_ms, bool timeout_given,
                            bool by_coil, std::string *err)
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
    if (by_coil && (by_coil_ms(s, s.baud, timeout_ms) > budget || timeout_ms < wire)) {
        unsigned rate =
            least_by_coil_rate(s, timeout_given ? std::optional(timeout_ms) : std::nullopt);
        double least = timeout_given ? timeout_ms : wire;
        return kesto_fail(err,
                          "write=single cannot fit 16 single coil writes in one call of " +
                              whole_ms(budget) + " at " + s.text() +
                              (timeout_given ? " with " + timeout : "") + " (" +
                              whole_ms(by_coil_ms(s, s.baud, least)) + "); " +
                              (rate ? "the least rate that fits them is " + std::to_string(rate)
                                    : std::string("no rate up to 115200 fits them")));
    }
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
