// The table every backend fills in, and the parsed form of one board line.
#pragma once

#include "kesto.h"
#include "params.h"

#include <cstdint>
#include <string>
#include <vector>

// "scheme:path?k=v&k=v" or "scheme://host[:port][/path]?k=v"; host keeps no brackets.
struct kesto_uri {
    std::string scheme;
    bool has_authority = false;
    std::string host;
    int port = -1; // -1: none given
    std::string path;
    // In the order written; a repeated key is kept, for kesto_take_params to refuse.
    std::vector<kesto_param> query;
};

struct kesto_board;

struct kesto_backend {
    const char *scheme;
    // Checks one board line and builds the board's state without touching hardware.
    // Returns nullptr and sets *err on a bad line; the caller puts the file, the line and the
    // scheme in front.
    void *(*parse)(const kesto_uri *uri, std::string *err);
    // Connects to or claims the hardware. On failure returns a status and sets *err to a
    // one-line reason that names the board's address and the OS reason.
    uint16_t (*open)(void *board, std::string *err);
    // Releases what open took (if it succeeded) and frees the state parse made.
    void (*close)(void *board);
    // Called through kesto_backend_write and kesto_backend_read only, so with a port and channel
    // it serves (an output channel for a write) and *bits at 0.
    uint16_t (*write)(void *board, uint16_t port, uint16_t channel, uint16_t bits);
    // Whatever a failed read leaves in *bits is not passed on.
    uint16_t (*read)(void *board, uint16_t port, uint16_t channel, uint16_t *bits);
    // Optional: run once after every line of the table parsed, with this backend's boards in line
    // order, so that boards sharing hardware (one serial line) find each other.  On a conflict
    // returns false, sets *line to the line at fault and *err to the reason (which may name
    // other lines; the caller puts the file, the line and the scheme in front).
    bool (*join)(const std::vector<const kesto_board *> &boards, size_t *line,
                 std::string *err) = nullptr;
    // Optional, for a backend that has fewer ports and channels than the board model (one
    // channel pair, backend_support.h): the status for a call it cannot serve, else KESTO_OK.
    // Asked after the board model's ports and channels, in place of its rule that only an
    // output channel is written.  Without them, every port and channel of the model is served.
    uint16_t (*check_write)(uint16_t port, uint16_t channel) = nullptr;
    uint16_t (*check_read)(uint16_t port, uint16_t channel) = nullptr;
};

// A call of a board's backend as the driver makes it (driver.cpp): a port or channel the board
// model or the backend has not is refused with its status before the backend runs, and a
// failed read gives 0.
uint16_t kesto_backend_write(const kesto_backend &backend, void *state, uint16_t port,
                             uint16_t channel, uint16_t bits);
uint16_t kesto_backend_read(const kesto_backend &backend, void *state, uint16_t port,
                            uint16_t channel, uint16_t *bits);

extern const kesto_backend kesto_sim_backend;
#ifdef KESTO_WITH_MODBUS
extern const kesto_backend kesto_modbus_backend;
extern const kesto_backend kesto_modbus_rtu_backend;
#endif
#ifdef KESTO_WITH_GPIO
extern const kesto_backend kesto_gpio_backend;
#endif
#ifdef KESTO_WITH_COMEDI
extern const kesto_backend kesto_comedi_backend;
#endif
