// The simulated board: each output channel latches its word, and input channel 8+k of a port is
// wired back to output channel k of the same port, so a demo sees its outputs come back.
#include "backend.h"
#include "kesto.h"

namespace
{

constexpr uint16_t ports = 2;
constexpr uint16_t outputs = 8;   // channels 0-7
constexpr uint16_t channels = 16; // 8-15 are the inputs

struct sim_board {
    uint16_t latch[ports][outputs] = {};
};

void *sim_parse(const kesto_uri *uri, std::string *err)
{
    if (uri->has_authority || !uri->path.empty()) {
        *err = "sim: takes no host or path";
        return nullptr;
    }
    if (!uri->query.empty()) {
        *err = "unknown parameter '" + uri->query.front().key + "' for sim:";
        return nullptr;
    }
    return new sim_board;
}

uint16_t sim_open(void *, std::string *)
{
    return KESTO_OK;
}

void sim_close(void *board)
{
    delete static_cast<sim_board *>(board);
}

uint16_t sim_write(void *board, uint16_t port, uint16_t channel, uint16_t bits)
{
    if (port >= ports)
        return KESTO_E_BAD_PORT;
    if (channel >= outputs)
        return KESTO_E_BAD_CHANNEL;
    static_cast<sim_board *>(board)->latch[port][channel] = bits;
    return KESTO_OK;
}

uint16_t sim_read(void *board, uint16_t port, uint16_t channel, uint16_t *bits)
{
    *bits = 0;
    if (port >= ports)
        return KESTO_E_BAD_PORT;
    if (channel >= channels)
        return KESTO_E_BAD_CHANNEL;
    *bits = static_cast<sim_board *>(board)->latch[port][channel % outputs];
    return KESTO_OK;
}

} // namespace

const kesto_backend kesto_sim_backend = {"sim",     sim_parse, sim_open,
                                         sim_close, sim_write, sim_read};
