// The Modbus RTU backend: a board is one unit on a serial line (RS-485 behind a USB adapter),
// mapped and driven as in modbus_common.h (the board line is described in boards.conf(5)).
//
// Boards that name one device share one open port, opened by the first of them to open and
// closed with the last; each request carries its board's unit, and the settings of the line are
// the same for all of them.  A unit that does not answer costs its own call's timeout and leaves
// the line to the others: the line is flushed before every request, and after a fault it must
// first be quiet for a frame gap, so that a late reply is not taken for a later request's.  When
// the device itself goes away (the adapter unplugged: EIO, ENXIO, a hang-up), every call is offline
// at once and the device is opened again at most once a second; when it is back, and when a unit
// answers again after it had stopped answering, the last word asked for each output channel is
// written again.  Where the adapter does not switch the line's direction itself, the serial
// driver's RS-485 mode or the library (by RTS, around each request) does it.
#include "backend.h"
#include "backend_support.h"
#include "config.h"
#include "kesto.h"
#include "modbus_common.h"
#include "modbus_serial.h"
#include "params.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <modbus-rtu.h>
#include <modbus.h>

namespace
{

constexpr char form[] = "modbus-rtu:DEVICE?unit=N[&baud=B][&parity=N|E|O][&stop=1|2]";

// The longest exchange: writing 16 coils is 11 characters (unit, function, address, count, byte
// count, 2 data bytes, CRC), its reply 8.  Writing one coil is 8, and its reply the same.
constexpr unsigned request_chars = 11, reply_chars = 8, single_chars = 16;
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
    double exchange = wire_ms(baud, bits, single_chars) + 2 * s.rts_delay_us / 1000.0;
    return (KESTO_WIDTH - 1) * (exchange + quiet) + quiet + timeout_ms;
}

struct rtu_board;

// One serial device and the boards on it.
struct rtu_line : kesto_modbus_link {
    std::string device;
    kesto_serial_settings settings;
    size_t first_line = 0;           // the board line that named it first, for conflicts
    std::vector<rtu_board *> boards; // in line order
    kesto_streak lost;               // of the device itself going away
    bool unsettled = false;          // a unit failed: the rest of its reply may still be coming
    kesto_rs485_saved rs485;         // put back at close

    ~rtu_line()
    {
        if (ctx) {
            kesto_serial_restore_direction(ctx, rs485);
            modbus_close(ctx);
            modbus_free(ctx);
        }
    }
};

struct rtu_board : kesto_modbus_board {
    std::shared_ptr<rtu_line> line;
};

extern const kesto_modbus_transport rtu_transport;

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

// The wire's time for the longest exchange and a module's turnaround, within what the call's
// budget leaves beside the request (and, written coil by coil, beside the other 15 of a word).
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

