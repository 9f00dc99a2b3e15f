#include "kesto/scan.h"

#include "backend.h"
#include "modbus_common.h"
#include "modbus_refusal.h"
#include "modbus_scan_board.h"
#include "modbus_serial.h"
#include "params.h"
#include "uri.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <poll.h>
#include <thread>

// One setting of the line: a serial line's rate and parity, as a board line writes them (a TCP
// line has one setting, with neither).
struct kesto_scan_setting {
    std::string baud, parity;
};

struct kesto_scan_line {
    const kesto_backend *backend = nullptr;
    kesto_uri uri;                  // the CONNECTION, its query without baud, parity and stop
    std::string baud, parity, stop; // a serial line's own, as given or by default
    std::vector<kesto_scan_setting> settings;
};

namespace
{

const std::string rtu_scheme = "modbus-rtu", tcp_scheme = "modbus-tcp";
constexpr char parities[] = {'N', 'E', 'O'};

bool rtu(const kesto_scan_line &l)
{
    return l.backend == &kesto_modbus_rtu_backend;
}

// Takes the value of `key` out of the query into *value, if it is there.
void take(std::vector<kesto_param> *query, const char *key, std::string *value)
{
    auto at = std::find_if(query->begin(), query->end(),
                           [&](const kesto_param &p) { return p.key == key; });
    if (at == query->end())
        return;
    *value = at->value;
    query->erase(at);
}

// The setting's keys as a board line writes them: stop bits only with no parity bit (a Modbus
// character is 11 bits), as the line gave them.
std::vector<kesto_param> setting_keys(const kesto_scan_line &l, const kesto_scan_setting &s)
{
    if (!rtu(l))
        return {};
    std::vector<kesto_param> keys = {{"baud", s.baud}};
    if (s.parity != "N")
        keys.push_back({"parity", s.parity});
    else if (l.stop != "1")
        keys.push_back({"stop", l.stop});
    return keys;
}

// "19200 8E1"
std::string setting_text(const kesto_scan_line &l, const kesto_scan_setting &s)
{
    if (!rtu(l))
        return "";
    return s.baud + " 8" + s.parity + (s.parity == "N" ? l.stop : "1");
}

// One setting of the line as the backend holds a board of it (unit 1 until the scan sets the
// unit of each request), opened by the backend as the driver opens it.
class scan_board
{
  public:
    scan_board(const kesto_scan_line &l, const kesto_scan_setting &s, std::string *err)
        : backend_(l.backend)
    {
        kesto_uri uri = l.uri;
        std::vector<kesto_param> keys = setting_keys(l, s);
        uri.query.insert(uri.query.end(), keys.begin(), keys.end());
        uri.query.push_back({"unit", "1"});
        state_ = backend_->parse(&uri, err);
    }
    ~scan_board()
    {
        if (state_)
            backend_->close(state_);
    }
    scan_board(const scan_board &) = delete;
    scan_board &operator=(const scan_board &) = delete;

    bool parsed() const { return state_ != nullptr; }
    bool open(std::string *err) { return backend_->open(state_, err) == KESTO_OK; }
    kesto_modbus_board *board() const { return kesto_modbus_of<kesto_modbus_board>(state_); }

