/*
 * Checks how a boards configuration is found, parsed and opened. One table opens the driver on a
 * given text and compares status, board count and the exact stderr line; a second puts candidate
 * files into a temporary directory, points the environment at them and tells by the number of
 * boards which one was loaded. The remaining tests open boards through a fake backend that counts
 * its calls, and pass the board lines of the sample configuration to the parser.
 */
#include "boards_conf.h"
#include "config.h"
#include "kesto.h"
#include "scoped_env.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

namespace
{

// Replaces every "FILE" in pattern with path.
std::string with_path(std::string pattern, const std::string &path)
{
    // Each search starts again at the beginning and so also covers text already inserted: path
    // must not contain FILE itself.
    for (size_t at; (at = pattern.find("FILE")) != std::string::npos;)
        pattern.replace(at, 4, path);
    return pattern;
}

// One text and what opening it must give. boards also picks the branch of the test: above 0 line
// is not looked at and may be nullptr, at 0 it must be set because it is joined to a std::string.
struct FileCase {
    const char *name;
    // A std::string so that it can carry a NUL byte, as the NulByte case does by giving its length
    // of 11.
    std::string text;
    uint16_t boards;  // 0: the file is refused
    const char *line; // the one stderr line when refused, FILE standing for the path
};

class ConfigFile : public testing::TestWithParam<FileCase>
{
};

TEST_P(ConfigFile, OpensItsBoardsOrNamesTheFault)
{
    const FileCase &c = GetParam();
    BoardsConf conf;
    const std::string &path = conf.path();
    Opened open = conf.open(c.text);
    if (c.boards > 0) {
        EXPECT_EQ(open.status, KESTO_OK);
        EXPECT_EQ(open.total, c.boards);
        EXPECT_EQ(open.err, "");
    } else {
        // The whole captured text is compared, so a second message would fail the case too. The
        // "kesto: " prefix and the newline are added here and stay out of the table.
        EXPECT_EQ(open.status, KESTO_E_CONFIG);
        EXPECT_EQ(open.err, with_path(std::string("kesto: ") + c.line + "\n", path));
    }
}

// The "# " makes up the two bytes taken off, so this is exactly the longest line allowed, its
// newline not counted. LongestLine uses it as it is; OverlongLine adds one x and is refused.
const std::string long_comment = "# " + std::string(kesto_config_max_line - 2, 'x');

// Limits are tested from both sides: "sim:" plus max - 4 newlines is a file of exactly the largest
// size, max - 3 is one byte over. Blank and comment lines hold no board but count as lines, so the
// bad fourth line is reported as FILE:4. A byte order mark is skipped once, at the very start of
// the file; a second one, or one on a later line, is an unexpected character. Faults of the file
// as a whole, such as having no board, carry no line number.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigFile,
    testing::Values(
        FileCase{"OneBoard", "sim:\n", 1, nullptr},
        FileCase{"CommentsBlanksAndNoFinalNewline",
                 "# bench\n\n   \n  sim:  \n\tsim:\t# second board\n#sim:\nsim:", 3, nullptr},
        FileCase{"CrLfLineEnds", "sim:\r\nsim:\r\n", 2, nullptr},
        FileCase{"ByteOrderMarkAndCrLf", "\xEF\xBB\xBFsim:\r\n# two\r\nsim:\r\n", 2, nullptr},
        FileCase{"ByteOrderMarkBeforeComment", "\xEF\xBB\xBF# boards\nsim:\n", 1, nullptr},
        FileCase{"LongestLine", long_comment + "\nsim:\n", 1, nullptr},
        FileCase{"LargestFile", "sim:" + std::string(kesto_config_max_size - 4, '\n'), 1, nullptr},
        FileCase{"Empty", "", 0, "FILE: no board configured"},
        FileCase{"OnlyComments", "# none yet\n\n", 0, "FILE: no board configured"},
        FileCase{"OnlyByteOrderMark", "\xEF\xBB\xBF", 0, "FILE: no board configured"},
        FileCase{"SecondByteOrderMark", "\xEF\xBB\xBF\xEF\xBB\xBFsim:\n", 0,
                 "FILE:1: unexpected character '\\xEF' in scheme"},
        FileCase{"ByteOrderMarkOnALaterLine", "sim:\n\xEF\xBB\xBFsim:\n", 0,
                 "FILE:2: unexpected character '\\xEF' in scheme"},
        FileCase{"UnknownScheme", "sim:\nfoo:bar\n", 0, "FILE:2: unknown scheme 'foo'"},
        FileCase{"MalformedLineCountsEveryLine", "# c\n\nsim:\n  bad line\n", 0,
                 "FILE:4: unexpected character ' ' in scheme"},
        FileCase{"HashInsideUri", "sim:#x\n", 0, "FILE:1: unexpected character '#' in path"},
        FileCase{"BadPort", "modbus-tcp://plc:70000\n", 0,
                 "FILE:1: port must be 1-65535, not '70000'"},
        FileCase{"SimParameter", "sim:\nsim:?speed=2\n", 0,
                 "FILE:2: sim: unknown parameter 'speed' (known: open, stuck, swap, short, flaky, "
                 "freeze)"},
        FileCase{"SimAddress", "sim://host\n", 0, "FILE:1: sim: takes no host or path"},
        FileCase{"NulByte", std::string("sim:\nsim:\0\n", 11), 0,
                 "FILE:2: NUL byte (not a text file)"},
        FileCase{"BinaryJunk", "\x89PNG\r\n\x1a\n", 0,
                 "FILE:1: unexpected character '\\x89' in scheme"},
        FileCase{"OverlongLine", "sim:\n" + long_comment + "x\n", 0,
                 "FILE:2: line longer than 1024 bytes"},
        FileCase{"TooLarge", "sim:" + std::string(kesto_config_max_size - 3, '\n'), 0,
                 "FILE: larger than 65536 bytes"}),
    [](const testing::TestParamInfo<FileCase> &info) { return info.param.name; });

