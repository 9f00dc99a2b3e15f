// kesto-io lines where no GPIO chip is needed: its arguments and a chip that is not there.  It
// reads the chip without the driver, so a board table that cannot open has no say in it.  A real
// chip's lines are listed in the VM (gpio_wiring_vm_test.cpp).
#include "boards_conf.h"
#include "process.h"

#include <gtest/gtest.h>

namespace
{

struct Invocation {
    const char *name;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
};

class KestoIoLines : public testing::TestWithParam<Invocation>
{
};

TEST_P(KestoIoLines, ComplainsOfWhatItCannotList)
{
    const Invocation &want = GetParam();
    // A table that no open could succeed on.
    BoardsConf conf;
    conf.write("gpio:no-such-chip?out=0-15&in=16-31\n");
    std::vector<std::string> argv{KESTO_IO};
    argv.insert(argv.end(), want.args.begin(), want.args.end());
    RunResult got = run(argv);
    EXPECT_EQ(got.exit_code, want.exit_code);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, want.err);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, KestoIoLines,
    testing::Values(
        Invocation{
            "NoChip", {"lines"}, 2, "kesto-io: lines: missing CHIP (usage: kesto-io lines CHIP)\n"},
        Invocation{"EmptyChip",
                   {"lines", ""},
                   2,
                   "kesto-io: lines: missing CHIP (usage: kesto-io lines CHIP)\n"},
        Invocation{"TwoChips",
                   {"lines", "gpiochip0", "read"},
                   2,
                   "kesto-io: lines: one CHIP only, not also 'read' (usage: kesto-io lines "
                   "CHIP)\n"},
        Invocation{"NoSuchLabel",
                   {"lines", "no-such-chip"},
                   3,
                   "kesto-io: lines: no such GPIO chip 'no-such-chip' (list chips with "
                   "gpiodetect)\n"},
        Invocation{"NoSuchNode",
                   {"lines", "gpiochip999"},
                   3,
                   "kesto-io: lines: no such GPIO chip 'gpiochip999' (list chips with "
                   "gpiodetect)\n"},
        Invocation{"NotAChip",
                   {"lines", "/dev/null"},
                   3,
                   "kesto-io: lines: '/dev/null' is not a GPIO chip (list chips with "
                   "gpiodetect)\n"},
        Invocation{"ControlCharactersQuoted",
                   {"lines", "\x1b[2J"},
                   3,
                   "kesto-io: lines: no such GPIO chip '\\x1B[2J' (list chips with "
                   "gpiodetect)\n"}),
    [](const testing::TestParamInfo<Invocation> &info) { return info.param.name; });

} // namespace