// Checks the line's settings and the board's timeout and writes against the time the wire takes.
bool check_timing(const kesto_serial_settings &s, unsigned timeout_ms, bool timeout_given,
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

void *rtu_parse(const kesto_uri *uri, std::string *err)
{
    if (uri->has_authority || uri->path.empty()) {
        kesto_fail(err, "expected " + std::string(form));
        return nullptr;
    }
    auto b = std::make_unique<rtu_board>();
    auto line = std::make_shared<rtu_line>();
    line->device = kesto_device_path(uri->path);
    kesto_serial_params p;
    bool unit_given = false, timeout_given = false;
    std::vector<kesto_key> more = {
        kesto_number_key("baud", 1200, 115200, &p.baud),
        kesto_text_key("parity", &p.parity),
        kesto_number_key("stop", 1, 2, &p.stop),
        kesto_text_key("rs485", &p.rs485),
        kesto_number_key("rts_delay_us", 0, 10000, &p.rts_delay_us, &p.rts_delay_given),
    };
    // Unit 0 is the broadcast address, which no module answers.
    if (!kesto_modbus_take_params(uri->query, 1, more, b.get(), &unit_given, &timeout_given, err))
        return nullptr;
    if (!unit_given) {
        kesto_fail(err, "unit=N is required: the address of the module on the line (1-247)");
        return nullptr;
    }
    if (!kesto_serial_check(p, b->map.gap_ms, &line->settings, err))
        return nullptr;
    const kesto_serial_settings &s = line->settings;
    bool by_coil = kesto_modbus_by_coil(b->map);
    if (!timeout_given)
        b->timeout_ms = default_timeout_ms(s, s.baud, by_coil);
    if (!check_timing(s, b->timeout_ms, timeout_given, by_coil, err))
        return nullptr;
    double quiet_ms = std::max(double(s.gap_ms), kesto_frame_gap_ms(s.baud, s.char_bits()));
    line->quiet = std::chrono::microseconds(long(std::ceil(quiet_ms * 1000)));
    b->label = "modbus-rtu " + line->device;
    b->transport = &rtu_transport;
    b->link = line.get();
    line->boards.push_back(b.get());
    b->line = std::move(line);
    return kesto_modbus_state(b.release());
}

// Boards that name one device get one line; its settings must agree.
bool rtu_join(const std::vector<const kesto_board *> &boards, size_t *at, std::string *err)
{
    std::vector<std::shared_ptr<rtu_line>> lines;
    for (const kesto_board *entry : boards) {
        auto *b = kesto_modbus_of<rtu_board>(entry->state);
        auto same = std::find_if(lines.begin(), lines.end(),
                                 [&](const auto &line) { return line->device == b->line->device; });
        if (same == lines.end()) {
            b->line->first_line = entry->line;
            lines.push_back(b->line);
            continue;
        }
        rtu_line &line = **same;
        if (line.settings != b->line->settings) {
            *at = entry->line;
            return kesto_fail(err, line.device + " is set to " + b->line->settings.text() +
                                       " here but to " + line.settings.text() + " on line " +
                                       std::to_string(line.first_line) +
                                       " (boards on one device share its settings)");
        }
        line.boards.push_back(b);
        b->line = *same;
        b->link = same->get();
    }
    return true;
}

std::string open_reason(const std::string &device, int e)
{
    return "cannot open " + device + ": " +
           kesto_open_reason(e,
                             {{{ENOENT},
                               "no such device (is the adapter plugged in? the stable names of "
                               "serial adapters are under /dev/serial/by-id/)"},
                              {{EACCES, EPERM}, kesto_permission_reason(device, "device")},
                              {{EBUSY}, "busy: another program holds it"},
                              {{ENOTTY}, "not a serial device"}},
                             strerror(e));
}

// Opens the line's device; returns 0 or what went wrong (EBUSY: another program holds it).
int connect_device(rtu_line *line)
{
    struct stat st;
    if (stat(line->device.c_str(), &st) != 0)
        return errno;
    if (!S_ISCHR(st.st_mode))
        return ENOTTY;
    if (modbus_connect(line->ctx) != 0)
        return errno;
    // Two masters on one line garble each other's frames: keep other programs off it, both
    // those that lock the device (flock) and those that would merely open it (TIOCEXCL).
    int fd = modbus_get_socket(line->ctx);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        int e = errno == EWOULDBLOCK ? EBUSY : errno;
        modbus_close(line->ctx);
        return e;
    }
    return 0;
}

bool rtu_reopen(kesto_modbus_board *mb, unsigned)
{
    rtu_line *line = static_cast<rtu_board *>(mb)->line.get();
    std::string err;
    if (connect_device(line) != 0)
        return false;
    if (!kesto_serial_set_direction(line->ctx, line->device, line->settings, &line->rs485, &err)) {
        modbus_close(line->ctx);
        return false;
    }
    line->up = true;
    line->lost.recover("modbus-rtu %s: device back", line->device.c_str());
    for (rtu_board *b : line->boards)
        kesto_modbus_owe_all(b);
    return true;
}

// The errors of a device that is gone, as opposed to a unit that is not answering.
bool device_gone(int e)
{
    return e == EIO || e == ENXIO || e == ENODEV || e == EBADF || e == EPIPE ||
           e == ECONNRESET; // libmodbus's word for a read that found the line hung up
}

