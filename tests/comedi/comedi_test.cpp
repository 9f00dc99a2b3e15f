// The comedi: backend on fake cards (fake_comedi.h): the board line, which subdevices and lines
// a board gets, how a word maps onto them, every reason an open fails, and a card that goes away
// and comes back.  What runs on the kernel's own driver is in comedi_vm_test.cpp.
#include "boards_conf.h"
#include "config.h"
#include "fake_comedi.h"
#include "kesto.h"
#include "refused.h"
#include "temp_dir.h"

#include <comedilib.h>
#include <dlfcn.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using fake_comedi::cards;

// A parallel port as comedi_parport makes it.
fake_comedi::card parport()
{
    // A subdevice's place in the list is its number, so outputs can go to 0 (DIO) or 2 (DO) and
    // inputs can come from 0 or 1 (DI). The tests below name these numbers in their board lines
    // and in the error texts they expect, so reordering the list breaks them.
    return {{{COMEDI_SUBD_DIO, 8}, {COMEDI_SUBD_DI, 5}, {COMEDI_SUBD_DO, 4}}};
}

// A multifunction card: analog input first, an 8255 port, 32 relays, 32 opto inputs, 64 DIO.
fake_comedi::card multifunction()
{
    return {{{COMEDI_SUBD_AI, 16},
             {COMEDI_SUBD_DIO, 24},
             {COMEDI_SUBD_DO, 32},
             {COMEDI_SUBD_DI, 32},
             {COMEDI_SUBD_DIO, 64}}};
}

// Two 8255 ports and nothing else.
fake_comedi::card two_ports()
{
    // With no DI or DO present, outputs and inputs must each claim a port or share one by naming
    // separate lines.
    return {{{COMEDI_SUBD_DIO, 24}, {COMEDI_SUBD_DIO, 24}}};
}

// Gives each test three fresh fake cards and a closed driver. A test opens a board line with
// open(), drives it through the library's own calls on device 0, port 0, and then looks at the
// fake's logs and levels to see what reached the card.
class ComediBoard : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The fake's cards and logs outlive a test, so they are wiped first. Otherwise a card left
        // gone or failing by one test would spoil the next.
        fake_comedi::reset();
        cards()["/dev/comedi0"] = parport();
        cards()["/dev/comedi1"] = multifunction();
        cards()["/dev/comedi2"] = two_ports();
    }

    void TearDown() override
    {
        // Closing comes before the count, so a handle still open here is one the driver lost track
        // of. Some tests have already closed the driver or failed to open it, so this call has to
        // cope with a driver that is not open.
        CloseDriver();
        EXPECT_EQ(fake_comedi::open_handles(), 0) << "a handle was left open";
    }

    // Opens the driver on a one-board table; returns the status and keeps what went to stderr.
    uint16_t open(const std::string &line)
    {
        // The error text is replaced on every open, successful or not, so a failure message that
        // prints it shows the latest attempt.
        Opened opened = conf.open(line + "\n");
        err = opened.err;
        return opened.status;
    }

    // Reads from device 0, port 0. The word is filled with a marker first, so a test that finds 0
    // after a failed read knows that the library stored it, and stray marker bits would show up in
    // a short input word.
    uint16_t read(uint16_t channel, uint16_t *word)
    {
        *word = 0xBEEF;
        return ReadDigitalInput(0, 0, channel, word);
    }

    // Returns a reference into the live card, so a test can set inputs or inspect held levels
    // directly. Replacing the card replaces its subdevices too, so call this again afterwards
    // instead of keeping the reference. A number past the last subdevice throws.
    fake_comedi::subdevice &sub(const char *device, unsigned n)
    {
        return cards()[device].subdevices.at(n);
    }

    BoardsConf conf;
    std::string err;
};

// --- the board line ---

std::string parse_error(const std::string &line)
{
    // An empty result means the line parsed into exactly one board. A parse that succeeds with
    // another number of boards is turned into a message as well, so it cannot pass for success.
    std::vector<kesto_board> boards;
    std::string err;
    if (!kesto_config_parse("boards.conf", line.data(), line.size(), &boards, &err))
        return err;
    return boards.size() == 1 ? "" : "parsed into " + std::to_string(boards.size()) + " boards";
}

