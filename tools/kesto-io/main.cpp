// kesto-io: the driver operations from the command line, and a wiring check and an input watch
// built on them.  All commands of one invocation share one open driver, because a simulated
// board keeps its latches only while it is open.
#include "kesto-io.h"
#include "kesto.h"
#include "params.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{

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
    "  kesto-io scan CONNECTION [--units LIST] [--json]\n"
    "                                 list the unit ids that answer on a Modbus line (a board\n"
    "                                 line without unit=, e.g. "
    "modbus-rtu:/dev/ttyUSB0?baud=19200)\n"
    "                                 and which reads each answers; LIST as 1-10,20 (default\n"
    "                                 1-247); it only reads, on its own, without the driver\n"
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
    "failure, 2 bad arguments, 3 a driver call failed, the scan could not open its line or lines\n"
    "its chip, 4 a file could not be written.  The boards come from $KESTO_CONFIG,\n"
    "$XDG_CONFIG_HOME/kesto/boards.conf or /etc/kesto/boards.conf; without any, two simulated\n"
    "boards.\n";

enum class op { open, write, read, check, watch };

struct argument {
    const char *name;
    unsigned min, max;
};

constexpr argument board_arg{"BOARD", 0, 0xFFFF}, port_arg{"PORT", 0, 0xFFFF},
    channel_arg{"CHANNEL", 0, 0xFFFF}, word_arg{"WORD", 0, 0xFFFF},
    out_arg{"OUT_CHANNEL", 0, KESTO_OUTPUTS - 1},
    in_arg{"IN_CHANNEL", KESTO_OUTPUTS, KESTO_CHANNELS - 1};

struct verb;

struct step {
    const verb *command;
    uint16_t arg[4] = {};
    unsigned settle_ms = 20;    // real relays need time
    unsigned interval_ms = 100; // the panel's tick
    unsigned repeat = 1;
    bool json = false;
    std::string vcd{}, csv{};
    bool tap = false;
    std::string junit{}, skip{};
    uint16_t skip_bits = 0;
};

// "--name MS" (or "--name=MS") into a number of the step, "--name FILE" into a text of it, or
// a flag "--name".
struct option {
    const char *name;
    unsigned min = 0, max = 0;
    unsigned step::*number = nullptr;
    bool step::*flag = nullptr;
    std::string step::*text = nullptr;
    const char *value = "MS"; // what the usage calls the value
};

const option settle_opt{"--settle", 0, 10000, &step::settle_ms},
    interval_opt{"--interval", 1, 60000, &step::interval_ms},
    repeat_opt{"--repeat", 1, 1000, &step::repeat, nullptr, nullptr, "N"},
    json_opt{"--json", 0, 0, nullptr, &step::json},
    vcd_opt{"--vcd", 0, 0, nullptr, nullptr, &step::vcd, "FILE"},
    csv_opt{"--csv", 0, 0, nullptr, nullptr, &step::csv, "FILE"},
    tap_opt{"--tap", 0, 0, nullptr, &step::tap},
    junit_opt{"--junit", 0, 0, nullptr, nullptr, &step::junit, "FILE"},
    skip_opt{"--skip", 0, 0, nullptr, nullptr, &step::skip, "BITS"};

struct verb {
    const char *name;
    op what;
    std::vector<argument> args;
    std::vector<option> options;
};

const verb verbs[] = {
    {"open", op::open, {}, {}},
    {"write", op::write, {board_arg, port_arg, channel_arg, word_arg}, {}},
    {"read", op::read, {board_arg, port_arg, channel_arg}, {}},
    {"check",
     op::check,
     {board_arg, port_arg, out_arg, in_arg},
     {settle_opt, repeat_opt, json_opt, tap_opt, junit_opt, skip_opt}},
    {"watch",
     op::watch,
     {board_arg, port_arg, channel_arg},
     {interval_opt, json_opt, vcd_opt, csv_opt}},
};

bool complain(const verb &v, const std::string &what)
{
    std::fprintf(stderr, "kesto-io: %s: %s\n", v.name, what.c_str());
    return false;
}

