#include "modbus_rtu_exchange.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include <modbus-rtu.h>

namespace
{

using clock_type = std::chrono::steady_clock;

constexpr int frame_max = sizeof kesto_rtu_request::bytes + 2;

uint16_t crc16(const uint8_t *data, size_t length)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 1 ? uint16_t(crc >> 1 ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// The request as it goes on the wire, CRC (low byte first) included; returns its length.
int on_the_wire(const kesto_rtu_request &request, uint8_t *frame)
{
    std::memcpy(frame, request.bytes, size_t(request.length));
    uint16_t crc = crc16(request.bytes, size_t(request.length));
    frame[request.length] = uint8_t(crc);
    frame[request.length + 1] = uint8_t(crc >> 8);
    return request.length + 2;
}

// The length modbus_receive_confirmation takes for a reply that starts with these bytes: unit,
// function, the fields its function has (a byte count, or the echoed address and count or value),
// the data the byte count gives, and the CRC.
int framed_length(const uint8_t *bytes, int have)
{
    if (have < 2)
        return 0;
    uint8_t function = bytes[1];
    bool write = function == 5 || function == 6 || function == 15 || function == 16;
    int data = function <= 4 && have >= 3 ? bytes[2] : 0;
    return 2 + (write ? 4 : 1) + data + 2;
}

int ms_until(clock_type::time_point deadline)
{
    auto left = deadline - clock_type::now();
    return left <= clock_type::duration::zero()
               ? 0
               : int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Reads what the line gives into buf until `want` bytes are in, or until the deadline; with
// `expected`, stops at the first byte that differs from it.  Returns 0, or the errno of a line
// that went away (ECONNRESET, as libmodbus says it, for a hang-up).
int read_until(int fd, uint8_t *buf, int want, const uint8_t *expected,
               clock_type::time_point deadline, int *got)
{
    while (*got < want) {
        if (expected && std::memcmp(buf, expected, size_t(*got)) != 0)
            return 0;
        int left = ms_until(deadline);
        if (left == 0)
            return 0;
        pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return errno;
        if (ready == 0)
            return 0;
        ssize_t n = read(fd, buf + *got, size_t(want - *got));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ECONNRESET;
        *got += int(n);
    }
    return 0;
}

// Reads and drops what the line gives until the deadline.
void drain(int fd, clock_type::time_point deadline)
{
    uint8_t junk[256];
    for (;;) {
        int got = 0;
        if (read_until(fd, junk, int(sizeof junk), nullptr, deadline, &got) != 0 ||
            got < int(sizeof junk))
            return;
    }
}

// What came back in place of the echo, drained to the deadline, is this request's reply: the
// adapter does not hear itself.
bool is_reply(const kesto_rtu_request &request, const uint8_t *bytes, int have)
{
    int length = framed_length(bytes, have);
    uint16_t word = 0;
    return length >= 5 && length <= have &&
           crc16(bytes, size_t(length - 2)) == (bytes[length - 2] | bytes[length - 1] << 8) &&
           kesto_rtu_check_reply(request, bytes, length, &word) == 0;
}

// The echo, byte for byte.  A wrong one is drained with whatever follows it until the deadline.
kesto_rtu_result read_echo(int fd, const kesto_rtu_request &request, const uint8_t *frame,
                           int length, clock_type::time_point deadline)
{
    kesto_rtu_result result;
    uint8_t back[MODBUS_RTU_MAX_ADU_LENGTH];
    int got = 0;
    result.error = read_until(fd, back, length, frame, deadline, &got);
    if (result.error != 0)
        return result;
    if (got == length && std::memcmp(back, frame, size_t(length)) == 0) {
        result.echo = kesto_rtu_echo::as_sent;
        return result;
    }
    if (got == 0) {
        result.echo = kesto_rtu_echo::missing;
        result.error = ETIMEDOUT;
        return result;
    }
    result.error = read_until(fd, back, int(sizeof back), nullptr, deadline, &got);
    if (result.error != 0)
        return result;
    if (is_reply(request, back, got)) {
        result.echo = kesto_rtu_echo::missing;
        result.error = kesto_ewrong_echo;
        return result;
    }
    if (got == int(sizeof back)) // past the buffer, the line still talks
        drain(fd, deadline);
    result.echo = kesto_rtu_echo::differs;
    result.error = kesto_ecollision;
    return result;
}

} // namespace

kesto_rtu_request kesto_rtu_request_of(uint8_t unit, uint8_t function, unsigned address,
                                       unsigned count, uint16_t value)
{
    kesto_rtu_request r;
    uint8_t *b = r.bytes;
    auto put = [&](int at, unsigned word) {
        b[at] = uint8_t(word >> 8);
        b[at + 1] = uint8_t(word);
    };
    b[0] = unit;
    b[1] = function;
    put(2, address);
    r.length = 6;
    switch (function) {
    case 5: put(4, value & 1 ? 0xFF00 : 0); break;
    case 6: put(4, value); break;
    case 15: {
        count = std::min(count, 16u);
        put(4, count);
        b[6] = uint8_t((count + 7) / 8);
        uint16_t bits = count == 16 ? value : uint16_t(value & ((1u << count) - 1));
        b[7] = uint8_t(bits);
        b[8] = uint8_t(bits >> 8);
        r.length = 7 + b[6];
        break;
    }
    case 16:
        put(4, 1);
        b[6] = 2;
        put(7, value);
        r.length = 9;
        break;
    default: put(4, count);
    }
    return r;
}

int kesto_rtu_check_reply(const kesto_rtu_request &request, const uint8_t *reply, int length,
                          uint16_t *word)
{
    const uint8_t *req = request.bytes;
    if (length < 2 || reply[0] != req[0])
        return EMBBADSLAVE;
    uint8_t function = req[1];
    if (reply[1] == (function | 0x80)) {
        int code = length == 5 ? reply[2] : 0;
        return code > 0 && code < MODBUS_EXCEPTION_MAX ? MODBUS_ENOBASE + code : EMBBADEXC;
    }
    if (reply[1] >= 0x80)
        return EMBBADEXC;
    if (reply[1] != function)
        return EMBBADDATA;
    if (function <= 4) {
        unsigned count = unsigned(req[4] << 8 | req[5]);
        unsigned bytes = function <= 2 ? (count + 7) / 8 : 2 * count;
        if (length != int(bytes) + 5 || reply[2] != bytes)
            return EMBBADDATA;
        if (function <= 2)
            *word = uint16_t(reply[3] | (bytes > 1 ? reply[4] << 8 : 0));
        else
            *word = uint16_t(reply[3] << 8 | reply[4]);
        return 0;
    }
    // A write's reply repeats its address, and its count or value.
    if (length != 8 || std::memcmp(reply + 2, req + 2, 4) != 0)
        return EMBBADDATA;
    return 0;
}

kesto_rtu_result kesto_rtu_exchange(modbus_t *ctx, bool echo, const kesto_rtu_request &request,
                                    unsigned timeout_ms)
{
    kesto_rtu_result result;
    uint8_t frame[frame_max];
    int length = on_the_wire(request, frame);
    if (modbus_send_raw_request(ctx, request.bytes, request.length) < 0) {
        result.error = errno;
        return result;
    }
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    if (echo) {
        result = read_echo(modbus_get_socket(ctx), request, frame, length, deadline);
        if (result.error != 0)
            return result;
    }
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock_type::now());
    if (left.count() <= 0) {
        result.error = ETIMEDOUT;
        return result;
    }
    modbus_set_response_timeout(ctx, uint32_t(left.count() / 1000000),
                                uint32_t(left.count() % 1000000));
    // Filled with what the request is not, so that bytes never received cannot match it.
    uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
    for (int i = 0; i < length; i++)
        reply[i] = uint8_t(~frame[i]);
    int got = modbus_receive_confirmation(ctx, reply);
    result.error = got < 0 ? errno : kesto_rtu_check_reply(request, reply, got, &result.word);
    if (echo)
        return result;
    int own = std::min(framed_length(frame, length), length);
    bool begins_as_sent = std::memcmp(reply, frame, size_t(own)) == 0;
    if (result.error != 0 && begins_as_sent) {
        // Whatever the module answered is behind the echo, or mixed into it: it is let go by
        // with the rest of the echo, for the rest of the timeout, so that it cannot pass for
        // the next request's reply.
        result.echo = kesto_rtu_echo::heard;
        result.error = kesto_ewrong_echo;
        drain(modbus_get_socket(ctx), deadline);
    } else if (result.error != 0)
        result.echo = kesto_rtu_echo::unknown;
    else
        result.echo = begins_as_sent ? kesto_rtu_echo::unknown : kesto_rtu_echo::as_sent;
    return result;
}

void kesto_echo_watch::note(kesto_rtu_echo seen, const std::string &label)
{
    if (seen == kesto_rtu_echo::unknown || seen == last_)
        return;
    const char *said = nullptr;
    switch (seen) {
    case kesto_rtu_echo::differs:
        said = "echo differs: another master on the line, or a wiring fault";
        break;
    case kesto_rtu_echo::missing:
        said = "no echo of the request: the adapter does not hear its own transmission; try "
               "echo=off";
        break;
    case kesto_rtu_echo::heard:
        said = "the reply starts with the request itself: the adapter hears its own "
               "transmission; try echo=on";
        break;
    case kesto_rtu_echo::as_sent:
        if (last_ != kesto_rtu_echo::heard)
            said = "echo as sent again";
        break;
    case kesto_rtu_echo::unknown: break;
    }
    if (said)
        std::fprintf(stderr, "kesto: %s: %s\n", label.c_str(), said);
    last_ = seen;
}
