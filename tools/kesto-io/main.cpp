// kesto-io: the driver operations from the command line, and a wiring check and an input watch
// built on them.  All commands of one invocation share one open driver, because a simulated
// board keeps its latches only while it is open.
#include "arguments.h"
#include "kesto-io.h"
#include "kesto.h"
#include "kesto/numbers.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// Printed with fputs, not printf, so a percent sign in it would need no doubling. The channel
// ranges 0-7 and 8-15 are typed out by hand here, while read_step takes them from KESTO_OUTPUTS
// and KESTO_CHANNELS; a change to either must be made in both places.
const char usage[] =
    "usage: kesto-io COMMAND [COMMAND...]\n"
    "Opens the driver, runs the commands in the order given, stops at the first that fails (a\n"
    "check that finds a wiring fault does not stop the others), and closes the driver.\n"
    "\n"
    "commands:\n"
    "  open                           print the number of boards\n"
    "  write BOARD PORT CHANNEL WORD  set the 16 outputs of an output channel (0-7) to WORD\n"
    "  read BOARD PORT CHANNEL        print a channel's word in hex and as 16 bits, bit 15 first\n"
    "  check BOARD PORT OUT_CHANNEL IN_CHANNEL [--settle MS] [--repeat N] [--json | --tap]\n"
    "        [--junit FILE] [--skip BITS]\n"
    "                                 find the wiring faults of a loopback from an output channel\n"
    "                                 (0-7) to an input channel (8-15), N times over to catch a\n"
    "                                 wire that is only sometimes open; puts the outputs back and\n"
    "                                 reads them back; results as TAP or JUnit XML too, one test\n"
    "                                 a bit, and BITS (e.g. 12-15) not wired, left out\n"
    "  watch BOARD PORT CHANNEL [--interval MS] [--json] [--vcd FILE] [--csv FILE]\n"
    "                                 print a channel's word whenever it changes, until Ctrl-C;\n"
    "                                 record every poll for a waveform viewer (VCD) or as CSV\n"
    "\n"
    "  kesto-io scan CONNECTION [--units LIST] [--baud LIST|all] [--parity LIST|all] [--json]\n"
    "                                 list the unit ids that answer on a Modbus line (a board\n"
    "                                 line without unit=, e.g. "
    "modbus-rtu:/dev/ttyUSB0?baud=19200),\n"
    "                                 which reads each answers and the board line to paste for\n"
    "                                 it; LIST as 1-10,20 (units 1-247 by default); --baud and\n"
    "                                 --parity try a serial line at each rate and parity (all:\n"
    "                                 every one the driver can use); it only reads, on its own,\n"
    "                                 without the driver\n"
    "\n"
    "  kesto-io serve [BOARD...] [--listen ADDRESS:PORT] [--unit BOARD=ID,...] [--read-only]\n"
    "                 [--allow CIDR,...] [--writers CIDR,...] [--max-clients N]\n"
    "                 [--idle-timeout S]\n"
    "                                 serve the boards (default: all) as Modbus TCP units, board\n"
    "                                 b as unit b+1, on 127.0.0.1:1502 unless --listen says\n"
    "                                 otherwise, until SIGINT or SIGTERM; Modbus has no\n"
    "                                 authentication: see kesto-io(1)\n"
    "\n"
    "  kesto-io doctor [BOARD...] [--json]\n"
    "                                 look at the setup without opening it: the boards.conf in\n"
    "                                 use, each board line, its device and who may open it,\n"
    "                                 ports and GPIO lines held by others, Modbus TCP hosts;\n"
    "                                 exit 1 when something fails\n"
    "\n"
    "  kesto-io lines CHIP            list the lines of a GPIO chip (its name, /dev path or\n"
    "                                 label) with their offsets, names, consumers and directions,\n"
    "                                 for the out= and in= of a gpio: board line; on its own,\n"
    "                                 without the driver\n"
    "\n"
    "Numbers are decimal or 0x-hexadecimal, 0 to 65535.  On the simulated board input channel\n"
    "8+k reads back output channel k, within one invocation:\n"
    "  kesto-io write 0 0 3 0x8001 read 0 0 11\n"
    "\n"
    "Exit status: 0 done, 1 the check found a wiring fault, the scan no unit or the doctor a\n"
    "failure, 2 bad arguments, 3 a driver call failed, the scan could not open its line, lines\n"
    "its chip or serve its port, 4 a file could not be written.  The boards come from\n"
    "$KESTO_CONFIG, $XDG_CONFIG_HOME/kesto/boards.conf or /etc/kesto/boards.conf; without\n"
    "any, two simulated boards.\n";