void rtu_fault(kesto_modbus_board *mb, int e)
{
    auto *b = static_cast<rtu_board *>(mb);
    rtu_line *line = b->line.get();
    if (device_gone(e)) {
        modbus_close(line->ctx);
        line->up = false;
        line->reopen.defer();
        line->lost.fail("modbus-rtu %s: device lost: %s", line->device.c_str(), modbus_strerror(e));
        return;
    }
    line->unsettled = true;
    b->streak.fail("modbus-rtu %s unit %u: not answering: %s", line->device.c_str(), b->unit,
                   modbus_strerror(e));
}

void rtu_answered_again(kesto_modbus_board *mb)
{
    auto *b = static_cast<rtu_board *>(mb);
    b->streak.recover("modbus-rtu %s unit %u: answering again", b->line->device.c_str(), b->unit);
}

// A request may go out only on a quiet line.  After a fault the rest of a late or garbled reply
// may still be arriving, so the line must first stay silent for a frame gap (bounded, so that a
// module that never stops talking costs a few milliseconds, not the call).
void rtu_prepare(kesto_modbus_board *mb)
{
    using std::chrono::milliseconds;
    rtu_line *line = static_cast<rtu_board *>(mb)->line.get();
    if (line->unsettled) {
        line->unsettled = false;
        // A frame gap is 3.5 characters; the wait is at most two of them, and never more than the
        // call can spare beside the request's own timeout.
        const kesto_serial_settings &s = line->settings;
        int gap_ms = std::clamp(int(std::ceil(3500.0 * s.char_bits() / s.baud)), 2, 4);
        auto until =
            kesto_modbus_clock::now() +
            std::min(milliseconds(2 * gap_ms), kesto_modbus_budget - milliseconds(mb->timeout_ms));
        int fd = modbus_get_socket(line->ctx);
        char junk[256];
        for (;;) {
            auto left = std::chrono::duration_cast<milliseconds>(until - kesto_modbus_clock::now());
            pollfd p = {fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, std::min(gap_ms, int(left.count()))) <= 0 ||
                read(fd, junk, sizeof junk) <= 0)
                break;
        }
    }
    modbus_flush(line->ctx);
}

const kesto_modbus_transport rtu_transport = {.reopen = rtu_reopen,
                                              .reopen_waits = false,
                                              .fault = rtu_fault,
                                              .answered_again = rtu_answered_again,
                                              .prepare = rtu_prepare};

uint16_t rtu_open(void *board, std::string *err)
{
    rtu_line *line = kesto_modbus_of<rtu_board>(board)->line.get();
    if (line->ctx)
        return KESTO_OK; // opened by an earlier board on the same device
    const kesto_serial_settings &s = line->settings;
    line->ctx = modbus_new_rtu(line->device.c_str(), int(s.baud), s.parity, 8, int(s.stop));
    if (!line->ctx) {
        *err = "cannot set up Modbus RTU for " + line->device + ": " + modbus_strerror(errno);
        return KESTO_E_IO;
    }
    // No byte timeout: the response timeout then bounds the whole reply, not just its first
    // byte, so a module that trickles its answer cannot stretch a call.
    modbus_set_byte_timeout(line->ctx, 0, 0);
    int e = connect_device(line);
    if (e != 0) {
        *err = open_reason(line->device, e);
        return e == ENOENT || e == ENXIO || e == ENODEV ? KESTO_E_OFFLINE : KESTO_E_IO;
    }
    if (!kesto_serial_set_direction(line->ctx, line->device, line->settings, &line->rs485, err)) {
        modbus_close(line->ctx);
        return KESTO_E_IO;
    }
    line->up = true;
    return KESTO_OK;
}

void rtu_close(void *board)
{
    auto *b = kesto_modbus_of<rtu_board>(board);
    std::erase(b->line->boards, b);
    delete b; // the device closes with its last board
}

} // namespace

extern const kesto_backend kesto_modbus_rtu_backend = {.scheme = "modbus-rtu",
                                                       .parse = rtu_parse,
                                                       .open = rtu_open,
                                                       .close = rtu_close,
                                                       .write = kesto_modbus_write,
                                                       .read = kesto_modbus_read,
                                                       .join = rtu_join};
