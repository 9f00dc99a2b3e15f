// A two-wire RS-485 line between the library and a module, for the tests: on such a line the
// adapter hears its own transmission, so every request comes back to the master before its reply.
// Usage: modbus_rtu_echo_line MASTER MODULE MODE [FAULTS]
//
//   echo     every byte the master sends comes back to it as sent, and goes on to the module
//   collide  as echo, but one byte of each of the first FAULTS requests (default 1) comes out
//            changed, in the echo and at the module alike, as when another master talks at once
//   bad-echo as echo, but one byte of the echo of each of the first FAULTS requests comes back
//            changed while the module gets the request as sent (and answers it): a line fault
//   none     no echo: an adapter that does not hear itself
//
// MASTER is the device the library's side talks to, MODULE the one the module's side does; what
// the module sends goes to the master as it is.  Prints "line MASTER MODULE" once both are open
// and "fault" after each changed request; exits when its stdin closes or either device hangs up.
#include "rtu_frame.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace
{

int open_raw(const char *device)
{
    int fd = open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw;
    if (fd < 0 || tcgetattr(fd, &raw) != 0) {
        std::perror(device);
        std::exit(1);
    }
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

void send(int fd, const std::vector<uint8_t> &bytes)
{
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        std::exit(0); // the device went away
}

std::vector<uint8_t> take(int fd)
{
    uint8_t chunk[256];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0)
        std::exit(0); // hung up: the adapter unplugged
    return {chunk, chunk + n};
}

} // namespace

int main(int argc, char **argv)
{
    std::string mode = argc > 3 ? argv[3] : "";
    if ((mode != "echo" && mode != "collide" && mode != "bad-echo" && mode != "none") || argc > 5) {
        std::fprintf(stderr, "usage: %s MASTER MODULE echo|collide|bad-echo|none [FAULTS]\n",
                     argv[0]);
        return 2;
    }
    bool faulty = mode == "collide" || mode == "bad-echo";
    long faults = faulty ? (argc > 4 ? std::atol(argv[4]) : 1) : 0;
    int master = open_raw(argv[1]), module = open_raw(argv[2]);
    std::printf("line %s %s\n", argv[1], argv[2]);
    std::fflush(stdout);
    std::vector<uint8_t> request; // as the master sent it, until it is whole
    bool changed = false;         // a byte of it was
    for (;;) {
        pollfd p[3] = {{0, POLLIN, 0}, {master, POLLIN, 0}, {module, POLLIN, 0}};
        if (poll(p, 3, -1) < 0)
            continue;
        if (p[0].revents) {
            char junk[64];
            if (read(0, junk, sizeof junk) <= 0)
                return 0;
        }
        if (p[2].revents)
            send(master, take(module));
        if (!p[1].revents)
            continue;
        std::vector<uint8_t> in = take(master), echo;
        int collided = 0;
        for (uint8_t &byte : in) {
            request.push_back(byte);
            echo.push_back(byte);
            // The address's low byte: a module that gets it finds a bad CRC and keeps quiet.
            if (faults > 0 && request.size() == 4) {
                echo.back() ^= 0x10;
                if (mode == "collide")
                    byte ^= 0x10;
                changed = true;
            }
            size_t whole = rtu_request_length(request);
            if (whole != 0 && request.size() < whole)
                continue;
            if (changed) {
                --faults;
                ++collided;
            }
            request.clear();
            changed = false;
        }
        if (mode != "none")
            send(master, echo);
        send(module, in);
        for (; collided > 0; --collided)
            std::printf("fault\n");
        std::fflush(stdout);
    }
}