// A new enumerator needs a row in verbs, a case in read_step for its arguments and a case in run.
// Neither switch has a default, so a compiler that warns about unhandled enumerators can point out
// a forgotten case.
enum class op { open, write, read, check, watch };

// One parsed command of any kind: read_step fills in the fields its verb uses, the rest keep their
// defaults, and run reads them once the driver is open. `what` must stay the first member, because
// parse_steps initialises a step as step s{v->what}.
struct step {
    op what;
    // Positional arguments in command-line order: board, port, channel, then the word for write or
    // the input channel for check. Slots a verb doesn't use stay 0.
    unsigned arg[4] = {};
    unsigned settle_ms = 20;    // real relays need time
    unsigned interval_ms = 100; // the panel's tick
    unsigned repeat = 1;
    bool json = false;
    std::string vcd{}, csv{};
    bool tap = false;
    std::string junit{};
    // The bits as listed on the command line; parse_steps folds them into skip_bits, which is the
    // form the check takes.
    std::vector<unsigned> skip{};
    uint16_t skip_bits = 0;
};

struct verb {
    const char *name;
    op what;
};

const verb verbs[] = {
    {"open", op::open},   {"write", op::write}, {"read", op::read},
    {"check", op::check}, {"watch", op::watch},
};

// Reads one command's arguments and options into *s.
bool read_step(const verb &v, int argc, char **argv, int *i, step *s)
{
    unsigned *a = s->arg;
    // Positional numbers may be decimal or 0x-hexadecimal, so a word can be given as 0x8001.
    auto number = [](const char *name, unsigned min, unsigned max, unsigned *to) {
        return kesto_io_number(name, min, max, to, "N", KESTO_DECIMAL_OR_HEX);
    };
    // These descriptions carry pointers into *s, so reading the command line stores straight into
    // the step. For write, read and watch the channel is bounded only by 16 bits here; whether the
    // board has such a channel is left to the driver call.
    const kesto_io_arg board = number("BOARD", 0, 0xFFFF, &a[0]),
                       port = number("PORT", 0, 0xFFFF, &a[1]),
                       channel = number("CHANNEL", 0, 0xFFFF, &a[2]),
                       json = kesto_io_flag("--json", &s->json);
    // Both stay empty for open, which takes no arguments.
    std::vector<kesto_io_arg> args, options;
    switch (v.what) {
    case op::open: break;
    case op::write: args = {board, port, channel, number("WORD", 0, 0xFFFF, &a[3])}; break;
    case op::read: args = {board, port, channel}; break;
    case op::check:
        // A check drives one channel and reads another, so each gets its own range in place of the
        // shared CHANNEL: outputs end at KESTO_OUTPUTS - 1 and inputs start at KESTO_OUTPUTS.
        // Swapped channels are therefore refused here, before any output is driven.
        args = {board, port, number("OUT_CHANNEL", 0, KESTO_OUTPUTS - 1, &a[2]),
                number("IN_CHANNEL", KESTO_OUTPUTS, KESTO_CHANNELS - 1, &a[3])};
        options = {kesto_io_number("--settle", 0, 10000, &s->settle_ms, "MS"),
                   kesto_io_number("--repeat", 1, 1000, &s->repeat),
                   json,
                   kesto_io_flag("--tap", &s->tap),
                   kesto_io_text("--junit", &s->junit, "FILE"),
                   kesto_io_list("--skip", KESTO_WIDTH - 1, KESTO_WIDTH, "bit", &s->skip, "BITS")};
        break;
    case op::watch:
        args = {board, port, channel};
        options = {kesto_io_number("--interval", 1, 60000, &s->interval_ms, "MS"), json,
                   kesto_io_text("--vcd", &s->vcd, "FILE"),
                   kesto_io_text("--csv", &s->csv, "FILE")};
        break;
    }
    // Moves *i past the words that belong to this command; parse_steps takes the word it then
    // stands on as the next command's name.
    return kesto_io_read_step({v.name, args, options}, argc, argv, i);
}

