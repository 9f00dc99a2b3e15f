// The load a Modbus TCP server of a board is measured with: the plain libmodbus loop
// (bench-modbus-peer) and `kesto-io serve` alike, on 127.0.0.1.  Every client is a libmodbus
// context of its own on unit 1; the requests are on port 0 of the board: discrete inputs 0-15
// (input channel 8) and coils 0-15 (output channel 0).
//
// usage: bench-serve-load load PORT CLIENTS read|write SECONDS
//          CLIENTS connections, one thread each, send one request after the other for SECONDS:
//          a read of 16 discrete inputs (function 2) or a write of 16 coils (function 15);
//          prints the requests answered per second and the latencies' p50 and p99
//        bench-serve-load idle PORT CLIENTS
//          connects CLIENTS clients one after the other, each answered once, prints "idle N" and
//          holds them idle; at each line "check" on stdin each reads once more and it prints
//          "answered N"; ends at the end of stdin
//        bench-serve-load flood PORT SECONDS
//          one client sends reads for SECONDS and never reads a reply, while another reads every
//          10 ms for a second longer; prints the honest client's slowest request
#include <modbus.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double us_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

struct Free {
    void operator()(modbus_t *ctx) const
    {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};
using Client = std::unique_ptr<modbus_t, Free>;

// `timeout_s` bounds each reply: above the stall being measured wherever a stall is the figure.
Client connect_client(int port, int timeout_s)
{
    Client ctx(modbus_new_tcp("127.0.0.1", port));
    if (!ctx || modbus_set_slave(ctx.get(), 1) != 0 ||
        modbus_set_response_timeout(ctx.get(), timeout_s, 0) != 0 ||
        modbus_connect(ctx.get()) != 0) {
        std::fprintf(stderr, "bench-serve-load: connect to port %d: %s\n", port,
                     modbus_strerror(errno));
        return nullptr;
    }
    return ctx;
}

bool read_inputs(modbus_t *ctx)
{
    uint8_t in[16];
    return modbus_read_input_bits(ctx, 0, 16, in) == 16;
}

bool write_coils(modbus_t *ctx, unsigned word)
{
    uint8_t bits[16];
    for (unsigned k = 0; k < 16; ++k)
        bits[k] = (word >> k) & 1;
    return modbus_write_bits(ctx, 0, 16, bits) == 16;
}

// After a failed request the reply may still come: a new connection, or every later reply is
// one out of step.
bool reconnect(modbus_t *ctx)
{
    modbus_close(ctx);
    return modbus_connect(ctx) == 0;
}

double percentile(std::vector<double> *v, double p)
{
    if (v->empty())
        return 0;
    auto at = v->begin() + std::min(v->size() - 1, size_t(p * double(v->size() - 1) + 0.5));
    std::nth_element(v->begin(), at, v->end());
    return *at;
}

struct Tally {
    std::vector<double> us;
    long failures = 0;
    bool lost = false; // could not reconnect: the figures of this client stop there
};

// Connects the clients one after the other, each answered once.
bool connect_all(int port, int clients, std::vector<Client> *ctx)
{
    for (int i = 0; i < clients; ++i) {
        ctx->push_back(connect_client(port, 2));
        if (!ctx->back() || !read_inputs(ctx->back().get())) {
            std::fprintf(stderr, "bench-serve-load: client %d not answered: %s\n", i,
                         modbus_strerror(errno));
            return false;
        }
    }
    return true;
}

int load(int port, int clients, bool write, double seconds)
{
    // Connected one after the other, each answered once, before the clock starts: neither a
    // listen backlog nor a slow accept falls into the measured stretch.
    std::vector<Client> ctx;
    if (!connect_all(port, clients, &ctx))
        return 1;
    std::vector<Tally> tally(clients);
    std::atomic<bool> go{false};
    Clock::time_point end;
    auto client = [&](int i) {
        modbus_t *c = ctx[i].get();
        Tally &t = tally[i];
        t.us.reserve(200000);
        while (!go.load(std::memory_order_acquire))
            std::this_thread::yield();
        for (unsigned n = 0; Clock::now() < end; ++n) {
            const auto t0 = Clock::now();
            if (write ? write_coils(c, n) : read_inputs(c)) {
                t.us.push_back(us_since(t0));
            } else if (++t.failures, !reconnect(c)) {
                t.lost = true;
                return;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(client, i);
    const auto start = Clock::now();
    end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    go.store(true, std::memory_order_release);
    for (auto &t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<double> all;
    long failures = 0, lost = 0;
    for (Tally &t : tally) {
        all.insert(all.end(), t.us.begin(), t.us.end());
        failures += t.failures;
        lost += t.lost;
    }
    const double answered = double(all.size());
    std::printf("requests %.0f\nper_second %.1f\np50_us %.1f\np99_us %.1f\nfailures %ld\n"
                "lost_clients %ld\n",
                answered, answered / elapsed, percentile(&all, 0.50), percentile(&all, 0.99),
                failures, lost);
    return lost != 0;
}

int idle(int port, int clients)
{
    std::vector<Client> ctx;
    if (!connect_all(port, clients, &ctx))
        return 1;
    std::printf("idle %d\n", clients);
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        if (line != "check") {
            std::fprintf(stderr, "bench-serve-load: unknown line %s\n", line.c_str());
            return 2;
        }
        int answered = 0;
        for (auto &c : ctx)
            answered += read_inputs(c.get());
        std::printf("answered %d\n", answered);
        std::fflush(stdout);
    }
    return 0;
}

// Sends reads as fast as the connection takes them and never reads a reply, until `stop`, when
// shutting its socket down from outside ends a send that blocks.  Records when the server
// refused a send (it closed the connection), if it did.
struct Flooder {
    Client ctx;
    std::atomic<bool> stop{false};
    long sent = 0;
    double refused_after_s = -1;

    // libmodbus makes its sockets non-blocking and would give up on a full buffer, or send part
    // of a frame; this client waits until the server takes each frame whole.
    bool prepare()
    {
        const int fd = modbus_get_socket(ctx.get());
        // Nor does it need a receive buffer; the smallest also keeps the kernel from growing it
        // to tens of MB, which would hide for many seconds what the server does once its
        // replies can no longer go out.
        const int smallest = 0;
        const int flags = fcntl(fd, F_GETFL);
        return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
               setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest) == 0;
    }

    void run()
    {
        // Unit 1, function 2, address 0, 16 inputs: libmodbus puts the TCP header before it.
        const uint8_t request[] = {1, MODBUS_FC_READ_DISCRETE_INPUTS, 0, 0, 0, 16};
        const auto t0 = Clock::now();
        while (!stop.load()) {
            if (modbus_send_raw_request(ctx.get(), request, sizeof request) < 0) {
                if (!stop.load())
                    refused_after_s = us_since(t0) / 1e6;
                return;
            }
            sent++;
        }
    }

    // Closing it with replies unread resets the connection, which also ends a send of the
    // server's that blocks on it.
    void end(std::thread *flooding)
    {
        stop = true;
        shutdown(modbus_get_socket(ctx.get()), SHUT_RDWR);
        flooding->join();
        ctx.reset();
    }
};

// Reads every 10 ms until `end`; the slowest read is the figure.
struct Honest {
    Client ctx;
    double max_us = 0;
    long requests = 0;
    long failures = 0;

    void run(Clock::time_point start, Clock::time_point end)
    {
        for (auto next = start; Clock::now() < end; next += std::chrono::milliseconds(10)) {
            std::this_thread::sleep_until(next);
            const auto t0 = Clock::now();
            const bool ok = read_inputs(ctx.get());
            max_us = std::max(max_us, us_since(t0));
            requests++;
            if (!ok && (++failures, !reconnect(ctx.get())))
                return;
            if (Clock::now() > next + std::chrono::milliseconds(10))
                next = Clock::now(); // after a stall the cadence resumes from its reply
        }
    }
};

int flood(int port, double seconds)
{
    // A stall of the plain loop lasts as long as the flood: the honest client waits it out.
    Honest honest{connect_client(port, int(seconds) + 10)};
    Flooder flooder{connect_client(port, 2)};
    if (!honest.ctx || !flooder.ctx || !read_inputs(honest.ctx.get()) ||
        !read_inputs(flooder.ctx.get()) || !flooder.prepare()) {
        std::fprintf(stderr, "bench-serve-load: flood not set up: %s\n", modbus_strerror(errno));
        return 1;
    }
    const auto start = Clock::now();
    const auto flood_end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::thread flooding(&Flooder::run, &flooder);
    std::thread reading(&Honest::run, &honest, start, flood_end + std::chrono::seconds(1));
    std::this_thread::sleep_until(flood_end);
    flooder.end(&flooding);
    reading.join();
    std::printf("honest_max_us %.0f\nhonest_requests %ld\nhonest_failures %ld\nflood_sent %ld\n"
                "flood_refused_after_s %.2f\n",
                honest.max_us, honest.requests, honest.failures, flooder.sent,
                flooder.refused_after_s);
    return honest.failures != 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN); // a server that closes a connection is a figure, not an end
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "load" && argc == 6 &&
        (!std::strcmp(argv[4], "read") || !std::strcmp(argv[4], "write")))
        return load(std::atoi(argv[2]), std::atoi(argv[3]), !std::strcmp(argv[4], "write"),
                    std::atof(argv[5]));
    if (mode == "idle" && argc == 4)
        return idle(std::atoi(argv[2]), std::atoi(argv[3]));
    if (mode == "flood" && argc == 4)
        return flood(std::atoi(argv[2]), std::atof(argv[3]));
    std::fprintf(stderr, "usage: bench-serve-load load PORT CLIENTS read|write SECONDS\n"
                         "       bench-serve-load idle PORT CLIENTS\n"
                         "       bench-serve-load flood PORT SECONDS\n");
    return 2;
}