// Only the parser runs here and no card is consulted. That is why out=2:0-15 is accepted, although
// subdevice 2 of the fake parallel port has 4 lines; such limits are checked at open.
TEST(ComediLine, AcceptsEveryForm)
{
    for (const char *line : {
             "comedi:/dev/comedi0",
             "comedi:comedi0",
             "comedi:/dev/comedi0?out=2:0-15&in=3:0-15",
             "comedi:/dev/comedi0?in=3&out=2",
             "comedi:/dev/comedi0?out=1:7,6,5,4,0-3&in=1:8-23",
             "comedi:/dev/comedi0?active_low=0-3",
             "comedi:/dev/comedi0?out=2&active_low=2:0,1",
         })
        EXPECT_EQ(parse_error(line), "") << line;
}

TEST(ComediLine, RefusesABadLineWithTheReason)
{
    // Several cases sit just past a limit: 0-16 names 17 lines where 16 are allowed,
    // active_low=0-32 names 33 where 32 are allowed, and subdevice 256 follows the highest valid
    // number, 255.
    struct refused {
        const char *line, *error;
    } cases[] = {
        {"comedi:", "comedi: no device given (comedi:DEVICE[?out=SUBDEV[:LINES]]"},
        {"comedi://host/comedi0", "comedi: takes a device node, not //host"},
        {"comedi:/dev/comedi0?bias=up",
         "comedi: unknown parameter 'bias' (known: out, in, active_low)"},
        {"comedi:/dev/comedi0?out=2&out=2", "comedi: parameter 'out' given twice"},
        {"comedi:/dev/comedi0?out=x", "comedi: out subdevice must be 0-255, not 'x'"},
        {"comedi:/dev/comedi0?in=256", "comedi: in subdevice must be 0-255, not '256'"},
        {"comedi:/dev/comedi0?out=:0-3", "comedi: out subdevice must be 0-255, not ''"},
        {"comedi:/dev/comedi0?out=-1", "comedi: out subdevice must be 0-255, not '-1'"},
        {"comedi:/dev/comedi0?out=2:", "comedi: out: empty list of lines"},
        {"comedi:/dev/comedi0?out=2:0-16", "comedi: out: more than 16 lines listed"},
        {"comedi:/dev/comedi0?in=1:3,3", "comedi: in: line 3 listed twice"},
        {"comedi:/dev/comedi0?in=1:5-3", "comedi: in: range '5-3' runs backwards"},
        {"comedi:/dev/comedi0?out=2:0-3:4", "comedi: out: '0-3:4' is not a line"},
        {"comedi:/dev/comedi0?active_low=", "comedi: active_low: empty list of lines"},
        {"comedi:/dev/comedi0?active_low=x:1", "comedi: active_low subdevice must be 0-255"},
        {"comedi:/dev/comedi0?active_low=0-32", "comedi: active_low: more than 32 lines listed"},
    };
    // The expected text is searched for inside the message, so an entry may stop before the
    // message ends, as the first one does within its bracket.
    for (const refused &r : cases)
        EXPECT_NE(parse_error(r.line).find(r.error), std::string::npos)
            << r.line << "\n  gave: " << parse_error(r.line) << "\n  want: " << r.error;
}

// --- which subdevices and lines a board gets ---

