#include "modbus_clients.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

std::runtime_error failure(const std::string &what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

int connectTo(const std::string &host, int port, const std::string &from, int receive_buffer)
{
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        throw std::runtime_error("not a numeric address: " + host);
    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    if (!from.empty()) {
        addrinfo *local = nullptr;
        if (getaddrinfo(from.c_str(), "0", &hints, &local) != 0 ||
            bind(fd, local->ai_addr, local->ai_addrlen) != 0) {
            freeaddrinfo(found);
            close(fd);
            throw failure("bind to " + from);
        }
        freeaddrinfo(local);
    }
    int rc = connect(fd, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (rc != 0) {
        close(fd);
        throw failure("connect to " + host + ":" + std::to_string(port));
    }
    return fd;
}

Client::Client(const std::string &host, int port, unsigned unit, const std::string &from,
               std::chrono::milliseconds timeout)
{
    ctx_ = modbus_new_tcp_pi(host.c_str(), std::to_string(port).c_str());
    if (!ctx_)
        throw failure("modbus_new_tcp_pi");
    modbus_set_socket(ctx_, connectTo(host, port, from));
    modbus_set_slave(ctx_, int(unit));
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    modbus_set_response_timeout(ctx_, uint32_t(us / 1000000), uint32_t(us % 1000000));
    modbus_set_byte_timeout(ctx_, uint32_t(us / 1000000), uint32_t(us % 1000000));
}

Client::~Client()
{
    modbus_close(ctx_);
    modbus_free(ctx_);
}

uint16_t Client::bits(int function, unsigned address)
{
    uint8_t got[16] = {};
    int rc = function == 1 ? modbus_read_bits(ctx_, int(address), 16, got)
                           : modbus_read_input_bits(ctx_, int(address), 16, got);
    if (rc != 16)
        throw std::runtime_error(std::string("read of 16 bits: ") + modbus_strerror(errno));
    uint16_t word = 0;
    for (unsigned bit = 0; bit < 16; ++bit)
        word |= uint16_t(unsigned(got[bit] & 1) << bit);
    return word;
}

uint16_t Client::reg(int function, unsigned address)
{
    uint16_t word = 0;
    int rc = function == 3 ? modbus_read_registers(ctx_, int(address), 1, &word)
                           : modbus_read_input_registers(ctx_, int(address), 1, &word);
    if (rc != 1)
        throw std::runtime_error(std::string("read of a register: ") + modbus_strerror(errno));
    return word;
}

RawClient::RawClient(const std::string &host, int port, const std::string &from, int receive_buffer)
    : fd_(connectTo(host, port, from, receive_buffer))
{
}

RawClient::~RawClient()
{
    if (fd_ >= 0)
        close(fd_);
}

bool RawClient::send(const std::vector<uint8_t> &bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

std::vector<uint8_t> RawClient::receive(size_t size, std::chrono::milliseconds within)
{
    auto deadline = std::chrono::steady_clock::now() + within;
    std::vector<uint8_t> got;
    while (got.size() < size) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) != 1)
            break;
        uint8_t buffer[512];
        ssize_t n = read(fd_, buffer, std::min(sizeof buffer, size - got.size()));
        if (n <= 0)
            break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

bool RawClient::closedUnanswered(std::chrono::milliseconds within)
{
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, int(within.count())) != 1)
        return false;
    uint8_t byte;
    ssize_t n = read(fd_, &byte, 1);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

void RawClient::reset()
{
    linger hard{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd_);
    fd_ = -1;
}

std::vector<uint8_t> modbusFrame(uint16_t transaction, uint8_t unit,
                                 const std::vector<uint8_t> &pdu)
{
    size_t length = pdu.size() + 1;
    // Sized first and filled: inserting the PDU after an initializer list draws a false
    // -Warray-bounds from GCC 12.
    std::vector<uint8_t> frame(7 + pdu.size());
    frame[0] = uint8_t(transaction >> 8);
    frame[1] = uint8_t(transaction);
    frame[4] = uint8_t(length >> 8);
    frame[5] = uint8_t(length);
    frame[6] = unit;
    std::copy(pdu.begin(), pdu.end(), frame.begin() + 7);
    return frame;
}

std::vector<uint8_t> readPdu(uint8_t function, uint16_t address, uint16_t count)
{
    return {function, uint8_t(address >> 8), uint8_t(address), uint8_t(count >> 8), uint8_t(count)};
}
