#include "kesto/scan.h"

#include "modbus_rtu_exchange.h"
#include "modbus_rtu_timing.h"
#include "modbus_serial.h"
#include "params.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <modbus.h>

#include <modbus-rtu.h>

struct kesto_scan_line {
    std::string text;  // the CONNECTION as given
    bool rtu = false;  // modbus-rtu: (else modbus-tcp://)
    std::string where; // the device, or host:port
    std::string host;  // TCP: the host, brackets removed
    unsigned port = 502;
    kesto_serial_settings serial; // RTU: the line's settings, checked as the driver checks them
    kesto_rs485_saved rs485;      // RTU: the serial driver's RS-485 settings, put back at close
    kesto_echo_watch echo;        // RTU: what came back of the requests
    unsigned timeout_ms = 0, gap_ms = 0;
    unsigned address[kesto_scan_functions] = {}; // where each read asks, from out= and in=
    modbus_t *ctx = nullptr;
    std::chrono::steady_clock::time_point quiet_from{}; // the end of the last exchange
};

namespace
{

// A read request is 8 characters and the reply to a read of 16 bits or one register 7.
constexpr unsigned exchange_chars = 15;

bool fail(std::string *err, std::string reason)
{
    return kesto_fail(err, std::move(reason));
}

std::chrono::microseconds frame_gap(const kesto_scan_line &l)
{
    double ms = kesto_frame_gap_ms(l.serial.baud, l.serial.char_bits());
    return std::chrono::microseconds(long(std::ceil(ms * 1000)));
}

// What a reply may take unless the line says: a TCP server or gateway answers well inside the
// library's default; on a serial line a read and its reply on the wire and a module's 10 ms to
// act on it.
unsigned default_timeout(const kesto_scan_line &l)
{
    if (!l.rtu)
        return 50;
    double wire = 1000.0 * exchange_chars * l.serial.char_bits() / l.serial.baud +
                  frame_gap(l).count() / 1000.0;
    return std::max(20u, unsigned(std::ceil(wire + 10)));
}

// "TABLE:ADDRESS" of out= or in= into the address each read of that table asks.
bool take_side(const std::string &key, const std::string &value, bool out, unsigned *address,
               std::string *err)
{
    struct table {
        const char *name;
        unsigned function;
    };
    static constexpr table tables[] = {{"coils", 1}, {"discrete", 2}, {"holding", 3}, {"input", 4}};
    size_t colon = value.find(':');
    std::string_view name = std::string_view(value).substr(0, colon);
    for (const table &t : tables) {
        bool allowed = !out || t.function == 1 || t.function == 3;
        if (allowed && colon != std::string::npos && name == t.name)
            return kesto_parse_number(value.substr(colon + 1), 0, 65535, KESTO_DECIMAL,
                                      key + "=" + t.name + ": address", &address[t.function - 1],
                                      err);
    }
    return fail(err,
                key + " must be " +
                    (out ? "coils:ADDRESS or holding:ADDRESS"
                         : "discrete:ADDRESS, coils:ADDRESS, input:ADDRESS or holding:ADDRESS") +
                    ", not " + kesto_quoted(value));
}

bool parse_host(std::string_view head, kesto_scan_line *l, std::string *err)
{
    if (!head.empty() && head.back() == '/')
        head.remove_suffix(1);
    std::string_view port;
    if (head.starts_with('[')) {
        size_t close = head.find(']');
        if (close == std::string_view::npos || (close + 1 < head.size() && head[close + 1] != ':'))
            return fail(err, "bad IPv6 address in " + kesto_quoted(head));
        l->host = head.substr(1, close - 1);
        port = close + 1 < head.size() ? head.substr(close + 2) : "";
        l->where = "[" + l->host + "]";
    } else {
        size_t colon = head.find(':');
        l->host = head.substr(0, colon);
        port = colon == std::string_view::npos ? "" : head.substr(colon + 1);
        l->where = l->host;
    }
    if (l->host.empty())
        return fail(err, "modbus-tcp:// names no host");
    if (head.find(':') != std::string_view::npos && !head.starts_with('[') && port.empty())
        return fail(err, "empty port");
    if (!port.empty() && !kesto_parse_number(port, 1, 65535, KESTO_DECIMAL, "port", &l->port, err))
        return false;
    l->where += ":" + std::to_string(l->port);
    return true;
}

// The query's key=value pairs.
bool split_query(std::string_view query, std::vector<kesto_param> *params, std::string *err)
{
    while (!query.empty()) {
        std::string_view item = query.substr(0, query.find('&'));
        query.remove_prefix(std::min(query.size(), item.size() + 1));
        size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            return fail(err, "parameter " + kesto_quoted(item) + " has no value");
        params->push_back({std::string(item.substr(0, eq)), std::string(item.substr(eq + 1))});
    }
    return true;
}

// Reads and drops what is still coming on a serial line (the rest of a late or garbled reply)
// until it has been quiet for a frame gap, for at most the line's timeout.
void drain(kesto_scan_line *l)
{
    int fd = modbus_get_socket(l->ctx);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(l->timeout_ms);
    int quiet_ms = std::max(2, int(std::ceil(frame_gap(*l).count() / 1000.0)));
    char junk[256];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0 || read(fd, junk, sizeof junk) <= 0)
            break;
    }
    modbus_flush(l->ctx);
}

