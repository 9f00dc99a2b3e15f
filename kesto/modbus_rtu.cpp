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
// driver's RS-485 mode or the library (by RTS, around each request) does it.  Where the adapter
// hears its own transmission (echo=on), each request is read back before its reply
// (modbus_rtu_exchange.h).
#include "backend.h"
#include "backend_support.h"
#include "config.h"
#include "kesto.h"
#include "modbus_common.h"
#include "modbus_rtu_exchange.h"
#include "modbus_rtu_timing.h"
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

constexpr char form[] =
    "modbus-rtu:DEVICE?unit=N[&baud=B][&parity=N|E|O][&stop=1|2] (no '//', e.g. "
    "modbus-rtu:/dev/ttyUSB0?unit=1)";

struct rtu_board;

// One serial device and the boards on it.
struct rtu_line : kesto_modbus_link {
    std::string device;
    kesto_serial_settings settings;
    size_t first_line = 0;           // the board line that named it first, for conflicts
    std::vector<rtu_board *> boards; // in line order
    kesto_streak lost;               // of the device itself going away
    kesto_echo_watch echo;           // what came back of the requests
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
        kesto_text_key("echo", &p.echo),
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
    if (!timeout_given)
        b->timeout_ms = kesto_rtu_default_timeout_ms(s);
    if (!kesto_rtu_check_timing(s, b->timeout_ms, err))
        return nullptr;
    line->quiet = kesto_rtu_quiet(s);
    b->label = "modbus-rtu " + line->device;
    b->scan_connection = kesto_modbus_connection(*uri);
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

// Opens the line's device (its context made) and sets up the line's direction; on failure sets
// *err and returns the status.
uint16_t open_line(rtu_line *line, std::string *err)
{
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

bool rtu_reopen(kesto_modbus_board *mb, unsigned)
{
    rtu_line *line = static_cast<rtu_board *>(mb)->line.get();
    std::string err;
    if (open_line(line, &err) != KESTO_OK)
        return false;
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
    if (e == kesto_ecollision || e == kesto_ewrong_echo) {
        line->unsettled = true; // the line's fault, said by the echo's watch, not the unit's
        return;
    }
    if (device_gone(e)) {
        modbus_close(line->ctx);
        line->up = false;
        line->reopen.defer();
        line->lost.fail("modbus-rtu %s: device lost: %s", line->device.c_str(), modbus_strerror(e));
        return;
    }
    line->unsettled = true;
    if (b->ever_answered)
        b->streak.fail("modbus-rtu %s unit %u: not answering: %s", line->device.c_str(), b->unit,
                       modbus_strerror(e));
    else
        b->streak.fail("modbus-rtu %s unit %u: no answer since the line was opened (%s): check the "
                       "unit id, baud rate and parity, or find the unit with kesto-io scan '%s'",
                       line->device.c_str(), b->unit, modbus_strerror(e),
                       b->scan_connection.c_str());
}

void rtu_answered_again(kesto_modbus_board *mb)
{
    auto *b = static_cast<rtu_board *>(mb);
    b->streak.recover("modbus-rtu %s unit %u: answering again", b->line->device.c_str(), b->unit);
}

// The rest of a late or garbled reply may still be arriving after a fault: reads and drops what
// comes until the line has been silent for a frame gap, for at most `most` (so that a module that
// never stops talking costs a few milliseconds, not the call).  Returns how many bytes it dropped.
size_t drain(rtu_line *line, std::chrono::milliseconds most)
{
    using std::chrono::milliseconds;
    const kesto_serial_settings &s = line->settings;
    int gap_ms = std::clamp(int(std::ceil(kesto_frame_gap_ms(s.baud, s.char_bits()))), 2, 4);
    auto until = kesto_modbus_clock::now() + std::min(milliseconds(2 * gap_ms), most);
    int fd = modbus_get_socket(line->ctx);
    char junk[256];
    size_t dropped = 0;
    for (;;) {
        auto left = std::chrono::duration_cast<milliseconds>(until - kesto_modbus_clock::now());
        pollfd p = {fd, POLLIN, 0};
        ssize_t n = 0;
        if (left.count() <= 0 || poll(&p, 1, std::min(gap_ms, int(left.count()))) <= 0 ||
            (n = read(fd, junk, sizeof junk)) <= 0)
            return dropped;
        dropped += size_t(n);
    }
}

// A request may go out only on a quiet line: after a fault, the line is drained first (the wait
// never more than the call can spare beside the request's own timeout).
void rtu_prepare(kesto_modbus_board *mb)
{
    rtu_line *line = static_cast<rtu_board *>(mb)->line.get();
    if (line->unsettled) {
        line->unsettled = false;
        drain(line, kesto_modbus_budget - std::chrono::milliseconds(mb->timeout_ms));
    }
    modbus_flush(line->ctx);
}

int rtu_perform(kesto_modbus_board *mb, const kesto_modbus_request &r, uint16_t value,
                uint16_t *got)
{
    auto *b = static_cast<rtu_board *>(mb);
    rtu_line *line = b->line.get();
    kesto_rtu_request request =
        kesto_rtu_request_of(uint8_t(b->unit), r.function, r.address, r.count, value);
    kesto_rtu_result result =
        kesto_rtu_exchange(line->ctx, line->settings.echo, request, b->timeout_ms);
    line->echo.note(result.echo, "modbus-rtu " + line->device);
    *got = result.word;
    errno = result.error;
    return result.error == 0 ? 0 : -1;
}

int rtu_resync(kesto_modbus_board *mb, int e)
{
    rtu_line *line = static_cast<rtu_board *>(mb)->line.get();
    if (device_gone(e))
        return -1;
    line->unsettled = false;
    return int(drain(line, std::chrono::milliseconds(mb->timeout_ms)));
}

const kesto_modbus_transport rtu_transport = {.reopen = rtu_reopen,
                                              .reopen_waits = false,
                                              .fault = rtu_fault,
                                              .answered_again = rtu_answered_again,
                                              .resync = rtu_resync,
                                              .prepare = rtu_prepare,
                                              .perform = rtu_perform};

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
    return open_line(line, err);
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
                                                       .join = rtu_join,
                                                       .form = form};
