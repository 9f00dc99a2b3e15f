// The Modbus RTU backend on a pseudo-terminal pair: the independent pymodbus RTU server answering
// two units, and a serial peer that misbehaves on purpose.
#include "config.h"
#include "kesto.h"
#include "rtu_fault_case.h"
#include "run_as_user.h"
#include "serial_line.h"
#include "timed_board.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

using namespace std::chrono_literals;

// For lines served by pymodbus: in Python, on a loaded machine, it may answer later than a
// module would at 9600 baud.
const std::string slack = "&timeout_ms=90";

// Descriptors of this process open on the device (a link is followed).
int opensOf(const std::string &device)
{
    // The device path may be a link, while the entries of /proc/self/fd name the real device, so
    // the link is resolved before comparing. canonical throws when the path does not exist, so
    // this can be called only while the line is plugged in.
    std::filesystem::path target = std::filesystem::canonical(device);
    int n = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // The comparison binds tighter than +=, so a matching entry adds 1 and any other adds 0. A
        // descriptor can vanish between listing and reading; then ec is set and the empty path
        // returned matches nothing, instead of an exception ending the test.
        n += std::filesystem::read_symlink(entry.path(), ec) == target;
    }
    return n;
}

// ---- board lines ----

TEST(RtuLine, AcceptsDevicesAndEveryParameterAtItsLimits)
{
    // The base addresses are the highest that leave room for the whole mapping. Two ports of eight
    // channels make 16 words: as coils that is 256 addresses, 65280 to 65535, and as registers 16
    // addresses, 65520 to 65535. Likewise gap_ms=40 with timeout_ms=50 uses up exactly the 90 ms a
    // call may take.
    for (const char *line : {
             "modbus-rtu:/dev/ttyUSB0?unit=1",
             "modbus-rtu:ttyUSB0?unit=247&baud=115200&parity=E&coils=65280&inputs=65280&"
             "timeout_ms=90",
             "modbus-rtu:/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0?unit=3&"
             "baud=19200&stop=2",
             "modbus-rtu:/dev/ttyS0?baud=4800&parity=O&unit=1&coils=0&inputs=0",
             "modbus-rtu:/dev/ttyUSB0?unit=1&timeout_ms=24", // just fits at 9600
             "modbus-rtu:/dev/ttyUSB0?unit=1&out=holding:65520&in=input:65520&write=single",
             "modbus-rtu:/dev/ttyUSB0?unit=1&coils=16&in=coils:512&gap_ms=40&timeout_ms=50",
             "modbus-rtu:/dev/ttyUSB0?unit=1&baud=4800&gap_ms=40", // a default timeout that fits
             // A word's sixteen coil writes need not fit one call: the next calls finish it.
             "modbus-rtu:/dev/ttyUSB0?unit=1&baud=115200&write=single",
             "modbus-rtu:/dev/ttyUSB0?unit=1&write=single",
             "modbus-rtu:/dev/ttyUSB0?unit=1&baud=115200&write=single&timeout_ms=20",
             "modbus-rtu:/dev/ttyUSB0?unit=1&baud=38400&write=single&timeout_ms=10",
             "modbus-rtu:/dev/ttyUSB0?unit=1&rs485=kernel",
             "modbus-rtu:/dev/ttyUSB0?unit=1&rs485=rts&rts_delay_us=10000",
             "modbus-rtu:/dev/ttyUSB0?unit=1&rs485=rts-inverted&rts_delay_us=0",
             "modbus-rtu:/dev/ttyUSB0?unit=1&rs485=auto",
             "modbus-rtu:/dev/ttyUSB0?unit=1&echo=on",
             "modbus-rtu:/dev/ttyUSB0?unit=1&echo=off&rs485=rts",
         }) {
        // An empty string from lineError means the line was accepted. Any other text is the reason
        // for the refusal and shows up in the failure output beside the line.
        EXPECT_EQ(lineError(kesto_modbus_rtu_backend, line), "") << line;
    }
}