TEST_F(ComediBoard, FindsItsSubdevicesAndDefaultLines)
{
    // The out and in columns are subdevice numbers. A DO or DI subdevice is preferred to a DIO one
    // even when the DIO comes first, and with DIO only, the input side takes the port that out did
    // not: out=1 on the two-port card leaves 0 for in.
    struct expected {
        const char *line;
        unsigned out, in;
        unsigned out_mask, in_mask; // the default lines: the first 16, or all where fewer
    } cases[] = {
        {"comedi:/dev/comedi0", 2, 1, 0xF, 0x1F},        // DO and DI before the DIO port
        {"comedi:comedi0", 2, 1, 0xF, 0x1F},             // a bare name is under /dev
        {"comedi:/dev/comedi1", 2, 3, 0xFFFF, 0xFFFF},   // the first of each kind
        {"comedi:/dev/comedi2", 0, 1, 0xFFFF, 0xFFFF},   // DIO only: in takes the other one
        {"comedi:/dev/comedi0?out=0", 0, 1, 0xFF, 0x1F}, // in defaults to DI still
        {"comedi:/dev/comedi1?in=4", 2, 4, 0xFFFF, 0xFFFF},
        {"comedi:/dev/comedi2?out=1", 1, 0, 0xFFFF, 0xFFFF},
    };
    for (const expected &e : cases) {
        SCOPED_TRACE(e.line);
        ASSERT_EQ(open(e.line), KESTO_OK) << err;
        // Emptying the log makes entries 0 and 1 below this case's own write and read.
        fake_comedi::bitfield_calls().clear();
        uint16_t word;
        // All 16 bits are set, yet the mask must cover just the lines that exist: 0xF for the 4 DO
        // lines of the parallel port, 0xFF for its 8 DIO lines.
        EXPECT_EQ(WriteDigitalOutput(0, 0, 0, 0xFFFF), KESTO_OK);
        EXPECT_EQ(read(8, &word), KESTO_OK);
        const auto &calls = fake_comedi::bitfield_calls();
        // This has to stop the test on a mismatch, because the next lines index both entries.
        ASSERT_EQ(calls.size(), 2u) << "one call a write, one a read";
        EXPECT_EQ(calls[0].subdevice, e.out);
        EXPECT_EQ(calls[0].write_mask, e.out_mask);
        EXPECT_EQ(calls[1].subdevice, e.in);
        EXPECT_EQ(calls[1].write_mask, 0u) << "a read writes nothing";
        CloseDriver();
    }
}

TEST_F(ComediBoard, SetsTheDirectionOfDigitalIoLinesAtOpen)
{
    ASSERT_EQ(open("comedi:/dev/comedi2?out=0:0-3,8&in=0:4-7"), KESTO_OK) << err;
    std::vector<std::pair<unsigned, unsigned>> got;
    for (const fake_comedi::config_call &c : fake_comedi::config_calls()) {
        EXPECT_EQ(c.subdevice, 0u);
        got.push_back({c.channel, c.direction});
    }
    const std::vector<std::pair<unsigned, unsigned>> want = {
        {0, COMEDI_OUTPUT}, {1, COMEDI_OUTPUT}, {2, COMEDI_OUTPUT},
        {3, COMEDI_OUTPUT}, {8, COMEDI_OUTPUT}, {4, COMEDI_INPUT},
        {5, COMEDI_INPUT},  {6, COMEDI_INPUT},  {7, COMEDI_INPUT}};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(fake_comedi::bitfield_calls().empty()) << "nothing is written at open";
}

TEST_F(ComediBoard, DoesNotConfigureFixedDirectionSubdevices)
{
    // Subdevice 2 is DO and 3 is DI. Their direction is fixed by the hardware, so opening them
    // must make no direction call.
    ASSERT_EQ(open("comedi:/dev/comedi1?out=2&in=3"), KESTO_OK) << err;
    EXPECT_TRUE(fake_comedi::config_calls().empty());
}

// --- words and lines ---