// Which file is used.  Each candidate holds a different number of boards, so the count tells
// them apart; the built-in default is two.
struct Search {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char *name;
    const char *kesto_config; // nullptr: unset; "FORCED": the path of forced.conf
    const char *xdg;          // nullptr: unset; "XDG": an absolute directory
    // Which candidates are created. They hold 3, 4, 5 and 1 boards in this order.
    bool forced_file, xdg_file, home_file, system_file;
    size_t boards;
};

class ConfigSearch : public testing::TestWithParam<Search>
{
};

std::string sim_lines(size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += "sim:\n";
    return text;
}

TEST_P(ConfigSearch, TakesTheFirstFileThatExists)
{
    const Search &s = GetParam();
    TempDir dir;
    // These paths must agree with the names given to dir.write below. The system path is handed to
    // the loader as an argument, which keeps the test away from the machine's own file.
    std::string forced = dir.path() + "/forced.conf", xdg = dir.path() + "/xdg";
    std::string home = dir.path() + "/home", system = dir.path() + "/etc/boards.conf";
    if (s.forced_file)
        dir.write("forced.conf", sim_lines(3));
    if (s.xdg_file)
        dir.write("xdg/kesto/boards.conf", sim_lines(4));
    if (s.home_file)
        dir.write("home/.config/kesto/boards.conf", sim_lines(5));
    if (s.system_file)
        dir.write("etc/boards.conf", sim_lines(1));
    const char *k = s.kesto_config;
    const char *x = s.xdg;
    // "FORCED" and "XDG" are markers, because the temporary directory is not known when the table
    // is written. Other values go through unchanged: "" sets an empty variable, nullptr removes
    // it.
    ScopedEnv e1("KESTO_CONFIG", k && std::string(k) == "FORCED" ? forced.c_str() : k);
    ScopedEnv e2("XDG_CONFIG_HOME", x && std::string(x) == "XDG" ? xdg.c_str() : x);
    // Set in every case, also where no home file exists, or the configuration of whoever runs the
    // tests could be found.
    ScopedEnv e3("HOME", home.c_str());

    std::vector<kesto_board> boards;
    std::string err;
    ASSERT_TRUE(kesto_config_load(system.c_str(), &boards, &err)) << err;
    EXPECT_EQ(boards.size(), s.boards);
    for (const kesto_board &board : boards)
        EXPECT_STREQ(board.backend->scheme, "sim");
}

// XdgReplacesHome expects 1, not 5: with an absolute XDG directory the home file is not tried even
// if the XDG file is missing, and the search goes on to the system file. A relative XDG directory
// counts as unset, so home is used again and gives 5. EmptyKestoConfigIsUnset creates forced.conf,
// but nothing points to it.
INSTANTIATE_TEST_SUITE_P(
    Order, ConfigSearch,
    testing::Values(Search{"KestoConfigFirst", "FORCED", "XDG", true, true, true, true, 3},
                    Search{"XdgBeforeSystem", nullptr, "XDG", false, true, true, true, 4},
                    Search{"XdgReplacesHome", nullptr, "XDG", false, false, true, true, 1},
                    Search{"HomeWhenXdgUnset", nullptr, nullptr, false, true, true, true, 5},
                    Search{"RelativeXdgIgnored", nullptr, "xdg", false, true, true, true, 5},
                    Search{"EmptyKestoConfigIsUnset", "", nullptr, true, false, true, true, 5},
                    Search{"SystemWithoutUserFile", nullptr, nullptr, false, false, false, true, 1},
                    Search{"DefaultWithoutAnyFile", nullptr, nullptr, false, false, false, false,
                           2}),
    [](const testing::TestParamInfo<Search> &info) { return info.param.name; });

