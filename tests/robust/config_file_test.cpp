// Every kind of path that can be named as the board configuration and is not a board table:
// each makes OpenDriver fail with KESTO_E_CONFIG and one clear line on stderr, without looking
// for another file, hanging on a device or reading a huge file to its end.  (What a readable
// file may hold is the library's unit tests' business.)
#include "boards_conf.h"
#include "kesto.h"
#include "run_as_user.h"
#include "scoped_env.h"
#include "temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string ten_megabytes_of(const std::string &unit)
{
    std::string text;
    while (text.size() < 10 * 1024 * 1024)
        text += unit;
    return text;
}

struct BadPath {
    const char *name;
    std::string (*make)(const TempDir &dir);
    const char *fault; // what follows the path: ": reason" or ":LINE: reason"
};

class BadConfigPath : public testing::TestWithParam<BadPath>
{
};

TEST_P(BadConfigPath, IsRefusedWithOneLineAndNoOtherFileIsTried)
{
    TempDir dir;
    const std::string path = GetParam().make(dir);
    ScopedEnv home("HOME", dir.path().c_str());
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    dir.write(".config/kesto/boards.conf", "sim:\n"); // must not be used instead
    Opened open = open_with_config(path);
    EXPECT_EQ(open.status, KESTO_E_CONFIG);
    EXPECT_EQ(open.err, "kesto: " + path + GetParam().fault + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, BadConfigPath,
    testing::Values(
        BadPath{"Missing", [](const TempDir &dir) { return dir.path() + "/none.conf"; },
                ": cannot read: No such file or directory"},
        BadPath{"Directory", [](const TempDir &dir) { return dir.path(); },
                ": cannot read: Is a directory"},
        BadPath{"Fifo", // opened without O_NONBLOCK it would wait for a writer for ever
                [](const TempDir &dir) {
                    std::string path = dir.path() + "/fifo";
                    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
                    return path;
                },
                ": not a regular file"},
        BadPath{
            "TenMegabytesOfBoards",
            [](const TempDir &dir) { return dir.write("boards.conf", ten_megabytes_of("sim:\n")); },
            ": larger than 65536 bytes"},
        BadPath{"TenMegabyteLine",
                [](const TempDir &dir) { return dir.write("boards.conf", ten_megabytes_of("x")); },
                ": larger than 65536 bytes"},
        BadPath{"SparseTerabyte", // read to its end, it would take hours
                [](const TempDir &dir) {
                    std::string path = dir.write("boards.conf", "");
                    EXPECT_EQ(truncate(path.c_str(), off_t(1) << 40), 0);
                    return path;
                },
                ": larger than 65536 bytes"},
        BadPath{"DeviceWithoutEnd", [](const TempDir &) { return std::string("/dev/zero"); },
                ": not a regular file"},
        BadPath{"RegularFileThatFailsToRead",
                [](const TempDir &) { return std::string("/proc/self/mem"); },
                ": cannot read: Input/output error"},
        BadPath{
            "FileUsedAsDirectory",
            [](const TempDir &dir) { return dir.write("boards.conf", "sim:\n") + "/boards.conf"; },
            ": cannot read: Not a directory"},
        BadPath{"SymlinkLoop",
                [](const TempDir &dir) {
                    std::string path = dir.path() + "/loop";
                    EXPECT_EQ(symlink(path.c_str(), path.c_str()), 0);
                    return path;
                },
                ": cannot read: Too many levels of symbolic links"},
        BadPath{"OverlongName",
                [](const TempDir &dir) { return dir.path() + "/" + std::string(5000, 'b'); },
                ": cannot read: File name too long"}),
    [](const testing::TestParamInfo<BadPath> &info) { return info.param.name; });

TEST(BadConfigText, BinaryJunkGivesOnePrintableLineNamingLineOne)
{
    std::string junk;
    for (unsigned i = 0; i < 4096; ++i)
        junk += char(0x80 + (i * 37) % 0x80); // no NUL, no newline
    BoardsConf conf;
    Opened open = conf.open(junk);
    EXPECT_EQ(open.status, KESTO_E_CONFIG);
    std::string err = open.err;
    ASSERT_TRUE(err.starts_with("kesto: " + conf.path() + ":1: ")) << err;
    ASSERT_TRUE(err.ends_with("\n"));
    err.pop_back();
    EXPECT_TRUE(std::all_of(err.begin(), err.end(), [](char c) { return c >= ' ' && c < 0x7f; }))
        << err;
}

// Root reads a mode-000 file regardless, so as root the open is made by a child that has given
// up root.
TEST(BadConfigPermissions, UnreadableFileIsRefused)
{
    TempDir dir;
    chmod(dir.path().c_str(), 0755); // a child without root must reach the file to be refused by it
    const std::string path = dir.write("boards.conf", "sim:\n");
    chmod(path.c_str(), 0);
    const std::string refused = "kesto: " + path + ": cannot read: Permission denied\n";
    if (geteuid() != 0) {
        Opened open = open_with_config(path);
        EXPECT_EQ(open.status, KESTO_E_CONFIG);
        EXPECT_EQ(open.err, refused);
        return;
    }
    const RunResult nobody = run_as_user(65534, {65534}, [&] {
        setenv("KESTO_CONFIG", path.c_str(), 1);
        return int(OpenDriver(nullptr));
    });
    ASSERT_NE(nobody.exit_code, -1);
    ASSERT_NE(nobody.exit_code, 100) << "could not give up root: " << nobody.err;
    EXPECT_EQ(nobody.exit_code, KESTO_E_CONFIG);
    const std::string &err = nobody.err;
    EXPECT_EQ(err, refused);
}

} // namespace
