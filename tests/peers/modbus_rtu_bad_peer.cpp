// A Modbus RTU module that misbehaves on purpose, on a serial device, for the tests and for the
// benchmark's longest driver call.
// Usage: modbus_rtu_bad_peer DEVICE MODE [FAULTS [UNIT [OTHERS]]]
//
//   silent      never answers
//   garbage     answers with bytes that make no frame
//   badcrc      answers properly but with a wrong CRC
//   late        answers properly after 200 ms, longer than any timeout the library allows
//   delay:MS    answers properly after MS milliseconds
//   trickle     answers properly, one byte every 15 ms
//   powercycle  answers its first request, then does not answer, then clears every coil and
//               answers again (a module that lost power)
//   refuse:FC=CODE[,FC=CODE...]
//               answers each function named with its exception code (with FAULTS, only requests
//               of those functions count)
//
// A module cannot hang up a serial line; the line itself can (the adapter unplugged): the tests
// kill the pseudo-terminal pair for that.
//
// After any mode, "+wired" makes modules whose outputs are looped back to their inputs
// (modbus_answer.h).
//
// The first FAULTS requests to UNIT (default 1, FAULTS default 1) get the fault, and the peer
// prints "fault" when it is done with each; the rest are answered properly: coils and holding
// registers are kept, and every block of 16 discrete inputs and every input register reads
// 0xA5C3.  OTHERS (a list such as "3,7") are more units on the line, each answered properly with
// tables of its own; requests for any other unit go unanswered, as on a shared line.  Prints
// "serial DEVICE" once the device is open; the control line "requests" prints what its units
// were asked (modbus_answer.h); exits when its stdin closes.
#include "modbus_answer.h"
#include "rtu_frame.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace
{

modbus_peer_tables tables;
std::map<uint8_t, std::unique_ptr<modbus_peer_tables>> others;
modbus_request_log requests;
uint8_t refusals[256]; // the exception code each function gets, or 0
int line = -1;

// Waits until the line is readable, taking control lines meanwhile; ends the process when stdin
// closes.
void wait_readable()
{
    pollfd p[2] = {{0, POLLIN, 0}, {line, POLLIN, 0}};
    while (poll(p, 2, -1) <= 0 || p[0].revents) {
        if (p[0].revents && !requests.control())
            std::exit(0);
        p[0].revents = 0;
    }
}

void pause_ms(int ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            return;
        pollfd p = {0, POLLIN, 0};
        if (poll(&p, 1, int(left)) > 0 && !requests.control())
            std::exit(0);
    }
}

void send(const std::vector<uint8_t> &bytes)
{
    if (write(line, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        std::exit(1);
}

// The next request frame with a good CRC; a frame that makes no sense is dropped.
std::vector<uint8_t> next_request()
{
    std::vector<uint8_t> in;
    for (;;) {
        size_t want = rtu_request_length(in);
        if (want == 0 || (in.size() >= want &&
                          rtu_crc16(in.data(), want - 2) != (in[want - 2] | in[want - 1] << 8))) {
            in.clear();
            continue;
        }
        if (in.size() >= want) {
            in.resize(want);
            return in;
        }
        wait_readable();
        uint8_t chunk[256];
        ssize_t n = read(line, chunk, sizeof chunk);
        if (n <= 0)
            std::exit(1);
        in.insert(in.end(), chunk, chunk + n);
    }
}

std::vector<uint8_t> framed(uint8_t unit, const std::vector<uint8_t> &pdu)
{
    // Reserved first: GCC 12 takes an insert that grows a one-byte vector for a write past its
    // end (-Warray-bounds).
    std::vector<uint8_t> out;
    out.reserve(1 + pdu.size() + 2);
    out.push_back(unit);
    out.insert(out.end(), pdu.begin(), pdu.end());
    uint16_t crc = rtu_crc16(out.data(), out.size());
    out.push_back(uint8_t(crc));
    out.push_back(uint8_t(crc >> 8));
    return out;
}

// Handles one request the wrong way.
void fault(const std::string &mode, uint8_t unit, const std::vector<uint8_t> &pdu)
{
    if (refusals[pdu[0]]) {
        send(framed(unit, {uint8_t(pdu[0] | 0x80), refusals[pdu[0]]}));
    } else if (mode == "garbage") {
        send({unit, 0xFF, 0x13, 0x37, 0x00, 0x42, 0x42, 0x42});
    } else if (mode == "badcrc") {
        std::vector<uint8_t> reply = framed(unit, modbus_answer(pdu, tables));
        reply.back() ^= 0x5A;
        send(reply);
    } else if (mode == "late" || mode.rfind("delay:", 0) == 0) {
        pause_ms(mode == "late" ? 200 : std::atoi(&mode[6]));
        send(framed(unit, modbus_answer(pdu, tables)));
    } else if (mode == "trickle") {
        for (uint8_t byte : framed(unit, modbus_answer(pdu, tables))) {
            pause_ms(15);
            send({byte});
        }
        pause_ms(15); // done when the next byte would be due, the last one well on its way
    } else if (mode == "powercycle") {
        tables = {};
    }
    // silent: nothing
}

} // namespace

int main(int argc, char **argv)
{
    const std::string modes[] = {"silent", "garbage", "badcrc", "late", "trickle", "powercycle"};
    std::string mode = argc > 2 ? argv[2] : "";
    tables.wired = modbus_take_wired(&mode);
    bool known = modbus_parse_refusals(mode, refusals) ||
                 (mode.rfind("delay:", 0) == 0 && std::atoi(&mode[6]) > 0);
    for (const std::string &m : modes)
        known |= m == mode;
    if (!known || argc > 6) {
        std::fprintf(stderr,
                     "usage: %s DEVICE MODE [FAULTS [UNIT [OTHERS]]] (modes: see the source)\n",
                     argv[0]);
        return 2;
    }
    long faults = argc > 3 ? std::atol(argv[3]) : 1;
    uint8_t unit = uint8_t(argc > 4 ? std::atoi(argv[4]) : 1);
    for (const char *at = argc > 5 ? argv[5] : ""; *at;) {
        char *end = nullptr;
        auto &other = others[uint8_t(std::strtoul(at, &end, 10))];
        other = std::make_unique<modbus_peer_tables>();
        other->wired = tables.wired;
        at = *end == ',' ? end + 1 : end;
    }
    line = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw;
    if (line < 0 || tcgetattr(line, &raw) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    cfmakeraw(&raw);
    tcsetattr(line, TCSANOW, &raw);
    std::printf("serial %s\n", argv[1]);
    std::fflush(stdout);
    bool before_power_loss = mode == "powercycle";
    bool refusing = mode.rfind("refuse:", 0) == 0;
    for (;;) {
        std::vector<uint8_t> request = next_request();
        std::vector<uint8_t> pdu(request.begin() + 1, request.end() - 2);
        auto other = others.find(request[0]);
        if (request[0] != unit && other == others.end())
            continue;
        requests.add(pdu);
        if (other != others.end()) {
            send(framed(request[0], modbus_answer(pdu, *other->second)));
            continue;
        }
        if (faults <= 0 || before_power_loss || (refusing && !refusals[pdu[0]])) {
            before_power_loss = false;
            send(framed(unit, modbus_answer(pdu, tables)));
            continue;
        }
        --faults;
        fault(mode, unit, pdu);
        std::printf("fault\n");
        std::fflush(stdout);
    }
}
