// The far ends of the Modbus tests, each in its own process on a free loopback port.
#pragma once

#include "process.h"

#include <cstdint>
#include <memory>
#include <string>

// A Modbus TCP server with a control side that sets its discrete inputs and shows its coils.
class Server
{
  public:
    enum Kind { Pymodbus, Libmodbus };
    struct Options {
        Kind kind = Pymodbus;
        unsigned unit = 1;
        std::string host = "127.0.0.1";
        unsigned size = 65536; // coils and discrete inputs it has
    };
    explicit Server(Options options);
    explicit Server(Kind kind = Pymodbus) : Server(Options{kind}) {}

    int port() const { return port_; }
    // A board line for this server with the query after "?unit=N".
    std::string line(const std::string &more = "") const;
    void setInputs(unsigned address, uint16_t word);
    uint16_t coils(unsigned address);
    // Any table by its board-line name (coils, discrete, holding, input): the 16 bits from
    // `address` of a bit table, or the one register there.
    void set(const std::string &table, unsigned address, uint16_t word);
    uint16_t get(const std::string &table, unsigned address);
    // Killed, and started again on the same port with all coils and inputs clear.
    void stop();
    void start();

  private:
    Options options_;
    int port_ = 0;
    std::unique_ptr<Process> child_;
};

// The deliberately bad peer; see modbus_bad_peer.cpp for the modes.  It gets the first `faults`
// requests wrong.
class BadPeer
{
  public:
    explicit BadPeer(const std::string &mode, long faults = 1);
    int port() const { return port_; }
    // What it was asked since the last time: "15@0 2@0", "none".
    std::string requests();
    // Killed, and started again on the same port with its count of faults and its coils anew.
    void stop();
    void start();

  private:
    std::string mode_;
    long faults_;
    int port_ = 0;
    std::unique_ptr<Process> child_;
};

// A loopback port that nobody listens on (free a moment ago).
int freePort();