  private:
    const kesto_backend *backend_;
    void *state_ = nullptr;
};

// Where a scan's read of `function` asks: the line's out= or in= address in that table, else 0.
unsigned address_of(const kesto_modbus_map &map, unsigned function)
{
    auto t = kesto_modbus_table(function - 1);
    return map.out.table == t ? map.out.first : map.in.table == t ? map.in.first : 0;
}

// A reply that belongs to another request: another unit's, or another function's.
bool foreign(int e)
{
    return e == EMBBADSLAVE || e == EMBBADDATA;
}

// Asks the board's unit for the read of `function`.  A reply for another request (a late one)
// is counted in *late, the line brought back in step and the request asked once more; false
// when the line is lost.
bool ask(kesto_modbus_board *b, unsigned function, kesto_scan_reply *reply, int *exception,
         size_t *late, std::string *err)
{
    unsigned address = address_of(b->map, function);
    bool bits = function <= 2;
    kesto_modbus_request r{uint8_t(function), address, bits ? 16u : 1u, false, 0, 0};
    *reply = kesto_scan_reply::none;
    for (int attempt = 0; attempt < 2; attempt++) {
        kesto_modbus_link *link = b->link;
        std::this_thread::sleep_until(link->quiet_from + link->quiet);
        // A late reply that came in the quiet time is dropped here, where it is counted.
        pollfd pending = {modbus_get_socket(link->ctx), POLLIN, 0};
        if (poll(&pending, 1, 0) > 0) {
            int dropped = b->transport->resync(b, 0);
            if (dropped < 0)
                return kesto_fail(err, b->label + ": lost the line");
            *late += size_t(dropped > 0);
        }
        uint16_t got = 0;
        int e = kesto_modbus_send(b, r, 0, &got);
        if (e == 0) {
            *reply = kesto_scan_reply::data;
            return true;
        }
        if (e > MODBUS_ENOBASE && e < MODBUS_ENOBASE + MODBUS_EXCEPTION_MAX) {
            *reply = kesto_scan_reply::exception;
            *exception = e - MODBUS_ENOBASE;
            return true;
        }
        int dropped = b->transport->resync(b, e);
        if (dropped < 0)
            return kesto_fail(err, b->label + ": lost the line: " + modbus_strerror(e));
        *late += size_t(dropped > 0) + size_t(foreign(e));
        if (!foreign(e) && e != EMBBADCRC)
            return true;
    }
    return true;
}

// Asks one unit: the first read, and only when it answered the other three and the first again.
bool ask_unit(kesto_modbus_board *b, kesto_scan_unit *u, size_t *late, bool *found,
              std::string *err)
{
    *found = false;
    b->unit = u->unit;
    if (!ask(b, 1, &u->reply[0], &u->exception[0], late, err))
        return false;
    if (u->reply[0] == kesto_scan_reply::none)
        return true;
    for (unsigned f = 2; f <= kesto_scan_functions; f++)
        if (!ask(b, f, &u->reply[f - 1], &u->exception[f - 1], late, err))
            return false;
    kesto_scan_reply again;
    int exception = 0;
    if (!ask(b, 1, &again, &exception, late, err))
        return false;
    *found = again == u->reply[0];
    return true;
}

// The board line the unit's answers support, or why there is none.
void suggest(const kesto_scan_line &l, const kesto_scan_setting &s, const kesto_modbus_map &map,
             kesto_scan_unit *u)
{
    kesto_uri head = l.uri;
    head.query.clear();
    std::vector<kesto_param> params = setting_keys(l, s);
    for (const kesto_param &p : l.uri.query)
        if (p.key != "coils" && p.key != "inputs" && p.key != "out" && p.key != "in")
            params.push_back(p);
    kesto_scan_answers a;
    for (unsigned f = 1; f <= kesto_scan_functions; f++) {
        a.data[f - 1] = u->reply[f - 1] == kesto_scan_reply::data;
        a.address[f - 1] = address_of(map, f);
    }
    kesto_scan_board_line(kesto_modbus_connection(head), u->unit, params, a, &u->board_line,
                          &u->why);
}

bool add_setting(kesto_scan_line *l, const kesto_scan_setting &s, std::string *err)
{
    scan_board check(*l, s, err);
    if (!check.parsed())
        return false;
    l->settings.push_back(s);
    return true;
}

} // namespace

