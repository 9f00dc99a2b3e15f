// The comedi: board on the kernel's own comedi_parport driver, run by tests/comedi/run-vm.  The
// library is reached through its four operations and kesto-io; the card is seen from outside
// through the parallel port's registers, and detached and attached again with the ioctl that
// comedi_config uses.
#include "boards_conf.h"
#include "kesto.h"
#include "process.h"
#include "refused.h"
#include "run_as_user.h"

#include <comedi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr unsigned data_register = 0, control_register = 2;
constexpr uid_t user = 1000; // a user of no group of the VM's
const char *const device = "/dev/comedi0";

std::string env(const char *name)
{
    const char *value = getenv(name);
    if (!value)
        throw std::runtime_error(std::string(name) + " is not set: run this under run-vm");
    return value;
}

unsigned iobase()
{
    return unsigned(std::stoul(env("KESTO_COMEDI_IOBASE"), nullptr, 16));
}

// What the card's register holds, read past the driver.
unsigned char port(unsigned offset)
{
    return inb(iobase() + offset);
}

// Detaches the board from its node (as `comedi_config -r`) or attaches it again.
void configure(bool attach)
{
    int fd = open(device, O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    comedi_devconfig conf{};
    std::strcpy(conf.board_name, "comedi_parport");
    conf.options[0] = int(iobase());
    EXPECT_EQ(ioctl(fd, COMEDI_DEVCONFIG, attach ? &conf : nullptr), 0) << strerror(errno);
    close(fd);
}

bool attached()
{
    std::ifstream proc("/proc/comedi");
    std::string line;
    while (std::getline(proc, line))
        if (line.starts_with(" 0: comedi_parport"))
            return true;
    return false;
}

int open_descriptors()
{
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (dirent *entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

// OpenDriver in a child process that has become `user` with the given supplementary groups;
// where it opens, the child also writes 0x3C to output channel 0 and reads it back.
RunResult open_as_user(std::vector<gid_t> groups)
{
    return run_as_user(user, groups, [] {
        int status = OpenDriver(nullptr);
        uint16_t word = 0;
        if (status == KESTO_OK && (WriteDigitalOutput(0, 0, 0, 0x3C) != KESTO_OK ||
                                   ReadDigitalInput(0, 0, 0, &word) != KESTO_OK || word != 0x3C))
            return 101;
        return status;
    });
}

// Each case starts with the port attached and the driver closed, and writes the board line it
// opens into a boards.conf of its own.
class ComediCard : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(ioperm(iobase(), 3, 1), 0) << strerror(errno);
        if (!attached())
            configure(true);
    }

    void TearDown() override { CloseDriver(); }

    uint16_t open(const std::string &line)
    {
        Opened opened = conf.open(line + "\n");
        err = opened.err;
        return opened.status;
    }

    uint16_t read(uint16_t channel)
    {
        uint16_t word = 0xBEEF;
        EXPECT_EQ(ReadDigitalInput(0, 0, channel, &word), KESTO_OK) << "channel " << channel;
        return word;
    }

    BoardsConf conf;
    std::string err;
};

TEST_F(ComediCard, DataLinesDriveThePortAndReadBackWhatItHolds)
{
    ASSERT_EQ(open("comedi:/dev/comedi0?out=0&in=1"), KESTO_OK) << err;
    EXPECT_EQ(port(control_register) & 0x20, 0) << "the data lines were not made outputs";
    struct written {
        uint16_t word;
        unsigned char lines; // on the port: bits 8-15 have no line
    } cases[] = {{0x0000, 0x00}, {0x00FF, 0xFF}, {0x0081, 0x81},
                 {0x005A, 0x5A}, {0xFF00, 0x00}, {0x1234, 0x34}};
    for (const written &w : cases) {
        SCOPED_TRACE(w.word);
        ASSERT_EQ(WriteDigitalOutput(0, 0, 0, w.word), KESTO_OK);
        EXPECT_EQ(port(data_register), w.lines);
        EXPECT_EQ(read(0), w.lines);
    }
}

TEST_F(ComediCard, BitKDrivesTheKthLineListed)
{
    ASSERT_EQ(open("comedi:/dev/comedi0?out=0:7,6,5,4,3,2,1,0&in=1&active_low=0:0"), KESTO_OK)
        << err;
    const struct {
        uint16_t word;
        unsigned char lines;
    } cases[] = {{0x0001, 0x81}, {0x000F, 0xF1}, {0x0080, 0x00}, {0x0000, 0x01}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        ASSERT_EQ(WriteDigitalOutput(0, 0, 0, c.word), KESTO_OK);
        EXPECT_EQ(port(data_register), c.lines);
        EXPECT_EQ(read(0), c.word);
    }
}

// With a null character device, QEMU's parallel port plays a printer: the status lines answer
// the control lines (INIT low resets it; STROBE with INIT and SELECT takes a byte and drops
// BUSY; once STROBE is released, each read of the status steps the ACK pulse).  The default
// board line drives the control lines and reads the status lines.
TEST_F(ComediCard, StatusLinesAnswerTheControlLinesReadByRead)
{
    ASSERT_EQ(open("comedi:/dev/comedi0"), KESTO_OK) << err;
    const unsigned strobe = 1, init = 4, select = 8;
    // status bits: 0 ERROR, 1 ONLINE, 2 PAPER, 3 ACK, 4 BUSY
    const uint16_t ready = 0x1B, busy_dropped = 0x0B, ack_low = 0x03;
    struct step {
        uint16_t control;
        std::vector<uint16_t> reads;
    } steps[] = {
        {0, {ready, ready}},
        {strobe | init | select, {busy_dropped, busy_dropped}},
        {init | select, {busy_dropped, ack_low, ready, ready}},
        {0, {ready}},
    };
    for (const step &s : steps) {
        SCOPED_TRACE("control " + std::to_string(s.control));
        ASSERT_EQ(WriteDigitalOutput(0, 0, 0, s.control), KESTO_OK);
        EXPECT_EQ(port(control_register) & 0x0F, s.control);
        EXPECT_EQ(read(0), s.control);
        for (size_t i = 0; i < s.reads.size(); ++i)
            EXPECT_EQ(read(8), s.reads[i]) << "read " << i;
    }
}

TEST_F(ComediCard, EveryOpenFailureIsOneLineNamingTheDevice)
{
    int descriptors = open_descriptors();
    const refused_line cases[] = {
        {"comedi:/dev/comedi9", KESTO_E_IO,
         "/dev/comedi9: no such device: no Comedi driver has made it (modprobe the card's "
         "driver module"},
        {"comedi:/dev/comedi1", KESTO_E_IO,
         "/dev/comedi1: no driver attached (attach the board with 'comedi_config /dev/comedi1 "
         "DRIVER IOBASE'"},
        {"comedi:/dev/null", KESTO_E_IO, "/dev/null: not a Comedi device"},
        {"comedi:/dev/comedi0?out=1", KESTO_E_CONFIG,
         "/dev/comedi0: subdevice 1 is digital input, cannot drive outputs"},
        {"comedi:/dev/comedi0?in=2", KESTO_E_CONFIG,
         "/dev/comedi0: subdevice 2 is digital output, cannot read inputs"},
        {"comedi:/dev/comedi0?out=3", KESTO_E_CONFIG,
         "/dev/comedi0: no subdevice 3 (it has 3: 0 digital I/O, 1 digital input, 2 digital "
         "output)"},
        {"comedi:/dev/comedi0?out=2:0-4", KESTO_E_CONFIG,
         "/dev/comedi0: line 4 is beyond subdevice 2 (it has 4 lines, 0-3)"},
        {"comedi:/dev/comedi0?out=0:8", KESTO_E_CONFIG,
         "/dev/comedi0: line 8 is beyond subdevice 0 (it has 8 lines, 0-7)"},
        {"comedi:/dev/comedi0?in=1:0-5", KESTO_E_CONFIG,
         "/dev/comedi0: line 5 is beyond subdevice 1 (it has 5 lines, 0-4)"},
        {"comedi:/dev/comedi0?out=0&in=0", KESTO_E_CONFIG,
         "/dev/comedi0: line 0 of subdevice 0 is in both out and in"},
    };
    for (int round = 0; round < 3; ++round) // a descriptor kept per failed open would show
        for (const refused_line &r : cases) {
            SCOPED_TRACE(r.line);
            uint16_t status = open(r.line);
            expect_refused(r, status, err);
        }
    EXPECT_EQ(open_descriptors(), descriptors) << "a failed open left a descriptor open";
}

TEST_F(ComediCard, PermissionDeniedNamesTheNodesGroupAndTheGroupOpensIt)
{
    const gid_t gid = gid_t(std::stoul(env("KESTO_COMEDI_GID")));
    conf.write("comedi:/dev/comedi0?out=0&in=1\n");
    RunResult outsider = open_as_user({});
    EXPECT_EQ(outsider.exit_code, KESTO_E_IO);
    EXPECT_EQ(count_lines(outsider.err), 1) << outsider.err;
    EXPECT_NE(outsider.err.find("/dev/comedi0: permission denied (the node belongs to group '" +
                                env("KESTO_COMEDI_GROUP") +
                                "': add the user to it and log in again"),
              std::string::npos)
        << outsider.err;

    RunResult member = open_as_user({gid});
    EXPECT_EQ(member.exit_code, KESTO_OK) << member.err;
    EXPECT_EQ(port(data_register), 0x3C) << "the member's write did not reach the port";

    conf.write("comedi:/dev/comedi1\n"); // root's, as the kernel makes it
    RunResult root_only = open_as_user({gid});
    EXPECT_EQ(root_only.exit_code, KESTO_E_IO);
    EXPECT_NE(root_only.err.find("/dev/comedi1: permission denied (the node belongs to group "
                                 "'root'; install a udev rule such as 60-kesto-comedi.rules"),
              std::string::npos)
        << root_only.err;
}

TEST_F(ComediCard, ADetachedCardIsOfflineAndGetsTheLastWordWhenBack)
{
    ASSERT_EQ(open("comedi:/dev/comedi0?out=0&in=1"), KESTO_OK) << err;
    ASSERT_EQ(WriteDigitalOutput(0, 0, 0, 0x5A), KESTO_OK);
    configure(false);
    testing::internal::CaptureStderr();
    uint16_t word = 0xBEEF;
    EXPECT_EQ(ReadDigitalInput(0, 0, 8, &word), KESTO_E_OFFLINE);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(WriteDigitalOutput(0, 0, 0, 0xA5), KESTO_E_OFFLINE);
    EXPECT_EQ(ReadDigitalInput(0, 0, 0, &word), KESTO_E_OFFLINE);

    configure(true);
    EXPECT_EQ(port(data_register), 0x00) << "comedi_parport clears the data lines at attach";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    uint16_t status = KESTO_E_OFFLINE;
    while (status == KESTO_E_OFFLINE && std::chrono::steady_clock::now() < deadline)
        status = ReadDigitalInput(0, 0, 8, &word);
    std::string lines = testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, KESTO_OK) << lines;
    EXPECT_EQ(port(data_register), 0xA5) << "the word asked for while it was gone";
    EXPECT_EQ(read(0), 0xA5);
    EXPECT_EQ(lines, "kesto: comedi /dev/comedi0: read failed: No such device; the card is gone, "
                     "opening it again once a second\n"
                     "kesto: comedi /dev/comedi0: the card is back\n");
}

TEST_F(ComediCard, KestoIoWritesAndReadsTheCard)
{
    conf.write("comedi:/dev/comedi0?out=0&in=1\n");
    RunResult got = run({"kesto-io", "write", "0", "0", "0", "0x00C3", "read", "0", "0", "0"});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out, "0x00C3 0000000011000011\n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(port(data_register), 0xC3);

    conf.write("comedi:/dev/comedi0?out=1\n");
    got = run({"kesto-io", "open"});
    EXPECT_EQ(got.exit_code, 3) << "a failed driver call: " << got.err;
    EXPECT_NE(got.err.find("/dev/comedi0: subdevice 1 is digital input, cannot drive outputs"),
              std::string::npos)
        << got.err;
}

} // namespace
