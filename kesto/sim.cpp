// The simulated board: each output channel latches its word, and input channel 8+k of a port is
// wired back to output channel k of the same port, so a demo sees its outputs come back.  The
// wiring can be given faults (broken, stuck, crossed, touching and loose wires) and the outputs
// can hang, so that a wiring check can be shown and tested without hardware.
#include "backend.h"
#include "kesto.h"
#include "params.h"

#include <string_view>
#include <utility>
#include <vector>

namespace
{

constexpr unsigned top_bit = KESTO_WIDTH - 1;

// What each input bit of a loopback reads: 1 when any output bit of `feed` is 1, or always 1
// when stuck.  A sound wire feeds bit j from output bit j alone; faults apply to every loopback.
// Loose wires hold on the first pass of their output channel, break on the second, hold on the
// third, and so on; a pass begins whenever the channel is written 0x0000, as a check's run does.
struct sim_wiring {
    uint16_t feed[KESTO_WIDTH];
    uint16_t stuck = 0;
    uint16_t loose = 0;
};

struct sim_board {
    uint16_t latch[KESTO_PORTS][KESTO_OUTPUTS] = {};
    unsigned passes[KESTO_PORTS][KESTO_OUTPUTS] = {};
    sim_wiring wiring;
    // After this many writes the outputs take no more: each is answered ok and changes nothing.
    unsigned freeze = 0; // 0: never
    unsigned writes = 0;
};

// Which fault took each bit, so that no bit is named by two.
struct sim_claims {
    const char *owner[KESTO_WIDTH] = {};

    bool claim(unsigned bit, const char *key, std::string *err)
    {
        const std::string name = "bit " + std::to_string(bit);
        if (owner[bit] && std::string_view(owner[bit]) == key)
            return kesto_fail(err, std::string(key) + ": " + name + " listed twice");
        if (owner[bit])
            return kesto_fail(err, name + " is in both " + owner[bit] + " and " + key);
        owner[bit] = key;
        return true;
    }
};

bool take_bits(const char *key, const std::string &text, sim_claims *claims,
               std::vector<unsigned> *bits, std::string *err)
{
    if (!kesto_parse_list(text, top_bit, KESTO_WIDTH, key, "bit", bits, err))
        return false;
    for (unsigned bit : *bits)
        if (!claims->claim(bit, key, err))
            return false;
    return true;
}

// "A:B[,C:D...]": pairs of two different bits.
bool take_pairs(const char *key, std::string_view text, sim_claims *claims,
                std::vector<unsigned> *pairs, std::string *err)
{
    const std::string head = std::string(key) + ": ";
    while (true) {
        size_t comma = text.find(',');
        std::string_view pair = text.substr(0, comma);
        size_t colon = pair.find(':');
        if (colon == std::string_view::npos)
            return kesto_fail(err, head + kesto_quoted(pair) + " is not a pair of bits A:B");
        unsigned a = 0, b = 0;
        if (!kesto_parse_number(pair.substr(0, colon), 0, top_bit, KESTO_DECIMAL, "bit", &a, err) ||
            !kesto_parse_number(pair.substr(colon + 1), 0, top_bit, KESTO_DECIMAL, "bit", &b, err))
            return kesto_fail(err, head + *err);
        if (a == b)
            return kesto_fail(err, head + "pair " + kesto_quoted(pair) + " names one bit twice");
        if (!claims->claim(a, key, err) || !claims->claim(b, key, err))
            return false;
        pairs->push_back(a);
        pairs->push_back(b);
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

void *sim_parse(const kesto_uri *uri, std::string *err)
{
    if (uri->has_authority || !uri->path.empty()) {
        kesto_fail(err, "takes no host or path");
        return nullptr;
    }
    std::string open, stuck, swap, shorted, flaky;
    bool has_open = false, has_stuck = false, has_swap = false, has_short = false,
         has_flaky = false;
    unsigned freeze = 0;
    const kesto_key keys[] = {kesto_text_key("open", &open, &has_open),
                              kesto_text_key("stuck", &stuck, &has_stuck),
                              kesto_text_key("swap", &swap, &has_swap),
                              kesto_text_key("short", &shorted, &has_short),
                              kesto_text_key("flaky", &flaky, &has_flaky),
                              kesto_number_key("freeze", 1, 1000000, &freeze)};
    if (!kesto_take_params(uri->query, keys, err))
        return nullptr;
    sim_claims claims;
    std::vector<unsigned> open_bits, stuck_bits, swap_pairs, short_pairs, flaky_bits;
    if ((has_open && !take_bits("open", open, &claims, &open_bits, err)) ||
        (has_stuck && !take_bits("stuck", stuck, &claims, &stuck_bits, err)) ||
        (has_flaky && !take_bits("flaky", flaky, &claims, &flaky_bits, err)) ||
        (has_swap && !take_pairs("swap", swap, &claims, &swap_pairs, err)) ||
        (has_short && !take_pairs("short", shorted, &claims, &short_pairs, err)))
        return nullptr;

    auto *board = new sim_board;
    board->freeze = freeze;
    sim_wiring &w = board->wiring;
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit)
        w.feed[bit] = uint16_t(1u << bit);
    for (unsigned bit : open_bits)
        w.feed[bit] = 0;
    for (unsigned bit : stuck_bits)
        w.stuck |= uint16_t(1u << bit);
    for (unsigned bit : flaky_bits)
        w.loose |= uint16_t(1u << bit);
    for (size_t i = 0; i < swap_pairs.size(); i += 2)
        std::swap(w.feed[swap_pairs[i]], w.feed[swap_pairs[i + 1]]);
    for (size_t i = 0; i < short_pairs.size(); i += 2) {
        uint16_t both = uint16_t(1u << short_pairs[i] | 1u << short_pairs[i + 1]);
        w.feed[short_pairs[i]] = w.feed[short_pairs[i + 1]] = both;
    }
    return board;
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
    auto &b = *static_cast<sim_board *>(board);
    if (b.freeze && b.writes == b.freeze)
        return KESTO_OK;
    ++b.writes;
    b.latch[port][channel] = bits;
    if (bits == 0)
        ++b.passes[port][channel];
    return KESTO_OK;
}

uint16_t through(const sim_wiring &w, uint16_t driven, unsigned pass)
{
    uint16_t broken = pass % 2 == 0 && pass > 0 ? w.loose : 0;
    uint16_t word = w.stuck;
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit)
        if (driven & w.feed[bit] && !(broken >> bit & 1))
            word |= uint16_t(1u << bit);
    return word;
}

uint16_t sim_read(void *board, uint16_t port, uint16_t channel, uint16_t *bits)
{
    const sim_board &b = *static_cast<sim_board *>(board);
    unsigned out = channel % KESTO_OUTPUTS;
    uint16_t latched = b.latch[port][out];
    *bits = channel < KESTO_OUTPUTS ? latched : through(b.wiring, latched, b.passes[port][out]);
    return KESTO_OK;
}

} // namespace

const kesto_backend kesto_sim_backend = {.scheme = "sim",
                                         .parse = sim_parse,
                                         .open = sim_open,
                                         .close = sim_close,
                                         .write = sim_write,
                                         .read = sim_read};
