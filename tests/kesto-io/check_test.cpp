// kesto-io check as its users run it, on simulated boards wired with faults on purpose.
#include "boards_conf.h"
#include "process.h"

#include <gtest/gtest.h>

namespace
{

// Runs the command line of each table row in a process of its own, against a boards file with one
// simulated board, and compares exit code, stdout and stderr in full. The fault list after sim:?
// decides what the looped-back input reads, and so which verdict check gives for a bit. Some rows
// chain write or read around check, to show that the word found on the output is put back and
// whether later commands still run. Exit code 1 means that check found faults, 3 that a command
// failed or that the word did not come back.
struct CheckCase {
    // Shown at the end of the test's name, as in
    // Boards/Check.FindsEveryFaultAndPutsTheWordBack/Open. gtest refuses a table in which two rows
    // share a name.
    const char *name;
    // Points at a string literal or at mix below, both of which live as long as the program, so a
    // row owns nothing here.
    const char *line; // board 0
    // The whole command line after the program's name, check included, because several rows put
    // write before it or read after it.
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    // Empty unless a row gives it, and only the two rows whose restore fails do. Faults are
    // results and go to stdout; a word that does not come back is reported there and as an error
    // on stderr too.
    std::string err = "";
};

// Empty, as it only ties the row type to the TEST_P body. The boards file is made inside the test,
// so no fixture state has to be set up.
class Check : public testing::TestWithParam<CheckCase>
{
};

// The texts are compared whole, so the order of the bit lines, the summary after them and the last
// newline are all pinned. A change to the wording of a verdict has to be made in each row that
// expects it, and in sound and mix_faults, which several rows share.
TEST_P(Check, FindsEveryFaultAndPutsTheWordBack)
{
    const CheckCase &c = GetParam();
    BoardsConf conf;
    // Has to come before run, so that the program finds its board when it starts. The single line
    // is board 0, the number that follows check in each row.
    conf.write(std::string(c.line) + "\n");
    std::vector<std::string> argv{KESTO_IO};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult got = run(argv);
    // EXPECT and not ASSERT, so that a wrong exit code still shows the output that goes with it.
    EXPECT_EQ(got.exit_code, c.exit_code);
    // Skipped bits leave the total in the text report: with --skip 12 there are 15 bits, and bit 3
    // open leaves 14 of 15 ok. JSON still lists them under bits with the verdict skipped, so
    // JsonSkipped has 0 ok, 1 faulty and 15 skipped, together the 16 entries.
    EXPECT_EQ(got.out, c.out);
    // Compared even where nothing is expected, which catches a stray message in a run that
    // otherwise passes.
    EXPECT_EQ(got.err, c.err);
}

// Shared by SoundLoopback and LooseWireOnce: a flaky wire conducts in the odd runs and opens in
// the even ones, so a single run cannot tell it from a sound one. The word is 0x0000 because
// neither row writes to the output before the check.
const std::string sound = "16 of 16 bits ok; output word 0x0000 restored\n";
// What mix leads to, in bit order and not grouped by kind. A swap or a short is reported at both
// of its ends, so swap=4:8 gives one line for bit 4 and one for bit 8. That makes 1 open, 2 stuck,
// 4 swapped and 2 shorted bits, the 9 faulty ones that leave 7 of 16 ok in the rows using it.
const std::string mix_faults = "bit 1: open\n"
                               "bit 2: stuck\n"
                               "bit 3: stuck\n"
                               "bit 4: swapped with 8\n"
                               "bit 6: swapped with 9\n"
                               "bit 8: swapped with 4\n"
                               "bit 9: swapped with 6\n"
                               "bit 12: shorted with 15\n"
                               "bit 15: shorted with 12\n";
// An ampersand parts the kinds of fault, a comma the items of one kind, a dash gives a range that
// includes both ends and a colon names a pair: stuck=2-3 is bits 2 and 3, swap=4:8,6:9 is two
// pairs. No bit stands under two kinds, so each verdict has one cause. Adding a fault here means
// changing mix_faults and the 7 and 9 in the rows that use them.
const char mix[] = "sim:?open=1&stuck=2-3&swap=4:8,6:9&short=12:15";

// Output n loops back to input n + 8, so 2 with 11 is no loopback. An open bit reads 0 and a stuck
// one 1. An input that reads one word at every step gets a single no-loopback verdict in place of
// bit verdicts: bit 3 open and the rest stuck is 0xFFF7, the 65527 in the JSON. A write before
// check counts towards freeze, hence 35 and not 34 after writing 0xA5A5; there wrote is 42405,
// which is 0xA5A5, and read_back 32767, which is 0x7FFF.
INSTANTIATE_TEST_SUITE_P(
    Boards, Check,
    testing::Values(
        CheckCase{"SoundLoopback", "sim:", {"check", "0", "0", "0", "8"}, 0, sound},
        CheckCase{"Open",
                  "sim:?open=0,15",
                  {"check", "0", "0", "0", "8"},
                  1,
                  "bit 0: open\nbit 15: open\n"
                  "14 of 16 bits ok, 2 faulty; output word 0x0000 restored\n"},
        CheckCase{"Stuck",
                  "sim:?stuck=7",
                  {"check", "0", "0", "0", "8"},
                  1,
                  "bit 7: stuck\n15 of 16 bits ok, 1 faulty; output word 0x0000 restored\n"},
        CheckCase{"Swapped",
                  "sim:?swap=2:13",
                  {"check", "0", "0", "0", "8"},
                  1,
                  "bit 2: swapped with 13\nbit 13: swapped with 2\n"
                  "14 of 16 bits ok, 2 faulty; output word 0x0000 restored\n"},
        CheckCase{"Shorted",
                  "sim:?short=4:5",
                  {"check", "0", "0", "0", "8"},
                  1,
                  "bit 4: shorted with 5\nbit 5: shorted with 4\n"
                  "14 of 16 bits ok, 2 faulty; output word 0x0000 restored\n"},
        CheckCase{"EveryKindAtOnce",
                  mix,
                  {"check", "0", "0", "0", "8", "--settle", "0"},
                  1,
                  mix_faults + "7 of 16 bits ok, 9 faulty; output word 0x0000 restored\n"},
        CheckCase{"OnTheLastLoopbackOfTheBoard",
                  mix,
                  {"check", "0", "1", "7", "15", "--settle=1"},
                  1,
                  mix_faults + "7 of 16 bits ok, 9 faulty; output word 0x0000 restored\n"},
        // Input 11 reads output 3 back, which the check never drives.
        CheckCase{"InputOfAnotherOutput",
                  "sim:",
                  {"check", "0", "0", "2", "11"},
                  1,
                  "no loopback: input channel 11 read 0x0000 at every step\n"},
        CheckCase{"NothingFitted",
                  "sim:?open=0-15",
                  {"check", "0", "0", "0", "8", "--settle", "0"},
                  1,
                  "no loopback: input channel 8 read 0x0000 at every step\n"},
        CheckCase{"EveryInputHeldHigh",
                  "sim:?stuck=0-15",
                  {"check", "0", "1", "4", "12", "--settle", "0", "--repeat", "2"},
                  1,
                  "no loopback: input channel 12 read 0xFFFF at every step\n"},
        // One wire open and the rest stuck still reads one word at every step.
        CheckCase{"NothingFittedJson",
                  "sim:?open=3&stuck=0-2,4-15",
                  {"check", "0", "0", "0", "8", "--settle", "0", "--json"},
                  1,
                  "{\"board\":0,\"port\":0,\"out_channel\":0,\"in_channel\":8,\"settle_ms\":0,"
                  "\"runs\":1,\"verdict\":\"no_loopback\",\"word\":65527,\"restored\":0}\n"},
        // A wire that opens every other run passes a single check.
        CheckCase{"LooseWireOnce",
                  "sim:?flaky=3",
                  {"check", "0", "0", "0", "8", "--settle", "0"},
                  0,
                  sound},
        CheckCase{"LooseWireRepeated",
                  "sim:?flaky=3,12&swap=5:6",
                  {"check", "0", "0", "0", "8", "--settle", "0", "--repeat", "5"},
                  1,
                  "bit 3: intermittent (ok in runs 1,3,5; open in runs 2,4)\n"
                  "bit 5: swapped with 6\nbit 6: swapped with 5\n"
                  "bit 12: intermittent (ok in runs 1,3,5; open in runs 2,4)\n"
                  "12 of 16 bits ok, 4 faulty in 5 runs; output word 0x0000 restored\n"},
        CheckCase{"SoundRepeated",
                  "sim:",
                  {"check", "0", "0", "0", "8", "--settle", "0", "--repeat", "3"},
                  0,
                  "16 of 16 bits ok in 3 runs; output word 0x0000 restored\n"},
        CheckCase{"LooseWireJson",
                  "sim:?flaky=0&short=1:2",
                  {"check", "0", "0", "0", "8", "--settle", "0", "--repeat=2", "--json"},
                  1,
                  "{\"board\":0,\"port\":0,\"out_channel\":0,\"in_channel\":8,\"settle_ms\":0,"
                  "\"runs\":2,\"ok\":13,\"faulty\":3,\"restored\":0,\"bits\":["
                  "{\"bit\":0,\"verdict\":\"intermittent\",\"seen\":["
                  "{\"verdict\":\"ok\",\"runs\":[1]},{\"verdict\":\"open\",\"runs\":[2]}]},"
                  "{\"bit\":1,\"verdict\":\"shorted\",\"with\":2},"
                  "{\"bit\":2,\"verdict\":\"shorted\",\"with\":1},"
                  "{\"bit\":3,\"verdict\":\"ok\"},{\"bit\":4,\"verdict\":\"ok\"},"
                  "{\"bit\":5,\"verdict\":\"ok\"},{\"bit\":6,\"verdict\":\"ok\"},"
                  "{\"bit\":7,\"verdict\":\"ok\"},{\"bit\":8,\"verdict\":\"ok\"},"
                  "{\"bit\":9,\"verdict\":\"ok\"},{\"bit\":10,\"verdict\":\"ok\"},"
                  "{\"bit\":11,\"verdict\":\"ok\"},{\"bit\":12,\"verdict\":\"ok\"},"
                  "{\"bit\":13,\"verdict\":\"ok\"},{\"bit\":14,\"verdict\":\"ok\"},"
                  "{\"bit\":15,\"verdict\":\"ok\"}]}\n"},
        // The outputs hang after the check's 34 writes: the word written back never takes, and
        // the command after the check is not run.
        CheckCase{"RestoreThatDoesNotTake",
                  "sim:?freeze=34",
                  {"check", "0", "0", "0", "8", "--settle", "0", "read", "0", "0", "0"},
                  3,
                  "16 of 16 bits ok; output word 0x0000 written back, but output channel 0 reads "
                  "0x7FFF\n",
                  "kesto-io: check: output word 0x0000 written back, but output channel 0 reads "
                  "0x7FFF\n"},
        CheckCase{"RestoreThatDoesNotTakeAfterFaults",
                  "sim:?open=0-15&freeze=35",
                  {"write", "0", "0", "0", "0xA5A5", "check", "0", "0", "0", "8", "--settle", "0",
                   "--json"},
                  3,
                  "{\"board\":0,\"port\":0,\"out_channel\":0,\"in_channel\":8,\"settle_ms\":0,"
                  "\"runs\":1,\"verdict\":\"no_loopback\",\"word\":0,"
                  "\"restore_failed\":{\"wrote\":42405,\"read_back\":32767}}\n",
                  "kesto-io: check: output word 0xA5A5 written back, but output channel 0 reads "
                  "0x7FFF\n"},
        // The word found is written back, as the read after the check shows; a check that
        // found faults does not stop the commands after it.
        CheckCase{"PutsBackTheWordItFound",
                  mix,
                  {"write", "0", "0", "0", "0xA5A5", "check", "0", "0", "0", "8", "--settle", "0",
                   "read", "0", "0", "0"},
                  1,
                  mix_faults + "7 of 16 bits ok, 9 faulty; output word 0xA5A5 restored\n"
                               "0xA5A5 1010010110100101\n"},
        CheckCase{"SoundThenRead",
                  "sim:",
                  {"write", "0", "1", "5", "0x00F0", "check", "0", "1", "5", "13", "read", "0", "1",
                   "13"},
                  0,
                  "16 of 16 bits ok; output word 0x00F0 restored\n0x00F0 0000000011110000\n"},
        CheckCase{"Json",
                  "sim:?open=0&stuck=1&swap=2:3&short=4:5",
                  {"check", "0", "0", "0", "8", "--json", "--settle", "0"},
                  1,
                  "{\"board\":0,\"port\":0,\"out_channel\":0,\"in_channel\":8,\"settle_ms\":0,"
                  "\"runs\":1,\"ok\":10,\"faulty\":6,\"restored\":0,\"bits\":["
                  "{\"bit\":0,\"verdict\":\"open\"},{\"bit\":1,\"verdict\":\"stuck\"},"
                  "{\"bit\":2,\"verdict\":\"swapped\",\"with\":3},"
                  "{\"bit\":3,\"verdict\":\"swapped\",\"with\":2},"
                  "{\"bit\":4,\"verdict\":\"shorted\",\"with\":5},"
                  "{\"bit\":5,\"verdict\":\"shorted\",\"with\":4},"
                  "{\"bit\":6,\"verdict\":\"ok\"},{\"bit\":7,\"verdict\":\"ok\"},"
                  "{\"bit\":8,\"verdict\":\"ok\"},{\"bit\":9,\"verdict\":\"ok\"},"
                  "{\"bit\":10,\"verdict\":\"ok\"},{\"bit\":11,\"verdict\":\"ok\"},"
                  "{\"bit\":12,\"verdict\":\"ok\"},{\"bit\":13,\"verdict\":\"ok\"},"
                  "{\"bit\":14,\"verdict\":\"ok\"},{\"bit\":15,\"verdict\":\"ok\"}]}\n"},
        // Unwired bits are left out of the verdict, and every report says which they were.
        CheckCase{"SkippedBitsAreNamed",
                  "sim:?open=3&stuck=12",
                  {"check", "0", "0", "0", "8", "--settle", "0", "--skip", "12"},
                  1,
                  "bit 3: open\n14 of 15 bits ok, 1 faulty, bit 12 skipped; output word 0x0000 "
                  "restored\n"},
        CheckCase{"OnlySkippedBitsFaultyPasses",
                  "sim:?open=14-15",
                  {"check", "0", "0", "0", "8", "--settle", "0", "--skip", "14,15"},
                  0,
                  "14 of 14 bits ok, bits 14,15 skipped; output word 0x0000 restored\n"},
        CheckCase{"NoLoopbackSaysWhatWasSkipped",
                  "sim:",
                  {"check", "0", "0", "2", "11", "--settle", "0", "--skip", "0-7"},
                  1,
                  "no loopback: input channel 11 read 0x0000 at every step (bits 0-7 skipped)\n"},
        CheckCase{"JsonSkipped",
                  "sim:?open=0&stuck=1",
                  {"check", "0", "0", "0", "8", "--json", "--settle", "0", "--skip", "1-15"},
                  1,
                  "{\"board\":0,\"port\":0,\"out_channel\":0,\"in_channel\":8,\"settle_ms\":0,"
                  "\"runs\":1,\"ok\":0,\"faulty\":1,\"skipped\":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,"
                  "15],\"restored\":0,\"bits\":[{\"bit\":0,\"verdict\":\"open\"},"
                  "{\"bit\":1,\"verdict\":\"skipped\"},{\"bit\":2,\"verdict\":\"skipped\"},"
                  "{\"bit\":3,\"verdict\":\"skipped\"},{\"bit\":4,\"verdict\":\"skipped\"},"
                  "{\"bit\":5,\"verdict\":\"skipped\"},{\"bit\":6,\"verdict\":\"skipped\"},"
                  "{\"bit\":7,\"verdict\":\"skipped\"},{\"bit\":8,\"verdict\":\"skipped\"},"
                  "{\"bit\":9,\"verdict\":\"skipped\"},{\"bit\":10,\"verdict\":\"skipped\"},"
                  "{\"bit\":11,\"verdict\":\"skipped\"},{\"bit\":12,\"verdict\":\"skipped\"},"
                  "{\"bit\":13,\"verdict\":\"skipped\"},{\"bit\":14,\"verdict\":\"skipped\"},"
                  "{\"bit\":15,\"verdict\":\"skipped\"}]}\n"},
        CheckCase{"JsonNoLoopbackSkipped",
                  "sim:",
                  {"check", "0", "0", "2", "11", "--json", "--settle", "0", "--skip", "15"},
                  1,
                  "{\"board\":0,\"port\":0,\"out_channel\":2,\"in_channel\":11,\"settle_ms\":0,"
                  "\"runs\":1,\"skipped\":[15],\"verdict\":\"no_loopback\",\"word\":0,"
                  "\"restored\":0}\n"},
        CheckCase{"JsonSound",
                  "sim:",
                  {"check", "0", "0", "3", "11", "--json"},
                  0,
                  "{\"board\":0,\"port\":0,\"out_channel\":3,\"in_channel\":11,\"settle_ms\":20,"
                  "\"runs\":1,\"ok\":16,\"faulty\":0,\"restored\":0,\"bits\":["
                  "{\"bit\":0,\"verdict\":\"ok\"},{\"bit\":1,\"verdict\":\"ok\"},"
                  "{\"bit\":2,\"verdict\":\"ok\"},{\"bit\":3,\"verdict\":\"ok\"},"
                  "{\"bit\":4,\"verdict\":\"ok\"},{\"bit\":5,\"verdict\":\"ok\"},"
                  "{\"bit\":6,\"verdict\":\"ok\"},{\"bit\":7,\"verdict\":\"ok\"},"
                  "{\"bit\":8,\"verdict\":\"ok\"},{\"bit\":9,\"verdict\":\"ok\"},"
                  "{\"bit\":10,\"verdict\":\"ok\"},{\"bit\":11,\"verdict\":\"ok\"},"
                  "{\"bit\":12,\"verdict\":\"ok\"},{\"bit\":13,\"verdict\":\"ok\"},"
                  "{\"bit\":14,\"verdict\":\"ok\"},{\"bit\":15,\"verdict\":\"ok\"}]}\n"}),
    [](const testing::TestParamInfo<CheckCase> &info) { return info.param.name; });

// Port 2 gets through the parsing of the arguments and is refused only when the command runs, so
// this is exit code 3 and not a usage error. The message names the reading of the output channel:
// check needs the word that is there before it drives anything, or it would have nothing to put
// back.
TEST(CheckFailure, ANoSuchPortTouchesNothingAndExits3)
{
    BoardsConf conf;
    conf.write("sim:\n");
    // The read at the end is valid by itself and would print a word, so the empty stdout expected
    // below also shows that it did not run.
    RunResult got = run({KESTO_IO, "check", "0", "2", "0", "8", "read", "0", "0", "0"});
    // The 3 is the exit code of a failed command, while the status 3 in the message stands for the
    // missing port. The two need not agree: a missing board has status 2 and exits with 3 as well.
    EXPECT_EQ(got.exit_code, 3);
    // A check that cannot begin prints no verdict, not even a partial one.
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "kesto-io: check: reading output channel 0: no such port (status 3)\n");
}

} // namespace
