// The Modbus TCP backend: a board is one unit of a Modbus TCP server, mapped and driven as in
// modbus_common.h.
//
// Every call finishes inside the panel's 100-ms tick whatever the server does.  A timeout, a
// reset or a reply that makes no sense may leave a reply in flight, so the link is dropped and a
// new one tried at most once a second, on a later call; the words last asked for are written
// again as soon as the link is back.
#include "backend.h"
#include "kesto.h"
#include "modbus_common.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr char form[] = "modbus-tcp://HOST[:PORT][?unit=N] (with '//', e.g. "
                        "modbus-tcp://192.168.1.20:502?unit=1)";

// What a connection attempt or a reply may take unless the board line says: a server on the
// local network answers in well under a millisecond, so this forgives a busy one and still leaves
// room in the call for a reconnect.
constexpr unsigned default_timeout_ms = 50;

struct tcp_board : kesto_modbus_board {
    std::string host;
    std::string where; // host:port as written, for messages
    unsigned port = 502;
    // Resolved once at open, so that a reconnect inside a tick never waits for a name server.
    sockaddr_storage addr{};
    socklen_t addrlen = 0;
    kesto_modbus_link connection;
};

extern const kesto_modbus_transport tcp_transport;

// A request may first have to wait out the gap, then its whole timeout, within one call.  (A
// word written coil by coil need not fit one call: what does not is sent by the next calls.)
bool fits_budget(const tcp_board &b, std::string *err)
{
    const unsigned budget = unsigned(kesto_modbus_budget.count());
    std::string gap = "gap_ms=" + std::to_string(b.map.gap_ms);
    std::string timeout = "timeout_ms=" + std::to_string(b.timeout_ms);
    if (b.timeout_ms + b.map.gap_ms <= budget)
        return true;
    return kesto_fail(err, timeout + " and " + gap + " cannot fit in one call of " +
                               std::to_string(budget) + " ms; beside " + timeout +
                               " at most gap_ms=" + std::to_string(budget - b.timeout_ms) +
                               " fits");
}

void *tcp_parse(const kesto_uri *uri, std::string *err)
{
    if (!uri->has_authority) {
        kesto_fail(err, "expected " + std::string(form));
        return nullptr;
    }
    if (!uri->path.empty() && uri->path != "/") {
        kesto_fail(err, "unexpected path '" + uri->path + "'");
        return nullptr;
    }
    auto b = std::make_unique<tcp_board>();
    b->transport = &tcp_transport;
    b->link = &b->connection;
    b->host = uri->host;
    if (uri->port > 0)
        b->port = unsigned(uri->port);
    bool v6 = b->host.find(':') != std::string::npos;
    b->where = (v6 ? "[" + b->host + "]" : b->host) + ":" + std::to_string(b->port);
    bool timeout_given = false;
    if (!kesto_modbus_take_params(uri->query, 0, {}, b.get(), nullptr, &timeout_given, err))
        return nullptr;
    b->scan_connection = kesto_modbus_connection(*uri);
    if (!timeout_given)
        b->timeout_ms = default_timeout_ms;
    if (!fits_budget(*b, err))
        return nullptr;
    b->label = "modbus-tcp " + b->where;
    b->connection.quiet = std::chrono::milliseconds(b->map.gap_ms);
    return kesto_modbus_state(b.release());
}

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

bool tcp_reopen(kesto_modbus_board *mb, unsigned ms)
{
    auto *b = static_cast<tcp_board *>(mb);
    int s = connect_within(reinterpret_cast<const sockaddr *>(&b->addr), b->addrlen, ms);
    if (s < 0)
        return false;
    modbus_set_socket(b->connection.ctx, s);
    b->connection.up = true;
    kesto_modbus_owe_all(b);
    return true;
}

// A timeout leaves the connection up but a reply in flight: it is dropped all the same, and the
// message says that the unit, not the connection, is silent.
void tcp_fault(kesto_modbus_board *mb, int e)
{
    auto *b = static_cast<tcp_board *>(mb);
    modbus_close(b->connection.ctx);
    b->connection.up = false;
    b->connection.reopen.defer();
    const char *where = b->where.c_str();
    if (e != ETIMEDOUT)
        b->streak.fail("modbus-tcp %s: connection lost: %s", where, modbus_strerror(e));
    else if (b->ever_answered)
        b->streak.fail("modbus-tcp %s: unit %u not answering (the connection is up): %s", where,
                       b->unit, modbus_strerror(e));
    else
        b->streak.fail("modbus-tcp %s: unit %u silent since the connection was opened, though the "
                       "connection is up (%s): check the unit id, or find the unit with kesto-io "
                       "scan '%s'",
                       where, b->unit, modbus_strerror(e), b->scan_connection.c_str());
}

int tcp_resync(kesto_modbus_board *mb, int)
{
    modbus_close(mb->link->ctx);
    mb->link->up = false;
    return tcp_reopen(mb, mb->timeout_ms) ? 0 : -1;
}

void tcp_answered_again(kesto_modbus_board *mb)
{
    mb->streak.recover("modbus-tcp %s: reconnected", static_cast<tcp_board *>(mb)->where.c_str());
}

const kesto_modbus_transport tcp_transport = {.reopen = tcp_reopen,
                                              .reopen_waits = true,
                                              .fault = tcp_fault,
                                              .answered_again = tcp_answered_again,
                                              .resync = tcp_resync};

uint16_t tcp_open(void *board, std::string *err)
{
    auto *b = kesto_modbus_of<tcp_board>(board);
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
    // Each address gets the whole timeout, and a later one is tried only if that still fits.
    auto deadline = kesto_modbus_clock::now() + kesto_modbus_budget;
    std::chrono::milliseconds timeout(b->timeout_ms);
    int s = -1;
    int e = ETIMEDOUT;
    for (addrinfo *ai = list; ai && s < 0; ai = ai->ai_next) {
        if (ai != list && deadline - kesto_modbus_clock::now() < timeout)
            break;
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
        return kesto_modbus_status(e);
    }
    // The context never connects by itself (the socket is ours), so its node is only a label.
    modbus_t *ctx = modbus_new_tcp_pi(b->host.c_str(), service.c_str());
    if (!ctx) {
        e = errno;
        close(s);
        *err = "cannot set up Modbus for " + b->where + ": " + modbus_strerror(e);
        return KESTO_E_IO;
    }
    // No byte timeout: the response timeout then bounds the whole reply, not just its first
    // byte, so a server that trickles its answer cannot stretch a call.
    modbus_set_byte_timeout(ctx, 0, 0);
    modbus_set_socket(ctx, s);
    b->connection.ctx = ctx;
    b->connection.up = true;
    return KESTO_OK;
}

void tcp_close(void *board)
{
    auto *b = kesto_modbus_of<tcp_board>(board);
    if (b->connection.ctx) {
        modbus_close(b->connection.ctx);
        modbus_free(b->connection.ctx);
    }
    delete b;
}

} // namespace

extern const kesto_backend kesto_modbus_tcp_backend = {.scheme = "modbus-tcp",
                                                       .parse = tcp_parse,
                                                       .open = tcp_open,
                                                       .close = tcp_close,
                                                       .write = kesto_modbus_write,
                                                       .read = kesto_modbus_read,
                                                       .form = form};