TEST_F(ComediBoard, BitKOfTheWordIsTheKthLineListed)
{
    struct mapping {
        const char *line;
        unsigned subdevice; // of /dev/comedi1 that out names
        uint16_t word;
        uint64_t levels; // the subdevice's lines that end up high
        uint16_t back;   // what the output channel then reads from the card
    } cases[] = {
        {"comedi:/dev/comedi1?out=2:7,6,5,4,3,2,1,0", 2, 0x0001, 1u << 7, 0x0001},
        {"comedi:/dev/comedi1?out=2:7,6,5,4,3,2,1,0", 2, 0x0181, 0x81, 0x0081},
        {"comedi:/dev/comedi1?out=2:16-31", 2, 0x8001, 0x80010000, 0x8001},
        {"comedi:/dev/comedi1?out=2:0,31", 2, 0x0002, 0x80000000, 0x0002},
        {"comedi:/dev/comedi1?out=4:40-47,32-39&in=3", 4, 0x00FF, uint64_t(0xFF) << 40, 0x00FF},
        {"comedi:/dev/comedi1?out=4:48-63&in=3", 4, 0xFFFF, uint64_t(0xFFFF) << 48, 0xFFFF},
        {"comedi:/dev/comedi1?out=2:0-3", 2, 0xFFF0, 0, 0x0000}, // bits past the last line
    };
    for (const mapping &m : cases) {
        SCOPED_TRACE(m.line);
        ASSERT_EQ(open(m.line), KESTO_OK) << err;
        // The card keeps its levels from case to case, and a write changes only the listed lines.
        // Without this, the 0x81 left by the second case would remain beneath the third, giving
        // 0x80010081 instead of 0x80010000.
        sub("/dev/comedi1", m.subdevice).held = 0;
        ASSERT_EQ(WriteDigitalOutput(0, 0, 0, m.word), KESTO_OK);
        EXPECT_EQ(sub("/dev/comedi1", m.subdevice).held, m.levels);
        uint16_t back;
        // Channel 0 is the output channel. Reading it gathers the levels of the output lines back
        // into list order, the reverse of the write.
        ASSERT_EQ(read(0, &back), KESTO_OK);
        EXPECT_EQ(back, m.back);
        CloseDriver();
    }
}

TEST_F(ComediBoard, InputLinesMakeTheWordAndMissingBitsReadAsZero)
{
    struct mapping {
        const char *line, *device;
        unsigned subdevice; // that in gets
        uint64_t levels;    // what drives its lines
        uint16_t word;
    } cases[] = {
        {"comedi:/dev/comedi0", "/dev/comedi0", 1, 0x1F, 0x001F}, // 5 status lines: bits 5-15 0
        {"comedi:/dev/comedi0", "/dev/comedi0", 1, 0x15, 0x0015},
        {"comedi:/dev/comedi1?in=3:31,30", "/dev/comedi1", 3, 0x40000000, 0x0002},
        {"comedi:/dev/comedi1?in=3:16-31", "/dev/comedi1", 3, 0xFFFF0000, 0xFFFF},
        {"comedi:/dev/comedi1?in=3:16-31", "/dev/comedi1", 3, 0x0000FFFF, 0x0000},
        {"comedi:/dev/comedi1?in=4:33,35", "/dev/comedi1", 4, uint64_t(0xA) << 32, 0x0003},
    };
    for (const mapping &m : cases) {
        SCOPED_TRACE(m.line);
        // The levels are set on the card before the open, so the first read already sees them.
        sub(m.device, m.subdevice).inputs = m.levels;
        ASSERT_EQ(open(m.line), KESTO_OK) << err;
        uint16_t word;
        ASSERT_EQ(read(8, &word), KESTO_OK);
        EXPECT_EQ(word, m.word);
        CloseDriver();
    }
}

TEST_F(ComediBoard, SharedDigitalIoSubdeviceWritesOnlyItsOutputLines)
{
    ASSERT_EQ(open("comedi:/dev/comedi2?out=0:0-7&in=0:8-15"), KESTO_OK) << err;
    sub("/dev/comedi2", 0).inputs = 0xA500;
    ASSERT_EQ(WriteDigitalOutput(0, 0, 0, 0x00FF), KESTO_OK);
    EXPECT_EQ(fake_comedi::bitfield_calls().back().write_mask, 0x00FFu);
    uint16_t word;
    ASSERT_EQ(read(8, &word), KESTO_OK);
    EXPECT_EQ(word, 0x00A5);
    ASSERT_EQ(read(0, &word), KESTO_OK);
    EXPECT_EQ(word, 0x00FF);
}

