// A libmodbus TCP server on 127.0.0.1 for the benchmarks: the table of one board as the
// modbus-tcp backend's default mapping has it (and as `kesto-io serve` serves it): 256 coils,
// 256 discrete inputs, 16 holding and 16 input registers; any number of clients at once, in the
// plain single-threaded loop (select, modbus_receive, modbus_reply), the floor `kesto-io serve`
// is measured against.  Prints "port N" once it listens; ends on SIGTERM or SIGINT.
//
// usage: bench-modbus-peer [--port N] [--toggle] [--stamps FILE]
//   --port N        listens on port N (default: any free port)
//   --toggle        inverts every discrete input after each read of discrete inputs, so each
//                   tick of a panel sees all 16 inputs change
//   --stamps FILE   writes the steady-clock time (ns) at which each read of discrete inputs
//                   arrived, one a line, when it ends: the panel's ticks seen from outside
// Peers that misbehave are the Modbus tests' bad peer (tests/peers/modbus_bad_peer.cpp).
#include <modbus.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

volatile std::sig_atomic_t stopping = 0;
void stop(int)
{
    stopping = 1;
}

long long now_ns()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

} // namespace

int main(int argc, char **argv)
{
    bool toggle = false;
    int port = 0;
    const char *stamps_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--toggle"))
            toggle = true;
        else if (!std::strcmp(argv[i], "--port") && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--stamps") && i + 1 < argc)
            stamps_path = argv[++i];
        else {
            std::fprintf(stderr, "bench-modbus-peer: bad argument %s\n", argv[i]);
            return 2;
        }
    }

    struct sigaction sa = {};
    sa.sa_handler = stop; // no SA_RESTART: select() returns EINTR
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    modbus_t *ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_mapping_t *map = modbus_mapping_new(256, 256, 16, 16);
    int listener = ctx && map ? modbus_tcp_listen(ctx, 16) : -1;
    sockaddr_in bound = {};
    socklen_t len = sizeof bound;
    if (listener < 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &len) != 0) {
        std::fprintf(stderr, "bench-modbus-peer: cannot listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    std::printf("port %d\n", ntohs(bound.sin_port));
    std::fflush(stdout);

    const int header = modbus_get_header_length(ctx);
    std::vector<long long> stamps;
    fd_set clients;
    FD_ZERO(&clients);
    FD_SET(listener, &clients);
    int max_fd = listener;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];

    while (!stopping) {
        fd_set ready = clients;
        if (select(max_fd + 1, &ready, nullptr, nullptr, nullptr) < 0)
            continue; // EINTR: the loop condition decides
        const long long arrived = now_ns();
        for (int fd = 0; fd <= max_fd; ++fd) {
            if (!FD_ISSET(fd, &ready))
                continue;
            if (fd == listener) {
                int s = accept(listener, nullptr, nullptr);
                if (s >= 0 && s < FD_SETSIZE) {
                    FD_SET(s, &clients);
                    max_fd = s > max_fd ? s : max_fd;
                } else if (s >= 0) {
                    close(s);
                }
                continue;
            }
            modbus_set_socket(ctx, fd);
            int n = modbus_receive(ctx, query);
            if (n < 0) {
                close(fd);
                FD_CLR(fd, &clients);
                continue;
            }
            if (n == 0)
                continue;
            const bool input_read = query[header] == MODBUS_FC_READ_DISCRETE_INPUTS;
            if (input_read && stamps_path)
                stamps.push_back(arrived);
            modbus_reply(ctx, query, n, map);
            if (input_read && toggle)
                for (int i = 0; i < map->nb_input_bits; ++i)
                    map->tab_input_bits[i] ^= 1;
        }
    }

    if (stamps_path) {
        FILE *f = std::fopen(stamps_path, "w");
        if (!f)
            return 1;
        for (long long t : stamps)
            std::fprintf(f, "%lld\n", t);
        std::fclose(f);
    }
    modbus_mapping_free(map);
    modbus_free(ctx);
    return 0;
}
