// The Modbus TCP backend: a board is one unit of a Modbus TCP server.  Output channel C of port
// P is the 16 coils from coils + (P*8 + C)*16, input channel 8+k the 16 discrete inputs from
// inputs + (P*8 + k)*16, bit 0 at the lowest address.  One request per operation (function 15
// to write, 2 to read inputs, 1 to read outputs back), plus the words owed after a reconnect.
//
// Every call finishes inside the panel's 100-ms tick whatever the server does (see Call).  A
// timeout, a reset or a reply that makes no sense may leave a reply in flight, so the link is
// dropped and a new one tried at most once a second, on a later call; the words last asked for
// are written again as soon as the link is back.
#include "backend.h"
#include "kesto.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include <modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kPorts = 2;
constexpr int kOutputs = 8; // channels 0-7; 8-15 are inputs
constexpr int kWidth = 16;
// The offset of the last coil or input a board uses, from its first.
constexpr unsigned kSpan = kPorts * kOutputs * kWidth - 1;
// Leaves the caller some of the 100-ms tick.
constexpr milliseconds kBudget{90};
constexpr milliseconds kRetry{1000};

struct Board {
    std::string host;
    std::string where; // host:port as written, for messages
    unsigned port = 502;
    unsigned unit = 1;
    unsigned coils = 0;
    unsigned inputs = 0;
    unsigned timeout_ms = 50;

    // Resolved once at open, so that a reconnect inside a tick never waits for a name server.
    sockaddr_storage addr{};
    socklen_t addrlen = 0;
    modbus_t *ctx = nullptr;
    bool connected = false;
    bool lost = false; // a loss was reported and nothing has answered since
    Clock::time_point retry_at{};
    std::optional<uint16_t> wanted[kPorts][kOutputs]; // last word asked for, even if it failed
    bool owed[kPorts][kOutputs] = {};                 // not yet written since the last reconnect
};

struct Key {
    const char *name;
    unsigned min, max;
    unsigned Board::*field;
};

constexpr Key kKeys[] = {
    {"unit", 0, 247, &Board::unit},
    {"coils", 0, 65535 - kSpan, &Board::coils},
    {"inputs", 0, 65535 - kSpan, &Board::inputs},
    {"timeout_ms", 1, unsigned(kBudget.count()), &Board::timeout_ms},
};

bool decimal(const std::string &text, unsigned *out)
{
    if (text.empty() || text.size() > 5)
        return false;
    *out = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        *out = *out * 10 + unsigned(c - '0');
    }
    return true;
}

// Returns what is wrong with the query, or "".
std::string take_query(Board *b, const std::vector<kesto_param> &query)
{
    bool seen[std::size(kKeys)] = {};
    for (const kesto_param &p : query) {
        const Key *k = std::begin(kKeys);
        while (k != std::end(kKeys) && p.key != k->name)
            k++;
        if (k == std::end(kKeys))
            return "unknown parameter '" + p.key + "' (known: unit, coils, inputs, timeout_ms)";
        if (seen[k - kKeys])
            return "parameter '" + p.key + "' given twice";
        seen[k - kKeys] = true;
        unsigned v = 0;
        if (!decimal(p.value, &v) || v < k->min || v > k->max)
            return p.key + " must be " + std::to_string(k->min) + "-" + std::to_string(k->max) +
                   ", not '" + p.value + "'";
        b->*k->field = v;
    }
    return "";
}

void *mb_parse(const kesto_uri *uri, std::string *err)
{
    if (!uri->has_authority) {
        *err = "expected modbus-tcp://HOST[:PORT]?unit=N";
        return nullptr;
    }
    if (!uri->path.empty() && uri->path != "/") {
        *err = "unexpected path '" + uri->path + "'";
        return nullptr;
    }
    auto *b = new Board;
    b->host = uri->host;
    if (uri->port > 0)
        b->port = unsigned(uri->port);
    bool v6 = b->host.find(':') != std::string::npos;
    b->where = (v6 ? "[" + b->host + "]" : b->host) + ":" + std::to_string(b->port);
    *err = take_query(b, uri->query);
    if (!err->empty()) {
        delete b;
        return nullptr;
    }
    return b;
}

// The waits of one call.  The first may take the board's whole timeout; a later one starts only
// if its whole timeout still fits in the call's budget.  So the budget never cuts a request short
// (which would leave its reply in flight and cost the link), and a slow server is caught up with
// a few requests a call instead of never.
struct Call {
    Clock::time_point deadline = Clock::now() + kBudget;
    bool waited = false;

