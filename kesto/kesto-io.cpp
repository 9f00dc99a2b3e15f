// kesto-io: the four driver operations from the command line.  All commands of one invocation
// share one open driver, because a simulated board keeps its latches only while it is open.
#include "kesto.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// Turns the whole command line into a list of steps, then opens the driver once, runs the steps in
// order until one fails, and closes the driver. The parser looks each command up in a table of
// verbs and stores a pointer to the entry with its numbers; the runner switches on that entry's
// operation. Results go to stdout and complaints to stderr.
const char usage[] =
    "usage: kesto-io COMMAND [COMMAND...]\n"
    "Opens the driver, runs the commands in the order given, stops at the first that fails, and\n"
    "closes the driver.\n"
    "\n"
    "commands:\n"
    "  open                           print the number of boards\n"
    "  write BOARD PORT CHANNEL WORD  set the 16 outputs of an output channel (0-7) to WORD\n"
    "  read BOARD PORT CHANNEL        print a channel's word in hex and as 16 bits, bit 15 first\n"
    "\n"
    "Numbers are decimal or 0x-hexadecimal, 0 to 65535.  On the simulated board input channel\n"
    "8+k reads back output channel k, within one invocation:\n"
    "  kesto-io write 0 0 3 0x8001 read 0 0 11\n"
    "\n"
    "Exit status: 0 done, 1 the driver returned a non-zero status, 2 bad arguments.\n"
    "The boards come from $KESTO_CONFIG, $XDG_CONFIG_HOME/kesto/boards.conf or\n"
    "/etc/kesto/boards.conf; without any, two simulated boards.\n";

enum class Op { open, write, read };

struct Verb {
    const char *name;
    Op op;
    int argc;
};

// Arguments are positional, so a verb takes the first argc entries of arg_names: read uses BOARD,
// PORT and CHANNEL. An argc above 4 would overrun both arg_names and Step::arg.
const Verb verbs[] = {{"open", Op::open, 0}, {"write", Op::write, 4}, {"read", Op::read, 3}};
const char *const arg_names[] = {"BOARD", "PORT", "CHANNEL", "WORD"};

struct Step {
    // Points into the static verbs table, so it stays valid when the vector copies or moves steps.
    const Verb *verb;
    uint16_t arg[4];
};

// Decimal or 0x-hexadecimal, 0-65535; no sign, no blanks.
bool parse_number(const char *text, uint16_t *out)
{
    unsigned base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    // Refuses an empty argument and a bare "0x", which would otherwise skip the loop and pass as
    // 0.
    if (*text == '\0')
        return false;
    unsigned long value = 0;
    for (; *text; ++text) {
        char c = *text;
        // The fallback 16 is outside either base, so one test rejects stray characters as well as
        // hex digits in a decimal number: 'a' gives 10, refused in base 10 but taken in base 16.
        unsigned digit = c >= '0' && c <= '9'   ? unsigned(c - '0')
                         : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                         : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                                : 16;
        if (digit >= base)
            return false;
        value = value * base + digit;
        // Testing after each digit keeps value at 65535 or less before the next multiplication, so
        // a long digit string cannot overflow it.
        if (value > 0xFFFF)
            return false;
    }
    *out = static_cast<uint16_t>(value);
    return true;
}

// Reads all commands before the driver is touched, so a typo runs nothing.
bool parse_steps(int argc, char **argv, std::vector<Step> *steps)
{
    // The body advances i past the command and its arguments, so the loop header must not.
    for (int i = 1; i < argc;) {
        const Verb *verb = nullptr;
        for (const Verb &v : verbs)
            if (std::strcmp(argv[i], v.name) == 0)
                verb = &v;
        if (!verb) {
            std::fprintf(stderr, "kesto-io: unknown command '%s' (try --help)\n", argv[i]);
            return false;
        }
        ++i;
        Step step{verb, {}};
        for (int a = 0; a < verb->argc; ++a, ++i) {
            // Only the end of the line counts as missing. In "write 0 0 3 read" the word "read" is
            // taken as WORD and refused as a number.
            if (i == argc) {
                std::fprintf(stderr, "kesto-io: %s: missing %s\n", verb->name, arg_names[a]);
                return false;
            }
            if (!parse_number(argv[i], &step.arg[a])) {
                std::fprintf(stderr, "kesto-io: %s: %s must be 0-65535 (decimal or 0x-hex): '%s'\n",
                             verb->name, arg_names[a], argv[i]);
                return false;
            }
        }
        steps->push_back(step);
    }
    return true;
}

bool succeeded(const char *what, uint16_t status)
{
    if (status == KESTO_OK)
        return true;
    std::fprintf(stderr, "kesto-io: %s: %s (status %u)\n", what, kesto_status_text(status),
                 unsigned(status));
    return false;
}

bool run(const Step &step, uint16_t total)
{
    const uint16_t *a = step.arg;
    uint16_t word = 0;
    switch (step.verb->op) {
    // Prints the count main got from OpenDriver; nothing is opened a second time.
    case Op::open: std::printf("%u\n", unsigned(total)); return true;
    case Op::write: return succeeded("write", WriteDigitalOutput(a[0], a[1], a[2], a[3]));
    case Op::read:
        if (!succeeded("read", ReadDigitalInput(a[0], a[1], a[2], &word)))
            return false;
        std::printf("0x%04X ", unsigned(word));
        // 0x8001 prints as 1000000000000001.
        for (int bit = 15; bit >= 0; --bit)
            std::putchar(word >> bit & 1 ? '1' : '0');
        std::putchar('\n');
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Help is recognised only as the sole argument; beside others it is an unknown command.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc < 2) {
        std::fputs("kesto-io: no command (try --help)\n", stderr);
        return 2;
    }
    std::vector<Step> steps;
    if (!parse_steps(argc, argv, &steps))
        return 2;
    uint16_t total = 0;
    bool ok = succeeded("open", OpenDriver(&total));
    for (size_t i = 0; ok && i < steps.size(); ++i)
        ok = run(steps[i], total);
    // Reached after a failed open or step too.
    CloseDriver();
    return ok ? 0 : 1;
}
