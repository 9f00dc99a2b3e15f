/*
 * Runs the helper processes of the serial tests and talks to them in lines of text. A start waits
 * for its helper to be ready: for socat that means both device names exist, for the others a
 * greeting line that names the devices they were given. After that, commands go out through the
 * child's input and replies come back one line at a time, so each reply must be read before the
 * next command's. Dropping the owned process ends the helper, and a restart reuses the same names
 * and settings.
 */
#include "serial_line.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace
{

// Talked to over its stdin; what it says on stderr goes to the test's log.
const Process::Options peer{.input = true, .keep_err = false};

// Takes exactly one line from the child and throws if it is any other, so a helper that fails at
// its start stops the test there.
void expect(Process &child, const std::string &first)
{
    std::string line = child.next_line();
    if (line != first)
        throw std::runtime_error("expected '" + first + "' from a helper, got: " + line);
}

} // namespace

PtyPair::PtyPair() : near_(dir_.path() + "/near"), far_(dir_.path() + "/far")
{
    plug();
}

PtyPair::~PtyPair()
{
    unplug();
}

void PtyPair::plug()
{
    socat_ = std::make_unique<Process>(std::vector<std::string>{"/usr/bin/socat",
                                                                "pty,raw,echo=0,link=" + near_,
                                                                "pty,raw,echo=0,link=" + far_},
                                       peer);
    // socat makes the links some time after it is launched. exists() follows a link, so the wait
    // ends only once the terminals behind both names are there too.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(near_) || !std::filesystem::exists(far_)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("socat made no pseudo-terminals in " + dir_.path());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void PtyPair::unplug()
{
    // The process goes before the names, and the names go so that the wait in the next plug()
    // cannot be met by old links.
    socat_.reset();
    // Killed, socat cannot remove its names; udev removes an unplugged adapter's.
    std::filesystem::remove(near_);
    std::filesystem::remove(far_);
}

EchoLine::EchoLine(std::string mode, long faults) : mode_(std::move(mode)), faults_(faults)
{
    start();
}

void EchoLine::start()
{
    child_ = std::make_unique<Process>(std::vector<std::string>{MODBUS_RTU_ECHO_LINE, master_.far(),
                                                                module_.near(), mode_,
                                                                std::to_string(faults_)},
                                       peer);
    expect(*child_, "line " + master_.far() + " " + module_.near());
}

void EchoLine::faultDone()
{
    expect(*child_, "fault");
}

void EchoLine::unplug()
{
    child_.reset();
    // Only the library's side goes; the pair behind far() stays up, so a peer there keeps its
    // device.
    master_.unplug();
}

void EchoLine::plug()
{
    // The pair comes first because the new echo process is given its far name to open.
    master_.plug();
    start();
}

RtuServer::RtuServer(std::string device, std::vector<unsigned> units)
    : device_(std::move(device)), units_(std::move(units))
{
    start();
}

void RtuServer::start()
{
    std::vector<std::string> argv = {"/usr/bin/python3", MODBUS_SERVER_PY, "--serial", device_};
    // Units {1, 2} become "--unit 1 --unit 2".
    for (unsigned unit : units_)
        argv.insert(argv.end(), {"--unit", std::to_string(unit)});
    child_ = std::make_unique<Process>(argv, peer);
    expect(*child_, "serial " + device_);
}

void RtuServer::stop()
{
    child_.reset();
}

void RtuServer::setInputs(unsigned unit, unsigned address, uint16_t word)
{
    set(unit, "discrete", address, word);
}

uint16_t RtuServer::coils(unsigned unit, unsigned address)
{
    return get(unit, "coils", address);
}

void RtuServer::set(unsigned unit, const std::string &table, unsigned address, uint16_t word)
{
    // setInputs(2, 2000, 5) sends "set discrete 2000 5 2": the unit comes last.
    child_->send("set " + table + " " + std::to_string(address) + " " + std::to_string(word) + " " +
                 std::to_string(unit));
    std::string reply = child_->next_line();
    if (reply != "ok")
        throw std::runtime_error("server refused to set " + table + ": " + reply);
}

uint16_t RtuServer::get(unsigned unit, const std::string &table, unsigned address)
{
    child_->send("get " + table + " " + std::to_string(address) + " " + std::to_string(unit));
    // A reply that does not begin with a number makes stoul throw.
    return uint16_t(std::stoul(child_->next_line()));
}

RtuBadPeer::RtuBadPeer(const std::string &device, const std::string &mode, long faults,
                       unsigned unit, const std::string &others)
{
    child_ = std::make_unique<Process>(std::vector<std::string>{MODBUS_RTU_BAD_PEER, device, mode,
                                                                std::to_string(faults),
                                                                std::to_string(unit), others},
                                       peer);
    expect(*child_, "serial " + device);
}

std::string RtuBadPeer::requests()
{
    child_->send("requests");
    std::string line;
    // Fault notices share the stream with replies. Those skipped here are gone, so a later
    // faultDone() waits for a newer one.
    while ((line = child_->next_line()) == "fault") // of faults nobody waited for
        ;
    return line;
}

void RtuBadPeer::faultDone()
{
    expect(*child_, "fault");
}