TEST(RtuLine, RejectsWithTheReason)
{
    // A valid start for the lines below, so that what follows it is the one thing wrong. It has no
    // unit, which is why the other cases add unit= themselves and the baud=9600 case fails for
    // lack of one.
    const std::string d = "modbus-rtu:/dev/ttyUSB0?";
    struct Case {
        std::string line;
        const char *reason;
    } cases[] = {
        {"modbus-rtu://plc?unit=1",
         "expected modbus-rtu:DEVICE?unit=N[&baud=B][&parity=N|E|O][&stop=1|2] (no '//', e.g. "
         "modbus-rtu:/dev/ttyUSB0?unit=1)"},
        {d + "baud=9600", "unit=N is required: the address of the module on the line (1-247)"},
        {d + "unit=0", "unit must be 1-247, not '0'"},
        {d + "unit=248", "unit must be 1-247, not '248'"},
        {d + "unit=1&baud=14400", "baud must be a standard rate (1200, 2400, 4800, 9600, 19200, "
                                  "38400, 57600 or 115200), not '14400'"},
        {d + "unit=1&baud=600", "baud must be 1200-115200, not '600'"},
        {d + "unit=1&parity=e", "parity must be N, E or O, not 'e'"},
        {d + "unit=1&stop=3", "stop must be 1-2, not '3'"},
        {d + "unit=1&parity=E&stop=2",
         "stop=2 needs parity=N (a character is 11 bits: with parity, 1 stop bit)"},
        {d + "unit=1&baud=2400", "baud=2400 cannot fit a request and its reply in 90 ms (94 ms on "
                                 "the wire at 2400 8N1); the least rate that fits is 4800"},
        {d + "unit=1&timeout_ms=20", "timeout_ms=20 cannot fit a request and its reply at 9600 8N1 "
                                     "(24 ms on the wire); the least rate that fits it is 19200"},
        {d + "unit=1&baud=4800&parity=E&timeout_ms=50",
         "timeout_ms=50 cannot fit a request and its reply at 4800 8E1 (52 ms on the wire); the "
         "least rate that fits it is 9600"},
        {d + "unit=1&baud=115200&timeout_ms=3",
         "timeout_ms=3 cannot fit a request and its reply at 115200 8N1 (4 ms on the wire); no "
         "rate up to 115200 fits it (4 ms at the least)"},
        {d + "unit=1&timeout_ms=91", "timeout_ms must be 1-90, not '91'"},
        {d + "unit=1&baud=9600&baud=9600", "parameter 'baud' given twice"},
        {d + "unit=1&host=plc", "unknown parameter 'host' (known: unit, coils, inputs, timeout_ms, "
                                "out, in, write, gap_ms, baud, parity, stop, rs485, rts_delay_us, "
                                "echo)"},
        {d + "unit=1&inputs=0&in=input:0",
         "inputs= and in= both say where the inputs are: give one of them (inputs=B is short for "
         "in=discrete:B)"},
        // Who switches the line's direction.
        {d + "unit=1&rs485=half", "rs485 must be auto, kernel, rts or rts-inverted, not 'half'"},
        {d + "unit=1&rts_delay_us=100", "rts_delay_us needs rs485=rts or rs485=rts-inverted (the "
                                        "library switches RTS only then)"},
        {d + "unit=1&rs485=kernel&rts_delay_us=100",
         "rts_delay_us needs rs485=rts or rs485=rts-inverted (the library switches RTS only then)"},
        {d + "unit=1&rs485=rts&rts_delay_us=10001", "rts_delay_us must be 0-10000, not '10001'"},
        {d + "unit=1&echo=yes", "echo must be on or off, not 'yes'"},
        {d + "unit=1&echo=ON", "echo must be on or off, not 'ON'"},
        // A request's gap and RTS delays beside its timeout, and a word's sixteen coil writes,
        // in one call.
        {d + "unit=1&timeout_ms=90&gap_ms=1",
         "timeout_ms=90 and gap_ms=1 cannot fit in one call of 90 ms"},
        {d + "unit=1&timeout_ms=85&rs485=rts&rts_delay_us=5000",
         "timeout_ms=85 and the RTS switching (rts_delay_us=5000 before and after each request, "
         "and the request's 12 ms on the wire) cannot fit in one call of 90 ms"},
        {d + "unit=1&timeout_ms=80&gap_ms=1&rs485=rts-inverted",
         "timeout_ms=80 and gap_ms=1 and the RTS switching (rts_delay_us=1042 before and after "
         "each request, and the request's 12 ms on the wire) cannot fit in one call of 90 ms"},
    };
    // The whole message is compared, so changing a word in the backend's text means changing it
    // here. The last cases add up the time of one call: 85 ms timeout, 2 x 5 ms RTS delay and 12
    // ms on the wire make 107 ms, and 80 + 1 + 2 x 1.042 + 12 ms make about 95 ms, both over 90.
    for (const Case &c : cases) {
        EXPECT_EQ(lineError(kesto_modbus_rtu_backend, c.line), c.reason) << c.line;
    }
}

