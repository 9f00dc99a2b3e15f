// Whether a Modbus TCP module's host resolves and its port takes a connection: a connect within
// a bounded wait, closed at once, and no Modbus request.
#include "doctor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Longer than the library's own connect, which must fit a panel tick: the doctor asks whether
// anything answers at all, and a slow network is a warning, not silence.
constexpr int connect_wait_ms = 1000;

std::string address_text(const addrinfo &ai)
{
    char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
    getnameinfo(ai.ai_addr, ai.ai_addrlen, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
    return ai.ai_family == AF_INET6 ? "[" + std::string(host) + "]:" + port
                                    : std::string(host) + ":" + port;
}

// 0 when connected, else the errno of the failure (ETIMEDOUT when nothing came in time).
int try_connect(const addrinfo &ai)
{
    int fd = socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
    if (fd < 0)
        return errno;
    int error = 0;
    if (connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            while ((ready = poll(&p, 1, connect_wait_ms)) < 0 && errno == EINTR) {
            }
            socklen_t len = sizeof error;
            if (ready == 0)
                error = ETIMEDOUT;
            else if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                error = errno;
        }
    }
    close(fd);
    return error;
}

} // namespace

void kesto_io_doctor_tcp(const std::string &subject, const std::string &host, int port,
                         kesto_io_findings *findings)
{
    const std::string where = (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                              ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found)) {
        findings->push_back({kesto_io_level::fail, subject,
                             host + " does not resolve: " + gai_strerror(error),
                             "check the host name, or give the module's address"});
        return;
    }
    std::string tried;
    bool answered = false;
    for (const addrinfo *ai = found; ai && !answered; ai = ai->ai_next) {
        int error = try_connect(*ai);
        if (error == 0) {
            // The address it resolved to, where the line gives a name.
            const std::string address = address_text(*ai);
            findings->push_back(
                {kesto_io_level::ok, subject,
                 where + (address == where ? "" : " (" + address + ")") + " takes a connection",
                 ""});
            answered = true;
        } else {
            tried += (tried.empty() ? "" : "; ") + address_text(*ai) + ": " +
                     (error == ETIMEDOUT ? "no answer in " + std::to_string(connect_wait_ms) + " ms"
                                         : std::string(strerror(error)));
        }
    }
    freeaddrinfo(found);
    if (!answered)
        findings->push_back(
            {kesto_io_level::fail, subject, where + " takes no connection (" + tried + ")",
             "is the module on and on this network, and its port " + std::to_string(port) + "?"});
}
