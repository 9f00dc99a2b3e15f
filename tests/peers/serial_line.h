// A serial line for the RTU tests, and what sits at its far end, each in its own process: a pair
// of pseudo-terminals made by socat, a line whose adapter hears its own requests, the
// independent pymodbus RTU server, and the bad peer.
#pragma once

#include "process.h"
#include "temp_dir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Two linked pseudo-terminals under a private directory: the library opens near(), a peer
// far().  Killing socat is an unplugged adapter: both ends hang up and the names go away.
class PtyPair
{
  public:
    PtyPair();
    ~PtyPair();

    const std::string &near() const { return near_; }
    const std::string &far() const { return far_; }
    void unplug();
    // A new pair under the same names.
    void plug();

  private:
    TempDir dir_;
    std::string near_, far_;
    std::unique_ptr<Process> socat_;
};

// A line whose adapter hears itself (modbus_rtu_echo_line.cpp for the modes): the library opens
// near(), the module's side (a server or the bad peer) far(); between them the echo.
class EchoLine
{
  public:
    explicit EchoLine(std::string mode = "echo", long faults = 1);

    const std::string &near() const { return master_.near(); }
    const std::string &far() const { return module_.far(); }
    // Waits until the next changed request has gone out (mode collide).
    void faultDone();
    // The library's adapter unplugged, and a new one in its place.
    void unplug();
    void plug();

  private:
    void start();

    PtyPair master_, module_; // made before the echo between them, and gone after it
    std::string mode_;
    long faults_;
    std::unique_ptr<Process> child_;
};

// pymodbus serving Modbus RTU on a device for the given units, with its control side.
class RtuServer
{
  public:
    RtuServer(std::string device, std::vector<unsigned> units);
    void setInputs(unsigned unit, unsigned address, uint16_t word);
    uint16_t coils(unsigned unit, unsigned address);
    // Any table by its board-line name, as Server::set and Server::get.
    void set(unsigned unit, const std::string &table, unsigned address, uint16_t word);
    uint16_t get(unsigned unit, const std::string &table, unsigned address);
    // Killed, and started again with all coils and inputs clear.
    void stop();
    void start();

  private:
    std::string device_;
    std::vector<unsigned> units_;
    std::unique_ptr<Process> child_;
};

// The bad serial peer (see modbus_rtu_bad_peer.cpp for the modes); it gets the first `faults`
// requests to `unit` wrong, and answers the units of `others` ("3,7") properly.
class RtuBadPeer
{
  public:
    RtuBadPeer(const std::string &device, const std::string &mode, long faults = 1,
               unsigned unit = 1, const std::string &others = "");
    // Waits until the peer is done with its next fault (the late reply sent, say).
    void faultDone();
    // What its units were asked since the last time: "5@0 5@3", "none".  Faults not waited for
    // with faultDone are passed over.
    std::string requests();

  private:
    std::unique_ptr<Process> child_;
};