TEST_F(ComediBoard, ActiveLowLinesAreInverted)
{
    struct inverted {
        const char *line;
        uint16_t write;
        uint64_t out_levels; // on subdevice 2 (4 lines)
        uint64_t in_levels;  // on subdevice 1 (5 lines)
        uint16_t read;
    } cases[] = {
        {"comedi:/dev/comedi0?active_low=0,3", 0x0000, 0x9, 0x00, 0x0009},
        {"comedi:/dev/comedi0?active_low=0,3", 0x0009, 0x0, 0x09, 0x0000},
        {"comedi:/dev/comedi0?active_low=2:0,3", 0x0000, 0x9, 0x00, 0x0000}, // outputs only
        {"comedi:/dev/comedi0?active_low=1:4", 0x0001, 0x1, 0x00, 0x0010},   // inputs only
        {"comedi:/dev/comedi0?active_low=0-4", 0xFFFF, 0x0, 0x1F, 0x0000},   // 5-15 stay 0
    };
    for (const inverted &c : cases) {
        // The word is part of the trace because the first two cases share a board line.
        SCOPED_TRACE(c.line + std::string(" word ") + std::to_string(c.write));
        sub("/dev/comedi0", 1).inputs = c.in_levels;
        ASSERT_EQ(open(c.line), KESTO_OK) << err;
        ASSERT_EQ(WriteDigitalOutput(0, 0, 0, c.write), KESTO_OK);
        EXPECT_EQ(sub("/dev/comedi0", 2).held, c.out_levels);
        uint16_t word;
        ASSERT_EQ(read(0, &word), KESTO_OK);
        // Inversion is applied again on reading back, so the caller sees its own word and not the
        // line levels. The mask drops the bits beyond the 4 output lines: 0xFFFF comes back as
        // 0xF.
        EXPECT_EQ(word, c.write & 0xF) << "the output channel reads back the word written";
        ASSERT_EQ(read(8, &word), KESTO_OK);
        EXPECT_EQ(word, c.read);
        CloseDriver();
    }
}

TEST_F(ComediBoard, RefusesOtherPortsAndChannelsWithoutTouchingTheCard)
{
    ASSERT_EQ(open("comedi:/dev/comedi0"), KESTO_OK) << err;
    // Writes are valid on channel 0 only and reads on 0 and 8, so the loop tries a write on every
    // other channel, 8 included.
    for (uint16_t channel = 1; channel < 16; ++channel) {
        EXPECT_EQ(WriteDigitalOutput(0, 0, channel, 1), KESTO_E_BAD_CHANNEL) << channel;
        uint16_t word;
        // Channel 8 is the input channel, so reading it would succeed and add an entry to the log
        // that must be empty at the end.
        if (channel != 8) {
            EXPECT_EQ(read(channel, &word), KESTO_E_BAD_CHANNEL) << channel;
            EXPECT_EQ(word, 0);
        }
    }
    uint16_t word;
    EXPECT_EQ(WriteDigitalOutput(0, 1, 0, 1), KESTO_E_BAD_PORT);
    // The read() helper is fixed to port 0, so the library is called directly here.
    EXPECT_EQ(ReadDigitalInput(0, 1, 8, &word), KESTO_E_BAD_PORT);
    EXPECT_EQ(word, 0);
    EXPECT_TRUE(fake_comedi::bitfield_calls().empty());
}

// --- open failures: one line on stderr, naming the device ---

