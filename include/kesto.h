/* kesto.h - the KESTO-10/20 board driver: four operations behind a C ABI.
 *
 * A board has ports 0 and 1; each port has output channels 0-7 and input
 * channels 8-15, each 16 bits wide (bit 0 is output/input 0).  Input channel
 * KESTO_OUTPUTS + k is the input counterpart of output channel k.  Which boards
 * exist comes from the library's configuration file (see boards.conf(5)).
 *
 * Every operation returns a 16-bit status: KESTO_OK (0) or one of the codes
 * below.  No operation blocks for longer than 100 ms.
 */
#ifndef KESTO_H
#define KESTO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The board model. */
enum {
    KESTO_PORTS = 2,     /* ports 0 and 1 */
    KESTO_OUTPUTS = 8,   /* output channels 0-7 of a port; its input channels follow */
    KESTO_CHANNELS = 16, /* output and input channels of a port together */
    KESTO_WIDTH = 16     /* bits of a channel's word */
};

enum {
    KESTO_OK = 0,
    KESTO_E_NOT_OPEN = 1,    /* called before a successful OpenDriver or after CloseDriver */
    KESTO_E_BAD_BOARD = 2,   /* board number not below the number of boards */
    KESTO_E_BAD_PORT = 3,    /* port the board does not have */
    KESTO_E_BAD_CHANNEL = 4, /* channel the board does not have, or of the wrong direction */
    KESTO_E_IO = 5,          /* the operating system refused the I/O (errno on stderr) */
    KESTO_E_CONFIG = 6,      /* board configuration unreadable or invalid (file:line on stderr) */
    KESTO_E_TIMEOUT = 7,     /* a remote board did not answer in time */
    KESTO_E_BAD_REPLY = 8,   /* a remote board answered with something that is not a valid reply */
    KESTO_E_OFFLINE = 9,     /* no connection to a remote board; a reconnect is tried later */
    KESTO_E_PENDING = 10,    /* a remote board's writes did not all fit in the call's time (each
                                request sent was answered): the next calls send the rest */
    KESTO_E_COLLISION = 11,  /* a serial line's echo differed from the request (stderr says more) */
    /* A remote board answered with a Modbus exception: KESTO_E_MODBUS + exception code. */
    KESTO_E_MODBUS = 0x100,
    KESTO_E_MODBUS_ILLEGAL_FUNCTION = 0x101,
    KESTO_E_MODBUS_ILLEGAL_ADDRESS = 0x102,
    KESTO_E_MODBUS_ILLEGAL_VALUE = 0x103,
    KESTO_E_MODBUS_DEVICE_FAILURE = 0x104,
    KESTO_E_MODBUS_ACKNOWLEDGE = 0x105,
    KESTO_E_MODBUS_DEVICE_BUSY = 0x106,
    KESTO_E_MODBUS_NEGATIVE_ACK = 0x107,
    KESTO_E_MODBUS_MEMORY_PARITY = 0x108,
    KESTO_E_MODBUS_GATEWAY_PATH = 0x10A,
    KESTO_E_MODBUS_GATEWAY_TARGET = 0x10B
};

/* Opens every configured board and stores their number in *total.
 * Opening an already open driver changes nothing and returns KESTO_OK. */
uint16_t OpenDriver(uint16_t *total);

/* Releases every board.  Harmless when the driver is not open. */
uint16_t CloseDriver(void);

/* Sets the 16 outputs of an output channel (0-7) from bits. */
uint16_t WriteDigitalOutput(uint16_t board, uint16_t port, uint16_t channel, uint16_t bits);

/* Stores the 16 inputs of an input channel (8-15) in *bits; an output channel
 * reads back its latched word.  On any failure *bits is set to 0. */
uint16_t ReadDigitalInput(uint16_t board, uint16_t port, uint16_t channel, uint16_t *bits);

static inline const char *kesto_status_text(uint16_t status)
{
    switch (status) {
    case KESTO_OK: return "ok";
    case KESTO_E_NOT_OPEN: return "driver not open";
    case KESTO_E_BAD_BOARD: return "no such board";
    case KESTO_E_BAD_PORT: return "no such port";
    case KESTO_E_BAD_CHANNEL: return "no such channel";
    case KESTO_E_IO: return "I/O failure";
    case KESTO_E_CONFIG: return "configuration error";
    case KESTO_E_TIMEOUT: return "board did not answer in time";
    case KESTO_E_BAD_REPLY: return "invalid reply from board";
    case KESTO_E_OFFLINE: return "board offline";
    case KESTO_E_PENDING:
        return "writes still going out (the call ran out of time; the next calls finish them)";
    case KESTO_E_COLLISION: return "collision on the line";
    case KESTO_E_MODBUS_ILLEGAL_FUNCTION: return "Modbus exception: illegal function";
    case KESTO_E_MODBUS_ILLEGAL_ADDRESS: return "Modbus exception: illegal data address";
    case KESTO_E_MODBUS_ILLEGAL_VALUE: return "Modbus exception: illegal data value";
    case KESTO_E_MODBUS_DEVICE_FAILURE: return "Modbus exception: server device failure";
    case KESTO_E_MODBUS_ACKNOWLEDGE: return "Modbus exception: acknowledge";
    case KESTO_E_MODBUS_DEVICE_BUSY: return "Modbus exception: server device busy";
    case KESTO_E_MODBUS_NEGATIVE_ACK: return "Modbus exception: negative acknowledge";
    case KESTO_E_MODBUS_MEMORY_PARITY: return "Modbus exception: memory parity error";
    case KESTO_E_MODBUS_GATEWAY_PATH: return "Modbus exception: gateway path unavailable";
    case KESTO_E_MODBUS_GATEWAY_TARGET: return "Modbus exception: gateway target failed to respond";
    default: return (status & 0xFF00) == KESTO_E_MODBUS ? "Modbus exception" : "unknown status";
    }
}

#ifdef __cplusplus
}
#endif

#endif
