// The argument reader every kesto-io command reads its command line with, on a command of each
// kind of argument and option, for what the commands' own tests do not reach: lists in both
// forms, defaults that stay, a command of options only, and where a step leaves the next one.
#include "arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Where the reader stores what it reads, and in the cases below what it should have stored. The
// cases fill it by position, so the order of the fields matters to them.
struct Values {
    std::string name;
    unsigned count = 3; // the defaults
    // A list given on the command line replaces this one instead of adding to it: --bits=7 leaves
    // {7}, not {0, 1, 7}.
    std::vector<unsigned> bits{0, 1};
    bool json = false;
    std::string file;
};

// Makes the label of a failing case. Empty words at the front add nothing, not even a space, so
// the cases {} and {""} both get an empty label.
std::string joined(const std::vector<std::string> &words)
{
    std::string line;
    for (const std::string &w : words)
        line += (line.empty() ? "" : " ") + w;
    return line;
}

struct Parsed {
    bool ok;
    std::string err;
    Values values;
};

// Runs the reader on "demo NAME [--count N] [--bits LIST] [--json] [--file FILE]".
Parsed read(std::vector<std::string> words, bool step = false)
{
    // The descriptors below hold pointers into p.values, so p has to exist before them and stay in
    // place until the read is done.
    Parsed p{};
    const kesto_io_arg args[] = {kesto_io_text("NAME", &p.values.name)};
    // --count takes 1 to 9, and 15 is the highest bit --bits takes. The words "bit" and "FILE"
    // turn up in the messages, as in "bit 16 is beyond 15" and "empty FILE after --file".
    const kesto_io_arg options[] = {kesto_io_number("--count", 1, 9, &p.values.count),
                                    kesto_io_list("--bits", 15, 16, "bit", &p.values.bits),
                                    kesto_io_flag("--json", &p.values.json),
                                    kesto_io_text("--file", &p.values.file, "FILE")};
    // Holds only the words after the command's name, as pointers into words. That vector is this
    // function's own copy, so the characters are writable and outlive the call. No null pointer
    // ends the array; the reader goes by the count.
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    // googletest allows one stderr capture at a time, so each one has to be ended before the next
    // read starts.
    testing::internal::CaptureStderr();
    int i = 0;
    // Both readers take the same description. The step reader also takes the index to start from
    // and moves it to where it stopped, while the other has to account for every word.
    p.ok = step ? kesto_io_read_step({"demo", args, options}, int(argv.size()), argv.data(), &i)
                : kesto_io_read_args({"demo", args, options}, int(argv.size()), argv.data());
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

TEST(ArgumentReader, TakesEveryKindInEitherFormAndKeepsDefaults)
{
    // Options may come before or after NAME. In the last case --file takes the next word as its
    // value though it looks like an option, so file becomes "--json" and json stays false.
    struct Case {
        std::vector<std::string> argv;
        Values want;
    } cases[] = {
        {{"x"}, {"x", 3, {0, 1}, false, ""}},
        {{"--json", "x", "--count", "9"}, {"x", 9, {0, 1}, true, ""}},
        {{"x", "--count=1", "--bits", "2-4,15"}, {"x", 1, {2, 3, 4, 15}, false, ""}},
        {{"--bits=7", "--file", "--json", "x"}, {"x", 3, {7}, false, "--json"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(joined(c.argv));
        Parsed got = read(c.argv);
        EXPECT_TRUE(got.ok);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.values.name, c.want.name);
        EXPECT_EQ(got.values.count, c.want.count);
        EXPECT_EQ(got.values.bits, c.want.bits);
        EXPECT_EQ(got.values.json, c.want.json);
        EXPECT_EQ(got.values.file, c.want.file);
    }
}

TEST(ArgumentReader, RefusesWithOneLineNamingTheCommand)
{
    // An empty NAME counts as a missing one. Numbers are decimal only, so 0x2 is refused with the
    // same message as 10, which is one past the range.
    struct Case {
        std::vector<std::string> argv;
        std::string err; // after "kesto-io: demo: "
    } cases[] = {
        {{}, "missing NAME"},
        {{""}, "missing NAME"},
        {{"x", "y"}, "unexpected 'y' after NAME"},
        {{"x", "--count"}, "missing N after --count"},
        {{"x", "--count", "10"}, "--count must be 1-9, not '10'"},
        {{"x", "--count", "0x2"}, "--count must be 1-9, not '0x2'"},
        {{"x", "--bits="}, "--bits: empty list of bits"},
        {{"x", "--bits", "16"}, "--bits: bit 16 is beyond 15"},
        {{"x", "--file="}, "empty FILE after --file"},
        {{"x", "--json=no"}, "--json takes no value"},
        {{"x", "--json", "--json"}, "option '--json' given twice"},
        {{"x", "--jsn"}, "unknown option '--jsn' (known: --count, --bits, --json, --file)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(joined(c.argv));
        Parsed got = read(c.argv);
        EXPECT_FALSE(got.ok);
        // Comparing the whole text, newline included, also shows that nothing else was printed,
        // such as a second complaint.
        EXPECT_EQ(got.err, "kesto-io: demo: " + c.err + "\n");
    }
}

TEST(ArgumentReader, AStepEndsAtTheFirstWordThatIsNoOption)
{
    // By index these are x 0, --count 1, 5 2, read 3 and --json 4. The step takes NAME and --count
    // with its value and stops at 3, so the --json after it is left to the next step and json
    // stays false.
    std::vector<std::string> words{"x", "--count", "5", "read", "--json"};
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    std::string name;
    unsigned count = 3;
    bool json = false;
    const kesto_io_arg args[] = {kesto_io_text("NAME", &name)};
    const kesto_io_arg options[] = {kesto_io_number("--count", 1, 9, &count),
                                    kesto_io_flag("--json", &json)};
    int i = 0;
    ASSERT_TRUE(kesto_io_read_step({"demo", args, options}, int(argv.size()), argv.data(), &i));
    EXPECT_EQ(i, 3);
    EXPECT_EQ(name, "x");
    EXPECT_EQ(count, 5u);
    EXPECT_FALSE(json);
    // A step's missing argument is refused where the command line ends.
    Parsed short_step = read({}, true);
    EXPECT_FALSE(short_step.ok);
    EXPECT_EQ(short_step.err, "kesto-io: demo: missing NAME\n");
}

// With no options described, a leading dash means nothing special and --json becomes NAME. Where a
// command has options, an unlisted one such as --jsn is refused instead.
TEST(ArgumentReader, ACommandWithoutOptionsTakesDashesAsArguments)
{
    std::string name;
    const kesto_io_arg args[] = {kesto_io_text("NAME", &name)};
    std::string word = "--json";
    char *argv[] = {word.data()};
    EXPECT_TRUE(kesto_io_read_args({"demo", args}, 1, argv));
    EXPECT_EQ(name, "--json");
}

// The args member is left out, so there is no NAME for the message to mention: it ends at 'extra',
// without the "after NAME" seen above.
TEST(ArgumentReader, ACommandOfOptionsOnlyRefusesAnyArgument)
{
    bool json = false;
    const kesto_io_arg options[] = {kesto_io_flag("--json", &json)};
    std::string words[] = {"--json", "extra"};
    char *argv[] = {words[0].data(), words[1].data()};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kesto_io_read_args({.name = "demo", .options = options}, 2, argv));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kesto-io: demo: unexpected 'extra'\n");
    // Values are stored as the words are read, so a refused command line can already have changed
    // some of them. A caller must not take its variables as untouched after a failure.
    EXPECT_TRUE(json);
}

} // namespace

// serve and doctor take any number of boards before their options.
TEST(ArgumentReader, BoardsComeBeforeTheOptionsEachOnce)
{
    // Boards keep the order they were given in, so 2 0 stays {2, 0}. Once an option has been read
    // no more boards are taken, which is why the 0 after --json is unexpected.
    struct Case {
        std::vector<std::string> argv;
        std::vector<unsigned> boards;
        std::string err; // after "kesto-io: demo: "; empty when read
    } cases[] = {
        {{}, {}, ""},
        {{"2", "0", "--json"}, {2, 0}, ""},
        {{"--json"}, {}, ""},
        {{"1", "1"}, {}, "board 1 given twice"},
        {{"0x1"}, {}, "BOARD must be 0-65535, not '0x1'"},
        {{"--json", "0"}, {}, "unexpected '0'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(joined(c.argv));
        std::vector<std::string> words = c.argv;
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        std::vector<unsigned> boards;
        bool json = false;
        const kesto_io_arg options[] = {kesto_io_flag("--json", &json)};
        testing::internal::CaptureStderr();
        bool ok = kesto_io_read_args({.name = "demo", .options = options, .boards = &boards},
                                     int(argv.size()), argv.data());
        std::string err = testing::internal::GetCapturedStderr();
        // An empty err marks a case that should be read, so one field decides both the result and
        // the text expected.
        EXPECT_EQ(ok, c.err.empty());
        EXPECT_EQ(err, c.err.empty() ? "" : "kesto-io: demo: " + c.err + "\n");
        // The boards are compared only after a successful read; the empty lists in the refused
        // cases are fillers and say nothing about what a refusal leaves behind.
        if (ok)
            EXPECT_EQ(boards, c.boards);
    }
}