kesto_scan_line *kesto_scan_parse(const std::string &text, std::string *err)
{
    auto l = std::make_unique<kesto_scan_line>();
    std::string scheme = text.substr(0, text.find(':'));
    l->backend = scheme == rtu_scheme   ? &kesto_modbus_rtu_backend
                 : scheme == tcp_scheme ? &kesto_modbus_tcp_backend
                                        : nullptr;
    if (!l->backend) {
        kesto_fail(err, "CONNECTION must be modbus-rtu:DEVICE[?PARAMETERS] or "
                        "modbus-tcp://HOST[:PORT][?PARAMETERS], not " +
                            kesto_quoted(text));
        return nullptr;
    }
    if (!kesto_uri_parse(text, &l->uri, err)) {
        *err += kesto_uri_form_hint(text, *l->backend);
        return nullptr;
    }
    std::vector<kesto_param> &query = l->uri.query;
    if (std::any_of(query.begin(), query.end(),
                    [](const kesto_param &p) { return p.key == "unit"; })) {
        kesto_fail(err, "CONNECTION names no unit: the scan asks each unit of --units");
        return nullptr;
    }
    kesto_scan_setting own;
    if (rtu(*l)) {
        l->baud = "9600", l->parity = "N", l->stop = "1";
        take(&query, "baud", &l->baud);
        take(&query, "parity", &l->parity);
        take(&query, "stop", &l->stop);
        own = {l->baud, l->parity};
    }
    if (!add_setting(l.get(), own, err))
        return nullptr;
    return l.release();
}

void kesto_scan_free(kesto_scan_line *line)
{
    delete line;
}

bool kesto_scan_is_serial(const kesto_scan_line *line)
{
    return rtu(*line);
}

bool kesto_scan_sweep(kesto_scan_line *l, const std::string &bauds, const std::string &parity_list,
                      std::string *err)
{
    if (bauds.empty() && parity_list.empty())
        return true;
    if (!rtu(*l))
        return kesto_fail(err, "--baud and --parity sweep a serial line's settings; a modbus-tcp "
                               "line has none");
    std::vector<unsigned> rates;
    if (bauds == "all")
        rates.assign(std::begin(kesto_serial_rates), std::end(kesto_serial_rates));
    else if (bauds.empty())
        rates.push_back(unsigned(std::stoul(l->baud)));
    else if (!kesto_parse_list(bauds, 115200, std::size(kesto_serial_rates), "--baud", "rate",
                               &rates, err))
        return false;
    std::vector<std::string> with;
    if (parity_list == "all")
        for (char p : parities)
            with.emplace_back(1, p);
    else if (parity_list.empty())
        with.push_back(l->parity);
    else
        for (size_t at = 0; at <= parity_list.size();) {
            size_t comma = std::min(parity_list.find(',', at), parity_list.size());
            with.push_back(parity_list.substr(at, comma - at));
            at = comma + 1;
        }
    l->settings.clear();
    for (unsigned rate : rates)
        for (const std::string &p : with) {
            std::string why;
            // A rate the driver cannot keep a call's time at is no setting to find a module at.
            if (!add_setting(l, {std::to_string(rate), p}, &why) && bauds != "all")
                return kesto_fail(err,
                                  "--baud " + std::to_string(rate) + " --parity " + p + ": " + why);
        }
    return true;
}

size_t kesto_scan_settings(const kesto_scan_line *line)
{
    return line->settings.size();
}

bool kesto_scan_run(kesto_scan_line *l, const std::vector<unsigned> &units,
                    const kesto_scan_events &events, kesto_scan_totals *totals, std::string *err)
{
    std::vector<unsigned> left = units;
    for (const kesto_scan_setting &s : l->settings) {
        scan_board open(*l, s, err);
        if (!open.parsed() || !open.open(err))
            return false;
        kesto_modbus_board *b = open.board();
        std::string text = setting_text(*l, s);
        std::vector<unsigned> silent;
        for (size_t i = 0; i < left.size(); i++) {
            if (events.progress)
                events.progress(text, i, left.size(), totals->found);
            kesto_scan_unit u;
            u.unit = left[i];
            u.settings = text;
            bool found = false;
            if (!ask_unit(b, &u, &totals->late, &found, err))
                return false;
            if (!found) {
                silent.push_back(u.unit);
                continue;
            }
            totals->found++;
            suggest(*l, s, b->map, &u);
            if (events.found)
                events.found(u);
        }
        left = std::move(silent);
    }
    return true;
}

const char *kesto_scan_function_name(unsigned function)
{
    return kesto_modbus_function_name(uint8_t(function));
}

std::string kesto_scan_exception_name(int code)
{
    return kesto_modbus_exception_name(code);
}
