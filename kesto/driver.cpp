// The four operations of kesto.h over the board table, and the checks every call of a backend
// goes through, so that no backend repeats them.  Of the diagnostics, an open that fails prints
// here; the backends print their own failures, once a streak (backend_support.h).
#include "backend.h"
#include "config.h"
#include "kesto.h"

#include <cstdio>
#include <new>

namespace
{

// Empty exactly while the driver is closed: a configuration always holds at least one board.
std::vector<kesto_board> boards;

uint16_t check_board(uint16_t board)
{
    if (boards.empty())
        return KESTO_E_NOT_OPEN;
    return board < boards.size() ? KESTO_OK : KESTO_E_BAD_BOARD;
}

// A channel beyond the board model is named before a port beyond it, and a port the backend has
// not before a channel it has not, as they always have been.
uint16_t check_call(const kesto_backend &backend, uint16_t port, uint16_t channel, bool writing)
{
    if (channel >= KESTO_CHANNELS)
        return KESTO_E_BAD_CHANNEL;
    if (port >= KESTO_PORTS)
        return KESTO_E_BAD_PORT;
    if (auto check = writing ? backend.check_write : backend.check_read)
        return check(port, channel);
    return writing && channel >= KESTO_OUTPUTS ? KESTO_E_BAD_CHANNEL : KESTO_OK;
}

} // namespace

uint16_t OpenDriver(uint16_t *total)
{
    if (boards.empty()) {
        std::vector<kesto_board> table;
        std::string err;
        uint16_t status = KESTO_E_CONFIG;
        try {
            if (kesto_config_load(kesto_config_system_path, &table, &err))
                status = kesto_boards_open(&table, &err);
        } catch (const std::bad_alloc &) { // no exception may cross the C ABI
            err = "out of memory";
            status = KESTO_E_IO;
        }
        if (status != KESTO_OK) {
            std::fprintf(stderr, "kesto: %s\n", err.c_str());
            return status;
        }
        boards = std::move(table);
    }
    if (total)
        *total = static_cast<uint16_t>(boards.size());
    return KESTO_OK;
}

uint16_t CloseDriver(void)
{
    boards.clear();
    return KESTO_OK;
}

uint16_t kesto_backend_write(const kesto_backend &backend, void *state, uint16_t port,
                             uint16_t channel, uint16_t bits)
{
    uint16_t status = check_call(backend, port, channel, true);
    return status == KESTO_OK ? backend.write(state, port, channel, bits) : status;
}

uint16_t kesto_backend_read(const kesto_backend &backend, void *state, uint16_t port,
                            uint16_t channel, uint16_t *bits)
{
    uint16_t word = 0;
    uint16_t status = check_call(backend, port, channel, false);
    if (status == KESTO_OK)
        status = backend.read(state, port, channel, &word);
    *bits = status == KESTO_OK ? word : 0;
    return status;
}

uint16_t WriteDigitalOutput(uint16_t board, uint16_t port, uint16_t channel, uint16_t bits)
{
    uint16_t status = check_board(board);
    if (status != KESTO_OK)
        return status;
    const kesto_board &b = boards[board];
    return kesto_backend_write(*b.backend, b.state, port, channel, bits);
}

uint16_t ReadDigitalInput(uint16_t board, uint16_t port, uint16_t channel, uint16_t *bits)
{
    uint16_t word = 0;
    uint16_t status = check_board(board);
    if (status == KESTO_OK) {
        const kesto_board &b = boards[board];
        status = kesto_backend_read(*b.backend, b.state, port, channel, &word);
    }
    if (bits)
        *bits = word;
    return status;
}