// Takes the options that follow a command's arguments.
bool parse_options(int argc, char **argv, int *i, step *s)
{
    const verb &v = *s->command;
    if (v.options.empty())
        return true; // whatever follows is read as the next command
    std::vector<std::string_view> seen;
    while (*i < argc && std::strncmp(argv[*i], "--", 2) == 0) {
        std::string_view text = argv[(*i)++];
        std::string_view name = text.substr(0, text.find('='));
        const option *o = nullptr;
        std::string known;
        for (const option &k : v.options) {
            if (name == k.name)
                o = &k;
            known += (known.empty() ? "" : ", ") + std::string(k.name);
        }
        if (!o)
            return complain(v, "unknown option " + kesto_quoted(name) + " (known: " + known + ")");
        for (std::string_view before : seen)
            if (before == name)
                return complain(v, "option " + kesto_quoted(name) + " given twice");
        seen.push_back(name);
        bool inline_value = name.size() < text.size();
        if (o->flag) {
            if (inline_value)
                return complain(v, std::string(o->name) + " takes no value");
            s->*o->flag = true;
            continue;
        }
        if (!inline_value && *i == argc)
            return complain(v, "missing " + std::string(o->value) + " after " + o->name);
        std::string_view value = inline_value ? text.substr(name.size() + 1) : argv[(*i)++];
        if (o->text) {
            if (value.empty())
                return complain(v, "empty " + std::string(o->value) + " after " + o->name);
            s->*o->text = value;
            continue;
        }
        std::string err;
        if (!kesto_parse_number(value, o->min, o->max, KESTO_DECIMAL, o->name, &(s->*o->number),
                                &err))
            return complain(v, err);
    }
    return true;
}

// --skip's bits ("3,7-9") as a mask; a check must keep at least one bit.
bool skip_mask(const verb &v, const std::string &text, uint16_t *mask)
{
    std::vector<unsigned> bits;
    std::string err;
    if (!kesto_parse_list(text, KESTO_WIDTH - 1, KESTO_WIDTH, "--skip", "bit", &bits, &err))
        return complain(v, err);
    for (unsigned bit : bits)
        *mask |= uint16_t(1u << bit);
    if (*mask == 0xFFFF)
        return complain(v, "--skip leaves no bit to check");
    return true;
}

// Reads all commands before the driver is touched, so a typo runs nothing.
bool parse_steps(int argc, char **argv, std::vector<step> *steps)
{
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
        step s{v};
        for (size_t a = 0; a < v->args.size(); ++a, ++i) {
            const argument &arg = v->args[a];
            if (i == argc)
                return complain(*v, std::string("missing ") + arg.name);
            unsigned value = 0;
            std::string err;
            if (!kesto_parse_number(argv[i], arg.min, arg.max, KESTO_DECIMAL_OR_HEX, arg.name,
                                    &value, &err))
                return complain(*v, err);
            s.arg[a] = uint16_t(value);
        }
        if (!parse_options(argc, argv, &i, &s))
            return false;
        if (v->what == op::watch && i < argc)
            return complain(*v, "must be the last command (it runs until interrupted)");
        if (!s.vcd.empty() && s.vcd == s.csv)
            return complain(*v, "--vcd and --csv name the same file");
        if (s.json && s.tap)
            return complain(*v, "--json and --tap: one of them");
        if (!s.skip.empty() && !skip_mask(*v, s.skip, &s.skip_bits))
            return false;
        steps->push_back(s);
    }
    return true;
}

// Runs one step; returns an exit status, or minus the signal that interrupted it.
int run(const step &s, uint16_t total)
{
    const uint16_t *a = s.arg;
    uint16_t word = 0;
    switch (s.command->what) {
    case op::open: std::printf("%u\n", unsigned(total)); return kesto_io_done;
    case op::write:
        return kesto_io_succeeded("write", WriteDigitalOutput(a[0], a[1], a[2], a[3]))
                   ? kesto_io_done
                   : kesto_io_failed;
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
    return kesto_io_failed;
}

} // namespace

int main(int argc, char **argv)
{
    // Line by line, also into a pipe: `kesto-io watch 0 0 8 | tee wiring.log`.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return kesto_io_done;
    }
    if (argc < 2) {
        std::fputs("kesto-io: no command (try --help)\n", stderr);
        return kesto_io_usage;
    }
    // The commands that reach hardware of their own, without the driver's board table; a build
    // without their backend still knows their names, to say what is missing.
    struct own_command {
        const char *name;
        int (*run)(int argc, char **argv); // nullptr: left out of this build
        const char *backend;
    };
    static const own_command own_commands[] = {
        {"doctor", kesto_io_doctor, ""},
#ifdef KESTO_WITH_MODBUS
        {"scan", kesto_io_scan, "Modbus"},
#else
        {"scan", nullptr, "Modbus"},
#endif
#ifdef KESTO_WITH_GPIO
        {"lines", kesto_io_lines, "GPIO"},
#else
        {"lines", nullptr, "GPIO"},
#endif
    };
    for (const own_command &c : own_commands) {
        if (std::strcmp(argv[1], c.name) != 0)
            continue;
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
    for (const step &s : steps) {
        int r = run(s, total);
        if (r != kesto_io_done)
            result = r;
        if (r < 0 || r == kesto_io_failed)
            break;
    }
    CloseDriver();
    if (result < 0)
        kesto_io_die_of(-result);
    return result;
}
