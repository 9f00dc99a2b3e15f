// One request on a serial Modbus line and its reply, on lines whose adapter hears its own
// transmission (echo=on: most two-wire RS-485 converters and hats) and on lines whose adapter does
// not (echo=off).
//
// libmodbus has no step between sending a request and waiting for its reply, so the exchange is
// made of its parts: modbus_send_raw_request frames the request (the CRC, the RTS switching), the
// echo is read back here, byte for byte against what was sent, and modbus_receive_confirmation
// frames the reply and checks its CRC and unit.  What libmodbus checks only inside its own
// request functions (the reply's function, byte count and echoed fields) is checked here.  The
// echo cannot be left to libmodbus's framing: an echoed read request is itself a frame with a
// good CRC, and an echoed single write looks exactly like its reply.
//
// The echo and the reply share the request's timeout.  An echo that differs from what was sent is
// a collision (another master on the line) or a line fault; the line is then drained for the rest
// of the timeout, so that a reply the module still gives cannot pass for a later request's.
#pragma once

#include <cstdint>
#include <string>

#include <modbus.h>

// The errnos of the line's faults, beside libmodbus's own: a request whose echo differed from
// what was sent, and a line whose echo= is wrong for its adapter (a reply that began with its
// request's echo, or came where the echo should have).  Neither is the unit's doing.
constexpr int kesto_ecollision = MODBUS_ENOBASE + 1000;
constexpr int kesto_ewrong_echo = MODBUS_ENOBASE + 1001;

// A request as modbus_send_raw_request takes it: unit, function and data, without the CRC.
struct kesto_rtu_request {
    uint8_t bytes[9] = {}; // the longest: 16 coils or one register written by function 15 or 16
    int length = 0;
};

// The request of `function` (1-6, 15, 16) at `address`: `count` coils, inputs or registers for a
// read, and for a write the word (15: `count` coils of it, 16: one register) or the one coil's or
// register's value (5, 6).
kesto_rtu_request kesto_rtu_request_of(uint8_t unit, uint8_t function, unsigned address,
                                       unsigned count, uint16_t value);

// What the line gave back of a request.
enum class kesto_rtu_echo {
    unknown, // nothing tells (the line went away, or a single write whose reply is its request)
    as_sent, // echo=on: the echo was the request; echo=off: the reply was not the request
    differs, // echo=on: bytes other than the request came back (kesto_ecollision)
    missing, // echo=on: nothing came back, or a reply in the echo's place (kesto_ewrong_echo)
    heard,   // echo=off: the reply began with the request itself (kesto_ewrong_echo)
};

struct kesto_rtu_result {
    int error = 0; // 0, or an errno: libmodbus's codes, an exception's, or the line's faults
    kesto_rtu_echo echo = kesto_rtu_echo::unknown;
    uint16_t word = 0; // a read's word: 16 coils or inputs (bit 0 the first), or one register
};

// Sends the request on the RTU line open in `ctx` (its unit already set with modbus_set_slave)
// and waits at most timeout_ms, from the end of sending, for its echo (if `echo`) and its reply.
kesto_rtu_result kesto_rtu_exchange(modbus_t *ctx, bool echo, const kesto_rtu_request &request,
                                    unsigned timeout_ms);

// 0 when `reply` (`length` bytes as modbus_receive_confirmation framed them, 0 for another unit's
// frame) answers `request`, else the errno libmodbus gives such a reply.  *word gets a read's word.
int kesto_rtu_check_reply(const kesto_rtu_request &request, const uint8_t *reply, int length,
                          uint16_t *word);

// The echo of a line's requests as stderr hears of it: one line when it changes.
class kesto_echo_watch
{
  public:
    // Says what changed, after "kesto: LABEL: " (LABEL "modbus-rtu /dev/ttyUSB0").
    void note(kesto_rtu_echo seen, const std::string &label);

  private:
    kesto_rtu_echo last_ = kesto_rtu_echo::as_sent;
};
