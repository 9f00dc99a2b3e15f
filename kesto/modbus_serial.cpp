/*
 * Checks a serial line's parameters into settings, prints those settings, and hands an RS-485
 * line's direction to the adapter, the serial driver or libmodbus. The check comes first, since
 * the later steps take its enum value and RTS delay as they stand. Direction is set on a port that
 * is already open, and what the kernel mode replaced is kept in a saved record. Putting that back
 * uses the same context's descriptor, so it must happen before the port is closed.
 */
#include "modbus_serial.h"

#include "params.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <sys/ioctl.h>

#include <modbus-rtu.h>

std::string kesto_serial_settings::text() const
{
    std::string t = std::to_string(baud) + " 8" + parity + std::to_string(stop);
    if (gap_ms)
        t += " gap_ms=" + std::to_string(gap_ms);
    if (rs485 != kesto_rs485::adapter)
        t += std::string(" rs485=") + kesto_rs485_names[unsigned(rs485)];
    // The check fills in a delay when RTS is switched and none was given, so the text can show one
    // the board line never named: 19200 8E1 has 11-bit characters, and 1e6 * 11 / 19200 rounds up
    // to 573.
    if (rts_delay_us)
        t += " rts_delay_us=" + std::to_string(rts_delay_us);
    if (echo)
        t += " echo=on";
    return t;
}

// *s is filled before the test of rts_delay_us, so after a false return it may hold the rejected
// settings.
bool kesto_serial_check(const kesto_serial_params &p, unsigned gap_ms, kesto_serial_settings *s,
                        std::string *err)
{
    const auto &rates = kesto_serial_rates;
    if (std::find(std::begin(rates), std::end(rates), p.baud) == std::end(rates))
        return kesto_fail(err,
                          "baud must be a standard rate (1200, 2400, 4800, 9600, 19200, 38400, "
                          "57600 or 115200), not " +
                              kesto_quoted(std::to_string(p.baud)));
    // Comparing the whole string also rules out an empty or longer one, so taking parity[0] below
    // loses nothing.
    if (p.parity != "N" && p.parity != "E" && p.parity != "O")
        return kesto_fail(err, "parity must be N, E or O, not " + kesto_quoted(p.parity));
    // A Modbus character is 11 bits: a parity bit or a second stop bit, not both.
    if (p.stop == 2 && p.parity != "N")
        return kesto_fail(
            err, "stop=2 needs parity=N (a character is 11 bits: with parity, 1 stop bit)");
    const auto &names = kesto_rs485_names;
    // The position found becomes the enum value ("rts" is at index 2, kesto_rs485::rts), so the
    // names and the enum must keep the same order.
    auto named = std::find(std::begin(names), std::end(names), p.rs485);
    if (named == std::end(names))
        return kesto_fail(err, "rs485 must be auto, kernel, rts or rts-inverted, not " +
                                   kesto_quoted(p.rs485));
    if (p.echo != "on" && p.echo != "off")
        return kesto_fail(err, "echo must be on or off, not " + kesto_quoted(p.echo));
    *s = {p.baud,         p.parity[0],   p.stop, gap_ms, kesto_rs485(named - std::begin(names)),
          p.rts_delay_us, p.echo == "on"};
    // The serial driver and an adapter that switches by itself time the line's turn themselves.
    if (p.rts_delay_given && !s->switches_rts())
        return kesto_fail(err, "rts_delay_us needs rs485=rts or rs485=rts-inverted (the library "
                               "switches RTS only then)");
    // By default RTS is held a character's time before and after sending, as libmodbus holds it.
    if (s->switches_rts() && !p.rts_delay_given)
        s->rts_delay_us = unsigned(std::ceil(1e6 * s->char_bits() / s->baud));
    return true;
}

bool kesto_serial_set_direction(modbus_t *ctx, const std::string &device,
                                const kesto_serial_settings &s, kesto_rs485_saved *saved,
                                std::string *err)
{
    int fd = modbus_get_socket(ctx);
    std::string head =
        "cannot open " + device + ": rs485=" + kesto_rs485_names[unsigned(s.rs485)] + ": ";
    switch (s.rs485) {
    case kesto_rs485::adapter: return true;
    case kesto_rs485::kernel: {
        serial_rs485 conf{};
        // The driver's current settings are read first, so that only the direction flags change
        // and its other fields go back as they were.
        if (ioctl(fd, TIOCGRS485, &conf) == 0) {
            saved->before = conf;
            conf.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
            // RTS is raised for sending and must drop afterwards, or the line would not turn round
            // to receive.
            conf.flags &= ~unsigned(SER_RS485_RTS_AFTER_SEND);
            // The assignment is also the result: restore becomes true only once the driver has
            // taken the new mode, so a refused change leaves nothing to put back.
            if (ioctl(fd, TIOCSRS485, &conf) == 0)
                return saved->restore = true;
        }
        return kesto_fail(err, head + "the serial driver has no RS-485 mode (" + strerror(errno) +
                                   "); try rs485=rts or rs485=rts-inverted if the adapter "
                                   "switches direction by RTS, or rs485=auto if it switches by "
                                   "itself");
    }
    case kesto_rs485::rts:
    case kesto_rs485::rts_inverted: {
        // libmodbus switches RTS around each request but does not say when it cannot.
        int lines = 0;
        // Reading the modem lines serves only as a probe; the value in lines is not used.
        if (ioctl(fd, TIOCMGET, &lines) != 0)
            return kesto_fail(err, head + "the device has no RTS line to switch (" +
                                       strerror(errno) +
                                       "); try rs485=kernel, or rs485=auto if the adapter "
                                       "switches direction by itself");
        modbus_rtu_set_rts(ctx,
                           s.rs485 == kesto_rs485::rts ? MODBUS_RTU_RTS_UP : MODBUS_RTU_RTS_DOWN);
        // Replaces libmodbus's own delay, in microseconds; a given rts_delay_us=0 reaches it as 0.
        modbus_rtu_set_rts_delay(ctx, int(s.rts_delay_us));
        return true;
    }
    }
    return true;
}

void kesto_serial_restore_direction(modbus_t *ctx, const kesto_rs485_saved &saved)
{
    // Does nothing unless the kernel mode was set, so it suits every rs485 choice. A failure to
    // restore is not reported.
    if (saved.restore)
        ioctl(modbus_get_socket(ctx), TIOCSRS485, &saved.before);
}