// A TCP connection after no reply or a garbled one may still carry the late reply, which would
// put every later request out of step: it is made anew.
bool reconnect(kesto_scan_line *l, std::string *err)
{
    modbus_close(l->ctx);
    if (modbus_connect(l->ctx) == 0)
        return true;
    int e = errno == EINPROGRESS ? ETIMEDOUT : errno;
    return fail(err, "lost the connection to " + l->where + ": " + strerror(e));
}

// One read; 0 or its errno.  A serial line's goes as the RTU backend's requests go, its echo
// read back where the line has one.
int ask_once(kesto_scan_line *l, unsigned unit, unsigned function, int address)
{
    if (l->rtu) {
        kesto_rtu_request request = kesto_rtu_request_of(
            uint8_t(unit), uint8_t(function), unsigned(address), function <= 2 ? 16 : 1, 0);
        kesto_rtu_result result =
            kesto_rtu_exchange(l->ctx, l->serial.echo, request, l->timeout_ms);
        l->echo.note(result.echo, "modbus-rtu " + l->where);
        return result.error;
    }
    uint8_t bits[16];
    uint16_t reg;
    int rc = function == 1   ? modbus_read_bits(l->ctx, address, 16, bits)
             : function == 2 ? modbus_read_input_bits(l->ctx, address, 16, bits)
             : function == 3 ? modbus_read_registers(l->ctx, address, 1, &reg)
                             : modbus_read_input_registers(l->ctx, address, 1, &reg);
    return rc < 0 ? errno : 0;
}

} // namespace

namespace
{

bool parse(const std::string &text, kesto_scan_line *l, std::string *err)
{
    l->text = text;
    const std::string rtu = "modbus-rtu:", tcp = "modbus-tcp://";
    std::string_view rest = text;
    if (rest.starts_with(rtu))
        l->rtu = true, rest.remove_prefix(rtu.size());
    else if (rest.starts_with(tcp))
        rest.remove_prefix(tcp.size());
    else
        return fail(err, "CONNECTION must be modbus-rtu:DEVICE[?PARAMETERS] or "
                         "modbus-tcp://HOST[:PORT][?PARAMETERS], not " +
                             kesto_quoted(text));
    size_t mark = rest.find('?');
    std::string_view head = rest.substr(0, mark);
    std::vector<kesto_param> params;
    if (!split_query(mark == std::string_view::npos ? "" : rest.substr(mark + 1), &params, err))
        return false;
    if (l->rtu) {
        if (head.empty())
            return fail(err, "modbus-rtu: names no device");
        l->where = head.find('/') == std::string_view::npos ? "/dev/" + std::string(head)
                                                            : std::string(head);
    } else if (!parse_host(head, l, err)) {
        return false;
    }
    for (const kesto_param &p : params)
        if (p.key == "unit")
            return fail(err, "CONNECTION names no unit: the scan asks each unit of --units");
    unsigned coils = 0, inputs = 0;
    bool coils_given = false, inputs_given = false, timeout_given = false;
    std::string out, in, write;
    kesto_serial_params serial;
    std::vector<kesto_key> keys = {
        kesto_number_key("timeout_ms", 1, 90, &l->timeout_ms, &timeout_given),
        kesto_number_key("gap_ms", 0, 40, &l->gap_ms),
        kesto_number_key("coils", 0, 65535, &coils, &coils_given),
        kesto_number_key("inputs", 0, 65535, &inputs, &inputs_given),
        kesto_text_key("out", &out),
        kesto_text_key("in", &in),
        kesto_text_key("write", &write), // a board line's; a scan writes nothing
    };
    if (l->rtu)
        keys.insert(keys.end(), {kesto_number_key("baud", 1200, 115200, &serial.baud),
                                 kesto_text_key("parity", &serial.parity),
                                 kesto_number_key("stop", 1, 2, &serial.stop),
                                 kesto_text_key("rs485", &serial.rs485),
                                 kesto_number_key("rts_delay_us", 0, 10000, &serial.rts_delay_us,
                                                  &serial.rts_delay_given),
                                 kesto_text_key("echo", &serial.echo)});
    if (!kesto_take_params(params, keys, err))
        return false;
    if (inputs_given)
        l->address[1] = inputs;
    if (!in.empty() && !take_side("in", in, false, l->address, err))
        return false;
    if (coils_given)
        l->address[0] = coils;
    if (!out.empty() && !take_side("out", out, true, l->address, err))
        return false;
    if (l->rtu && !kesto_serial_check(serial, l->gap_ms, &l->serial, err))
        return false;
    if (!timeout_given)
        l->timeout_ms = default_timeout(*l);
    return true;
}

} // namespace

