// kesto-io's one argument reader.  A command declares what it takes in two tables, its
// arguments in order and its options, each entry pointing at the variable it fills; the reader
// takes them off the command line and refuses anything else with one line on stderr,
// "kesto-io: COMMAND: REASON", so that every command is read and refused alike.
//
//     unsigned port = 502;
//     bool json = false;
//     const kesto_io_arg options[] = {kesto_io_number("--port", 1, 65535, &port, "PORT"),
//                                     kesto_io_flag("--json", &json)};
//     if (!kesto_io_read_args({"serve", {}, options}, argc, argv))
//         return kesto_io_usage;
//
// A variable keeps what it held when its option is not given: that is the option's default.
#pragma once

#include "kesto/numbers.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

enum class kesto_io_kind { number, text, flag, list };

// One argument ("BOARD") or option ("--settle") of a command.
struct kesto_io_arg {
    const char *name;
    kesto_io_kind kind;
    const char *value = nullptr; // what refusals call an option's value ("MS", "FILE", "LIST")
    unsigned min = 0, max = 0;   // a number's range, or a list's largest entry in max
    kesto_radix radix = KESTO_DECIMAL;
    size_t most = 0;            // a list's most entries
    const char *item = nullptr; // a list's word for one entry ("unit", "bit")
    const char *hint = nullptr; // said in brackets after "missing NAME"
    unsigned *number = nullptr;
    std::string *text = nullptr; // never left empty: an empty text is refused
    bool *flag = nullptr;
    std::vector<unsigned> *list = nullptr;
};

// A whole number from min to max; as an argument usually KESTO_DECIMAL_OR_HEX (a word, a
// board), as an option decimal (milliseconds, counts).
inline kesto_io_arg kesto_io_number(const char *name, unsigned min, unsigned max, unsigned *to,
                                    const char *value = "N", kesto_radix radix = KESTO_DECIMAL)
{
    return {.name = name,
            .kind = kesto_io_kind::number,
            .value = value,
            .min = min,
            .max = max,
            .radix = radix,
            .number = to};
}

inline kesto_io_arg kesto_io_text(const char *name, std::string *to, const char *value = "TEXT")
{
    return {.name = name, .kind = kesto_io_kind::text, .value = value, .text = to};
}

// An option without a value: "--json".
inline kesto_io_arg kesto_io_flag(const char *name, bool *to)
{
    return {.name = name, .kind = kesto_io_kind::flag, .flag = to};
}

// A list such as "1-10,20" (kesto_parse_list: each entry at most max, at most `most` entries).
inline kesto_io_arg kesto_io_list(const char *name, unsigned max, size_t most, const char *item,
                                  std::vector<unsigned> *to, const char *value = "LIST")
{
    return {.name = name,
            .kind = kesto_io_kind::list,
            .value = value,
            .max = max,
            .most = most,
            .item = item,
            .list = to};
}

struct kesto_io_command {
    const char *name;
    std::span<const kesto_io_arg> args = {}; // all of them required, in this order
    std::span<const kesto_io_arg> options =
        {}; // each at most once, as "--name VALUE" or "--name=VALUE"
    // How refusals of this command are worded where they differ from the others, so that no
    // command's messages change: what comes before an argument too many ("one CHIP only, not
    // also" where the default is "unexpected 'X' after LAST"), a usage said in brackets after
    // every refusal of an argument, and one refusal "unknown or repeated option" for both.
    const char *surplus = nullptr;
    const char *usage = nullptr;
    bool one_option_refusal = false;
    // A command that takes any number of boards after its arguments and before its options
    // ("serve 0 2 --read-only", "doctor"): each a decimal BOARD, given once; none given leaves
    // the list empty.
    std::vector<unsigned> *boards = nullptr;
};

// A command that is the whole command line: arguments and options in any order, from argv[0]
// (the word after the command's name) to argv[argc - 1].  Without options, a word that begins
// with "--" is an argument like any other.
bool kesto_io_read_args(const kesto_io_command &command, int argc, char **argv);

// A command among others on one command line: its arguments from argv[*i], then its options,
// each a word that begins with "--"; leaves *i at the word after them, the next command's name.
bool kesto_io_read_step(const kesto_io_command &command, int argc, char **argv, int *i);
