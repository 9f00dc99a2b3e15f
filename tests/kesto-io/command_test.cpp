// kesto-io as its users run it, against two simulated boards.
#include "boards_conf.h"
#include "process.h"

#include <gtest/gtest.h>

namespace
{

// Gives the program a command line and checks exit code, stdout and stderr, for commands that
// work, for ones that fail when run and for ones that are refused as typed. Each table row starts
// a new process against two fault-free simulated boards, so what one row writes is gone in the
// next. The arguments are all parsed before the first command runs, whereas a failure while
// running keeps the output of the commands before it. Two smaller suites after the table cover the
// help flags and a boards file with an unknown scheme.
struct Invocation {
    const char *name;
    std::vector<std::string> args;
    // 0 when the commands succeed, 2 for a command line refused before anything runs, 3 for a
    // command that fails on the boards, 4 for a report file that cannot be written.
    int exit_code;
    std::string out, err;
};

class KestoIo : public testing::TestWithParam<Invocation>
{
  protected:
    // Puts the program's path in front, so that rows hold only what a user types after it. An
    // empty list is valid and is how NoCommand runs it.
    RunResult kesto_io(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{KESTO_IO};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv);
    }

    // Two lines make two boards, so open prints 2, boards 0 and 1 exist, and 2 is the first number
    // that does not.
    void SetUp() override { conf.write("sim:\nsim:\n"); }

    // A member and not a local, so that SetUp can fill it before the test body and it lasts until
    // the body is done.
    BoardsConf conf;
};

TEST_P(KestoIo, ExitsPrintsAndComplains)
{
    const Invocation &want = GetParam();
    RunResult got = kesto_io(want.args);
    EXPECT_EQ(got.exit_code, want.exit_code);
    EXPECT_EQ(got.out, want.out);
    // A failing row in this table expects exactly one line here, so a second message would fail it
    // too.
    EXPECT_EQ(got.err, want.err);
}

// What read prints for a channel that nothing was written to: the word in hex, then its 16 bits
// with bit 15 first, as in 0x5AA5 0101101010100101.
const std::string zero = "0x0000 0000000000000000\n";