// ---- boards that share a device ----

TEST(RtuTable, OneDeviceWithTwoSettingsIsRefusedNamingBothLines)
{
    struct Case {
        const char *text;
        const char *error; // "" when the table is good
    } cases[] = {
        {"modbus-rtu:/dev/ttyUSB0?unit=1\n"
         "# another line\n"
         "modbus-rtu:/dev/ttyUSB1?unit=1&baud=19200\n"
         "modbus-rtu:/dev/ttyUSB0?unit=2&baud=19200\n",
         "t.conf:4: modbus-rtu: /dev/ttyUSB0 is set to 19200 8N1 here but to 9600 8N1 on line 1 "
         "(boards on one device share its settings)"},
        {"sim:\nmodbus-rtu:ttyS1?unit=1&parity=E\nmodbus-rtu:/dev/ttyS1?unit=2&parity=E\n"
         "modbus-rtu:/dev/ttyS1?unit=3&parity=O\n",
         "t.conf:4: modbus-rtu: /dev/ttyS1 is set to 9600 8O1 here but to 9600 8E1 on line 2 "
         "(boards on one device share its settings)"},
        {"modbus-rtu:/dev/ttyUSB0?unit=1\nmodbus-rtu:/dev/ttyUSB0?unit=2&gap_ms=5&rs485=rts\n",
         "t.conf:2: modbus-rtu: /dev/ttyUSB0 is set to 9600 8N1 gap_ms=5 rs485=rts "
         "rts_delay_us=1042 here but to 9600 8N1 on line 1 (boards on one device share its "
         "settings)"},
        // Whether the adapter hears itself is the line's, not a unit's.
        {"modbus-rtu:/dev/ttyUSB0?unit=1&echo=on\nmodbus-rtu:/dev/ttyUSB0?unit=2\n",
         "t.conf:2: modbus-rtu: /dev/ttyUSB0 is set to 9600 8N1 here but to 9600 8N1 echo=on on "
         "line 1 (boards on one device share its settings)"},
        {"modbus-rtu:/dev/ttyUSB0?unit=1&echo=on\nmodbus-rtu:/dev/ttyUSB0?unit=2&echo=on\n"
         "modbus-rtu:/dev/ttyUSB1?unit=1\n",
         ""},
        // Units, mappings, write modes and timeouts are each board's own.
        {"modbus-rtu:/dev/ttyUSB0?unit=1\nmodbus-rtu:/dev/ttyUSB0?unit=2&coils=16&timeout_ms=90\n"
         "modbus-rtu:/dev/ttyUSB0?unit=1&inputs=256\n"
         "modbus-rtu:/dev/ttyUSB0?unit=3&out=holding:0&in=input:0&write=single\n",
         ""},
    };
    // kesto_boards_open is not called here, so a conflict has to be found while parsing, before
    // any device is touched. The return value and the message are checked separately because they
    // must agree: a good table leaves the message empty.
    for (const Case &c : cases) {
        std::vector<kesto_board> boards;
        std::string err;
        bool ok = kesto_config_parse("t.conf", c.text, strlen(c.text), &boards, &err);
        EXPECT_EQ(ok, c.error[0] == '\0') << c.text;
        EXPECT_EQ(err, c.error) << c.text;
    }
}

