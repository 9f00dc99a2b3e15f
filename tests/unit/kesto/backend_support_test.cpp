// The chores the backends share: what a streak of failures prints, which channels a one-pair
// backend has, where a bare device name points and how a permission hint names a group.
#include "backend_support.h"
#include "kesto.h"
#include "temp_dir.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{

// Walks through two streaks. The early recovery, the second failure and the repeated recovery must
// all stay silent, and the third failure is printed because a recovery came before it.
TEST(Streak, PrintsTheFirstFailureAndTheRecoveryOnly)
{
    kesto_streak streak;
    testing::internal::CaptureStderr();
    streak.recover("recovered before any failure");
    streak.fail("board %d: failed", 1);
    streak.fail("board %d: failed", 2);
    EXPECT_TRUE(streak.failing());
    streak.recover("board %s", "back");
    streak.recover("board back again");
    EXPECT_FALSE(streak.failing());
    streak.fail("board %d: failed", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kesto: board 1: failed\nkesto: board back\nkesto: board 3: failed\n");
}

// The device name alone is 3005 characters, so a message cut to a small fixed buffer would show.
TEST(Streak, PrintsALongMessageWhole)
{
    kesto_streak streak;
    const std::string device = "/dev/" + std::string(3000, 'x');
    testing::internal::CaptureStderr();
    streak.fail("modbus-rtu %s: device lost", device.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kesto: modbus-rtu " + device + ": device lost\n");
}

// The pair is output 0 and input 8: writes accept channel 0 only, reads accept 0 and 8. Channels 7
// and 9 test both sides of the input, and 0xFFFF is the largest value the type holds.
TEST(PairCheck, AllowsOutputZeroAndItsInputOnPortZeroOnly)
{
    struct Case {
        uint16_t port, channel, write, read;
    } cases[] = {
        {0, 0, KESTO_OK, KESTO_OK},
        {0, 8, KESTO_E_BAD_CHANNEL, KESTO_OK},
        {0, 1, KESTO_E_BAD_CHANNEL, KESTO_E_BAD_CHANNEL},
        {0, 7, KESTO_E_BAD_CHANNEL, KESTO_E_BAD_CHANNEL},
        {0, 9, KESTO_E_BAD_CHANNEL, KESTO_E_BAD_CHANNEL},
        {0, 0xFFFF, KESTO_E_BAD_CHANNEL, KESTO_E_BAD_CHANNEL},
        // A port it does not have is named before the channel.
        {1, 0, KESTO_E_BAD_PORT, KESTO_E_BAD_PORT},
        {1, 3, KESTO_E_BAD_PORT, KESTO_E_BAD_PORT},
        {0xFFFF, 8, KESTO_E_BAD_PORT, KESTO_E_BAD_PORT},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kesto_pair_check_write(c.port, c.channel), c.write)
            << "port " << c.port << " channel " << c.channel;
        EXPECT_EQ(kesto_pair_check_read(c.port, c.channel), c.read)
            << "port " << c.port << " channel " << c.channel;
    }
}

// Any slash makes it a path, so the relative "serial/by-id/x" gets no /dev/ in front.
TEST(DevicePath, ABareNameIsUnderDevAndAPathStaysAsWritten)
{
    struct Case {
        const char *name, *path;
    } cases[] = {
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"comedi0", "/dev/comedi0"},
        {"/dev/ttyS0", "/dev/ttyS0"},
        {"/dev/serial/by-id/usb-FTDI-if00-port0", "/dev/serial/by-id/usb-FTDI-if00-port0"},
        {"serial/by-id/x", "serial/by-id/x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kesto_device_path(c.name), c.path) << c.name;
}

TEST(OwningGroup, NamesTheGroupOfTheFileOrSaysItsGroup)
{
    TempDir dir;
    std::string file = dir.write("node", "");
    // A user id of -1 leaves the owner alone. The group is set explicitly because a new file can
    // inherit its directory's group instead.
    ASSERT_EQ(chown(file.c_str(), uid_t(-1), getegid()), 0);
    bool by_root = true;
    std::string group = kesto_owning_group(file, &by_root);
    EXPECT_EQ(by_root, getegid() == 0);
    // Only group 0 has a name the test can foresee; for others just the start of the text is
    // checked.
    if (getegid() == 0)
        EXPECT_EQ(group, "group 'root'");
    else
        EXPECT_EQ(group.rfind("group ", 0), 0u) << group;

    // Set to true first, so that the check below proves a missing file writes false and does not
    // merely leave the flag alone.
    by_root = true;
    EXPECT_EQ(kesto_owning_group(dir.path() + "/missing", &by_root), "its group");
    EXPECT_FALSE(by_root);
}

// Covers the fallback when the group database has no entry: the bare number, without the quotes
// that a name gets.
TEST(OwningGroup, AGroupWithoutANameIsGivenByNumber)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another group needs root";
    TempDir dir;
    std::string file = dir.write("node", "");
    const gid_t nameless = 3999999; // far above any group a system makes
    // Should this system have such a group, its name would be printed and the expectation would
    // not hold.
    if (getgrgid(nameless))
        GTEST_SKIP() << "group " << nameless << " has a name here";
    ASSERT_EQ(chown(file.c_str(), uid_t(-1), nameless), 0);
    bool by_root = true;
    EXPECT_EQ(kesto_owning_group(file, &by_root), "group 3999999");
    EXPECT_FALSE(by_root);
}

} // namespace
