// What the Modbus TCP and RTU backends share: a board's unit and its mapping (modbus_map.h), the
// status of a failed request, the time budget of one call, and the four operations over a link
// that each transport keeps up in its own way.
//
// One request per operation (a write of the word, a read of the channel), except single coil
// writes: one request for each coil the module does not hold as the word has it, its coils read
// once (function 1) after each open or reconnect so that only the coils that differ are written.
// What does not fit one call's budget is left owed and sent by the next calls, and the call says
// so (KESTO_E_PENDING): every word asked for is written in the end.  Then the words owed: the last
// word asked for each output channel is written again when the link comes back and when a board
// answers again after it had stopped answering, since a module that lost power lost its outputs.  A
// link keeps a quiet time between a reply and its next request (gap_ms, and on a serial line at
// least a frame gap), counted in the call's budget.  An exception reply is an answer: it keeps the
// link, and is said on stderr once for each function it starts or stops refusing.
#pragma once

#include "backend.h"
#include "backend_support.h"
#include "modbus_map.h"
#include "modbus_request.h"
#include "params.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <modbus.h>

using kesto_modbus_clock = std::chrono::steady_clock;

// Leaves the caller some of the 100-ms tick.
constexpr std::chrono::milliseconds kesto_modbus_budget{90};
// One libmodbus context: a TCP connection, or a serial device that several boards share.
struct kesto_modbus_link {
    modbus_t *ctx = nullptr;
    bool up = false;
    kesto_retry reopen;                          // while it is down
    std::chrono::microseconds quiet{0};          // the least time from a reply to the next request
    kesto_modbus_clock::time_point quiet_from{}; // when the last exchange ended
};

struct kesto_modbus_board;

// How a transport keeps its link.
struct kesto_modbus_transport {
    // Brings the board's link back (the retry being due); on success every board on the link owes
    // its words (kesto_modbus_owe_all).  `ms` is the longest it may wait.
    bool (*reopen)(kesto_modbus_board *b, unsigned ms);
    // Whether reopen waits for the far end (a TCP connect) and so takes a wait of the call.
    bool reopen_waits;
    // A request of the board got no answer that leaves the line in step (errno e): drops the
    // link or cleans the line, and fails b->streak where the board is to blame.
    void (*fault)(kesto_modbus_board *b, int e);
    // The board answered again after a fault it was to blame for: recovers b->streak.
    void (*answered_again)(kesto_modbus_board *b);
    // A request of the board got no answer that leaves the line in step (errno e), and the
    // caller goes on at once (a scan): brings the link back in step now, without a word on
    // stderr (a serial line drains what is still coming, a TCP connection is made anew).
    // Returns how many bytes of late replies it dropped, or -1 when the link is gone.
    int (*resync)(kesto_modbus_board *b, int e);
    // Optional: readies the link for a request of the board (a serial line drops what came too
    // late for an earlier request, so that it cannot pass for this one's reply).
    void (*prepare)(kesto_modbus_board *b) = nullptr;
    // Optional: sends the request and waits for its reply in place of kesto_modbus_perform, with
    // what it returns (a serial line that hears its own requests reads them back first).
    int (*perform)(kesto_modbus_board *b, const kesto_modbus_request &r, uint16_t value,
                   uint16_t *got) = nullptr;
};

struct kesto_modbus_board {
    const kesto_modbus_transport *transport = nullptr;
    kesto_modbus_link *link = nullptr;
    std::string label; // the board's link in messages: "modbus-tcp HOST:PORT", "modbus-rtu DEVICE"
    unsigned unit = 1;
    kesto_modbus_map map;
    unsigned timeout_ms = 0; // the board line's, else the transport's default
    // The board line without its unit, as kesto-io scan takes it ("modbus-rtu:/dev/ttyUSB0?baud=
    // 19200"), for the message of a unit that does not answer.
    std::string scan_connection;
    bool ever_answered = false; // since open, with data or an exception
    kesto_streak streak;        // of faults the board is to blame for
    std::optional<uint16_t> wanted[KESTO_PORTS][KESTO_OUTPUTS]; // last word asked for
    bool owed[KESTO_PORTS][KESTO_OUTPUTS] = {}; // not written since the link or the board came back
    // For single coil writes: the coils the module is known to hold (the bits of `known`), and
    // what they hold; `unreadable` once it refused to have them read.
    uint16_t known[KESTO_PORTS][KESTO_OUTPUTS] = {};
    uint16_t held[KESTO_PORTS][KESTO_OUTPUTS] = {};
    bool coils_unreadable = false;
    uint8_t refused[256] = {}; // the exception each function last got, 0 when it was answered
};

// Takes unit (min_unit-247), timeout_ms (1-90) and the mapping (modbus_map.h) from the board
// line's query into *b, with the transport's own keys after them; *unit_given and
// *timeout_given (where not null) tell whether unit and timeout_ms were on the line, so that the
// transport can require the one and put its own default in place of the other.  Messages as
// kesto_take_params and kesto_modbus_map_resolve.
bool kesto_modbus_take_params(const std::vector<kesto_param> &query, unsigned min_unit,
                              std::vector<kesto_key> more, kesto_modbus_board *b, bool *unit_given,
                              bool *timeout_given, std::string *err);

// The board line `uri` without its unit: what kesto-io scan takes to find the unit.
std::string kesto_modbus_connection(const kesto_uri &uri);

// One request of the board on its link, now: the unit and the timeout set and the link readied
// (the transport's prepare); the end of the exchange starts the link's quiet time.  Returns 0, or
// the errno of the failure (a Modbus exception is MODBUS_ENOBASE + its code).
int kesto_modbus_send(kesto_modbus_board *b, const kesto_modbus_request &r, uint16_t value,
                      uint16_t *got);

// The status of a request that failed with errno e (libmodbus's codes included).
uint16_t kesto_modbus_status(int e);

// Marks every word asked for on the board as owed, and forgets what its coils hold.
void kesto_modbus_owe_all(kesto_modbus_board *b);

// A Modbus board as the library holds it: the state of kesto_backend is the kesto_modbus_board
// part of a transport's board, whatever the transport derives from it.  A transport's parse
// returns kesto_modbus_state(board) and gets its board back with kesto_modbus_of.
inline void *kesto_modbus_state(kesto_modbus_board *b)
{
    return b;
}
template <class board> board *kesto_modbus_of(void *state)
{
    return static_cast<board *>(static_cast<kesto_modbus_board *>(state));
}

// The backends' write and read (kesto_backend), over the board's transport.
uint16_t kesto_modbus_write(void *board, uint16_t port, uint16_t channel, uint16_t bits);
uint16_t kesto_modbus_read(void *board, uint16_t port, uint16_t channel, uint16_t *bits);