TEST(RtuTable, BoardsOnOneDeviceShareOnePortOpenUntilTheLastCloses)
{
    // The pair is declared before the server and the boards, so it is destroyed after them and
    // both ends of the line outlive their users.
    PtyPair line;
    RtuServer server(line.far(), {1, 2});
    std::string text =
        rtu(line.near(), "unit=1" + slack) + "\n" + rtu(line.near(), "unit=2" + slack) + "\n";
    std::vector<kesto_board> boards;
    std::string err;
    ASSERT_TRUE(kesto_config_parse("t.conf", text.data(), text.size(), &boards, &err)) << err;
    ASSERT_EQ(kesto_boards_open(&boards, &err), KESTO_OK) << err;
    EXPECT_EQ(opensOf(line.near()), 1);

    // Port 0 channel 1 is the second word of the mapping, so its bits land on coils 16 to 31. The
    // index is looked up in the vector at the time of the call, so the same number can mean
    // another board once one has been erased.
    auto write = [&](size_t board, uint16_t word) {
        return kesto_backend_write(*boards[board].backend, boards[board].state, 0, 1, word);
    };
    EXPECT_EQ(write(0, 0x1111), KESTO_OK);
    EXPECT_EQ(write(1, 0x2222), KESTO_OK);
    EXPECT_EQ(server.coils(1, 16), 0x1111) << "each request carries its board's unit";
    EXPECT_EQ(server.coils(2, 16), 0x2222);

    // The board erased is the first in the table, so the port must not belong to whichever board
    // came first. Closing it here would leave unit 2 with a dead descriptor.
    boards.erase(boards.begin());
    EXPECT_EQ(opensOf(line.near()), 1) << "the second board still uses the port";
    // Index 0 now means the board of unit 2, the former second one, so the word is looked for on
    // unit 2's coils.
    EXPECT_EQ(write(0, 0x3333), KESTO_OK);
    EXPECT_EQ(server.coils(2, 16), 0x3333);
    // The last user of the port goes away here, and the descriptor count must drop from 1 to 0.
    boards.clear();
    EXPECT_EQ(opensOf(line.near()), 0);
}

// At 9600 baud a word's sixteen single coil writes do not fit one call: each call sends what
// fits and says the rest is still going out, never that the unit did not answer, until every
// word asked for is on the module's coils.
TEST(RtuSingleWrites, EveryWordIsWrittenInTheEndAndEachCallSaysWhereItIs)
{
    PtyPair line;
    RtuServer server(line.far(), {1});
    Board board(rtu(line.near(), "unit=1&write=single" + slack));
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    // Capturing starts after the open, so what is compared with an empty string below is what the
    // writes themselves print.
    testing::internal::CaptureStderr();
    // The three words cover different amounts of change: 0xFFFF sets all sixteen coils of channel
    // 0, 0x8001 sets just the two outermost coils of channel 5, and 0x00F0 then has to clear
    // twelve of the coils set by the first word.
    const uint16_t words[][2] = {{0, 0xFFFF}, {5, 0x8001}, {0, 0x00F0}};
    for (const auto &w : words) {
        uint16_t status = board.write(0, w[0], w[1]);
        int calls = 1;
        // The same word is passed again until the status is something other than pending, since a
        // further call carries on with the coils still to be sent. The limit of 40 calls turns a
        // write that makes no progress into a failed expectation instead of an endless loop.
        for (; status == KESTO_E_PENDING && calls < 40; calls++)
            status = board.write(0, w[0], w[1]);
        EXPECT_EQ(status, KESTO_OK) << "channel " << w[0] << " after " << calls << " calls";
    }
    // Channel 0 was written twice, so its coils must show the third word and nothing left over
    // from 0xFFFF. Channel 5 starts at coil 80 and must be untouched by the writes around it.
    EXPECT_EQ(server.coils(1, 0), 0x00F0);
    EXPECT_EQ(server.coils(1, 5 * 16), 0x8001);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "every request was answered";
    board.report("single coil writes at 9600");
}