    bool may_wait(const Board *b)
    {
        bool fits = !waited || deadline - Clock::now() >= milliseconds(b->timeout_ms);
        waited = true;
        return fits;
    }
};

// Returns a connected socket, or -1 with errno set (ETIMEDOUT when `ms` runs out).
int connect_within(const sockaddr *sa, socklen_t len, unsigned ms)
{
    int s = socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    int e = 0;
    if (connect(s, sa, len) != 0) {
        e = errno;
        if (e == EINPROGRESS) {
            pollfd p = {s, POLLOUT, 0};
            int n = poll(&p, 1, int(ms));
            socklen_t elen = sizeof e;
            if (n < 0)
                e = errno;
            else if (n == 0)
                e = ETIMEDOUT;
            else if (getsockopt(s, SOL_SOCKET, SO_ERROR, &e, &elen) != 0)
                e = errno;
        }
    }
    if (e != 0) {
        close(s);
        errno = e;
        return -1;
    }
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

uint16_t status_of(int e)
{
    switch (e) {
    case ETIMEDOUT: return KESTO_E_TIMEOUT;
    case EMBBADCRC:
    case EMBBADDATA:
    case EMBBADEXC:
    case EMBUNKEXC:
    case EMBMDATA:
    case EMBBADSLAVE: return KESTO_E_BAD_REPLY;
    case ECONNRESET:
    case ECONNREFUSED:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
    case EBADF:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case EHOSTDOWN: return KESTO_E_OFFLINE;
    default: return KESTO_E_IO;
    }
}

void drop(Board *b, int e)
{
    modbus_close(b->ctx);
    b->connected = false;
    b->retry_at = Clock::now() + kRetry;
    if (!b->lost)
        fprintf(stderr, "kesto: modbus-tcp %s: connection lost: %s\n", b->where.c_str(),
                modbus_strerror(e));
    b->lost = true;
}

// One request.  A call out of time sends nothing and keeps the link; of the failures only a
// Modbus exception keeps it too, being a complete answer that leaves the stream in step.
template <class Request> uint16_t exchange(Board *b, Call *call, Request request)
{
    if (!b->connected)
        return KESTO_E_OFFLINE;
    if (!call->may_wait(b))
        return KESTO_E_TIMEOUT;
    modbus_set_response_timeout(b->ctx, 0, b->timeout_ms * 1000);
    int e = request(b->ctx) < 0 ? errno : 0;
    if (e == 0 || (e >= EMBXILFUN && e <= EMBXGTAR)) {
        if (b->lost)
            fprintf(stderr, "kesto: modbus-tcp %s: reconnected\n", b->where.c_str());
        b->lost = false;
        return uint16_t(e == 0 ? KESTO_OK : KESTO_E_MODBUS + (e - MODBUS_ENOBASE));
    }
    drop(b, e);
    return status_of(e);
}

// Whether the server answered, with the data or with an exception.
bool answered(uint16_t status)
{
    return status == KESTO_OK || status > KESTO_E_MODBUS;
}

unsigned first_coil(const Board *b, uint16_t port, uint16_t channel)
{
    return b->coils + (port * kOutputs + channel) * kWidth;
}

// Writes an owed word; it stays owed unless the server answered.
uint16_t settle(Board *b, Call *call, uint16_t port, uint16_t channel)
{
    uint8_t bits[kWidth];
    for (int i = 0; i < kWidth; i++)
        bits[i] = (*b->wanted[port][channel] >> i) & 1;
    uint16_t status = exchange(b, call, [&](modbus_t *ctx) {
        return modbus_write_bits(ctx, int(first_coil(b, port, channel)), kWidth, bits);
    });
    if (answered(status))
        b->owed[port][channel] = false;
    return status;
}

// Writes the owed words while the call has time; stops at the first one that goes unanswered.
uint16_t catch_up(Board *b, Call *call)
{
    for (uint16_t port = 0; port < kPorts; port++)
        for (uint16_t channel = 0; channel < kOutputs; channel++)
            if (b->owed[port][channel]) {
                uint16_t status = settle(b, call, port, channel);
                if (!answered(status))
                    return status;
            }
    return KESTO_OK;
}

// Reconnects if the link is down and a retry is due.  Every word asked for is then owed, so
// that a restarted server shows the outputs the operator set.
uint16_t link_up(Board *b, Call *call)
{
    if (b->connected)
        return KESTO_OK;
    if (Clock::now() < b->retry_at)
        return KESTO_E_OFFLINE;
    b->retry_at = Clock::now() + kRetry;
    call->may_wait(b); // the call's first wait: always granted
    int s = connect_within(reinterpret_cast<const sockaddr *>(&b->addr), b->addrlen, b->timeout_ms);
    if (s < 0)
        return KESTO_E_OFFLINE;
    modbus_set_socket(b->ctx, s);
    b->connected = true;
    for (uint16_t port = 0; port < kPorts; port++)
        for (uint16_t channel = 0; channel < kOutputs; channel++)
            b->owed[port][channel] = b->wanted[port][channel].has_value();
    return KESTO_OK;
}

uint16_t mb_open(void *board, std::string *err)
{
    auto *b = static_cast<Board *>(board);
    std::string service = std::to_string(b->port);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *list = nullptr;
    int rc = getaddrinfo(b->host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        *err = "cannot connect to " + b->where + ": " +
               (rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc));
        return KESTO_E_OFFLINE;
    }
    Call call;
    int s = -1;
    int e = ETIMEDOUT;
    for (addrinfo *ai = list; ai && s < 0 && call.may_wait(b); ai = ai->ai_next) {
        s = connect_within(ai->ai_addr, ai->ai_addrlen, b->timeout_ms);
        e = errno;
        if (s >= 0) {
            memcpy(&b->addr, ai->ai_addr, ai->ai_addrlen);
            b->addrlen = ai->ai_addrlen;
        }
    }
    freeaddrinfo(list);
    if (s < 0) {
        *err = "cannot connect to " + b->where + ": " + strerror(e);
        return status_of(e);
    }
    // The context never connects by itself (the socket is ours), so its node is only a label.
    b->ctx = modbus_new_tcp_pi(b->host.c_str(), service.c_str());
    if (!b->ctx) {
        e = errno;
        close(s);
        *err = "cannot set up Modbus for " + b->where + ": " + modbus_strerror(e);
        return KESTO_E_IO;
    }
    modbus_set_slave(b->ctx, int(b->unit));
    // No byte timeout: the response timeout then bounds the whole reply, not just its first
    // byte, so a server that trickles its answer cannot stretch a call.
    modbus_set_byte_timeout(b->ctx, 0, 0);
    modbus_set_socket(b->ctx, s);
    b->connected = true;
    return KESTO_OK;
}

