// kesto-io serve: the driver's boards as Modbus TCP units.  The pieces, one file each: the
// command line (serve_options.cpp), who may connect and write (serve_access.cpp), the checks a
// received frame must pass before it is answered (serve_frame.cpp), a request turned into board
// calls (serve_tables.cpp), one client's connection (serve_connection.cpp) and the command with its
// accept loop (serve.cpp).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

#include <modbus.h>

// ---- who may connect and who may write (serve_access.cpp)

// An address range; IPv4 is kept as IPv4-mapped IPv6, so that a client on an IPv6 socket that
// comes in over IPv4 matches the IPv4 ranges.
struct kesto_cidr {
    uint8_t address[16] = {};
    unsigned prefix = 0; // of the 128 bits
};

// "127.0.0.0/8", "10.1.2.3" (one host), "::1", "fd00::/8".
bool kesto_cidr_parse(std::string_view text, kesto_cidr *out, std::string *err);
// A comma-separated list of ranges.
bool kesto_cidr_list_parse(std::string_view text, std::vector<kesto_cidr> *out, std::string *err);
// Whether the address (AF_INET or AF_INET6) lies in one of the ranges.
bool kesto_cidr_match(const std::vector<kesto_cidr> &ranges, const sockaddr *address);
// "127.0.0.1:40112", "[::1]:40112"; an IPv4-mapped address as IPv4.
std::string kesto_address_text(const sockaddr *address);

// ---- the command line (serve_options.cpp)

struct kesto_serve_unit {
    uint16_t board;
    uint8_t unit;
};

struct kesto_serve_options {
    std::vector<uint16_t> boards;              // as given; empty: every board
    std::vector<kesto_serve_unit> units_given; // --unit BOARD=ID,...
    std::string host = "127.0.0.1";
    std::string port = "1502";
    bool read_only = false;
    std::vector<kesto_cidr> allow, writers; // empty: everyone
    unsigned max_clients = 64;
    unsigned idle_s = 60; // an idle client is closed after this long
};

// Reads the arguments after "serve"; on a bad one says why on stderr ("kesto-io: serve: ...").
bool kesto_serve_parse(int argc, char **argv, kesto_serve_options *out);
// The boards and unit ids to serve once the number of boards is known: every board or those
// given, board b as unit b+1 unless --unit said otherwise.  Refuses a board that does not exist
// and two boards on one unit.
bool kesto_serve_resolve(const kesto_serve_options &options, uint16_t total,
                         std::vector<kesto_serve_unit> *out, std::string *err);

// ---- the frame checks (serve_frame.cpp)

// What to do with what modbus_receive returned.  libmodbus reads a frame by its function code
// and never looks at the protocol id or the length field of the header, so a frame whose header
// lies would put the connection out of step: such a connection is closed unanswered.  For a
// function whose length libmodbus does not know it reads the function code alone, and the rest
// of the frame (as the length field says) is still on the wire.
struct kesto_serve_frame {
    const char *refusal = nullptr; // why the connection is closed, or nullptr
    size_t rest = 0;               // bytes of the frame still to be read and dropped
};
kesto_serve_frame kesto_serve_frame_check(const uint8_t *adu, size_t length);

// ---- the tables (serve_tables.cpp)

// The tables mirror the modbus-tcp backend's default mapping: output channel C of port P is the
// coils from (P*8 + C)*16 and holding register P*8 + C; input channel 8+k the discrete inputs
// from (P*8 + k)*16 and input register P*8 + k.
enum {
    kesto_serve_bits = 2 * 8 * 16, // coils, and discrete inputs
    kesto_serve_registers = 2 * 8, // holding, and input registers
};

// The two driver operations the tables call, so that a test can put a board of its own there.
struct kesto_serve_board {
    uint16_t (*read)(uint16_t board, uint16_t port, uint16_t channel, uint16_t *bits);
    uint16_t (*write)(uint16_t board, uint16_t port, uint16_t channel, uint16_t bits);
};

// Carries out the request of a frame that passed kesto_serve_frame_check (the PDU: the function
// code and what follows) on board `board`, leaving in *mapping what modbus_reply needs to
// answer it.  Returns 0 when modbus_reply is to answer, else the exception code to answer with:
// 01 for a function the tables lack or a write not allowed, 03 for a quantity or value the
// function does not take, 02 for addresses outside the tables or channels the board lacks, 04
// for a failed board call, 0B for a remote board that did not answer.  Writes go one driver call
// per channel; a write of part of a channel's coils keeps its other coils.
int kesto_serve_apply(const uint8_t *pdu, size_t length, bool may_write, uint16_t board,
                      const kesto_serve_board &calls, modbus_mapping_t *mapping);

// ---- the server: what every connection shares (serve.cpp, serve_connection.cpp)

// Board calls in the order they were asked for: a client that floods takes its turn like the
// others, so no request waits for more than one call of each other client (serve_turns.cpp).
class kesto_serve_turns
{
  public:
    // Runs `call` when its turn comes, on this thread or another, and returns once it ran.
    void run(const std::function<void()> &call);

  private:
    struct job {
        const std::function<void()> *call = nullptr;
        std::atomic<bool> done{false}, runs_next{false};
        std::condition_variable wake;
    };
    std::mutex mutex_;
    bool running_ = false;
    std::deque<job *> queue_;
};

struct kesto_serve_server {
    kesto_serve_options options;
    std::vector<kesto_serve_unit> units;
    kesto_serve_board calls;
    kesto_serve_turns turns;

    // The open connections by socket, so that a stop can shut them down.
    std::mutex mutex;
    std::condition_variable gone; // a connection ended
    std::set<int> sockets;
    bool stopping = false;
};

// Serves one accepted client until it goes, misbehaves or the server stops; prints its
// disconnect line, and closes and unregisters its socket (registered by the caller).
void kesto_serve_connection(kesto_serve_server *server, int socket, sockaddr_storage peer);
