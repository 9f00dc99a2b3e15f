// kesto-io serve: opens the driver once and serves its boards as Modbus TCP units until SIGINT
// or SIGTERM, a thread per client.  Outputs keep the last word written while it runs; what they
// do after it is the backend's, as when the panel closes the driver.
#include "serve.h"
#include "kesto-io.h"
#include "kesto.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/time.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace
{

// How long a reply may wait for a client that does not read before the client is dropped, and
// how much the kernel may hold for it meanwhile (a reply is at most 260 bytes).
constexpr timeval send_limit{2, 0};
constexpr int send_buffer = 64 * 1024;

int usage(const std::string &why)
{
    std::fprintf(stderr, "kesto-io: serve: %s\n", why.c_str());
    return kesto_io_usage;
}

// "board 0 as unit 1, board 1 as unit 2"
std::string served_text(const std::vector<kesto_serve_unit> &units)
{
    std::string text;
    for (const kesto_serve_unit &u : units)
        text += (text.empty() ? "" : ", ") + std::string("board ") + std::to_string(u.board) +
                " as unit " + std::to_string(u.unit);
    return text;
}

// The listening socket, through libmodbus; -1 with the line said.
int listen_on(modbus_t *ctx, const kesto_serve_options &o)
{
    std::string where =
        (o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host) + ":" + o.port;
    // libmodbus says nothing of a name that does not resolve, and leaves whatever errno the
    // resolver left: the name is looked up first.
    addrinfo hints{}, *found = nullptr;
    hints.ai_flags = AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    if (int e = getaddrinfo(o.host.c_str(), o.port.c_str(), &hints, &found)) {
        std::fprintf(stderr, "kesto-io: serve: cannot listen on %s: %s\n", where.c_str(),
                     gai_strerror(e));
        return -1;
    }
    freeaddrinfo(found);
    int s = modbus_tcp_pi_listen(ctx, 64);
    if (s >= 0)
        return s;
    const char *why = errno == EADDRINUSE ? "the port is in use"
                      : errno == EACCES   ? "not permitted (a port below 1024 needs privileges)"
                                          : std::strerror(errno);
    std::fprintf(stderr, "kesto-io: serve: cannot listen on %s: %s\n", where.c_str(), why);
    return -1;
}

// Takes one connection: refused when --allow does not list it or --max-clients are connected,
// else served in a thread of its own.  Says once per streak of refusals at the limit.
void take_client(kesto_serve_server *server, int listener, bool *at_limit)
{
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    int s = accept4(listener, reinterpret_cast<sockaddr *>(&peer), &size, SOCK_CLOEXEC);
    if (s < 0)
        return; // gone before it was taken, or out of descriptors until a client goes
    const sockaddr *address = reinterpret_cast<const sockaddr *>(&peer);
    std::string who = kesto_address_text(address);
    const kesto_serve_options &o = server->options;
    if (!o.allow.empty() && !kesto_cidr_match(o.allow, address)) {
        std::fprintf(stderr, "kesto-io: client %s refused: not in --allow\n", who.c_str());
        close(s);
        return;
    }
    std::lock_guard lock(server->mutex);
    if (server->sockets.size() >= o.max_clients) {
        if (!*at_limit)
            std::fprintf(stderr,
                         "kesto-io: refusing new clients: %u connected (--max-clients), the "
                         "first refused %s\n",
                         o.max_clients, who.c_str());
        *at_limit = true;
        close(s);
        return;
    }
    *at_limit = false;
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    try {
        std::thread(kesto_serve_connection, server, s, peer).detach();
    } catch (const std::system_error &e) {
        std::fprintf(stderr, "kesto-io: client %s refused: no thread for it (%s)\n", who.c_str(),
                     e.what());
        close(s);
        return;
    }
    // Before its thread can end and erase it: the thread waits for this lock.
    server->sockets.insert(s);
    std::fprintf(stderr, "kesto-io: client %s connected\n", who.c_str());
}

// Every client takes a descriptor: let the limit be the hard one, which a shell's soft 1024
// would otherwise cut short of --max-clients 1000.
void allow_descriptors()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Shuts every connection down and waits for their threads to be done with the board.
void stop_all(kesto_serve_server *server)
{
    std::unique_lock lock(server->mutex);
    server->stopping = true;
    for (int s : server->sockets)
        shutdown(s, SHUT_RDWR);
    server->gone.wait(lock, [&] { return server->sockets.empty(); });
}

} // namespace

int kesto_io_serve(int argc, char **argv)
{
    kesto_serve_server server{};
    server.calls = {ReadDigitalInput, WriteDigitalOutput};
    if (!kesto_serve_parse(argc, argv, &server.options))
        return kesto_io_usage;
    std::string err;
    const kesto_serve_options &o = server.options;

    // Held in every thread, taken only by the accept loop's poll.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    allow_descriptors();
    int signals = signalfd(-1, &stop_signals, SFD_CLOEXEC);

    uint16_t total = 0;
    if (!kesto_io_succeeded("open", OpenDriver(&total)))
        return kesto_io_failed;
    if (!kesto_serve_resolve(o, total, &server.units, &err)) {
        CloseDriver();
        return usage(err);
    }
    modbus_t *ctx = modbus_new_tcp_pi(o.host.c_str(), o.port.c_str());
    int listener = ctx ? listen_on(ctx, o) : -1;
    if (listener < 0) {
        if (ctx)
            modbus_free(ctx);
        CloseDriver();
        return kesto_io_failed;
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &size);
    std::fprintf(stderr, "kesto-io: serving %s on %s\n", served_text(server.units).c_str(),
                 kesto_address_text(reinterpret_cast<sockaddr *>(&bound)).c_str());

    bool at_limit = false;
    int stopped_by = 0;
    while (!stopped_by) {
        pollfd p[2] = {{listener, POLLIN, 0}, {signals, POLLIN, 0}};
        if (poll(p, 2, -1) < 0)
            continue;
        if (p[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signals, &info, sizeof info) == sizeof info)
                stopped_by = int(info.ssi_signo);
        } else if (p[0].revents & POLLIN) {
            take_client(&server, listener, &at_limit);
        }
    }
    close(listener);
    modbus_free(ctx);
    stop_all(&server);
    CloseDriver();
    std::fprintf(stderr, "kesto-io: serve: stopped by SIG%s\n", sigabbrev_np(stopped_by));
    close(signals);
    return kesto_io_done;
}