// The result is always false, so a parser can report a problem and give up in a single return
// statement.
bool complain(const verb &v, const char *what)
{
    std::fprintf(stderr, "kesto-io: %s: %s\n", v.name, what);
    return false;
}

// --skip's bits as a mask; a check must keep at least one bit.
bool skip_mask(const verb &v, const std::vector<unsigned> &bits, uint16_t *mask)
{
    // Bits are ORed in, so a repeated bit does no harm: 12-15 gives 0xF000, and so does 12-15,13.
    for (unsigned bit : bits)
        *mask |= uint16_t(1u << bit);
    if (*mask == 0xFFFF)
        return complain(v, "--skip leaves no bit to check");
    return true;
}

// Reads all commands before the driver is touched, so a typo runs nothing.
bool parse_steps(int argc, char **argv, std::vector<step> *steps)
{
    // The loop has no increment of its own: i moves past the verb below and past its arguments in
    // read_step. For "write 0 0 3 0x8001 read 0 0 11", i is 1 at write and 6 at read.
    for (int i = 1; i < argc;) {
        const verb *v = nullptr;
        for (const verb &known : verbs)
            if (std::strcmp(argv[i], known.name) == 0)
                v = &known;
        if (!v) {
            std::fprintf(stderr, "kesto-io: unknown command %s (try --help)\n",
                         kesto_quoted(argv[i]).c_str());
            return false;
        }
        ++i;
        step s{v->what};
        if (!read_step(*v, argc, argv, &i, &s))
            return false;
        // Words left over after watch's own arguments would be further commands, and they would
        // have to wait for a signal before they could run.
        if (v->what == op::watch && i < argc)
            return complain(*v, "must be the last command (it runs until interrupted)");
        // Both names are empty when no recording is wanted, hence the test for an empty name
        // before the comparison.
        if (!s.vcd.empty() && s.vcd == s.csv)
            return complain(*v, "--vcd and --csv name the same file");
        if (s.json && s.tap)
            return complain(*v, "--json and --tap: one of them");
        // Without --skip the mask stays 0 and every bit counts towards the verdict.
        if (!s.skip.empty() && !skip_mask(*v, s.skip, &s.skip_bits))
            return false;
        steps->push_back(s);
    }
    return true;
}

// Runs one step; returns an exit status, or minus the signal that interrupted it.
int run(const step &s, uint16_t total)
{
    uint16_t a[4];
    // The cast loses nothing because read_step has already bounded each number; the driver calls
    // take 16-bit arguments.
    for (int i = 0; i < 4; ++i)
        a[i] = uint16_t(s.arg[i]); // every argument is at most 0xFFFF
    uint16_t word = 0;
    switch (s.what) {
    case op::open: std::printf("%u\n", unsigned(total)); return kesto_io_done;
    case op::write: {
        // A word written coil by coil to a slow module may not fit one call: the next calls go
        // on with it, each sending at least one request, until it is written.
        uint16_t status = KESTO_E_PENDING;
        // The status starts out as pending so that the first call is made. Any other status,
        // success or failure, ends the loop, and kesto_io_succeeded then prints a failure.
        while (status == KESTO_E_PENDING)
            status = WriteDigitalOutput(a[0], a[1], a[2], a[3]);
        return kesto_io_succeeded("write", status) ? kesto_io_done : kesto_io_failed;
    }
    case op::read:
        if (!kesto_io_succeeded("read", ReadDigitalInput(a[0], a[1], a[2], &word)))
            return kesto_io_failed;
        std::printf("%s\n", kesto_io_word(word).c_str());
        return kesto_io_done;
    case op::check:
        return kesto_io_check(
            {a[0], a[1], a[2], a[3], s.settle_ms, s.repeat, s.json, s.tap, s.skip_bits, s.junit});
    case op::watch: return kesto_io_watch({a[0], a[1], a[2], s.interval_ms, s.json, s.vcd, s.csv});
    }
    // Every case above returns, so this is reached only by a value that is no enumerator of op.
    return kesto_io_failed;
}

} // namespace

