// Modbus TCP clients for the tests of a server: libmodbus's client, connected from a loopback
// address of the test's choice, and a raw socket that sends whatever bytes a test gives it, for
// clients that misbehave (stall mid-frame, never read, lie in the header, flood).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <modbus.h>

// A connected socket to host:port (IPv4 or IPv6), bound first to `from` when given, with a
// receive buffer of that many bytes when given (which stops the kernel from growing it: a client
// that never reads then stops the server's replies soon); throws when it cannot connect.
int connectTo(const std::string &host, int port, const std::string &from = "",
              int receive_buffer = 0);

// libmodbus's client on its own connection, talking to one unit, with a response timeout that
// bounds each request.
class Client
{
  public:
    Client(const std::string &host, int port, unsigned unit = 1, const std::string &from = "",
           std::chrono::milliseconds timeout = std::chrono::seconds(2));
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    modbus_t *ctx() const { return ctx_; }
    // The 16 coils or discrete inputs from address as a word, bit 0 first; throws with
    // libmodbus's reason on failure.
    uint16_t bits(int function, unsigned address);
    uint16_t reg(int function, unsigned address);
    // What the last failed request's errno was (EMBXILFUN...), or 0 when `call` worked.
    template <typename F> int error(F call)
    {
        errno = 0;
        return call(ctx_) < 0 ? errno : 0;
    }

  private:
    modbus_t *ctx_ = nullptr;
};

// A socket that sends what it is given.
class RawClient
{
  public:
    RawClient(const std::string &host, int port, const std::string &from = "",
              int receive_buffer = 0);
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    int fd() const { return fd_; }
    // Sends all the bytes; false when the peer has gone.
    bool send(const std::vector<uint8_t> &bytes);
    // The next `size` bytes, or what came before the peer closed or `within` ran out.
    std::vector<uint8_t> receive(size_t size, std::chrono::milliseconds within);
    // Whether the peer closed the connection (a read gets its end or a reset) within the time,
    // with no byte before it.
    bool closedUnanswered(std::chrono::milliseconds within);
    // Closes with a reset, as a killed client's kernel does when data is left unread.
    void reset();

  private:
    int fd_ = -1;
};

// A request frame: transaction id, protocol id 0, the length field, unit and PDU.
std::vector<uint8_t> modbusFrame(uint16_t transaction, uint8_t unit,
                                 const std::vector<uint8_t> &pdu);
// The PDU of a read (function 1-4) of `count` items from address.
std::vector<uint8_t> readPdu(uint8_t function, uint16_t address, uint16_t count);
