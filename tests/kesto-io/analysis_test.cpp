// The wiring check's reasoning on its own: a loopback wired in a known way answers the check's
// patterns, and the verdict of every bit must name the fault.
#include "analysis.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace
{

// A loopback: input bit j reads 1 when any output in feed[j] is 1, flipped where `inverted`,
// and always 1 where `stuck`.
struct Wiring {
    // A straight loopback has feed[j] = 1 << j. A mask of 0 is an open wire, and two bits make the
    // input the OR of two outputs, as a short does.
    uint16_t feed[16];
    uint16_t stuck = 0, inverted = 0;

    // Starts sound, so a case states only what it breaks.
    Wiring()
    {
        for (unsigned j = 0; j < 16; ++j)
            feed[j] = uint16_t(1u << j);
    }
    uint16_t read(uint16_t out) const
    {
        // With feed[10] and feed[11] both 0x0C00, out = 0x0400 sets both bits and in becomes
        // 0x0C00.
        uint16_t in = 0;
        for (unsigned j = 0; j < 16; ++j)
            if (out & feed[j])
                in |= uint16_t(1u << j);
        // Inversion comes before the OR, so a bit that is both stuck and inverted still reads 1.
        return uint16_t((in ^ inverted) | stuck);
    }
};

// Takes a plain function pointer, so the lambdas passed in cannot capture. The change is made to a
// fresh sound wiring.
Wiring wired(void (*change)(Wiring &))
{
    Wiring w;
    change(w);
    return w;
}

// bits({10, 11}) is 0x0C00. Bit numbers must be below 16, as the mask has no room for more.
uint16_t bits(std::initializer_list<unsigned> list)
{
    uint16_t mask = 0;
    for (unsigned bit : list)
        mask |= uint16_t(1u << bit);
    return mask;
}

// What the check reads through w after each of its patterns.
std::array<uint16_t, kesto_io_steps> reads_of(const Wiring &w)
{
    // reads[i] must answer kesto_io_patterns[i], since the analysis is given the reads alone.
    std::array<uint16_t, kesto_io_steps> reads;
    for (size_t i = 0; i < kesto_io_steps; ++i)
        reads[i] = w.read(kesto_io_patterns[i]);
    return reads;
}

struct Miswiring {
    const char *name;
    Wiring wiring;
    std::map<unsigned, std::string> faults; // every bit not listed is ok
};

class Analysis : public testing::TestWithParam<Miswiring>
{
};

// Looks at all 16 bits, so a fault that spills over onto a sound neighbour fails the case as
// surely as one that goes unnamed.
TEST_P(Analysis, NamesTheFaultOfEveryBit)
{
    const Miswiring &c = GetParam();
    auto verdicts = kesto_io_analyse(reads_of(c.wiring));
    for (unsigned bit = 0; bit < 16; ++bit) {
        auto want = c.faults.find(bit);
        // The text is compared, not just the fault code, so the partner bit and the evidence count
        // too.
        EXPECT_EQ(kesto_io_verdict_text(verdicts[bit]),
                  want == c.faults.end() ? "ok" : want->second)
            << "bit " << bit;
    }
}

// In the unexplained texts, "walking one" lists the outputs that light the input when alone on,
// and "walking zero" those that darken it when alone off. Inverted input 9 shows how they are
// read: with output 0 alone on, output 9 is off and the input reads 1, so 0 is listed, as are all
// others but 9. With output 0 alone off, output 9 is on and the input reads 0.
INSTANTIATE_TEST_SUITE_P(
    Wirings, Analysis,
    testing::Values(
        Miswiring{"Sound", Wiring{}, {}},
        Miswiring{"OpenAtBothEnds",
                  wired([](Wiring &w) { w.feed[0] = w.feed[15] = 0; }),
                  {{0, "open"}, {15, "open"}}},
        Miswiring{"Stuck", wired([](Wiring &w) { w.stuck = bits({7}); }), {{7, "stuck"}}},
        Miswiring{"Swapped",
                  wired([](Wiring &w) {
                      // A swap needs both directions: output 2 alone (0x0004) reads as 0x2000, and
                      // output 13 alone as 0x0004.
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
                      // Either output lights both inputs. With output 10 alone off, output 11
                      // still holds both at 1, so walking zero darkens neither.
                      w.feed[10] = w.feed[11] = bits({10, 11});
                  }),
                  {{10, "shorted with 11"}, {11, "shorted with 10"}}},
        Miswiring{"EveryKindAtOnce",
                  wired([](Wiring &w) {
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
                      // By reference, or the array would keep its straight wiring.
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
                      // One output off leaves two others holding the input at 1, hence "0 at
                      // none".
                      w.feed[0] = w.feed[1] = w.feed[2] = bits({0, 1, 2});
                  }),
                  {{0, "unexplained (walking one: 1 at 0-2; walking zero: 0 at none; all off: 0; "
                       "all on: 1)"},
                   {1, "unexplained (walking one: 1 at 0-2; walking zero: 0 at none; all off: 0; "
                       "all on: 1)"},
                   {2, "unexplained (walking one: 1 at 0-2; walking zero: 0 at none; all off: 0; "
                       "all on: 1)"}}},
        Miswiring{
            "ThreeWiresRotated",
            wired([](Wiring &w) {
                // Each of these inputs follows exactly one output, as in a swap, but in a ring: 3
                // reads 4, 4 reads 5, 5 reads 3. No two of them point at each other.
                w.feed[3] = bits({4});
                w.feed[4] = bits({5});
                w.feed[5] = bits({3});
            }),
            {{3, "unexplained (walking one: 1 at 4; walking zero: 0 at 4; all off: 0; all on: 1)"},
             {4, "unexplained (walking one: 1 at 5; walking zero: 0 at 5; all off: 0; all on: 1)"},
             {5,
              "unexplained (walking one: 1 at 3; walking zero: 0 at 3; all off: 0; all on: 1)"}}},
        Miswiring{
            "TwoInputsOnOneOutput",
            wired([](Wiring &w) { w.feed[6] = bits({7}); }),
            {{6,
              "unexplained (walking one: 1 at 7; walking zero: 0 at 7; all off: 0; all on: 1)"}}},
        Miswiring{"ShortSeenFromOneSide",
                  wired([](Wiring &w) {
                      // Input 13 still follows output 13 alone and is ok. A short needs both
                      // inputs to see both outputs.
                      w.feed[14] = bits({13, 14});
                  }),
                  {{14, "unexplained (walking one: 1 at 13,14; walking zero: 0 at none; all off: "
                        "0; all on: 1)"}}},
        Miswiring{"Inverted",
                  wired([](Wiring &w) { w.inverted = bits({9}); }),
                  {{9, "unexplained (walking one: 1 at 0-8,10-15; walking zero: 0 at 0-8,10-15; "
                       "all off: 1; all on: 0)"}}}),
    [](const testing::TestParamInfo<Miswiring> &info) { return info.param.name; });

TEST(AnalysisJson, AnUnexplainedBitCarriesWhatWasSeen)
{
    Wiring w;
    w.feed[3] = bits({4});
    w.feed[4] = bits({5});
    w.feed[5] = bits({3});
    auto verdicts = kesto_io_analyse(reads_of(w));
    EXPECT_EQ(kesto_io_verdict_json(3, verdicts[3]),
              R"({"bit":3,"verdict":"unexplained","walking_one":[4],"walking_zero":[4],)"
              R"("all_off":0,"all_on":1})");
    EXPECT_EQ(kesto_io_verdict_json(0, verdicts[0]), R"({"bit":0,"verdict":"ok"})");
}

TEST(AnalysisPatterns, EachOutputAloneOnAndAloneOffAndAllOffAndAllOn)
{
    // Two uniform words, 16 with one output on and 16 with one off make 34 distinct patterns.
    std::set<uint16_t> want{0x0000, 0xFFFF};
    for (unsigned bit = 0; bit < 16; ++bit) {
        want.insert(uint16_t(1u << bit));
        want.insert(uint16_t(~(1u << bit)));
    }
    EXPECT_EQ(std::set<uint16_t>(kesto_io_patterns.begin(), kesto_io_patterns.end()), want);
    // The set hides duplicates, so the sizes are compared too: a repeated pattern would add a
    // step.
    EXPECT_EQ(kesto_io_patterns.size(), want.size());
}

} // namespace