TEST(RtuUnits, ASilentUnitCostsOnlyItsOwnCallsAndTheOthersKeepAnswering)
{
    PtyPair line;
    RtuServer server(line.far(), {1, 2});
    // Unit 5 is on the line's table but nobody answers for it.
    std::string text = rtu(line.near(), "unit=1" + slack) + "\n" +
                       rtu(line.near(), "unit=5" + slack) + "\n" +
                       rtu(line.near(), "unit=2" + slack) + "\n";
    // The order in the table gives the indexes used below: 0 is unit 1, 1 is the silent unit 5,
    // and 2 is unit 2. With the silent unit in the middle, an answering board is asked after it in
    // every round.
    std::vector<kesto_board> boards;
    std::string err;
    ASSERT_TRUE(kesto_config_parse("t.conf", text.data(), text.size(), &boards, &err)) << err;
    ASSERT_EQ(kesto_boards_open(&boards, &err), KESTO_OK) << err;
    auto longest = std::chrono::microseconds(0);
    // Runs any call, keeps the longest duration seen so far and passes the status through, so the
    // expectations below can wrap reads and writes without timing code of their own. The steady
    // clock is used because it cannot jump when the system time is changed.
    auto timed = [&](auto call) {
        auto start = std::chrono::steady_clock::now();
        uint16_t status = call();
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
        return status;
    };
    // Channel 8 is the first input channel, so it reads the word set at input address 0 of the
    // board's unit.
    auto read = [&](size_t board, uint16_t *word) {
        return timed([&] {
            return kesto_backend_read(*boards[board].backend, boards[board].state, 0, 8, word);
        });
    };
    auto write = [&](size_t board, uint16_t word) {
        return timed([&] {
            return kesto_backend_write(*boards[board].backend, boards[board].state, 0, 0, word);
        });
    };
    // The two units hold different inputs, so a reply attributed to the wrong unit would show up
    // as the wrong word.
    server.setInputs(1, 0, 0x0F01);
    server.setInputs(2, 0, 0x0F02);
    testing::internal::CaptureStderr();
    for (uint16_t round = 0; round < 3; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A value that no unit holds, so that finding 0 after the timed-out read proves that the
        // read cleared the word and did not just leave it alone.
        uint16_t word = 0xDEAD;
        EXPECT_EQ(read(1, &word), KESTO_E_TIMEOUT) << "asked again on every call";
        EXPECT_EQ(word, 0);
        EXPECT_EQ(read(0, &word), KESTO_OK);
        EXPECT_EQ(word, 0x0F01);
        // The top bits tell the unit and the low bits the round, so a word that reached the wrong
        // unit or was left from an earlier round can be recognised. After rounds 0 to 2, unit 2
        // must hold 0x4002.
        EXPECT_EQ(write(1, 0x8000 | round), KESTO_E_TIMEOUT);
        EXPECT_EQ(write(2, 0x4000 | round), KESTO_OK);
        EXPECT_EQ(read(2, &word), KESTO_OK);
        EXPECT_EQ(word, 0x0F02);
    }
    EXPECT_EQ(server.coils(2, 0), 0x4002);
    EXPECT_EQ(server.coils(1, 0), 0) << "unit 5's words went to nobody else";
    std::string said = testing::internal::GetCapturedStderr();
    // Six calls to unit 5 timed out, three reads and three writes, yet a single message is
    // expected in all. The count is taken over the whole output, so a message about unit 1 or 2
    // would fail it as well.
    EXPECT_EQ(count(said, "kesto: "), 1) << said;
    // Unit 5 never answered since the line was opened: the message says what to check.
    EXPECT_EQ(count(said, "unit 5: no answer since the line was opened (Connection timed out): "
                          "check the unit id, baud rate and parity, or find the unit with "
                          "kesto-io scan 'modbus-rtu:" +
                              line.near() + "?timeout_ms=90'"),
              1)
        << said;
    // The longest call is printed but not checked, so a slow machine cannot fail the test here.
    std::printf("[ measured ] silent unit beside two answering ones: longest call %.2f ms\n",
                longest.count() / 1000.0);
}

// ---- open ----

