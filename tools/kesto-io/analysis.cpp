/*
 * Works out how each input is wired from what it read after every output pattern. The patterns are
 * all off, one output on at a time, all on, and one output off at a time; each input is judged
 * against simple rules over these steps. Several runs are judged one by one and then merged, and
 * an input whose verdicts differ between runs is called intermittent. Reads must be in the order
 * of kesto_io_patterns, since they are matched by index.
 */
#include "analysis.h"

#include <algorithm>

namespace
{

constexpr uint16_t all = 0xFFFF;
constexpr size_t walking_one = 1;                              // first step of the walking one
// With a width of 16 this is 1 + 16 + 1 = 18: step 0 is all off, 1 to 16 the walking one, 17 all
// on.
constexpr size_t walking_zero = walking_one + KESTO_WIDTH + 1; // after all on

constexpr std::array<uint16_t, kesto_io_steps> make_patterns()
{
    std::array<uint16_t, kesto_io_steps> words{};
    words[0] = 0;
    words[walking_one + KESTO_WIDTH] = all;
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit) {
        // For bit 3 the pair is 0x0008 and 0xFFF7.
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

    // The order matters: the simple rules for one input come first, and only what they leave is
    // compared with other inputs.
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
            // Both inputs must agree, each following the other's output. No break is needed: in
            // the walking one each output is on alone once, so at most one n can match.
            if (follows(reads, j, n) && follows(reads, n, j)) {
                v.fault = kesto_io_swapped;
                v.with = n;
            } else if (reads_either(reads, j, j, n) && reads_either(reads, n, j, n)) {
                // Either output lights both inputs, so each reads the OR of the two.
                v.fault = kesto_io_shorted;
                v.with = n;
            }
        }
    }
    return v;
}

} // namespace

const std::array<uint16_t, kesto_io_steps> kesto_io_patterns = make_patterns();

std::array<kesto_io_verdict, KESTO_WIDTH> kesto_io_analyse(const kesto_io_reads &reads)
{
    std::array<kesto_io_verdict, KESTO_WIDTH> verdicts;
    for (unsigned j = 0; j < KESTO_WIDTH; ++j)
        verdicts[j] = judge(reads, j);
    return verdicts;
}

bool kesto_io_same(const kesto_io_verdict &a, const kesto_io_verdict &b)
{
    return a.fault == b.fault && a.with == b.with && a.lit_by == b.lit_by &&
           a.darkened_by == b.darkened_by && a.all_off == b.all_off && a.all_on == b.all_on;
}

std::array<kesto_io_verdict, KESTO_WIDTH>
kesto_io_analyse_runs(const std::vector<kesto_io_reads> &runs)
{
    std::array<kesto_io_verdict, KESTO_WIDTH> verdicts;
    for (unsigned run = 0; run < runs.size(); ++run) {
        auto bits = kesto_io_analyse(runs[run]);
        for (unsigned j = 0; j < KESTO_WIDTH; ++j) {
            std::vector<kesto_io_seen> &seen = verdicts[j].seen;
            // Compares the findings only, not the lists of runs.
            auto same = [&](const kesto_io_seen &s) { return kesto_io_same(s.verdict, bits[j]); };
            auto it = std::find_if(seen.begin(), seen.end(), same);
            if (it == seen.end())
                seen.push_back({bits[j], {run + 1}});
            else
                it->runs.push_back(run + 1);
        }
    }
    for (kesto_io_verdict &v : verdicts) {
        if (v.seen.size() == 1)
            v = kesto_io_verdict(v.seen.front().verdict);
        else
            v.fault = kesto_io_intermittent;
    }
    return verdicts;
}

bool kesto_io_no_loopback(const std::vector<kesto_io_reads> &runs)
{
    // True if no input ever changed while the outputs did. With no runs the loops are skipped,
    // front() is not called, and the answer is false.
    for (const kesto_io_reads &reads : runs)
        for (uint16_t word : reads)
            if (word != runs.front().front())
                return false;
    return !runs.empty();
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
    case kesto_io_intermittent: return "intermittent";
    }
    // Reached only by a value outside the enumerators.
    return "unexplained";
}