void mb_close(void *board)
{
    auto *b = static_cast<Board *>(board);
    if (b->ctx) {
        modbus_close(b->ctx);
        modbus_free(b->ctx);
    }
    delete b;
}

uint16_t mb_write(void *board, uint16_t port, uint16_t channel, uint16_t bits)
{
    auto *b = static_cast<Board *>(board);
    if (port >= kPorts)
        return KESTO_E_BAD_PORT;
    if (channel >= kOutputs)
        return KESTO_E_BAD_CHANNEL;
    b->wanted[port][channel] = bits;
    b->owed[port][channel] = true;
    Call call;
    uint16_t status = link_up(b, &call);
    if (status != KESTO_OK)
        return status;
    status = settle(b, &call, port, channel);
    catch_up(b, &call); // the other owed words, if time is left; they are not this call's result
    return status;
}

// An output channel reads back the coils themselves (function 1), so the panel sees what the
// server holds, not what the library last asked for.
uint16_t mb_read(void *board, uint16_t port, uint16_t channel, uint16_t *bits)
{
    auto *b = static_cast<Board *>(board);
    *bits = 0;
    if (port >= kPorts)
        return KESTO_E_BAD_PORT;
    if (channel >= 2 * kOutputs)
        return KESTO_E_BAD_CHANNEL;
    Call call;
    uint16_t status = link_up(b, &call);
    if (status == KESTO_OK)
        status = catch_up(b, &call);
    if (status != KESTO_OK)
        return status;
    uint8_t got[kWidth] = {};
    bool output = channel < kOutputs;
    status = exchange(b, &call, [&](modbus_t *ctx) {
        if (output)
            return modbus_read_bits(ctx, int(first_coil(b, port, channel)), kWidth, got);
        unsigned first = b->inputs + (port * kOutputs + channel - kOutputs) * kWidth;
        return modbus_read_input_bits(ctx, int(first), kWidth, got);
    });
    if (status == KESTO_OK)
        for (int i = 0; i < kWidth; i++)
            *bits |= uint16_t((got[i] & 1) << i);
    return status;
}

} // namespace

extern const kesto_backend kesto_modbus_backend = {
    "modbus-tcp", mb_parse, mb_open, mb_close, mb_write, mb_read,
};
