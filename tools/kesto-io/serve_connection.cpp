// One client of kesto-io serve, in a thread of its own with a modbus_t of its own: libmodbus
// reads its frames and writes the replies, blocking on this client alone, so a client that
// stalls mid-frame or never reads its replies holds nobody else up.
#include "serve.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace
{

// How long the rest of a frame may take once its first byte came, as libmodbus's byte timeout.
constexpr int frame_ms = 1000;

// Reads and drops the rest of a frame that libmodbus left on the wire.
bool drop(int socket, size_t rest)
{
    uint8_t buffer[256];
    while (rest > 0) {
        pollfd p{socket, POLLIN, 0};
        if (poll(&p, 1, frame_ms) != 1)
            return false;
        ssize_t got = read(socket, buffer, std::min(rest, sizeof buffer));
        if (got <= 0)
            return false;
        rest -= size_t(got);
    }
    return true;
}

// Why a request could not be read.
const char *receive_failure(int error)
{
    switch (error) {
    case ECONNRESET: return "closed by the client";
    case ETIMEDOUT: return "stalled mid-frame";
    case EMBBADDATA: return "sent an oversize frame";
    default: return modbus_strerror(error);
    }
}

// Why a reply could not be sent: a send that timed out (EAGAIN), or sent part of the reply
// before it did (libmodbus's EMBBADDATA), found the client's buffers full.
const char *send_failure(int error)
{
    return error == ECONNRESET || error == EPIPE ? "closed by the client"
                                                 : "does not read its replies";
}

std::string unit_list(const std::vector<uint8_t> &units)
{
    if (units.empty())
        return "no request";
    std::string text = units.size() == 1 ? "unit " : "units ";
    for (size_t i = 0; i < units.size(); ++i)
        text += (i ? ", " : "") + std::to_string(units[i]);
    return text;
}

} // namespace

void kesto_serve_connection(kesto_serve_server *server, int socket, sockaddr_storage peer)
{
    const sockaddr *address = reinterpret_cast<const sockaddr *>(&peer);
    const kesto_serve_options &o = server->options;
    const bool may_write =
        !o.read_only && (o.writers.empty() || kesto_cidr_match(o.writers, address));
    modbus_t *ctx = modbus_new_tcp_pi(nullptr, "0");
    modbus_mapping_t *mapping = modbus_mapping_new(kesto_serve_bits, kesto_serve_bits,
                                                   kesto_serve_registers, kesto_serve_registers);
    std::string why = "out of memory";
    std::vector<uint8_t> units;
    if (ctx && mapping) {
        modbus_set_socket(ctx, socket);
        // The wait for a request's first byte is the poll below, which tells an idle client
        // from one that stalls within a frame.
        modbus_set_indication_timeout(ctx, 0, 0);
        modbus_set_byte_timeout(ctx, 0, frame_ms * 1000);
        uint8_t req[MODBUS_TCP_MAX_ADU_LENGTH];
        for (;;) {
            pollfd p{socket, POLLIN, 0};
            int ready = poll(&p, 1, int(o.idle_s * 1000));
            if (ready == 0) {
                why = "idle for " + std::to_string(o.idle_s) + " s";
                break;
            }
            int rc = ready < 0 ? -1 : modbus_receive(ctx, req);
            if (rc < 0) {
                why = receive_failure(errno);
                break;
            }
            kesto_serve_frame frame = kesto_serve_frame_check(req, size_t(rc));
            if (frame.refusal) {
                why = std::string("sent ") + frame.refusal;
                break;
            }
            if (frame.rest > 0 && !drop(socket, frame.rest)) {
                why = "stalled mid-frame";
                break;
            }
            const uint8_t unit = req[6];
            const kesto_serve_unit *served = nullptr;
            for (const kesto_serve_unit &u : server->units)
                if (u.unit == unit)
                    served = &u;
            if (std::find(units.begin(), units.end(), unit) == units.end())
                units.push_back(unit);
            int exception = MODBUS_EXCEPTION_GATEWAY_PATH;
            if (served) {
                server->turns.run([&] {
                    exception = kesto_serve_apply(req + 7, size_t(rc) - 7, may_write, served->board,
                                                  server->calls, mapping);
                });
            }
            int sent = exception ? modbus_reply_exception(ctx, req, unsigned(exception))
                                 : modbus_reply(ctx, req, rc, mapping);
            if (sent < 0) {
                why = send_failure(errno);
                break;
            }
        }
    }
    std::string who = kesto_address_text(address);
    std::lock_guard lock(server->mutex);
    if (server->stopping)
        why = "the server stops";
    std::fprintf(stderr, "kesto-io: client %s disconnected: %s (%s)\n", who.c_str(), why.c_str(),
                 unit_list(units).c_str());
    if (mapping)
        modbus_mapping_free(mapping);
    if (ctx)
        modbus_free(ctx);
    close(socket);
    server->sockets.erase(socket);
    server->gone.notify_all();
}