TEST_F(ComediBoard, OpenFailsWithOneLineNamingTheDeviceAndTheFix)
{
    // These cards each fail in one way: 5 and 6 refuse the open with different errors, 7 opens but
    // refuses to set a direction, 8 has a single port for two roles, 4 has nothing that can drive
    // outputs, and 3 has an output subdevice without lines. /dev/comedi9 is left undefined to
    // stand for a missing node.
    cards()["/dev/comedi5"] = parport();
    cards()["/dev/comedi5"].open_error = ENODEV;
    cards()["/dev/comedi6"] = parport();
    cards()["/dev/comedi6"].open_error = ENOTTY;
    cards()["/dev/comedi7"] = two_ports();
    cards()["/dev/comedi7"].config_error = EIO;
    cards()["/dev/comedi8"] = {{{COMEDI_SUBD_DIO, 24}}};
    cards()["/dev/comedi4"] = {{{COMEDI_SUBD_AI, 8}, {COMEDI_SUBD_DI, 8}}};
    cards()["/dev/comedi3"] = {{{COMEDI_SUBD_DO, 0}, {COMEDI_SUBD_DI, 8}}};
    const refused_line cases[] = {
        {"comedi:/dev/comedi9", KESTO_E_IO, "/dev/comedi9: no such device: "},
        {"comedi:/dev/comedi5", KESTO_E_IO,
         "/dev/comedi5: no driver attached (attach the board with 'comedi_config /dev/comedi5 "
         "DRIVER IOBASE'"},
        {"comedi:/dev/comedi6", KESTO_E_IO, "/dev/comedi6: not a Comedi device"},
        {"comedi:/dev/comedi0?out=7", KESTO_E_CONFIG,
         "/dev/comedi0: no subdevice 7 (it has 3: 0 digital I/O, 1 digital input, 2 digital "
         "output)"},
        {"comedi:/dev/comedi0?out=1", KESTO_E_CONFIG,
         "/dev/comedi0: subdevice 1 is digital input, cannot drive outputs"},
        {"comedi:/dev/comedi0?in=2", KESTO_E_CONFIG,
         "/dev/comedi0: subdevice 2 is digital output, cannot read inputs"},
        {"comedi:/dev/comedi1?out=0", KESTO_E_CONFIG,
         "/dev/comedi1: subdevice 0 is analog input, cannot drive outputs"},
        {"comedi:/dev/comedi0?in=9", KESTO_E_CONFIG, "/dev/comedi0: no subdevice 9 (it has 3"},
        {"comedi:/dev/comedi0?out=0&in=0", KESTO_E_CONFIG,
         "/dev/comedi0: line 0 of subdevice 0 is in both out and in"},
        {"comedi:/dev/comedi2?out=0:0-7&in=0:7-14", KESTO_E_CONFIG,
         "/dev/comedi2: line 7 of subdevice 0 is in both out and in"},
        {"comedi:/dev/comedi8", KESTO_E_CONFIG,
         "/dev/comedi8: no digital input or digital I/O subdevice besides 0, cannot read inputs "
         "(it has 1: 0 digital I/O)"},
        {"comedi:/dev/comedi4", KESTO_E_CONFIG,
         "/dev/comedi4: no digital output or digital I/O subdevice, cannot drive outputs (it has "
         "2: 0 analog input, 1 digital input)"},
        {"comedi:/dev/comedi0?out=2:0-4", KESTO_E_CONFIG,
         "/dev/comedi0: line 4 is beyond subdevice 2 (it has 4 lines, 0-3)"},
        {"comedi:/dev/comedi3", KESTO_E_CONFIG, "/dev/comedi3: subdevice 0 has no lines"},
        {"comedi:/dev/comedi0?in=1:0,5", KESTO_E_CONFIG,
         "/dev/comedi0: line 5 is beyond subdevice 1 (it has 5 lines, 0-4)"},
        {"comedi:/dev/comedi1?out=4:0,32&in=3", KESTO_E_CONFIG,
         "/dev/comedi1: out lines 0 and 32 are 32 or more apart (one call reaches 32 channels)"},
        {"comedi:/dev/comedi0?active_low=2:4", KESTO_E_CONFIG,
         "/dev/comedi0: active_low line 4 of subdevice 2 is in neither out nor in"},
        {"comedi:/dev/comedi0?active_low=7", KESTO_E_CONFIG,
         "/dev/comedi0: active_low line 7 is in neither out nor in"},
        {"comedi:/dev/comedi7", KESTO_E_IO,
         "/dev/comedi7: cannot make line 0 of subdevice 0 an output: Input/output error"},
    };
    for (const refused_line &r : cases) {
        SCOPED_TRACE(r.line);
        uint16_t status = open(r.line);
        expect_refused(r, status, err);
        // Counted before the close below, so that it is the failed open which must have released
        // the handle.
        EXPECT_EQ(fake_comedi::open_handles(), 0) << "a failed open keeps nothing";
        CloseDriver();
    }
}

TEST_F(ComediBoard, MissingNodeSaysWhichKernelStepIsMissing)
{
    ASSERT_EQ(open("comedi:/dev/comedi9"), KESTO_E_IO);
    // The advice depends on whether the comedi module is loaded on the machine running the test,
    // so the expected text is chosen by the presence of /proc/comedi.
    if (access("/proc/comedi", F_OK) != 0)
        EXPECT_NE(err.find("the comedi kernel module is not loaded (modprobe comedi, then the "
                           "card's driver module"),
                  std::string::npos)
            << err;
    else
        EXPECT_NE(err.find("no Comedi driver has made it (modprobe the card's driver module; a "
                           "board without plug and play needs the comedi module loaded with "
                           "comedi_num_legacy_minors=N and 'comedi_config /dev/comedi9 DRIVER "
                           "IOBASE')"),
                  std::string::npos)
            << err;
}