int main(int argc, char **argv)
{
    // Line by line, also into a pipe: `kesto-io watch 0 0 8 | tee wiring.log`.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Help is recognised only as the sole argument; among other words --help is read as a command
    // name and refused.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return kesto_io_done;
    }
    // Must come before the lookup below, which compares argv[1] and would otherwise be handed a
    // null pointer.
    if (argc < 2) {
        std::fputs("kesto-io: no command (try --help)\n", stderr);
        return kesto_io_usage;
    }
    // The commands that reach hardware of their own, without the driver's board table; a build
    // without their backend still knows their names, to say what is missing.
    struct own_command {
        const char *name;
        int (*run)(int argc, char **argv); // nullptr: left out of this build
        // Used only in the message for a command whose run is nullptr; doctor is in every build,
        // so its text can be empty.
        const char *backend;
    };
    static const own_command own_commands[] = {
        {"doctor", kesto_io_doctor, ""},
#ifdef KESTO_WITH_MODBUS
        {"scan", kesto_io_scan, "Modbus"},
        {"serve", kesto_io_serve, "Modbus"},
#else
        {"scan", nullptr, "Modbus"},
        {"serve", nullptr, "Modbus"},
#endif
#ifdef KESTO_WITH_GPIO
        {"lines", kesto_io_lines, "GPIO"},
#else
        {"lines", nullptr, "GPIO"},
#endif
    };
    // Only the first word is looked up here, so these commands cannot be chained: in "open scan",
    // scan reaches parse_steps and is an unknown command.
    for (const own_command &c : own_commands) {
        if (std::strcmp(argv[1], c.name) != 0)
            continue;
        // The handler gets only what follows the command name: "kesto-io lines gpiochip0" passes
        // argc 1 with argv[0] as "gpiochip0", not a program name.
        if (c.run)
            return c.run(argc - 2, argv + 2);
        std::fprintf(stderr, "kesto-io: %s: this kesto-io was built without %s\n", c.name,
                     c.backend);
        return kesto_io_usage;
    }
    std::vector<step> steps;
    if (!parse_steps(argc, argv, &steps))
        return kesto_io_usage;
    uint16_t total = 0;
    if (!kesto_io_succeeded("open", OpenDriver(&total)))
        return kesto_io_failed;
    // A check that finds faults has done its job, so the commands after it still run.
    int result = kesto_io_done;
    // A later success does not erase an earlier fault: a check returning 1 followed by a read
    // returning 0 still exits with 1. Only an interruption or a failed driver call stops the
    // remaining steps.
    for (const step &s : steps) {
        int r = run(s, total);
        if (r != kesto_io_done)
            result = r;
        if (r < 0 || r == kesto_io_failed)
            break;
    }
    // Has to come before kesto_io_die_of, which does not return; the break above also leads here,
    // so the driver is closed after an interruption or a failure too.
    CloseDriver();
    // Exit statuses are 0 to 4, so a negative result can only be a signal: SIGINT, number 2,
    // arrives as -2 and is negated back.
    if (result < 0)
        kesto_io_die_of(-result);
    return result;
}