namespace
{

// Runs read through wirings, one a run.
std::vector<kesto_io_reads> runs_through(std::initializer_list<Wiring> wirings)
{
    // Order matters: the wiring at index i is reported as run i + 1.
    std::vector<kesto_io_reads> runs;
    for (const Wiring &w : wirings)
        runs.push_back(reads_of(w));
    return runs;
}

const Wiring sound;
const Wiring bit3_open = wired([](Wiring &w) { w.feed[3] = 0; });
const Wiring bit3_stuck = wired([](Wiring &w) { w.stuck = bits({3}); });
// The straight masks trade places: input 3 follows 0x0010 and input 4 follows 0x0008.
const Wiring bits3_4_swapped = wired([](Wiring &w) { std::swap(w.feed[3], w.feed[4]); });

TEST(AnalysisRuns, RunsThatAgreeGiveTheirVerdict)
{
    // This local hides the bits() helper until the test ends.
    auto bits = kesto_io_analyse_runs(runs_through({bit3_open, bit3_open, bit3_open}));
    EXPECT_EQ(bits[3].fault, kesto_io_open);
    EXPECT_TRUE(bits[3].seen.empty());
    EXPECT_EQ(bits[2].fault, kesto_io_ok);
}

TEST(AnalysisRuns, ABitThatDiffersIsIntermittentWithTheRunsOfEachVerdict)
{
    // Counted from 1, bit 3 is open in runs 2, 3 and 6. Its verdicts are listed in the order they
    // first appear, so ok comes first and stuck, seen in run 7, last.
    auto bits = kesto_io_analyse_runs(
        runs_through({sound, bit3_open, bit3_open, sound, bits3_4_swapped, bit3_open, bit3_stuck}));
    ASSERT_EQ(bits[3].fault, kesto_io_intermittent);
    EXPECT_EQ(kesto_io_verdict_text(bits[3]),
              "intermittent (ok in runs 1,4; open in runs 2,3,6; swapped with 4 in run 5; stuck in "
              "run 7)");
    // A longer row of runs shrinks to a range (1-4), while two neighbours stay as 6,7. The JSON
    // below spells each run out.
    EXPECT_EQ(kesto_io_verdict_text(bits[4]),
              "intermittent (ok in runs 1-4,6,7; swapped with 3 in run 5)");
    EXPECT_EQ(kesto_io_verdict_json(4, bits[4]),
              R"({"bit":4,"verdict":"intermittent","seen":[{"verdict":"ok","runs":[1,2,3,4,6,7]},)"
              R"({"verdict":"swapped","with":3,"runs":[5]}]})");
    // Bit 5 is wired straight in all seven runs, so the trouble on bits 3 and 4 must not reach it.
    EXPECT_EQ(bits[5].fault, kesto_io_ok);
}

// Two unexplained runs that saw different things are not the same verdict.
TEST(AnalysisRuns, UnexplainedRunsAreComparedByWhatTheySaw)
{
    // Both make input 6 follow two outputs, neither its own, so each alone is unexplained. They
    // part only in output 2 against output 9.
    const Wiring odd_a = wired([](Wiring &w) { w.feed[6] = bits({1, 2}); });
    const Wiring odd_b = wired([](Wiring &w) { w.feed[6] = bits({1, 9}); });
    auto same = kesto_io_analyse_runs(runs_through({odd_a, odd_a}));
    EXPECT_EQ(same[6].fault, kesto_io_unexplained);
    auto differ = kesto_io_analyse_runs(runs_through({odd_a, odd_b}));
    EXPECT_EQ(differ[6].fault, kesto_io_intermittent);
    // Has to stop the test on a wrong count, as seen[1] is indexed next.
    ASSERT_EQ(differ[6].seen.size(), 2u);
    EXPECT_EQ(differ[6].seen[1].verdict.lit_by, bits({1, 9}));
}

TEST(AnalysisRuns, NoLoopbackOnlyWhenEveryStepOfEveryRunReadOneWord)
{
    // Reads 0x00F0 at every step: no output has an effect, yet the word is not 0. What counts is
    // that the word stays the same.
    const Wiring nothing = wired([](Wiring &w) {
        for (uint16_t &f : w.feed)
            f = 0;
        w.stuck = 0x00F0;
    });
    EXPECT_TRUE(kesto_io_no_loopback(runs_through({nothing})));
    EXPECT_TRUE(kesto_io_no_loopback(runs_through({nothing, nothing, nothing})));
    // Two dead runs do not outvote a third in which fifteen wires answer.
    EXPECT_FALSE(kesto_io_no_loopback(runs_through({nothing, nothing, bit3_open})));
    // All wires open but one: nearly nothing, yet something loops back.
    const Wiring one_wire = wired([](Wiring &w) {
        // Reads 0x0200 when output 9 is on and 0x0000 otherwise, so one live wire is enough to
        // give two words.
        for (unsigned j = 0; j < 16; ++j)
            w.feed[j] = j == 9 ? bits({9}) : 0;
    });
    EXPECT_FALSE(kesto_io_no_loopback(runs_through({one_wire})));
    // One read of the last run differs.
    auto runs = runs_through({nothing, nothing});
    // Turns the very last read from 0x00F0 into 0x00F1, so a comparison that ended a step or a run
    // early would be caught here.
    runs.back().back() ^= 1;
    EXPECT_FALSE(kesto_io_no_loopback(runs));
}

} // namespace