TEST_F(ComediBoard, PermissionDeniedNamesTheGroupThatOwnsTheNode)
{
    // A real file stands in for the node, so that its group can be looked up.
    TempDir dir;
    // The path is absolute, so it serves both as the fake card's key and as a real file for stat.
    // The file belongs to whichever group the system gave it, and the test works out the expected
    // text from that.
    std::string node = dir.write("comedi0", "");
    cards()[node] = parport();
    cards()[node].open_error = EACCES;
    struct stat st;
    ASSERT_EQ(stat(node.c_str(), &st), 0);
    group *g = getgrgid(st.st_gid);
    // A group id with no entry in the group database has no name, so the number is expected
    // instead.
    std::string owner =
        g ? "group '" + std::string(g->gr_name) + "'" : "group " + std::to_string(st.st_gid);
    ASSERT_EQ(open("comedi:" + node), KESTO_E_IO);
    EXPECT_EQ(count_lines(err), 1) << err;
    EXPECT_NE(err.find(node + ": permission denied (the node belongs to " + owner),
              std::string::npos)
        << err;
    // Joining the root group is not the advice for a node owned by group 0; a udev rule that hands
    // it to another group is. Which branch runs depends on who runs the test.
    EXPECT_NE(err.find(st.st_gid == 0 ? "install a udev rule such as 60-kesto-comedi.rules that "
                                        "gives it to group 'iocard'"
                                      : ": add the user to it and log in again"),
              std::string::npos)
        << err;
}

// --- failures while running ---

TEST_F(ComediBoard, AnIoFailureIsReportedOncePerStreak)
{
    ASSERT_EQ(open("comedi:/dev/comedi0"), KESTO_OK) << err;
    // From here each call reaches the card and fails. The first failure prints a line and the two
    // reads after it stay silent, though all three return the error.
    cards()["/dev/comedi0"].io_error = EIO;
    testing::internal::CaptureStderr();
    uint16_t word;
    EXPECT_EQ(WriteDigitalOutput(0, 0, 0, 1), KESTO_E_IO);
    EXPECT_EQ(read(8, &word), KESTO_E_IO);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(read(0, &word), KESTO_E_IO);
    // Clearing the error ends the streak. A read succeeds where a write had failed first, so the
    // streak belongs to the board and not to one direction.
    cards()["/dev/comedi0"].io_error = 0;
    EXPECT_EQ(read(8, &word), KESTO_OK);
    std::string lines = testing::internal::GetCapturedStderr();
    // The whole output is compared, so one extra line for either read would fail the test.
    EXPECT_EQ(lines, "kesto: comedi /dev/comedi0: write failed: Input/output error\n"
                     "kesto: comedi /dev/comedi0: working again\n");
    EXPECT_EQ(fake_comedi::open_attempts().size(), 1u) << "an I/O error is not a lost card";
}

