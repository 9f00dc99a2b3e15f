/*
 * Runs the Modbus peers as child processes and talks to them in lines: a command goes to the
 * child's stdin and one answer line comes back. Starting a peer waits for its port line, so it is
 * listening once start() returns. The port outlives stop(), so a later start() brings the peer
 * back at the same address.
 */
#include "modbus_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Talked to over its stdin; what it says on stderr goes to the test's log.
const Process::Options peer{.input = true, .keep_err = false};

// "port N", the line each helper prints once it listens.
int portFrom(Process &child)
{
    std::string line = child.next_line();
    if (line.rfind("port ", 0) != 0)
        throw std::runtime_error("unexpected first line from a helper: " + line);
    // "port 5020" leaves "5020" after the five characters of the prefix.
    return std::stoi(line.substr(5));
}

} // namespace

Server::Server(Options options) : options_(std::move(options))
{
    start();
}

void Server::start()
{
    std::vector<std::string> argv =
        options_.kind == Pymodbus ? std::vector<std::string>{"/usr/bin/python3", MODBUS_SERVER_PY}
                                  : std::vector<std::string>{MODBUS_MB_SERVER};
    argv.insert(argv.end(),
                {"--port", std::to_string(port_), "--unit", std::to_string(options_.unit), "--host",
                 options_.host, "--size", std::to_string(options_.size)});
    // The new child is launched before the assignment drops an old one, which would still hold the
    // port, so a restart needs stop() first.
    child_ = std::make_unique<Process>(argv, peer);
    port_ = portFrom(*child_);
}

void Server::stop()
{
    child_.reset();
}

std::string Server::line(const std::string &more) const
{
    bool v6 = options_.host.find(':') != std::string::npos;
    std::string host = v6 ? "[" + options_.host + "]" : options_.host;
    return "modbus-tcp://" + host + ":" + std::to_string(port_) +
           "?unit=" + std::to_string(options_.unit) + more;
}

void Server::setInputs(unsigned address, uint16_t word)
{
    set("discrete", address, word);
}

uint16_t Server::coils(unsigned address)
{
    // Sixteen coils come back as one word, the lowest address in bit 0: only address + 3 on reads
    // 8.
    return get("coils", address);
}

void Server::set(const std::string &table, unsigned address, uint16_t word)
{
    child_->send("set " + table + " " + std::to_string(address) + " " + std::to_string(word));
    // The answer has to be read even here, or the next get() would take this "ok" for its value.
    std::string reply = child_->next_line();
    if (reply != "ok")
        throw std::runtime_error("server refused to set " + table + ": " + reply);
}

uint16_t Server::get(const std::string &table, unsigned address)
{
    child_->send("get " + table + " " + std::to_string(address));
    // An "error: ..." answer has no leading number, so stoul throws.
    return uint16_t(std::stoul(child_->next_line()));
}

BadPeer::BadPeer(const std::string &mode, long faults) : mode_(mode), faults_(faults)
{
    start();
}

void BadPeer::start()
{
    child_ = std::make_unique<Process>(std::vector<std::string>{MODBUS_BAD_PEER, mode_,
                                                                std::to_string(faults_),
                                                                std::to_string(port_)},
                                       peer);
    port_ = portFrom(*child_);
}

std::string BadPeer::requests()
{
    // Asking also empties the peer's log, so each call covers the requests since the previous one.
    child_->send("requests");
    return child_->next_line();
}

void BadPeer::stop()
{
    child_.reset();
}

int freePort()
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 lets the kernel choose, and getsockname reads the choice back.
    bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len);
    close(s);
    return ntohs(addr.sin_port);
}
