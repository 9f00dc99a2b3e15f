// A Modbus RTU module that misbehaves on purpose, on a serial device, for the tests and for the
// benchmark's longest driver call.  Usage: modbus_rtu_bad_peer DEVICE MODE [FAULTS [UNIT]]
//
//   silent      never answers
//   garbage     answers with bytes that make no frame
//   badcrc      answers properly but with a wrong CRC
//   late        answers properly after 200 ms, longer than any timeout the library allows
//   trickle     answers properly, one byte every 15 ms
//   powercycle  answers its first request, then does not answer, then clears every coil and
//               answers again (a module that lost power)
//
// A module cannot hang up a serial line; the line itself can (the adapter unplugged): the tests
// kill the pseudo-terminal pair for that.
//
// The first FAULTS requests to UNIT (default 1, FAULTS default 1) get the fault, and the peer
// prints "fault" when it is done with each; the rest are answered properly: coils are kept, and
// every block of 16 discrete inputs reads 0xA5C3.  Requests for other units go unanswered, as on
// a shared line.  Prints "serial DEVICE" once the device is open; exits when its stdin closes.
#include "modbus_answer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace
{

uint8_t coils[65536];
int line = -1;

uint16_t crc16(const uint8_t *data, size_t len)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < len; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 1 ? uint16_t(crc >> 1 ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// Waits until the line is readable or `ms` passes (-1: for ever); ends the process when stdin
// closes.
bool wait_readable(int ms)
{
    pollfd p[2] = {{0, POLLIN, 0}, {line, POLLIN, 0}};
    int n = poll(p, 2, ms);
    if (n > 0 && p[0].revents)
        std::exit(0);
    return n > 0 && p[1].revents;
}

void pause_ms(int ms)
{
    pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, ms) > 0)
        std::exit(0);
}

void send(const std::vector<uint8_t> &bytes)
{
    if (write(line, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        std::exit(1);
}

// The length of the frame that starts the buffer, as far as it tells, or 0 for no frame.
size_t frame_length(const std::vector<uint8_t> &in)
{
    if (in.size() < 2)
        return 8;
    switch (in[1]) {
    case 1:
    case 2:
    case 5:
    case 6: return 8;
    case 15:
    case 16: return in.size() < 7 ? 7 : 9 + size_t(in[6]);
    default: return 0;
    }
}

// The next request frame with a good CRC; a frame that makes no sense is dropped.
std::vector<uint8_t> next_request()
{
    std::vector<uint8_t> in;
    for (;;) {
        size_t want = frame_length(in);
        if (want == 0 || (in.size() >= want &&
                          crc16(in.data(), want - 2) != (in[want - 2] | in[want - 1] << 8))) {
            in.clear();
            continue;
        }
        if (in.size() >= want) {
            in.resize(want);
            return in;
        }
        wait_readable(-1);
        uint8_t chunk[256];
        ssize_t n = read(line, chunk, sizeof chunk);
        if (n <= 0)
            std::exit(1);
        in.insert(in.end(), chunk, chunk + n);
    }
}

std::vector<uint8_t> framed(uint8_t unit, const std::vector<uint8_t> &pdu)
{
    std::vector<uint8_t> out = {unit};
    out.insert(out.end(), pdu.begin(), pdu.end());
    uint16_t crc = crc16(out.data(), out.size());
    out.push_back(uint8_t(crc));
    out.push_back(uint8_t(crc >> 8));
    return out;
}

// Handles one request the wrong way.
void fault(const std::string &mode, uint8_t unit, const std::vector<uint8_t> &pdu)
{
    if (mode == "garbage") {
        send({unit, 0xFF, 0x13, 0x37, 0x00, 0x42, 0x42, 0x42});
    } else if (mode == "badcrc") {
        std::vector<uint8_t> reply = framed(unit, modbus_answer(pdu, coils));
        reply.back() ^= 0x5A;
        send(reply);
    } else if (mode == "late") {
        pause_ms(200);
        send(framed(unit, modbus_answer(pdu, coils)));
    } else if (mode == "trickle") {
        for (uint8_t byte : framed(unit, modbus_answer(pdu, coils))) {
            pause_ms(15);
            send({byte});
        }
        pause_ms(15); // done when the next byte would be due, the last one well on its way
    } else if (mode == "powercycle") {
        std::memset(coils, 0, sizeof coils);
    }
    // silent: nothing
}

} // namespace

int main(int argc, char **argv)
{
    const std::string modes[] = {"silent", "garbage", "badcrc", "late", "trickle", "powercycle"};
    std::string mode = argc > 2 ? argv[2] : "";
    bool known = false;
    for (const std::string &m : modes)
        known |= m == mode;
    if (!known || argc > 5) {
        std::fprintf(stderr, "usage: %s DEVICE MODE [FAULTS [UNIT]] (modes: see the source)\n",
                     argv[0]);
        return 2;
    }
    long faults = argc > 3 ? std::atol(argv[3]) : 1;
    uint8_t unit = uint8_t(argc > 4 ? std::atoi(argv[4]) : 1);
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
    for (;;) {
        std::vector<uint8_t> request = next_request();
        if (request[0] != unit)
            continue;
        std::vector<uint8_t> pdu(request.begin() + 1, request.end() - 2);
        if (faults <= 0 || before_power_loss) {
            before_power_loss = false;
            send(framed(unit, modbus_answer(pdu, coils)));
            continue;
        }
        --faults;
        fault(mode, unit, pdu);
        std::printf("fault\n");
        std::fflush(stdout);
    }
}