TEST_F(ComediBoard, ACardThatGoesAwayIsOfflineAndReopenedAtMostOnceASecond)
{
    ASSERT_EQ(open("comedi:/dev/comedi0"), KESTO_OK) << err;
    ASSERT_EQ(WriteDigitalOutput(0, 0, 0, 0x3), KESTO_OK);
    // The driver is not told of the loss; the next read discovers it.
    cards()["/dev/comedi0"].gone = true;
    testing::internal::CaptureStderr();
    uint16_t word;
    EXPECT_EQ(read(8, &word), KESTO_E_OFFLINE);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(fake_comedi::open_handles(), 0) << "a lost card's handle is closed at once";
    // Taken after the read that found the card gone, so that any later growth would come from an
    // offline call reaching for the card.
    size_t calls = fake_comedi::bitfield_calls().size();
    // This call fails, but its word is remembered and replaces 0x3 as the one to restore when the
    // card returns.
    EXPECT_EQ(WriteDigitalOutput(0, 0, 0, 0x5), KESTO_E_OFFLINE);
    EXPECT_EQ(read(0, &word), KESTO_E_OFFLINE);
    EXPECT_EQ(fake_comedi::bitfield_calls().size(), calls) << "offline calls touch no card";

    // Still gone: calls go on failing at once, with a new open tried no more than once a second.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Calls are repeated as fast as possible, so the number of opens shows the driver's own
    // pacing. The deadline keeps the test from hanging if no retry comes.
    while (fake_comedi::open_attempts().size() < 3 && std::chrono::steady_clock::now() < deadline)
        ASSERT_EQ(read(8, &word), KESTO_E_OFFLINE);
    // Entry 0 is the open at the start of the test, so the pace is measured between the two
    // retries, entries 1 and 2.
    const auto &attempts = fake_comedi::open_attempts();
    ASSERT_EQ(attempts.size(), 3u) << "the first open and two retries";
    // The fake stamps an attempt a moment after the backend read its clock to schedule it.
    EXPECT_GE(attempts[2] - attempts[1], std::chrono::milliseconds(999));

    // Replugged: the card comes back blank, and gets the last word asked for while it was gone.
    cards()["/dev/comedi0"] = parport();
    // The loop needs no body, as the read itself makes the driver try the open once its second has
    // passed.
    while (read(8, &word) == KESTO_E_OFFLINE && std::chrono::steady_clock::now() < deadline) {
    }
    // Only reads were made since the card returned, so the driver must have restored the word
    // itself while reopening. The value is 0x5, asked for while offline, and not the 0x3 that last
    // reached the old card.
    EXPECT_EQ(sub("/dev/comedi0", 2).held, 0x5u);
    EXPECT_EQ(read(0, &word), KESTO_OK);
    EXPECT_EQ(word, 0x5);
    std::string lines = testing::internal::GetCapturedStderr();
    // The write and reads that failed later in the outage add no lines: one marks the loss and one
    // the return.
    EXPECT_EQ(lines, "kesto: comedi /dev/comedi0: read failed: No such device; the card is gone, "
                     "opening it again once a second\n"
                     "kesto: comedi /dev/comedi0: the card is back\n");
}

TEST_F(ComediBoard, AWriteThatFindsTheCardBackWritesOnce)
{
    ASSERT_EQ(open("comedi:/dev/comedi0"), KESTO_OK) << err;
    cards()["/dev/comedi0"].gone = true;
    testing::internal::CaptureStderr();
    // This finds the card gone and leaves 0x1 waiting to be restored.
    EXPECT_EQ(WriteDigitalOutput(0, 0, 0, 0x1), KESTO_E_OFFLINE);
    cards()["/dev/comedi0"] = parport();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    uint16_t status = KESTO_E_OFFLINE;
    while (status == KESTO_E_OFFLINE && std::chrono::steady_clock::now() < deadline) {
        // Cleared before every try, so after the loop the log holds only what the successful write
        // sent. If 0x1 were restored before 0x2 was written, there would be two entries and the
        // outputs would briefly show a stale word.
        fake_comedi::bitfield_calls().clear();
        status = WriteDigitalOutput(0, 0, 0, 0x2);
    }
    // Ends the capture before the checks, which may leave the test early. The text is dropped
    // because the test above already compares it.
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, KESTO_OK);
    ASSERT_EQ(fake_comedi::bitfield_calls().size(), 1u) << "the newer word only";
    EXPECT_EQ(sub("/dev/comedi0", 2).held, 0x2u);
}

TEST_F(ComediBoard, CloseReleasesTheCard)
{
    ASSERT_EQ(open("comedi:/dev/comedi0"), KESTO_OK) << err;
    // Without seeing the handle open first, a count of 0 after the close would prove nothing.
    EXPECT_EQ(fake_comedi::open_handles(), 1);
    CloseDriver();
    EXPECT_EQ(fake_comedi::open_handles(), 0);
}

// RTLD_NOLOAD makes dlopen report a library only if it is already in the process, so a null result
// means it was never brought in, and the check does not load it.
TEST(ComediSeam, TheRealComedilibIsNotLoaded)
{
    // Every call the backend makes must reach the fake; one that did not would pull libcomedi in.
    EXPECT_EQ(dlopen("libcomedi.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

} // namespace
