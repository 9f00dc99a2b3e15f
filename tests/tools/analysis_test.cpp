// The wiring check's reasoning on its own: a loopback wired in a known way answers the check's
// patterns, and the verdict of every bit must name the fault.
#include "kesto-io-analysis.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace
{

// A loopback: input bit j reads 1 when any output in feed[j] is 1, flipped where `inverted`,
// and always 1 where `stuck`.
struct Wiring {
    uint16_t feed[16];
    uint16_t stuck = 0, inverted = 0;

    // Starts from a sound loopback, each input fed by the output of its own number, so a case
    // states only what differs.
    Wiring()
    {
        for (unsigned j = 0; j < 16; ++j)
            feed[j] = uint16_t(1u << j);
    }
    // With feed[10] = 0x0C00, writing 0x0800 sets bit 10, because output 11 alone is enough. Stuck
    // is applied last, so it wins over both the feed and the inversion.
    uint16_t read(uint16_t out) const
    {
        uint16_t in = 0;
        for (unsigned j = 0; j < 16; ++j)
            if (out & feed[j])
                in |= uint16_t(1u << j);
        return uint16_t((in ^ inverted) | stuck);
    }
};

// Lets a table row build its wiring in place: a lambda without captures converts to this function
// pointer.
Wiring wired(void (*change)(Wiring &))
{
    Wiring w;
    change(w);
    return w;
}

// Bit numbers to a mask: {10, 11} gives 0x0400 | 0x0800 = 0x0C00.
uint16_t bits(std::initializer_list<unsigned> list)
{
    uint16_t mask = 0;
    for (unsigned bit : list)
        mask |= uint16_t(1u << bit);
    return mask;
}

// One verdict in a form that shows every field that matters for it.
std::string shown(const kesto_io_verdict &v)
{
    std::string text = kesto_io_fault_name(v.fault);
    if (v.fault == kesto_io_swapped || v.fault == kesto_io_shorted)
        text += " with " + std::to_string(v.with);
    // The raw observations are added only here, since no single partner describes the bit. The
    // masks are in hex, one bit per output: lit_by for outputs that light the input when alone on,
    // darkened_by for those that darken it when alone off.
    if (v.fault == kesto_io_unexplained) {
        char seen[64];
        std::snprintf(seen, sizeof seen, " lit by %04X darkened by %04X off %d on %d",
                      unsigned(v.lit_by), unsigned(v.darkened_by), int(v.all_off), int(v.all_on));
        text += seen;
    }
    return text;
}

// One row of the table. The name becomes part of the test's name, so it may hold only letters and
// digits.
struct Miswiring {
    const char *name;
    Wiring wiring;
    std::map<unsigned, std::string> faults; // every bit not listed is ok
};

class Analysis : public testing::TestWithParam<Miswiring>
{
};

// Plays the patterns through the simulated wiring and compares all sixteen verdicts, so a fault
// wrongly reported on a sound bit fails as well.
TEST_P(Analysis, NamesTheFaultOfEveryBit)
{
    const Miswiring &c = GetParam();
    std::array<uint16_t, kesto_io_steps> reads;
    // reads[i] must be the answer to pattern i: the analysis receives the readings alone and knows
    // the pattern only by its index.
    for (size_t i = 0; i < kesto_io_steps; ++i)
        reads[i] = c.wiring.read(kesto_io_patterns[i]);
    auto verdicts = kesto_io_analyse(reads);
    for (unsigned bit = 0; bit < 16; ++bit) {
        auto want = c.faults.find(bit);
        EXPECT_EQ(shown(verdicts[bit]), want == c.faults.end() ? "ok" : want->second)
            << "bit " << bit;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Wirings, Analysis,
    testing::Values(Miswiring{"Sound", Wiring{}, {}},
                    Miswiring{"OpenAtBothEnds",
                              wired([](Wiring &w) { w.feed[0] = w.feed[15] = 0; }),
                              {{0, "open"}, {15, "open"}}},
                    Miswiring{
                        "Stuck", wired([](Wiring &w) { w.stuck = bits({7}); }), {{7, "stuck"}}},
                    Miswiring{"Swapped",
                              wired([](Wiring &w) {
                                  // Input 2 follows output 13 alone and input 13 follows output 2
                                  // alone; the exchange must hold both ways to be called a swap.
                                  w.feed[2] = bits({13});
                                  w.feed[13] = bits({2});
                              }),
                              {{2, "swapped with 13"}, {13, "swapped with 2"}}},
                    Miswiring{"Neighbours",
                              wired([](Wiring &w) {
                                  w.feed[4] = bits({5});
                                  w.feed[5] = bits({4});
                              }),
                              {{4, "swapped with 5"}, {5, "swapped with 4"}}},
                    Miswiring{"Shorted",
                              wired([](Wiring &w) {
                                  // Either output lights both inputs. Turning off just one darkens
                                  // neither, as the other still feeds them, and that tells a short
                                  // from a swap.
                                  w.feed[10] = w.feed[11] = bits({10, 11});
                              }),
                              {{10, "shorted with 11"}, {11, "shorted with 10"}}},
                    Miswiring{"EveryKindAtOnce",
                              wired([](Wiring &w) {
                                  // Nine faulty bits together, to show that one fault does not
                                  // disturb the verdict on another. Bits 2 and 3 read alike in
                                  // every pattern, yet must come out as stuck and not as shorted
                                  // with each other.
                                  w.feed[1] = 0;
                                  w.stuck = bits({2, 3});
                                  w.feed[4] = bits({8});
                                  w.feed[8] = bits({4});
                                  w.feed[6] = bits({9});
                                  w.feed[9] = bits({6});
                                  w.feed[12] = w.feed[15] = bits({12, 15});
                              }),
                              {{1, "open"},
                               {2, "stuck"},
                               {3, "stuck"},
                               {4, "swapped with 8"},
                               {8, "swapped with 4"},
                               {6, "swapped with 9"},
                               {9, "swapped with 6"},
                               {12, "shorted with 15"},
                               {15, "shorted with 12"}}},
                    Miswiring{"AllOpen",
                              wired([](Wiring &w) {
                                  // Every reading is 0x0000, so no input has a working neighbour
                                  // to be compared with.
                                  for (uint16_t &f : w.feed)
                                      f = 0;
                              }),
                              {{0, "open"},
                               {1, "open"},
                               {2, "open"},
                               {3, "open"},
                               {4, "open"},
                               {5, "open"},
                               {6, "open"},
                               {7, "open"},
                               {8, "open"},
                               {9, "open"},
                               {10, "open"},
                               {11, "open"},
                               {12, "open"},
                               {13, "open"},
                               {14, "open"},
                               {15, "open"}}},
                    // What fits no single pair is shown as seen.
                    Miswiring{"ThreeWiresTouching",
                              wired([](Wiring &w) {
                                  // Each of the three outputs lights input 0, hence 0007. Any one
                                  // turned off leaves two still feeding it, hence darkened by
                                  // 0000.
                                  w.feed[0] = w.feed[1] = w.feed[2] = bits({0, 1, 2});
                              }),
                              {{0, "unexplained lit by 0007 darkened by 0000 off 0 on 1"},
                               {1, "unexplained lit by 0007 darkened by 0000 off 0 on 1"},
                               {2, "unexplained lit by 0007 darkened by 0000 off 0 on 1"}}},
                    Miswiring{"ThreeWiresRotated",
                              wired([](Wiring &w) {
                                  // Input 3 follows output 4, but input 4 follows output 5, so no
                                  // two of them form a swap. Input 3 is lit and darkened by output
                                  // 4 alone: 1 << 4 = 0010.
                                  w.feed[3] = bits({4});
                                  w.feed[4] = bits({5});
                                  w.feed[5] = bits({3});
                              }),
                              {{3, "unexplained lit by 0010 darkened by 0010 off 0 on 1"},
                               {4, "unexplained lit by 0020 darkened by 0020 off 0 on 1"},
                               {5, "unexplained lit by 0008 darkened by 0008 off 0 on 1"}}},
                    Miswiring{"TwoInputsOnOneOutput",
                              wired([](Wiring &w) { w.feed[6] = bits({7}); }),
                              {{6, "unexplained lit by 0080 darkened by 0080 off 0 on 1"}}},
                    Miswiring{"ShortSeenFromOneSide",
                              wired([](Wiring &w) {
                                  // Input 14 hears outputs 13 and 14, 2000 + 4000 = 6000, while
                                  // input 13 hears only its own and stays ok. A short needs both
                                  // sides to agree.
                                  w.feed[14] = bits({13, 14});
                              }),
                              {{14, "unexplained lit by 6000 darkened by 0000 off 0 on 1"}}},
                    Miswiring{"Inverted",
                              wired([](Wiring &w) { w.inverted = bits({9}); }),
                              {{9, "unexplained lit by FDFF darkened by FDFF off 1 on 0"}}}),
    [](const testing::TestParamInfo<Miswiring> &info) { return info.param.name; });

// Pins the patterns as a set, leaving their order free: 2 + 16 + 16 = 34 distinct values.
TEST(AnalysisPatterns, EachOutputAloneOnAndAloneOffAndAllOffAndAllOn)
{
    std::set<uint16_t> want{0x0000, 0xFFFF};
    for (unsigned bit = 0; bit < 16; ++bit) {
        want.insert(uint16_t(1u << bit));
        want.insert(uint16_t(~(1u << bit)));
    }
    EXPECT_EQ(std::set<uint16_t>(kesto_io_patterns.begin(), kesto_io_patterns.end()), want);
    // The set comparison would hide a repeated pattern; the equal size rules that out.
    EXPECT_EQ(kesto_io_patterns.size(), want.size());
}

} // namespace