kesto_scan_line *kesto_scan_parse(const std::string &text, std::string *err)
{
    auto *line = new kesto_scan_line;
    if (parse(text, line, err))
        return line;
    delete line;
    return nullptr;
}

bool kesto_scan_is_serial(const kesto_scan_line *line)
{
    return line->rtu;
}

bool kesto_scan_open(kesto_scan_line *l, std::string *err)
{
    std::string head = "cannot open " + l->where + ": ";
    if (l->rtu) {
        struct stat st;
        if (stat(l->where.c_str(), &st) != 0)
            return fail(err, head + strerror(errno));
        if (!S_ISCHR(st.st_mode))
            return fail(err, head + "not a serial device");
        l->ctx = modbus_new_rtu(l->where.c_str(), int(l->serial.baud), l->serial.parity, 8,
                                int(l->serial.stop));
    } else {
        l->ctx = modbus_new_tcp_pi(l->host.c_str(), std::to_string(l->port).c_str());
        head = "cannot connect to " + l->where + ": ";
    }
    if (!l->ctx)
        return fail(err, head + modbus_strerror(errno));
    modbus_set_response_timeout(l->ctx, 0, l->timeout_ms * 1000);
    // The response timeout then bounds the whole reply, not just its first byte.
    modbus_set_byte_timeout(l->ctx, 0, 0);
    if (modbus_connect(l->ctx) != 0) {
        int e = errno == EINPROGRESS ? ETIMEDOUT : errno;
        return fail(err, head + strerror(e));
    }
    if (!l->rtu)
        return true;
    // Another master on the line (a panel, say) would garble the scan's frames and it theirs.
    int fd = modbus_get_socket(l->ctx);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0)
        return fail(err, head + "busy: another program holds it");
    return kesto_serial_set_direction(l->ctx, l->where, l->serial, &l->rs485, err);
}

void kesto_scan_free(kesto_scan_line *l)
{
    if (l->ctx) {
        kesto_serial_restore_direction(l->ctx, l->rs485);
        modbus_close(l->ctx);
        modbus_free(l->ctx);
    }
    delete l;
}

bool kesto_scan_ask(kesto_scan_line *l, unsigned unit, unsigned function, kesto_scan_reply *reply,
                    int *exception, std::string *err)
{
    *reply = kesto_scan_reply::none;
    auto quiet = std::max<std::chrono::microseconds>(std::chrono::milliseconds(l->gap_ms),
                                                     l->rtu ? frame_gap(*l)
                                                            : std::chrono::microseconds::zero());
    int a = int(l->address[function - 1]);
    // A reply that is not this request's (another unit's late one, a garbled frame) leaves this
    // unit's own still to come: the line is cleaned and the request asked once more.
    for (int attempt = 0; attempt < 2; attempt++) {
        std::this_thread::sleep_until(l->quiet_from + quiet);
        modbus_set_slave(l->ctx, int(unit));
        int e = ask_once(l, unit, function, a);
        l->quiet_from = std::chrono::steady_clock::now();
        if (e == 0) {
            *reply = kesto_scan_reply::data;
            return true;
        }
        if (e > MODBUS_ENOBASE && e < MODBUS_ENOBASE + MODBUS_EXCEPTION_MAX) {
            *reply = kesto_scan_reply::exception;
            *exception = e - MODBUS_ENOBASE;
            return true;
        }
        if (l->rtu)
            drain(l);
        else if (!reconnect(l, err))
            return false;
        if (e == ETIMEDOUT)
            return true;
    }
    return true;
}
