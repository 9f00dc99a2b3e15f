// A serial Modbus line as a board line sets it up: its settings checked, and who switches an
// RS-485 line's direction (the wire's timing is modbus_rtu_timing.h's).  The Modbus RTU backend and
// kesto-io scan share it, so a line the scan accepts is one the driver accepts, set up the same
// way.
#pragma once

#include <linux/serial.h>
#include <string>

#include <modbus.h>

constexpr unsigned kesto_serial_rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Who switches an RS-485 line between sending and receiving.
enum class kesto_rs485 { adapter, kernel, rts, rts_inverted };
constexpr const char *kesto_rs485_names[] = {"auto", "kernel", "rts", "rts-inverted"};

// A line's parameters as the board line gives them, before they are checked.
struct kesto_serial_params {
    unsigned baud = 9600, stop = 1, rts_delay_us = 0;
    std::string parity = "N", rs485 = "auto", echo = "off";
    bool rts_delay_given = false;
};

struct kesto_serial_settings {
    unsigned baud = 9600;
    char parity = 'N';
    unsigned stop = 1;
    unsigned gap_ms = 0;
    kesto_rs485 rs485 = kesto_rs485::adapter;
    unsigned rts_delay_us = 0;
    bool echo = false; // the adapter hears its own transmission (modbus_rtu_exchange.h)

    bool operator==(const kesto_serial_settings &) const = default;
    // "9600 8N1", with what else differs from the defaults.
    std::string text() const;
    // Start bit, 8 data bits, parity, stop bits.
    unsigned char_bits() const { return 10 + (parity != 'N') + (stop - 1); }
    // Whether the library switches RTS around each request.
    bool switches_rts() const
    {
        return rs485 == kesto_rs485::rts || rs485 == kesto_rs485::rts_inverted;
    }
};

// Checks the parameters into *s; on a bad one sets *err to the reason and returns false.
bool kesto_serial_check(const kesto_serial_params &p, unsigned gap_ms, kesto_serial_settings *s,
                        std::string *err);

// The serial driver's RS-485 settings before rs485=kernel changed them, to put back at close.
struct kesto_rs485_saved {
    serial_rs485 before{};
    bool restore = false;
};

// Sets up who switches the direction of the line open in `ctx`.  A driver or device that cannot
// do what the line asks for fails with a reason that names `device` and says what to try instead.
bool kesto_serial_set_direction(modbus_t *ctx, const std::string &device,
                                const kesto_serial_settings &s, kesto_rs485_saved *saved,
                                std::string *err);
void kesto_serial_restore_direction(modbus_t *ctx, const kesto_rs485_saved &saved);