TEST(RtuOpen, FailsNamingTheDeviceAndTheReason)
{
    PtyPair line;
    std::string file = line.near() + ".txt";
    std::ofstream(file) << "not a tty\n";
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process. The lock taken next belongs to this open file description, so the backend's own
    // open conflicts with it although both are in one process.
    int holder = open(line.near().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    struct Case {
        std::string what, device;
        uint16_t status;
        std::string reason;
    } cases[] = {
        {"device missing", line.near() + "-missing", KESTO_E_OFFLINE,
         "no such device (is the adapter plugged in? the stable names of serial adapters are "
         "under /dev/serial/by-id/)"},
        {"a regular file", file, KESTO_E_IO, "not a serial device"},
        {"a device that is no tty", "/dev/null", KESTO_E_IO, "not a serial device"},
        {"device busy", line.near(), KESTO_E_IO, "busy: another program holds it"},
    };
    for (const Case &c : cases) {
        // Counted after the holder was opened, so the holder is in both numbers. The inner block
        // destroys the board before the second count, and a descriptor leaked on any of the
        // failure paths shows as a difference.
        int before = openDescriptors();
        {
            Board board(rtu(c.device, "unit=1"));
            EXPECT_EQ(board.opened(), c.status) << c.device;
            EXPECT_EQ(board.error(), "cannot open " + c.device + ": " + c.reason);
            board.report("open, " + c.what);
        }
        EXPECT_EQ(openDescriptors(), before) << c.device;
    }
    // Closing the one descriptor of that open also releases its flock, so the same device that was
    // busy a moment ago must now open.
    close(holder);
    Board free(rtu(line.near(), "unit=1"));
    EXPECT_EQ(free.opened(), KESTO_OK) << "once the other program let go: " << free.error();
}

// A pseudo-terminal has neither an RS-485 mode nor modem lines (ENOTTY), as a USB adapter without
// them: the open fails saying so and what to try, and lets go of the device.
TEST(RtuOpen, AnRs485ModeTheDeviceCannotDoFailsSayingWhatToTry)
{
    PtyPair line;
    // Shared ending of both RTS cases; each puts its own rs485 value in front, so the message must
    // name the mode as it was written in the line.
    const std::string no_rts = ": the device has no RTS line to switch (Inappropriate ioctl for "
                               "device); try rs485=kernel, or rs485=auto if the adapter switches "
                               "direction by itself";
    struct Case {
        std::string query, reason;
    } cases[] = {
        {"&rs485=kernel", "rs485=kernel: the serial driver has no RS-485 mode (Inappropriate "
                          "ioctl for device); try rs485=rts or rs485=rts-inverted if the adapter "
                          "switches direction by RTS, or rs485=auto if it switches by itself"},
        {"&rs485=rts", "rs485=rts" + no_rts},
        {"&rs485=rts-inverted&rts_delay_us=200", "rs485=rts-inverted" + no_rts},
    };
    // As above, the board is gone before descriptors are counted again. Here the device itself has
    // been opened before the mode is refused, so a missed close on that path would be seen.
    for (const Case &c : cases) {
        int before = openDescriptors();
        {
            Board board(rtu(line.near(), "unit=1" + c.query));
            EXPECT_EQ(board.opened(), KESTO_E_IO) << c.query;
            EXPECT_EQ(board.error(), "cannot open " + line.near() + ": " + c.reason);
        }
        EXPECT_EQ(openDescriptors(), before) << c.query;
    }
    // The same line opens without an RS-485 mode to set, which shows that the failures above came
    // from the mode and that none of them still holds the device.
    Board adapter(rtu(line.near(), "unit=1&rs485=auto"));
    EXPECT_EQ(adapter.opened(), KESTO_OK) << adapter.error();
}

// What a user who is not root is told: a device of a group the user is not in, by the group, and
// a device another program has opened exclusively (TIOCEXCL, which root would get past).
TEST(RtuOpen, AUserIsToldWhatStandsInTheWay)
{
    // Changing the device's owner and switching to another user both need root, so without it the
    // test is skipped, not failed.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to drop to a user who may not open the pseudo-terminal";
    PtyPair line;
    // The user needs search permission on the directory holding the link; without it the open
    // would fail there and the device's own permissions would not be what is tested.
    std::filesystem::permissions(std::filesystem::path(line.near()).parent_path(),
                                 std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    std::string device = std::filesystem::canonical(line.near());
    group *dialout = getgrnam("dialout");
    ASSERT_NE(dialout, nullptr) << "no group dialout on this machine";
    struct Case {
        gid_t owner;  // the device's group, mode 0660
        gid_t member; // the one group of the user
        bool held;    // another program has the device open with TIOCEXCL
        std::string reason;
    } cases[] = {
        {0, 65534, false,
         "permission denied (the device belongs to group 'root': add the user to it and log in "
         "again)"},
        {dialout->gr_gid, 65534, false,
         "permission denied (the device belongs to group 'dialout': join it with sudo usermod -a "
         "-G dialout \"$USER\" and log in again)"},
        {dialout->gr_gid, dialout->gr_gid, true, "busy: another program holds it"},
    };
    for (const Case &c : cases) {
        // Root owns the device and mode 0660 gives others nothing, so for the unprivileged user
        // access depends on the group alone. In the third case the user is in that group, which
        // gets the open past the permission check and on to the exclusive hold.
        ASSERT_EQ(chown(device.c_str(), 0, c.owner), 0);
        ASSERT_EQ(chmod(device.c_str(), 0660), 0);
        int holder = c.held ? open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        if (c.held) {
            ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
        }
        // As nobody, in the one group the case gives; the child says what the open said.
        const RunResult nobody = run_as_user(65534, {c.member}, [&] {
            // The one string collects the outcome of whichever step ends the attempt: a parse
            // error, an open error, or the word opened. It reaches the parent through stderr, so
            // an open that succeeds by mistake fails the comparison with a readable text.
            std::string message;
            kesto_uri uri;
            kesto_uri_parse(rtu(line.near(), "unit=1"), &uri, &message);
            void *board = kesto_modbus_rtu_backend.parse(&uri, &message);
            // A null board means that the line was not parsed; the short circuit then skips the
            // open and leaves the parser's message in place.
            if (board && kesto_modbus_rtu_backend.open(board, &message) == KESTO_OK)
                message = "opened";
            fputs(message.c_str(), stderr);
            return 0;
        });
        const std::string &said = nobody.err;
        if (holder >= 0)
            close(holder);
        EXPECT_EQ(said, "cannot open " + line.near() + ": " + c.reason);
    }
}

// ---- faults ----

// A unit that gets its first request wrong and then behaves.
class RtuPeerFault : public testing::TestWithParam<UnitFault>
{
};

TEST_P(RtuPeerFault, IsNamedThenRecoveredWithoutAStaleReply)
{
    // Hands over the whole check with a plain pseudo-terminal pair as the line. The fault's mode
    // serves as the label, so results can be told apart.
    expectUnitFaultNamedThenRecovered<PtyPair>(GetParam(), "unit=1", GetParam().mode);
}

// Makes one test for each entry of unit_faults, named by unitFaultName, so a fault added to that
// list is covered here without further code.
INSTANTIATE_TEST_SUITE_P(Modes, RtuPeerFault, testing::ValuesIn(unit_faults), unitFaultName);

// ---- single writes and refusals ----

// A register is one request whatever changed.  (Single coil writes, the same code over either
// transport, are shown on Modbus TCP: on a line they need 115200 baud and a timeout of at most
// 14 ms, which a loaded machine's pseudo-terminals do not always keep.)
TEST(RtuWrites, SingleRegisterWritesSendOneRequestAWord)
{
    PtyPair line;
    // With a count of 0 the peer misbehaves on no request at all; it serves here for its log of
    // requests.
    RtuBadPeer peer(line.far(), "silent", 0);
    Board board(rtu(line.near(), "unit=1&timeout_ms=90&out=holding:3&write=single"));
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    // The second word repeats the first and the third differs from it in one bit, yet each must
    // cost exactly one request. Port 1 channel 7 is word 15 of the mapping, so with out=holding:3
    // the register is 3 + 15 = 18, logged as function 6 at address 18. The expected text stays a
    // single entry each time, so reading the log also empties it.
    for (uint16_t word : {0x1234, 0x1234, 0x1235}) {
        EXPECT_EQ(board.write(1, 7, word), KESTO_OK);
        EXPECT_EQ(peer.requests(), "6@18") << "word " << word;
    }
    uint16_t word = 0;
    EXPECT_EQ(board.read(1, 7, &word), KESTO_OK);
    EXPECT_EQ(word, 0x1235);
    // Reading an output channel asks the module, with function 3 at the same register, and does
    // not answer from the word last written.
    EXPECT_EQ(peer.requests(), "3@18");
}

TEST(RtuFault, ARefusalIsNamedOnceAndKeepsTheUnitAnswering)
{
    PtyPair line;
    // The peer answers function 15 with exception code 1, and the count of 1000 is far above the
    // few requests made here, so every write in the loop is refused.
    RtuBadPeer peer(line.far(), "refuse:15=1", 1000);
    testing::internal::CaptureStderr();
    Board board(rtu(line.near(), "unit=1"));
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    uint16_t word = 0;
    // Writes and reads alternate so that a refusal is shown not to take the unit offline: the read
    // right after it must succeed. Three rounds also give a repeated message the chance to appear,
    // and the exact comparison below allows one.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(board.write(0, 0, 0x0001), KESTO_E_MODBUS_ILLEGAL_FUNCTION);
        EXPECT_EQ(board.read(0, 8, &word), KESTO_OK) << "the unit still answers";
        EXPECT_EQ(word, 0xA5C3);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kesto: modbus-rtu " + line.near() +
                  " unit 1 refuses function 15 (write multiple coils); try write=single\n");
}

TEST(RtuFault, AModuleThatLostPowerGetsItsWordsBackWhenItAnswersAgain)
{
    PtyPair line;
    RtuBadPeer peer(line.far(), "powercycle");
    Board board(rtu(line.near(), "unit=1"));
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    ASSERT_EQ(board.write(1, 3, 0xBEEF), KESTO_OK);
    uint16_t word;
    // The read meets the power loss and times out. No write follows in this test, so a word found
    // on the module later can only have been put back by the library.
    EXPECT_EQ(board.read(0, 8, &word), KESTO_E_TIMEOUT);
    peer.faultDone(); // its coils are clear now
    EXPECT_EQ(board.read(0, 8, &word), KESTO_OK);
    // Port 1 channel 3 is an output, so this reads the module's coils, which the power loss had
    // cleared; 0xBEEF there shows that the word was sent again.
    EXPECT_EQ(board.read(1, 3, &word), KESTO_OK);
    EXPECT_EQ(word, 0xBEEF) << "written again without a new write";
    EXPECT_EQ(board.read(0, 0, &word), KESTO_OK);
    EXPECT_EQ(word, 0) << "a channel never written is left alone";
}

TEST(RtuFault, ALineThatHangsUpDuringARequestIsOfflineAtOnce)
{
    PtyPair line;
    RtuBadPeer peer(line.far(), "silent");
    testing::internal::CaptureStderr();
    // The longest timeout, so that the hang-up comes well inside the wait.
    Board board(rtu(line.near(), "unit=1&timeout_ms=90"));
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    // The hang-up needs a thread of its own because the main thread is blocked in the read below.
    // Waiting for the peer first makes sure that the line goes away during the wait for a reply
    // and not before the request.
    std::thread unplug([&] {
        peer.faultDone(); // the request is on the line and the library waits for its reply
        line.unplug();
    });
    uint16_t word = 0xDEAD;
    EXPECT_EQ(board.read(0, 8, &word), KESTO_E_OFFLINE);
    // The thread uses peer and line by reference, so it has to be finished before anything else
    // touches them or they are destroyed.
    unplug.join();
    EXPECT_EQ(word, 0);
    // Further calls on the lost line must fail with the same status and add no message, which the
    // count of one below checks.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(board.write(0, 0, 1), KESTO_E_OFFLINE);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(said, "kesto: "), 1) << said;
    EXPECT_EQ(count(said, ": device lost: "), 1) << said;
    board.report("line hung up during a request");
}

// ---- the adapter unplugged ----

TEST(RtuUnplug, AnUnpluggedAdapterIsOfflineAtOnceAndGetsItsWordsBackWhenItReturns)
{
    PtyPair line;
    RtuServer server(line.far(), {1});
    testing::internal::CaptureStderr();
    Board board(rtu(line.near(), "unit=1" + slack));
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    // Two outputs are written before the adapter goes, one on each port. The first is overwritten
    // while the adapter is away and the second is not, so the end of the test can tell the latest
    // word from one merely kept.
    ASSERT_EQ(board.write(1, 3, 0xCAFE), KESTO_OK);
    ASSERT_EQ(board.write(0, 0, 0x1234), KESTO_OK);
    uint16_t word;
    ASSERT_EQ(board.read(0, 8, &word), KESTO_OK);

    line.unplug(); // while the board has the device open
    server.stop();
    EXPECT_EQ(board.write(1, 3, 0xBEEF), KESTO_E_OFFLINE) << "remembered although it failed";
    // Polled past a reopen that finds no device, as a panel would.
    auto until = std::chrono::steady_clock::now() + 1200ms;
    // Each call in the loop must report the adapter as offline. Polling every 20 ms for 1.2 s
    // makes many calls during the outage, and the check of stderr at the end shows that they do
    // not repeat the message.
    while (std::chrono::steady_clock::now() < until) {
        EXPECT_EQ(board.read(0, 8, &word), KESTO_E_OFFLINE);
        std::this_thread::sleep_for(20ms);
    }
    board.report("adapter unplugged");
    line.plug();
    server.start();
    EXPECT_EQ(readOnceBack(board, 0, 8, &word), KESTO_OK);

    // Each port has eight channels of 16 coils, so port 1 starts at coil 128 and its channel 3 at
    // 176. The coils must hold 0xBEEF, the word whose write failed, and not 0xCAFE, the last one
    // that succeeded.
    EXPECT_EQ(server.coils(1, 128 + 3 * 16), 0xBEEF);
    EXPECT_EQ(server.coils(1, 0), 0x1234);
    EXPECT_EQ(server.coils(1, 16), 0) << "a channel never written is left alone";
    expectLostAndBackSaidOnce(testing::internal::GetCapturedStderr());
    board.report("adapter unplugged and back");
}

} // namespace
