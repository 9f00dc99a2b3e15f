#include "analysis.h"

namespace
{

constexpr uint16_t all = 0xFFFF;
constexpr size_t walking_one = 1;                              // first step of the walking one
constexpr size_t walking_zero = walking_one + KESTO_WIDTH + 1; // after all on

constexpr std::array<uint16_t, kesto_io_steps> make_patterns()
{
    std::array<uint16_t, kesto_io_steps> words{};
    words[0] = 0;
    words[walking_one + KESTO_WIDTH] = all;
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit) {
        words[walking_one + bit] = uint16_t(1u << bit);
        words[walking_zero + bit] = uint16_t(all & ~(1u << bit));
    }
    return words;
}

bool bit_of(uint16_t word, unsigned bit)
{
    return word >> bit & 1;
}

// Whether input bit j read expected(output word) after every step.
template <typename Rule>
bool reads_as(const std::array<uint16_t, kesto_io_steps> &reads, unsigned j, Rule expected)
{
    for (size_t i = 0; i < kesto_io_steps; ++i)
        if (bit_of(reads[i], j) != expected(kesto_io_patterns[i]))
            return false;
    return true;
}

bool follows(const std::array<uint16_t, kesto_io_steps> &reads, unsigned j, unsigned n)
{
    return reads_as(reads, j, [n](uint16_t out) { return bit_of(out, n); });
}

bool reads_either(const std::array<uint16_t, kesto_io_steps> &reads, unsigned j, unsigned a,
                  unsigned b)
{
    return reads_as(reads, j, [a, b](uint16_t out) { return bit_of(out, a) || bit_of(out, b); });
}

kesto_io_verdict judge(const std::array<uint16_t, kesto_io_steps> &reads, unsigned j)
{
    kesto_io_verdict v;
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit) {
        if (bit_of(reads[walking_one + bit], j))
            v.lit_by |= uint16_t(1u << bit);
        if (!bit_of(reads[walking_zero + bit], j))
            v.darkened_by |= uint16_t(1u << bit);
    }
    v.all_off = bit_of(reads[0], j);
    v.all_on = bit_of(reads[walking_one + KESTO_WIDTH], j);

    if (follows(reads, j, j)) {
        v.fault = kesto_io_ok;
    } else if (reads_as(reads, j, [](uint16_t) { return false; })) {
        v.fault = kesto_io_open;
    } else if (reads_as(reads, j, [](uint16_t) { return true; })) {
        v.fault = kesto_io_stuck;
    } else {
        v.fault = kesto_io_unexplained;
        for (unsigned n = 0; n < KESTO_WIDTH; ++n) {
            if (n == j)
                continue;
            if (follows(reads, j, n) && follows(reads, n, j)) {
                v.fault = kesto_io_swapped;
                v.with = n;
            } else if (reads_either(reads, j, j, n) && reads_either(reads, n, j, n)) {
                v.fault = kesto_io_shorted;
                v.with = n;
            }
        }
    }
    return v;
}

} // namespace

const std::array<uint16_t, kesto_io_steps> kesto_io_patterns = make_patterns();

std::array<kesto_io_verdict, KESTO_WIDTH>
kesto_io_analyse(const std::array<uint16_t, kesto_io_steps> &reads)
{
    std::array<kesto_io_verdict, KESTO_WIDTH> verdicts;
    for (unsigned j = 0; j < KESTO_WIDTH; ++j)
        verdicts[j] = judge(reads, j);
    return verdicts;
}

const char *kesto_io_fault_name(kesto_io_fault fault)
{
    switch (fault) {
    case kesto_io_ok: return "ok";
    case kesto_io_open: return "open";
    case kesto_io_stuck: return "stuck";
    case kesto_io_swapped: return "swapped";
    case kesto_io_shorted: return "shorted";
    case kesto_io_unexplained: return "unexplained";
    }
    return "unexplained";
}
