// A Modbus TCP server that misbehaves on purpose, for the tests and for the benchmarks' longest
// driver calls.  Usage: modbus_bad_peer MODE [FAULTS [PORT]]
//
//   silent     reads the request and never answers
//   garbage    answers with a frame that belongs to no request (foreign transaction id)
//   slow       answers after 40 ms, within the library's default timeout of 50 ms
//   late       answers after 200 ms, longer than any timeout the library allows
//   trickle    answers one byte every 15 ms
//   reset      resets the connection instead of answering
//   blackhole  never accepts a connection: its queue is full, so a connect goes unanswered
//   refuse:FC=CODE[,FC=CODE...]
//              answers each function named with its exception code (a module that lacks a
//              function, or an address)
//   delay:MS   answers after MS milliseconds (a module or gateway slow to act on a request)
//
// After any mode, "+wired" makes a module whose outputs are looped back to its inputs
// (modbus_answer.h).
//
// The first FAULTS requests (default 1, counted over all connections; with refuse, only requests
// of the functions it names) get the fault; the rest are answered properly, for every unit id:
// coils and holding registers are kept, and every block of 16 discrete inputs and every input
// register reads 0xA5C3.  Listens on 127.0.0.1:PORT (default: a free port) and prints "port N";
// the control line "requests" prints what it was asked (modbus_answer.h); exits when its stdin
// closes.
#include "modbus_answer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

modbus_peer_tables tables;
modbus_request_log requests;
uint8_t refusals[256]; // the exception code each function gets, or 0

// Waits until fd is readable or `ms` passes, taking control lines meanwhile; ends the process
// when stdin closes.
bool wait_readable(int fd, int ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int left =
            ms < 0 ? -1
                   : int(std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                               until - std::chrono::steady_clock::now())
                                               .count()));
        pollfd p[2] = {{0, POLLIN, 0}, {fd, POLLIN, 0}};
        int n = poll(p, fd < 0 ? 1 : 2, left);
        if (n > 0 && p[0].revents) {
            if (!requests.control())
                std::exit(0);
            continue;
        }
        return n > 0;
    }
}

bool read_all(int fd, uint8_t *buf, size_t len)
{
    while (len > 0) {
        wait_readable(fd, -1);
        ssize_t n = read(fd, buf, len);
        if (n <= 0)
            return false;
        buf += n;
        len -= size_t(n);
    }
    return true;
}

// The answer a correct server gives to one request (MBAP header included).
std::vector<uint8_t> answer(const uint8_t *mbap, const std::vector<uint8_t> &pdu)
{
    std::vector<uint8_t> out(mbap, mbap + 7);
    std::vector<uint8_t> reply = modbus_answer(pdu, tables);
    out.insert(out.end(), reply.begin(), reply.end());
    size_t len = out.size() - 6;
    out[4] = uint8_t(len >> 8);
    out[5] = uint8_t(len);
    return out;
}

void send_all(int fd, const std::vector<uint8_t> &bytes)
{
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Serves one connection until it closes; `faults` counts down over all of them.
void serve(int fd, const std::string &mode, long *faults)
{
    uint8_t mbap[7];
    while (read_all(fd, mbap, sizeof mbap)) {
        size_t len = size_t(mbap[4] << 8 | mbap[5]);
        if (len < 2)
            return;
        std::vector<uint8_t> pdu(len - 1);
        if (!read_all(fd, pdu.data(), pdu.size()))
            return;
        requests.add(pdu);
        std::vector<uint8_t> reply = answer(mbap, pdu);
        uint8_t refusal = refusals[pdu[0]];
        bool refusing = mode.rfind("refuse:", 0) == 0;
        if (*faults <= 0 || (refusing && refusal == 0)) {
            send_all(fd, reply);
            continue;
        }
        --*faults;
        if (refusing) {
            reply.resize(7);
            reply.insert(reply.end(), {uint8_t(pdu[0] | 0x80), refusal});
            reply[4] = 0;
            reply[5] = 3;
            send_all(fd, reply);
        } else if (mode == "garbage") {
            reply[0] ^= 0xFF;
            send_all(fd, reply);
        } else if (mode == "slow" || mode == "late" || mode.rfind("delay:", 0) == 0) {
            wait_readable(-1, mode == "slow" ? 40 : mode == "late" ? 200 : std::atoi(&mode[6]));
            send_all(fd, reply);
        } else if (mode == "trickle") {
            for (uint8_t byte : reply) {
                wait_readable(-1, 15);
                send_all(fd, {byte});
            }
        } else if (mode == "reset") {
            linger hard = {1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            return;
        }
        // silent: nothing
    }
}

} // namespace

int main(int argc, char **argv)
{
    const std::string modes[] = {"silent",  "garbage", "slow",     "late",
                                 "trickle", "reset",   "blackhole"};
    std::string mode = argc > 1 ? argv[1] : "";
    tables.wired = modbus_take_wired(&mode);
    bool known = modbus_parse_refusals(mode, refusals) ||
                 (mode.rfind("delay:", 0) == 0 && std::atoi(&mode[6]) > 0);
    for (const std::string &m : modes)
        known |= m == mode;
    if (!known || argc > 4) {
        std::fprintf(stderr, "usage: %s MODE [FAULTS [PORT]] (modes: see the source)\n", argv[0]);
        return 2;
    }
    long faults = argc > 2 ? std::atol(argv[2]) : 1;
    int one = 1;

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(argc > 3 ? std::atoi(argv[3]) : 0));
    socklen_t alen = sizeof addr;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bool blackhole = mode == "blackhole";
    if (bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listener, blackhole ? 0 : 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &alen) != 0) {
        std::perror("listen");
        return 1;
    }
    if (blackhole) {
        // One connection fills a queue of length 0; the kernel then drops every new SYN.
        int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(filler, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            std::perror("connect");
            return 1;
        }
    }
    std::printf("port %u\n", unsigned(ntohs(addr.sin_port)));
    std::fflush(stdout);
    for (;;) {
        wait_readable(blackhole ? -1 : listener, -1);
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        serve(fd, mode, &faults);
        close(fd);
    }
}
