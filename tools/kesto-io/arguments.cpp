// kesto-io's one argument reader (arguments.h).
#include "arguments.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace
{

// Reads a command line against a command's tables of arguments and options, storing each value
// through the pointer in its table entry. kesto_io_read_args and kesto_io_read_step each make a
// fresh reader, walk argv and hand the words to argument, board or option. The first refusal
// prints one line on stderr and travels back as false, so reading stops there; variables filled
// before it keep their new values. The list of options seen catches a repeat and, in
// kesto_io_read_args, also marks where the boards end.
struct reader {
    const kesto_io_command &command;
    std::vector<std::string_view> seen{}; // the options given so far

    // Returns false so that a caller can print its reason and fail in one statement.
    bool refuse(const std::string &reason) const
    {
        std::fprintf(stderr, "kesto-io: %s: %s\n", command.name, reason.c_str());
        return false;
    }
    // A refusal of the arguments, with the command's usage where it has one.
    bool refuse_argument(std::string reason) const
    {
        if (command.usage)
            reason += std::string(" (usage: ") + command.usage + ")";
        return refuse(reason);
    }

    bool missing(const kesto_io_arg &arg) const
    {
        std::string reason = std::string("missing ") + arg.name;
        if (arg.hint)
            reason += std::string(" (") + arg.hint + ")";
        return refuse_argument(reason);
    }

    // Stores `value` where arg points; `what` is how a refusal names the value.
    bool take(const kesto_io_arg &arg, std::string_view value, const std::string &what) const
    {
        std::string err;
        switch (arg.kind) {
        case kesto_io_kind::number:
            if (!kesto_parse_number(value, arg.min, arg.max, arg.radix, arg.name, arg.number, &err))
                return refuse(err);
            return true;
        case kesto_io_kind::text:
            // Keeps the rule that a text is never left empty: an option written as "--name=" with
            // nothing after it ends here.
            if (value.empty())
                return refuse("empty " + what);
            *arg.text = value;
            return true;
        case kesto_io_kind::list:
            if (!kesto_parse_list(value, arg.max, arg.most, arg.name, arg.item, arg.list, &err))
                return refuse(err);
            return true;
        case kesto_io_kind::flag: *arg.flag = true; return true;
        }
        // Reached only by a kind outside the enumerators, since each case above returns.
        return false;
    }

    // Compares the parsed numbers, not the words, and adds the board only once it has passed, so
    // the list holds distinct values from 0 to 65535 in the order given.
    bool board(std::string_view word, std::vector<unsigned> *boards) const
    {
        unsigned b = 0;
        std::string err;
        if (!kesto_parse_number(word, 0, 0xFFFF, KESTO_DECIMAL, "BOARD", &b, &err))
            return refuse(err);
        for (unsigned given : *boards)
            if (given == b)
                return refuse("board " + std::to_string(b) + " given twice");
        boards->push_back(b);
        return true;
    }

    // An empty word for a text argument is refused as missing, with the hint and usage, where take
    // would only call it empty.
    bool argument(const kesto_io_arg &arg, std::string_view word) const
    {
        if (arg.kind == kesto_io_kind::text && word.empty())
            return missing(arg);
        return take(arg, word, arg.name);
    }

    // Takes the option at argv[*i] and its value, leaving *i after them.
    bool option(int argc, char **argv, int *i)
    {
        // Steps past the option at once, so that *i is already at its value if that is the next
        // word.
        std::string_view word = argv[(*i)++];
        // Without a '=' find gives npos and substr keeps the whole word. "--settle=20" gives the
        // name "--settle".
        std::string_view name = word.substr(0, word.find('='));
        const kesto_io_arg *o = nullptr;
        std::string known;
        for (const kesto_io_arg &k : command.options) {
            if (name == k.name)
                o = &k;
            known += (known.empty() ? "" : ", ") + std::string(k.name);
        }
        bool repeated = false;
        for (std::string_view before : seen)
            repeated = repeated || before == name;
        // The joint refusal quotes the whole word, "=value" included; the separate ones below
        // quote the name alone.
        if (command.one_option_refusal && (!o || repeated))
            return refuse("unknown or repeated option " + kesto_quoted(word) + " (known: " + known +
                          ")");
        if (!o)
            return refuse("unknown option " + kesto_quoted(name) + " (known: " + known + ")");
        if (repeated)
            return refuse("option " + kesto_quoted(name) + " given twice");
        seen.push_back(name);
        // A name shorter than its word means a '=' was there, so "--name=" counts as having a
        // value, an empty one.
        bool inline_value = name.size() < word.size();
        if (o->kind == kesto_io_kind::flag) {
            if (inline_value)
                return refuse(std::string(o->name) + " takes no value");
            return take(*o, {}, o->name);
        }
        if (!inline_value && *i == argc)
            return refuse("missing " + std::string(o->value) + " after " + o->name);
        // The next word is taken as the value whatever it looks like, even if it begins with "--".
        std::string_view value = inline_value ? word.substr(name.size() + 1) : argv[(*i)++];
        return take(*o, value, std::string(o->value) + " after " + o->name);
    }
};

// A command without options has no option words, so "--x" falls through to its arguments. A single
// dash, as in "-1", never marks an option.
bool is_option(const kesto_io_command &command, const char *word)
{
    return !command.options.empty() && std::strncmp(word, "--", 2) == 0;
}

} // namespace

bool kesto_io_read_args(const kesto_io_command &command, int argc, char **argv)
{
    reader r{command};
    size_t taken = 0;
    // No step in the loop header: option moves i past one or two words, the other branches past
    // one.
    for (int i = 0; i < argc;) {
        if (is_option(command, argv[i])) {
            if (!r.option(argc, argv, &i))
                return false;
            continue;
        }
        std::string_view word = argv[i++];
        // Boards come before the options, so that "--read-only 0" is no board 0 read-only.
        if (taken == command.args.size() && command.boards && r.seen.empty()) {
            if (!r.board(word, command.boards))
                return false;
            continue;
        }
        // With args A and B filled, a third word X is refused as "unexpected 'X' after B". Where
        // nothing was taken there is no last argument to name, hence the test of taken before
        // args[taken - 1].
        if (taken == command.args.size()) {
            std::string reason =
                command.surplus ? std::string(command.surplus) + " " : "unexpected ";
            reason += kesto_quoted(word);
            if (!command.surplus && taken > 0)
                reason += std::string(" after ") + command.args[taken - 1].name;
            return r.refuse_argument(reason);
        }
        if (!r.argument(command.args[taken++], word))
            return false;
    }
    // Arguments fill in order, so the first one not reached is args[taken].
    if (taken < command.args.size())
        return r.missing(command.args[taken]);
    return true;
}

bool kesto_io_read_step(const kesto_io_command &command, int argc, char **argv, int *i)
{
    // A new reader for each step, so an option may come again in a later command on the same line.
    reader r{command};
    for (const kesto_io_arg &arg : command.args) {
        if (*i == argc)
            return r.missing(arg);
        if (!r.argument(arg, argv[(*i)++]))
            return false;
    }
    // Stops at the first word that is not an option and leaves it unread for the caller.
    while (*i < argc && is_option(command, argv[*i]))
        if (!r.option(argc, argv, i))
            return false;
    return true;
}
