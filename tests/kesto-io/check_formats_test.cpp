// kesto-io check's results as CI servers read them: the TAP through TAP::Parser (prove's own
// parser) and prove itself, the JUnit XML against an XML schema of the format CI servers read
// (formats/junit.xsd) and through XPath, for a sound, a faulty, a partly skipped, an unlooped
// and an unrestored run.
#include "boards_conf.h"
#include "process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace
{

// Runs check once per table case on a simulated board, with TAP on stdout and a JUnit file beside
// it, and compares what outside tools read from both with the texts in the table. Stdout is saved
// to a file first, because tap-summary and prove each read it from there; xmllint then validates
// the XML and answers the queries. The two reports describe the same run, so a case's TAP fields
// and JUnit fields have to change together. The folder named here holds the tap-summary program
// and the junit.xsd schema.
const std::string formats = KESTO_IO_FORMATS;

struct FormatCase {
    // Becomes the last part of the gtest name, so it has to be unique in the table and hold only
    // letters, digits or underscores.
    const char *name;
    const char *line; // board 0
    // Appended to the fixed check arguments. The test takes the last entry as the skipped bits, so
    // a list that is not empty has to end with the value of --skip.
    std::vector<std::string> options;
    // 0 for a pass, 1 for faulty bits, 3 when the output word could not be put back; 3 also makes
    // the test expect a seventeenth TAP test.
    int exit_code;
    // What TAP::Parser read: the failed tests with their messages, the skipped ones.
    std::string tap_failed, tap_skipped;
    // What the JUnit report holds: its counts, the failed cases and their messages, the skipped.
    std::string counts, failed, messages, skipped;
};

class CheckFormats : public testing::TestWithParam<FormatCase>
{
  protected:
    // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so a machine without
    // the tools reports a skip and not a failure.
    void SetUp() override
    {
        for (const char *tool : {"/usr/bin/prove", "/usr/bin/perl", "/usr/bin/xmllint"})
            if (access(tool, X_OK) != 0)
                GTEST_SKIP() << tool << " is not installed (scripts/packages/test.txt has it)";
    }

    // One XPath query's result, its items on one line, "" for an empty set.
    std::string xpath(const std::string &file, const std::string &query)
    {
        RunResult got = run({"xmllint", "--xpath", query, file});
        // xmllint exits non-zero when a query selects no node, which is how a case without failed
        // or skipped bits comes to compare equal to "".
        if (got.exit_code != 0)
            return "";
        std::string items;
        std::istringstream lines(got.out);
        // Attributes are printed with a leading space; trimming each line and joining the lines
        // with one space gives name="bit 3" name="bit 5", whether they came on one line or on two.
        for (std::string item; std::getline(lines, item);)
            items += (items.empty() ? "" : " ") + item.substr(item.find_first_not_of(' '));
        return items;
    }

    BoardsConf conf;
    TempDir dir;
};

TEST_P(CheckFormats, AreReadAsTheyMeantByRealParsers)
{
    const FormatCase &c = GetParam();
    conf.write(std::string(c.line) + "\n");
    const std::string junit = dir.path() + "/check.xml";
    std::vector<std::string> argv{KESTO_IO,   "check", "0",     "0",       "0",  "8",
                                  "--settle", "0",     "--tap", "--junit", junit};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    RunResult got = run(argv);
    // Stops here on a wrong exit code, since the expectations below derive the plan and the
    // restored text from it.
    ASSERT_EQ(got.exit_code, c.exit_code) << got.err;

    const std::string tap = dir.write("check.tap", got.out);
    // sh puts the words after its script in $0 and $1, so the paths need no quoting of their own.
    // The shell is there to feed the saved TAP to stdin.
    RunResult read = run({"sh", "-c", "exec \"$0\" < \"$1\"", formats + "/tap-summary", tap});
    // A failed restore adds one test to the 16 bits, hence plan 1..17 for exit code 3. With the
    // options --skip 12-15 the comments have to read skipped: 12-15, and without options skipped:
    // none.
    EXPECT_EQ(read.out, "version: 13\n"
                        "plan: 1.." +
                            std::to_string(c.exit_code == 3 ? 17 : 16) +
                            "\n"
                            "failed: " +
                            c.tap_failed +
                            "\n"
                            "skipped: " +
                            c.tap_skipped +
                            "\n"
                            "comments: board: 0; port: 0; out_channel: 0; in_channel: 8; "
                            "settle_ms: 0; runs: 1; skipped: " +
                            (c.options.empty() ? "none" : c.options.back()) +
                            "; output_word: 0x0000; restored: " +
                            (c.exit_code == 3 ? "no, output channel reads 0x7FFF" : "yes") +
                            "\n"
                            "parse errors: none\n");
    // prove's verdict is the one a CI job gets: a pass only where nothing failed.
    RunResult proved = run({"prove", "--exec", "cat", tap});
    // cat plays the part of a test program, so prove judges the saved text. Only zero against
    // non-zero is compared: exit codes 1 and 3 both have to make prove fail.
    EXPECT_EQ(proved.exit_code == 0, c.exit_code == 0) << proved.out;

    RunResult valid = run({"xmllint", "--noout", "--schema", formats + "/junit.xsd", junit});
    EXPECT_EQ(valid.exit_code, 0) << valid.err;
    // concat makes one string of the four attributes, so they are compared as plain numbers and
    // not as name="value" items.
    EXPECT_EQ(xpath(junit, "concat(//testsuite/@tests, ' tests, ', //testsuite/@failures, "
                           "' failures, ', //testsuite/@errors, ' errors, ', "
                           "//testsuite/@skipped, ' skipped')"),
              c.counts);
    // Selects failure elements alone. An output word that was not restored is counted as an error,
    // so NotRestored expects "" here although its TAP lists a failed test.
    EXPECT_EQ(xpath(junit, "//testcase[failure]/@name"), c.failed);
    EXPECT_EQ(xpath(junit, "//failure/@message"), c.messages);
    EXPECT_EQ(xpath(junit, "//testcase[skipped]/@name"), c.skipped);
    // string() yields the bare 0 that --settle was given, without the value="..." around a
    // selected attribute.
    EXPECT_EQ(xpath(junit, "string(//property[@name='settle_ms']/@value)"), "0");
}

// A skipped bit still counts as a test, which keeps the total at 16. In NoLoopback all 16 wires
// are open but 2-15 are skipped, so the fault is laid on bits 0 and 1 alone: 2 failures and 14
// skipped. Skipped leaves out 12-15, of which only 12 and 13 are stuck, and still fails on bit 3.
// SkippedFaultPasses leaves out its one faulty bit and exits 0.
INSTANTIATE_TEST_SUITE_P(
    Runs, CheckFormats,
    testing::Values(
        FormatCase{"Sound",
                   "sim:",
                   {},
                   0,
                   "none",
                   "none",
                   "16 tests, 0 failures, 0 errors, 0 skipped",
                   "",
                   "",
                   ""},
        FormatCase{"Faulty",
                   "sim:?open=3&swap=5:6",
                   {},
                   1,
                   "bit 3: open; bit 5: swapped with 6; bit 6: swapped with 5",
                   "none",
                   "16 tests, 3 failures, 0 errors, 0 skipped",
                   "name=\"bit 3\" name=\"bit 5\" name=\"bit 6\"",
                   "message=\"open\" message=\"swapped with 6\" message=\"swapped with 5\"",
                   ""},
        // The skipped bits' own faults are in no report; the bit left checked still is.
        FormatCase{"Skipped",
                   "sim:?open=3&stuck=12-13",
                   {"--skip", "12-15"},
                   1,
                   "bit 3: open",
                   "bit 12 (left out with --skip); bit 13 (left out with --skip); bit 14 (left "
                   "out with --skip); bit 15 (left out with --skip)",
                   "16 tests, 1 failures, 0 errors, 4 skipped",
                   "name=\"bit 3\"",
                   "message=\"open\"",
                   "name=\"bit 12\" name=\"bit 13\" name=\"bit 14\" name=\"bit 15\""},
        FormatCase{"SkippedFaultPasses",
                   "sim:?open=3",
                   {"--skip", "3"},
                   0,
                   "none",
                   "bit 3 (left out with --skip)",
                   "16 tests, 0 failures, 0 errors, 1 skipped",
                   "",
                   "",
                   "name=\"bit 3\""},
        FormatCase{"NoLoopback",
                   "sim:?open=0-15",
                   {"--skip", "2-15"},
                   1,
                   "bit 0: no loopback: input channel 8 read 0x0000 at every step; bit 1: no "
                   "loopback: input channel 8 read 0x0000 at every step",
                   "bit 2 (left out with --skip); bit 3 (left out with --skip); bit 4 (left out "
                   "with --skip); bit 5 (left out with --skip); bit 6 (left out with --skip); "
                   "bit 7 (left out with --skip); bit 8 (left out with --skip); bit 9 (left out "
                   "with --skip); bit 10 (left out with --skip); bit 11 (left out with --skip); "
                   "bit 12 (left out with --skip); bit 13 (left out with --skip); bit 14 (left "
                   "out with --skip); bit 15 (left out with --skip)",
                   "16 tests, 2 failures, 0 errors, 14 skipped",
                   "name=\"bit 0\" name=\"bit 1\"",
                   "message=\"no loopback: input channel 8 read 0x0000 at every step\" "
                   "message=\"no loopback: input channel 8 read 0x0000 at every step\"",
                   "name=\"bit 2\" name=\"bit 3\" name=\"bit 4\" name=\"bit 5\" name=\"bit 6\" "
                   "name=\"bit 7\" name=\"bit 8\" name=\"bit 9\" name=\"bit 10\" name=\"bit 11\" "
                   "name=\"bit 12\" name=\"bit 13\" name=\"bit 14\" name=\"bit 15\""},
        // Outputs that hang after the check's writes: the word written back never takes.
        FormatCase{"NotRestored",
                   "sim:?freeze=34",
                   {},
                   3,
                   "output word restored: output word 0x0000 written back, but output channel 0 "
                   "reads 0x7FFF",
                   "none",
                   "17 tests, 0 failures, 1 errors, 0 skipped",
                   "",
                   "",
                   ""}),
    [](const testing::TestParamInfo<FormatCase> &info) { return info.param.name; });

} // namespace