// The system file is valid, so a search that went on past the unreadable one would succeed with
// one board.
TEST(ConfigSearchErrors, UserFileThatCannotBeReadStopsTheSearch)
{
    TempDir dir;
    // The parent directories of x are created on the way. Unlike missing permissions, a directory
    // in place of the file also fails for root.
    dir.write("home/.config/kesto/boards.conf/x", ""); // boards.conf is a directory
    std::string system = dir.write("etc/boards.conf", "sim:\n");
    ScopedEnv e1("KESTO_CONFIG", nullptr);
    ScopedEnv e2("XDG_CONFIG_HOME", nullptr);
    ScopedEnv e3("HOME", (dir.path() + "/home").c_str());
    std::vector<kesto_board> boards;
    std::string err;
    EXPECT_FALSE(kesto_config_load(system.c_str(), &boards, &err));
    EXPECT_EQ(err, dir.path() + "/home/.config/kesto/boards.conf: cannot read: Is a directory");
    EXPECT_TRUE(boards.empty());
}

// A backend whose open fails for one board, counting what was done to each.
struct FakeBoard {
    size_t index;
};
// The callbacks are handed nothing but the board and an error string, so the test steers and
// watches them through these variables.
size_t fail_at;
// Indexed by FakeBoard::index without a check: both must be sized to the number of boards before
// the first call.
std::vector<int> opened, closed;

// Counts before deciding, so a failed open shows up as an attempt.
uint16_t fake_open(void *board, std::string *err)
{
    size_t i = static_cast<FakeBoard *>(board)->index;
    ++opened[i];
    if (i != fail_at)
        return KESTO_OK;
    *err = "connection refused";
    return KESTO_E_OFFLINE;
}

// Ends the board's life, so it must run exactly once for each board, opened or not. The index is
// read before the delete.
void fake_close(void *board)
{
    ++closed[static_cast<FakeBoard *>(board)->index];
    delete static_cast<FakeBoard *>(board);
}

// The test builds its boards by hand and goes no further than open and close, so the other
// operations stay null.
const kesto_backend fake_backend = {
    .scheme = "fake",
    .parse = nullptr,
    .open = fake_open,
    .close = fake_close,
    .write = nullptr,
    .read = nullptr,
};

// Board 0 opens, board 1 fails and board 2 is not tried, hence opened is 1, 1, 0. All three are
// still closed, since closing is what frees them.
TEST(BoardsOpen, FailureClosesEveryBoardAndNamesTheFailedOne)
{
    fail_at = 1;
    opened.assign(3, 0);
    closed.assign(3, 0);
    std::vector<kesto_board> boards;
    // The FakeBoard is released by fake_close, not here. The last argument is the text the error
    // shows in brackets.
    for (size_t i = 0; i < 3; ++i)
        boards.emplace_back(&fake_backend, new FakeBoard{i}, i + 1, "fake:" + std::to_string(i));
    std::string err;
    EXPECT_EQ(kesto_boards_open(&boards, &err), KESTO_E_OFFLINE);
    EXPECT_EQ(err, "board 1 (fake:1): connection refused");
    EXPECT_TRUE(boards.empty());
    EXPECT_EQ(opened, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(closed, (std::vector<int>{1, 1, 1}));
}

} // namespace

// The sample shipped beside the man page: every board line in it, the commented-out examples
// included, must be one the library takes, or the sample teaches lines that fail.
TEST(SampleConfig, EveryExampleLineIsABoardLine)
{
    std::ifstream in(KESTO_SAMPLE_CONFIG);
    ASSERT_TRUE(in) << KESTO_SAMPLE_CONFIG;
    // Only backends built into the library can parse their lines, so the list follows the build
    // options.
    const std::vector<std::string> built = {
        "sim:",
#ifdef KESTO_WITH_MODBUS
        "modbus-tcp:", "modbus-rtu:",
#endif
#ifdef KESTO_WITH_GPIO
        "gpio:",
#endif
#ifdef KESTO_WITH_COMEDI
        "comedi:",
#endif
    };
    std::string text, line;
    size_t examples = 0;
    std::set<std::string> schemes;
    while (std::getline(in, line)) {
        // Only the # goes, not a space after it: "#sim:" becomes a board line, while "# text"
        // keeps its leading space and is dropped below as prose.
        std::string board = line.starts_with("#") ? line.substr(1) : line;
        size_t colon = board.find(':');
        // A board line starts with a letter and has a colon with no space before it. Without any
        // space find returns npos, which is never below colon.
        if (board.empty() || colon == std::string::npos ||
            !std::isalpha(static_cast<unsigned char>(board[0])) || board.find(' ') < colon)
            continue; // prose
        std::string scheme = board.substr(0, colon + 1);
        // Recorded before the check against built, so the sample must show all five schemes even
        // in a build that lacks some backends.
        schemes.insert(scheme);
        if (std::find(built.begin(), built.end(), scheme) == built.end())
            continue;
        // The lines are gathered and parsed as one text, so a line number in an error counts these
        // lines, not those of the sample.
        text += board + "\n";
        ++examples;
    }
    EXPECT_EQ(schemes,
              (std::set<std::string>{"sim:", "modbus-tcp:", "modbus-rtu:", "gpio:", "comedi:"}))
        << "the sample shows every backend";
    std::vector<kesto_board> boards;
    std::string err;
    ASSERT_TRUE(kesto_config_parse("boards.conf", text.data(), text.size(), &boards, &err)) << err;
    EXPECT_EQ(boards.size(), examples);
}