// BadArgumentLaterRunsNothing expects no output though its first read is valid, as zz is found
// while parsing; StopsAtTheFirstFailure meets its missing port only when running, so the first
// word is already printed and open is not reached. For read and write, parsing only holds numbers
// to 0-65535, so board 2 or a write to channel 8 fails later, with exit code 3. check is narrower
// and refuses output 8 or input 7 with exit code 2. EachInvocationOpensAfresh reads the channel
// that WriteThenReadLoopback saw at 0x8001 and gets zero.
INSTANTIATE_TEST_SUITE_P(
    Commands, KestoIo,
    testing::Values(
        Invocation{"Open", {"open"}, 0, "2\n", ""},
        Invocation{"WriteThenReadLoopback",
                   {"write", "1", "0", "3", "0x8001", "read", "1", "0", "11"},
                   0,
                   "0x8001 1000000000000001\n",
                   ""},
        Invocation{
            "HexDigitsInEitherCase",
            {"write", "0", "1", "7", "0X5aA5", "read", "0", "1", "7", "read", "0", "1", "15"},
            0,
            "0x5AA5 0101101010100101\n0x5AA5 0101101010100101\n",
            ""},
        Invocation{"EachInvocationOpensAfresh", {"read", "1", "0", "11"}, 0, zero, ""},
        Invocation{"BadBoard",
                   {"read", "2", "0", "8"},
                   3,
                   "",
                   "kesto-io: read: no such board (status 2)\n"},
        Invocation{"WriteToInputChannel",
                   {"write", "0", "0", "8", "1"},
                   3,
                   "",
                   "kesto-io: write: no such channel (status 4)\n"},
        Invocation{"StopsAtTheFirstFailure",
                   {"read", "0", "0", "8", "read", "0", "2", "8", "open"},
                   3,
                   zero,
                   "kesto-io: read: no such port (status 3)\n"},
        Invocation{"NoCommand", {}, 2, "", "kesto-io: no command (try --help)\n"},
        Invocation{
            "UnknownCommand", {"frob"}, 2, "", "kesto-io: unknown command 'frob' (try --help)\n"},
        Invocation{"HelpAfterACommand",
                   {"open", "--help"},
                   2,
                   "",
                   "kesto-io: unknown command '--help' (try --help)\n"},
        Invocation{
            "MissingWord", {"write", "0", "0", "3"}, 2, "", "kesto-io: write: missing WORD\n"},
        Invocation{"WordTooLarge",
                   {"write", "0", "0", "3", "65536"},
                   2,
                   "",
                   "kesto-io: write: WORD must be 0-65535 (decimal or 0x-hex), not '65536'\n"},
        Invocation{"NegativeBoard",
                   {"read", "-1", "0", "8"},
                   2,
                   "",
                   "kesto-io: read: BOARD must be 0-65535 (decimal or 0x-hex), not '-1'\n"},
        Invocation{"BarePrefix",
                   {"read", "0", "0x", "8"},
                   2,
                   "",
                   "kesto-io: read: PORT must be 0-65535 (decimal or 0x-hex), not '0x'\n"},
        Invocation{"LeadingBlank",
                   {"read", "0", "0", " 8"},
                   2,
                   "",
                   "kesto-io: read: CHANNEL must be 0-65535 (decimal or 0x-hex), not ' 8'\n"},
        Invocation{"BadArgumentLaterRunsNothing",
                   {"read", "0", "0", "8", "read", "0", "0", "zz"},
                   2,
                   "",
                   "kesto-io: read: CHANNEL must be 0-65535 (decimal or 0x-hex), not 'zz'\n"},
        Invocation{"CheckDrivesAnOutputChannel",
                   {"check", "0", "0", "8", "9"},
                   2,
                   "",
                   "kesto-io: check: OUT_CHANNEL must be 0-7 (decimal or 0x-hex), not '8'\n"},
        Invocation{"CheckReadsAnInputChannel",
                   {"check", "0", "0", "0", "0x7"},
                   2,
                   "",
                   "kesto-io: check: IN_CHANNEL must be 8-15 (decimal or 0x-hex), not '0x7'\n"},
        Invocation{"CheckMissingInChannel",
                   {"check", "0", "0", "0"},
                   2,
                   "",
                   "kesto-io: check: missing IN_CHANNEL\n"},
        Invocation{"SettleTooLong",
                   {"check", "0", "0", "0", "8", "--settle", "10001"},
                   2,
                   "",
                   "kesto-io: check: --settle must be 0-10000, not '10001'\n"},
        Invocation{"SettleInHex",
                   {"check", "0", "0", "0", "8", "--settle=0x10"},
                   2,
                   "",
                   "kesto-io: check: --settle must be 0-10000, not '0x10'\n"},
        Invocation{"SettleWithoutValue",
                   {"check", "0", "0", "0", "8", "--settle"},
                   2,
                   "",
                   "kesto-io: check: missing MS after --settle\n"},
        Invocation{"SettleTwice",
                   {"check", "0", "0", "0", "8", "--settle", "5", "--settle=6"},
                   2,
                   "",
                   "kesto-io: check: option '--settle' given twice\n"},
        Invocation{"JsonWithValue",
                   {"check", "0", "0", "0", "8", "--json=yes"},
                   2,
                   "",
                   "kesto-io: check: --json takes no value\n"},
        Invocation{"OptionOfAnotherCommand",
                   {"check", "0", "0", "0", "8", "--interval", "5"},
                   2,
                   "",
                   "kesto-io: check: unknown option '--interval' (known: --settle, --repeat, "
                   "--json, --tap, --junit, --skip)\n"},
        Invocation{"SkipEveryBit",
                   {"check", "0", "0", "0", "8", "--skip", "0-15"},
                   2,
                   "",
                   "kesto-io: check: --skip leaves no bit to check\n"},
        Invocation{"SkipBeyondTheWord",
                   {"check", "0", "0", "0", "8", "--skip=3,16"},
                   2,
                   "",
                   "kesto-io: check: --skip: bit 16 is beyond 15\n"},
        Invocation{"SkipWithoutBits",
                   {"check", "0", "0", "0", "8", "--skip"},
                   2,
                   "",
                   "kesto-io: check: missing BITS after --skip\n"},
        Invocation{"JsonAndTap",
                   {"check", "0", "0", "0", "8", "--tap", "--json"},
                   2,
                   "",
                   "kesto-io: check: --json and --tap: one of them\n"},
        Invocation{"JunitInAFolderThatIsNot",
                   {"write", "0", "0", "0", "0x1234", "check", "0", "0", "0", "8", "--junit",
                    "/nonexistent/check.xml"},
                   4,
                   "",
                   "kesto-io: check: cannot write /nonexistent/check.xml: No such file or "
                   "directory\n"},
        Invocation{"RepeatZero",
                   {"check", "0", "0", "0", "8", "--repeat", "0"},
                   2,
                   "",
                   "kesto-io: check: --repeat must be 1-1000, not '0'\n"},
        Invocation{"RepeatWithoutValue",
                   {"check", "0", "0", "0", "8", "--repeat"},
                   2,
                   "",
                   "kesto-io: check: missing N after --repeat\n"},
        Invocation{"VcdWithoutFile",
                   {"watch", "0", "0", "8", "--vcd"},
                   2,
                   "",
                   "kesto-io: watch: missing FILE after --vcd\n"},
        Invocation{"CsvEmptyFile",
                   {"watch", "0", "0", "8", "--csv="},
                   2,
                   "",
                   "kesto-io: watch: empty FILE after --csv\n"},
        Invocation{"VcdAndCsvInOneFile",
                   {"watch", "0", "0", "8", "--vcd", "w.txt", "--csv=w.txt"},
                   2,
                   "",
                   "kesto-io: watch: --vcd and --csv name the same file\n"},
        Invocation{"IntervalZero",
                   {"watch", "0", "0", "8", "--interval", "0"},
                   2,
                   "",
                   "kesto-io: watch: --interval must be 1-60000, not '0'\n"},
        Invocation{"WatchBeforeAnotherCommand",
                   {"watch", "0", "0", "8", "--json", "open"},
                   2,
                   "",
                   "kesto-io: watch: must be the last command (it runs until interrupted)\n"},
        Invocation{"OptionAfterACommandWithoutOptions",
                   {"read", "0", "0", "8", "--json"},
                   2,
                   "",
                   "kesto-io: unknown command '--json' (try --help)\n"},
        Invocation{"CheckOnABoardThatIsNot",
                   {"check", "2", "0", "0", "8"},
                   3,
                   "",
                   "kesto-io: check: reading output channel 0: no such board (status 2)\n"}),
    [](const testing::TestParamInfo<Invocation> &info) { return info.param.name; });

