// The four operations of kesto.h over the board table.  Diagnostics are printed only here, when
// an open fails, so that a caller polling a broken board is not flooded.
#include "config.h"
#include "kesto.h"

#include <cstdio>
#include <new>

namespace
{

// Empty exactly while the driver is closed: a configuration always holds at least one board.
std::vector<kesto_board> boards;

uint16_t check(uint16_t board, uint16_t channel)
{
    if (boards.empty())
        return KESTO_E_NOT_OPEN;
    if (board >= boards.size())
        return KESTO_E_BAD_BOARD;
    if (channel >= KESTO_CHANNELS)
        return KESTO_E_BAD_CHANNEL;
    return KESTO_OK;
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

uint16_t WriteDigitalOutput(uint16_t board, uint16_t port, uint16_t channel, uint16_t bits)
{
    uint16_t status = check(board, channel);
    if (status != KESTO_OK)
        return status;
    const kesto_board &b = boards[board];
    return b.backend->write(b.state, port, channel, bits);
}

uint16_t ReadDigitalInput(uint16_t board, uint16_t port, uint16_t channel, uint16_t *bits)
{
    uint16_t word = 0;
    uint16_t status = check(board, channel);
    if (status == KESTO_OK) {
        const kesto_board &b = boards[board];
        status = b.backend->read(b.state, port, channel, &word);
    }
    if (bits)
        *bits = status == KESTO_OK ? word : 0;
    return status;
}
