// The gpio: board line as boards.conf gives it, where no GPIO chip is needed: what parses, why a
// line is refused, and the reason an open gives for a chip that is not there.
#include "config.h"
#include "kesto/gpio_chip.h"
#include "kesto.h"

#include <gtest/gtest.h>

namespace
{

// The error for a one-line boards.conf, or "" when it parses into one board.
std::string parse_error(const std::string &line, std::vector<kesto_board> *boards)
{
    // The text goes in by pointer and length and has no newline at its end, so each line under
    // test also covers a boards.conf whose last line is unterminated.
    std::string err;
    if (!kesto_config_parse("boards.conf", line.data(), line.size(), boards, &err))
        return err;
    // A parse that succeeds with no board or with several comes back as text too: two boards give
    // "parsed into 2 boards". A caller that compares the result with "" so checks the success and
    // the count at once.
    return boards->size() == 1 ? "" : "parsed into " + std::to_string(boards->size()) + " boards";
}

// Nothing is opened here, so the chips named need not exist on the machine that runs the test.
// What is checked is the grammar of the lists and the rules that can be settled from the board
// line alone.
TEST(GpioLine, AcceptsChipsAndListsInEveryForm)
{
    // The lists are built around the limit of 16 lines each for out and in. For instance
    // 0,2,4,6,8-11,100-107 is 4 + 4 + 8 = 16, and the 12 names followed by 40-43 make 16 as well.
    // The range 65519-65534 is also 16 lines and ends at the highest offset accepted. The settings
    // may stand before the lists they refer to, as active_low=16,3 does, so they can be checked
    // against out and in only once the whole line has been read.
    const char *const lines[] = {
        "gpio:gpiochip0?out=0-15&in=16-31",
        "gpio:/dev/gpiochip3?in=0-15&out=16-31",
        "gpio:pinctrl-bcm2835?out=2,3,4,17,27,22,10,9,11,5,6,13,19,26,14,15&in=40-55",
        "gpio:gpiochip0?out=0,2,4,6,8-11,100-107&in=1,3,5,7,12-15,200-207",
        "gpio:gpiochip0?out=0-15&in=16-31&active_low=0-31",
        "gpio:gpiochip0?active_low=16,3&in=16-31&out=0-15",
        "gpio:0?out=65519-65534&in=0-15",
        "gpio:gpiochip0?out=0-14&in=16-31", // fewer than 16: the bits beyond have no line
        "gpio:gpiochip0?out=4&in=5&active_low=4,5",
        // by the names a Raspberry Pi gives its header's lines, with pull-ups on the inputs
        "gpio:pinctrl-rp1?out=GPIO2,GPIO3,GPIO4,GPIO17,GPIO27,GPIO22,GPIO10,GPIO9,GPIO11,GPIO5,"
        "GPIO6,GPIO13,GPIO19,GPIO26,GPIO14,GPIO15&in=GPIO18,GPIO23,GPIO24,GPIO25,GPIO8,GPIO7,"
        "GPIO12,GPIO16,GPIO20,GPIO21,GPIO0,GPIO1,40-43&pull_up=GPIO18,GPIO23,40-43",
        // names mixed with offsets, and every setting a line can have
        "gpio:gpiochip0?out=LED0,LED1,2-15&in=16-30,BUTTON&pull_up=BUTTON,16&pull_down=17-20"
        "&bias_off=21&open_drain=LED0,3&open_source=4&active_low=BUTTON,LED1&debounce_us=0",
        "gpio:gpiochip0?out=P8_13,LED-1,a.b,x:y,p/q,~,2-11&in=16-31&open_drain=LED-1,x:y",
        // only the chip can tell whether a name is a line listed by offset, or the other way
        "gpio:gpiochip0?out=LED,1-15&in=16-31&open_source=0&active_low=B&pull_up=GPIO17",
        "gpio:gpiochip0?out=0-15&in=BUTTON,17-31&pull_down=16",
    };
    for (const char *line : lines) {
        // A fresh vector for each line keeps the count that parse_error checks about this line
        // alone.
        std::vector<kesto_board> boards;
        EXPECT_EQ(parse_error(line, &boards), "") << line;
    }
}

// One line to refuse and a piece of the message expected for it. The piece is searched for within
// the message, so it may stop early, as the first case does before its closing parenthesis.
struct Refused {
    const char *line;
    const char *error;
};

// Each case is refused while parsing, before any chip is looked for. A case that breaks two rules
// also fixes which of them is reported.
TEST(GpioLine, RefusesABadLineWithTheReason)
{
    // Several cases sit one step past a limit: 0-16 is 17 lines, A,0-15 is 1 + 16 = 17, and
    // active_low=0-32 is 33 where out and in together hold at most 32. The range 0-4294967295 is
    // refused for its end, not for its length, while 4294967296 no longer fits 32 bits and is
    // called not a line at all. A line in two settings is found through ranges too: 17 lies inside
    // 16-18. The open_source=LED,20 case shows that an offset listed in in is refused even when
    // out has names.
    const Refused cases[] = {
        {"gpio:?out=0-15&in=16-31", "no chip given (gpio:CHIP?out=LINES&in=LINES"},
        {"gpio://host/x?out=0-15&in=16-31", "takes a chip, not //host"},
        {"gpio:gpiochip0", "missing out=LINES"},
        {"gpio:gpiochip0?out=0-15", "missing in=LINES"},
        {"gpio:gpiochip0?in=16-31", "missing out=LINES"},
        {"gpio:gpiochip0?out=0-15&in=16-31&bias=up",
         "unknown parameter 'bias' (known: out, in, active_low, pull_up, pull_down, bias_off, "
         "open_drain, open_source, debounce_us)"},
        {"gpio:gpiochip0?out=0-15&in=16-31&out=0-15", "parameter 'out' given twice"},
        {"gpio:gpiochip0?out=0-15&in=16-31&active_low=1&active_low=2",
         "parameter 'active_low' given twice"},
        {"gpio:gpiochip0?out=0-16&in=17-32", "out: more than 16 lines listed"},
        {"gpio:gpiochip0?out=0-4294967295&in=16-31", "out: line 4294967295 is beyond 65534"},
        {"gpio:gpiochip0?out=0-14,65535&in=16-31", "out: line 65535 is beyond 65534"},
        {"gpio:gpiochip0?out=0-15&in=", "in: empty list of lines"},
        {"gpio:gpiochip0?out=0-7,,8-15&in=16-31",
         "out: '' is not a line, a range of lines or a line name"},
        {"gpio:gpiochip0?out=0-15&in=16-31,",
         "in: '' is not a line, a range of lines or a line name"},
        {"gpio:gpiochip0?out=A,B,A,3-15&in=16-31", "out: line 'A' listed twice"},
        {"gpio:gpiochip0?out=A,0-15&in=16-31", "out: more than 16 lines listed"},
        {"gpio:gpiochip0?out=A,1-15&in=A,17-31", "line 'A' is in both out and in"},
        {"gpio:gpiochip0?out=0-15&in=16-x", "in: '16-x' is not a line or a range of lines"},
        {"gpio:gpiochip0?out=-1,0-14&in=16-31", "out: '-1' is not a line or a range of lines"},
        {"gpio:gpiochip0?out=0-15&in=16-31-40", "in: '16-31-40' is not a line"},
        {"gpio:gpiochip0?out=0-15&in=4294967296,16-30", "in: '4294967296' is not a line"},
        {"gpio:gpiochip0?out=0-15&in=31-16", "in: range '31-16' runs backwards"},
        {"gpio:gpiochip0?out=0-7,7-14&in=16-31", "out: line 7 listed twice"},
        {"gpio:gpiochip0?out=0-15&in=15-30", "line 15 is in both out and in"},
        {"gpio:gpiochip0?out=0-15&in=16-31&active_low=32",
         "active_low: line 32 is not in out or in"},
        {"gpio:gpiochip0?out=0-15&in=16-31&active_low=3,3", "active_low: line 3 listed twice"},
        {"gpio:gpiochip0?out=0-15&in=16-31&active_low=", "active_low: empty list of lines"},
        {"gpio:gpiochip0?out=0-15&in=16-31&active_low=0-32", "active_low: more than 32 lines"},
        // a bias is for an input, a drive for an output, each line at most one of each
        {"gpio:gpiochip0?out=0-15&in=16-31&pull_up=8",
         "pull_up: line 8 is in out; pull_up, pull_down and bias_off take lines of in"},
        {"gpio:gpiochip0?out=0-15&in=16-31&pull_down=40",
         "pull_down: line 40 is not one of the lines of in"},
        {"gpio:gpiochip0?out=0-15&in=16-31&open_drain=20",
         "open_drain: line 20 is in in; open_drain and open_source take lines of out"},
        {"gpio:gpiochip0?out=LED,1-15&in=16-31&open_source=LED,20",
         "open_source: line 20 is in in; open_drain and open_source take lines of out"},
        {"gpio:gpiochip0?out=0-15&in=16-31&pull_up=16&pull_down=16",
         "line 16 is in both pull_up and pull_down"},
        {"gpio:gpiochip0?out=0-15&in=16-31&pull_up=16-18&bias_off=19,17",
         "line 17 is in both pull_up and bias_off"},
        {"gpio:gpiochip0?out=0-15&in=16-31&open_drain=0&open_source=1,0",
         "line 0 is in both open_drain and open_source"},
        {"gpio:gpiochip0?out=0-15&in=16-31&pull_up=16,16", "pull_up: line 16 listed twice"},
        {"gpio:gpiochip0?out=0-15&in=16-31&open_drain=", "open_drain: empty list of lines"},
        {"gpio:gpiochip0?out=0-15&in=16-31&pull_up=16&pull_up=17",
         "parameter 'pull_up' given twice"},
        {"gpio:gpiochip0?out=0-15&in=16-31&debounce_us=1000001",
         "debounce_us must be 0-1000000, not '1000001'"},
        {"gpio:gpiochip0?out=0-15&in=16-31&debounce_us=1ms", "debounce_us must be 0-1000000"},
    };
    for (const Refused &c : cases) {
        std::vector<kesto_board> boards;
        std::string err = parse_error(c.line, &boards);
        // Searching backwards from position 0 can match only at position 0, so this asks whether
        // the message starts with the file, the line number and the scheme. Any other message
        // gives npos and fails.
        EXPECT_EQ(err.rfind("boards.conf:1: gpio: ", 0), 0u) << c.line << " -> " << err;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.line << " -> " << err;
        // A refused line must not leave a half-read board behind for a caller to open.
        EXPECT_TRUE(boards.empty());
    }
}

// The same line is accepted or refused depending on the libgpiod the library was built with, so
// the test follows the flag instead of expecting one result.
TEST(GpioLine, DebounceIsTakenWhereTheKernelCanBeAskedForIt)
{
    // 1000000 is the top of the range, one below the 1000001 refused above. That case expects the
    // range message in either build, so the range has to be checked ahead of the libgpiod version.
    // A debounce_us of 0 is likewise accepted in either build, as the test of accepted lines has
    // it.
    const std::string line = "gpio:gpiochip0?out=0-15&in=16-31&debounce_us=1000000";
    std::vector<kesto_board> boards;
    std::string err = parse_error(line, &boards);
    if (kesto_gpio_can_debounce) {
        EXPECT_EQ(err, "");
    } else {
        // Here the whole message is compared, so a change to its wording in the library has to be
        // made here as well.
        EXPECT_EQ(err, "boards.conf:1: gpio: debounce_us: needs libgpiod 2 (Debian 13 and later); "
                       "this library was built with libgpiod 1, which cannot ask the kernel to "
                       "debounce");
        EXPECT_TRUE(boards.empty());
    }
}

// A chip that does not exist is no parse error: the line is well formed, and only the open finds
// that the chip is missing.
TEST(GpioLine, OpeningAChipThatIsNotThereSaysHowToFindOne)
{
    const std::string line = "gpio:kesto-no-such-chip?out=0-15&in=16-31";
    std::vector<kesto_board> boards;
    // This has to hold before going on, because without a parsed board there would be no board 0
    // for the open to fail on.
    ASSERT_EQ(parse_error(line, &boards), "");
    std::string err;
    EXPECT_EQ(kesto_boards_open(&boards, &err), KESTO_E_IO);
    // The message gives the board's index and repeats its line in full, so that a table of several
    // boards shows which one failed.
    EXPECT_EQ(err, "board 0 (" + line +
                       "): no such GPIO chip 'kesto-no-such-chip' (list chips with gpiodetect)");
}

} // namespace