// The parameter is the flag itself. No boards file is written here, unlike in the KestoIo fixture.
class KestoIoHelp : public testing::TestWithParam<const char *>
{
};

TEST_P(KestoIoHelp, PrintsUsageToStdout)
{
    // The flag has to come first: after a command it is taken for an unknown command, as
    // HelpAfterACommand in the table expects.
    RunResult got = run({KESTO_IO, GetParam()});
    EXPECT_EQ(got.exit_code, 0);
    // Only the opening words and one example are pinned, so the rest of the usage text can change
    // without touching this test. The whole text is shown on failure.
    EXPECT_TRUE(got.out.starts_with("usage: kesto-io COMMAND")) << got.out;
    // The example writes output 3 and reads input 11, which loops back to it.
    EXPECT_NE(got.out.find("write 0 0 3 0x8001 read 0 0 11"), std::string::npos) << got.out;
    // Help that was asked for is a result and goes to stdout, while a missing command is an error
    // on stderr with exit code 2.
    EXPECT_EQ(got.err, "");
}

// With no function to name them, gtest numbers these tests in the order given: 0 is --help and 1
// is -h.
INSTANTIATE_TEST_SUITE_P(Flags, KestoIoHelp, testing::Values("--help", "-h"));

// Stands outside the KestoIo fixture, whose SetUp would write two boards that open without
// trouble.
TEST(KestoIoOpen, FailedOpenIsReportedAfterTheLibrarysReason)
{
    BoardsConf conf;
    // The bad scheme is on the first line of the file, which is the 1 after the path in the
    // expected message.
    conf.write("nosuch:\n");
    RunResult got = run({KESTO_IO, "open"});
    // The command line itself is valid, so the exit code is 3 for a failed command and not 2.
    EXPECT_EQ(got.exit_code, 3);
    EXPECT_EQ(got.out, "");
    // The reason, with path and line, comes first, and the tool then adds the command and the
    // status. Comparing both lines as one string pins that order. The path is asked of conf, so
    // the test does not depend on where the file lies.
    EXPECT_EQ(got.err, "kesto: " + conf.path() +
                           ":1: unknown scheme 'nosuch'\n"
                           "kesto-io: open: configuration error (status 6)\n");
}

} // namespace
