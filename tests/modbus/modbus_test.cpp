// The Modbus TCP backend against real servers over loopback: the independent pymodbus server,
// a libmodbus one, and a peer that misbehaves on purpose.
#include "config.h"
#include "kesto.h"
#include "modbus_servers.h"
#include "timed_board.h"
#include "uri.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// A board of the TCP backend.
class Board : public TimedBoard
{
  public:
    // The base class does the work; this only binds it to the TCP backend, so that a test needs to
    // give no more than the board line.
    explicit Board(const std::string &line) : TimedBoard(kesto_modbus_tcp_backend, line) {}
};

// Each of a board's 16 blocks (port*8 + channel) gets a different word, asymmetric in its bits.
uint16_t wordFor(unsigned block)
{
    // Block 3 gives 0x8000 | 0x0300 | 0x59 = 0x8359. The block number is in both bytes and the top
    // bit is set, so a word that lands in another block, or arrives with its bytes or bits
    // swapped, does not pass for the right one. block must be below 16.
    return uint16_t(0x8000 | block << 8 | (0x5A ^ block));
}

// ---- board lines ----

TEST(ModbusLine, AcceptsHostsPortsAndEveryParameterAtItsLimits)
{
    // The address limits follow from the size of a board: 16 blocks of 16 coils are 256, and 65280
    // + 256 = 65536, the whole address space. In registers a block is one word, so 65520 + 16
    // reaches the same end. The timeout and the gap together stay within 90 ms, as in 80 and 1.
    for (const char *line : {
             "modbus-tcp://127.0.0.1",
             "modbus-tcp://plc.example:1502?unit=247&coils=65280&inputs=65280&timeout_ms=90",
             "modbus-tcp://[::1]:502?timeout_ms=1&unit=0&coils=0&inputs=0",
             "modbus-tcp://10.0.0.5/?unit=3",
             "modbus-tcp://plc?out=holding:65520&in=input:65520&write=single&gap_ms=40",
             "modbus-tcp://plc?out=coils:65280&in=coils:0&write=multiple&gap_ms=2",
             "modbus-tcp://plc?coils=7&in=holding:0&timeout_ms=10&gap_ms=5&write=single",
             "modbus-tcp://plc?out=holding:0&inputs=16&timeout_ms=90&gap_ms=0",
             // Inputs from the outputs' own table, just clear of the outputs' addresses.
             "modbus-tcp://plc?out=holding:40&in=holding:56",
             "modbus-tcp://plc?out=coils:256&in=coils:0",
             // A word's sixteen coil writes need not fit one call: the next calls finish it.
             "modbus-tcp://plc?write=single&gap_ms=3",
             "modbus-tcp://plc?write=single&gap_ms=1&timeout_ms=80",
         }) {
        // An empty error means that the line was accepted.
        EXPECT_EQ(lineError(kesto_modbus_tcp_backend, line), "") << line;
    }
}

TEST(ModbusLine, RejectsWithTheReason)
{
    // Most numbers lie just past a limit; 4294967297 is 2^32 + 1 and would pass as 1 if it were
    // cut to 32 bits. In the overlap cases, outputs at coil 0 take 0 to 255, so inputs at 255
    // still share one coil. Outputs at holding register 40 take 40 to 55, so 55 is refused, while
    // 56 is accepted in the test above.
    struct Case {
        const char *line;
        const char *reason;
    } cases[] = {
        {"modbus-tcp:plc?unit=1", "expected modbus-tcp://HOST[:PORT][?unit=N] (with '//', e.g. "
                                  "modbus-tcp://192.168.1.20:502?unit=1)"},
        {"modbus-tcp://plc/io?unit=1", "unexpected path '/io'"},
        {"modbus-tcp://plc?unit=248", "unit must be 0-247, not '248'"},
        {"modbus-tcp://plc?unit=", "unit must be 0-247, not ''"},
        {"modbus-tcp://plc?unit=-1", "unit must be 0-247, not '-1'"},
        {"modbus-tcp://plc?unit=1x", "unit must be 0-247, not '1x'"},
        {"modbus-tcp://plc?coils=65281", "coils must be 0-65280, not '65281'"},
        {"modbus-tcp://plc?inputs=4294967297", "inputs must be 0-65280, not '4294967297'"},
        {"modbus-tcp://plc?timeout_ms=0", "timeout_ms must be 1-90, not '0'"},
        {"modbus-tcp://plc?timeout_ms=91", "timeout_ms must be 1-90, not '91'"},
        {"modbus-tcp://plc?unit=1&coils=0&unit=2", "parameter 'unit' given twice"},
        {"modbus-tcp://plc?baud=9600", "unknown parameter 'baud' (known: unit, coils, inputs, "
                                       "timeout_ms, out, in, write, gap_ms)"},
        // Where the outputs and inputs are, and how they are written.
        {"modbus-tcp://plc?coils=16&out=holding:0",
         "coils= and out= both say where the outputs are: give one of them (coils=A is short for "
         "out=coils:A)"},
        {"modbus-tcp://plc?in=input:0&inputs=0",
         "inputs= and in= both say where the inputs are: give one of them (inputs=B is short for "
         "in=discrete:B)"},
        {"modbus-tcp://plc?out=discrete:0",
         "out must be coils:ADDRESS or holding:ADDRESS, not 'discrete:0'"},
        {"modbus-tcp://plc?out=holding", "out must be coils:ADDRESS or holding:ADDRESS, not "
                                         "'holding'"},
        {"modbus-tcp://plc?in=relays:0", "in must be discrete:ADDRESS, coils:ADDRESS, "
                                         "input:ADDRESS or holding:ADDRESS, not 'relays:0'"},
        {"modbus-tcp://plc?out=holding:65521", "out=holding: address must be 0-65520, not '65521'"},
        {"modbus-tcp://plc?in=coils:65281", "in=coils: address must be 0-65280, not '65281'"},
        {"modbus-tcp://plc?in=input:-1", "in=input: address must be 0-65520, not '-1'"},
        {"modbus-tcp://plc?write=double", "write must be multiple or single, not 'double'"},
        {"modbus-tcp://plc?gap_ms=41", "gap_ms must be 0-40, not '41'"},
        // A request's gap and timeout in one call.
        {"modbus-tcp://plc?timeout_ms=60&gap_ms=40",
         "timeout_ms=60 and gap_ms=40 cannot fit in one call of 90 ms; beside timeout_ms=60 at "
         "most gap_ms=30 fits"},
        // Inputs read from the coils or registers the outputs are written to: a check of such a
        // line would pass whatever the wiring.
        {"modbus-tcp://plc?out=coils:0&in=coils:0",
         "in=coils:0 reads the coils that out=coils:0 writes: reading the outputs back checks no "
         "wiring; give in= the module's inputs (kesto-io scan shows which tables answer)"},
        {"modbus-tcp://plc?in=coils:255",
         "in=coils:255 reads the coils that out=coils:0 writes: reading the outputs back checks "
         "no wiring; give in= the module's inputs (kesto-io scan shows which tables answer)"},
        {"modbus-tcp://plc?coils=100&in=coils:0",
         "in=coils:0 reads the coils that coils=100 writes: reading the outputs back checks no "
         "wiring; give in= the module's inputs (kesto-io scan shows which tables answer)"},
        {"modbus-tcp://plc?out=holding:40&in=holding:55",
         "in=holding:55 reads the holding registers that out=holding:40 writes: reading the "
         "outputs back "
         "checks no wiring; give in= the module's inputs (kesto-io scan shows which tables "
         "answer)"},
    };
    for (const Case &c : cases) {
        // The whole text is compared, so a change to a message in the backend has to be made here
        // as well.
        EXPECT_EQ(lineError(kesto_modbus_tcp_backend, c.line), c.reason) << c.line;
    }
}

// Read from a board table, a Modbus backend's reason gets the file, the line and the scheme in
// front, as every backend's does.
TEST(ModbusLine, InABoardTableTheReasonNamesFileLineAndScheme)
{
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"sim:\nmodbus-tcp:plc?unit=1\n",
         "t.conf:2: modbus-tcp: expected modbus-tcp://HOST[:PORT][?unit=N] (with '//', e.g. "
         "modbus-tcp://192.168.1.20:502?unit=1)"},
        // Lines that are no URI at all, written in the other scheme's form.
        {"modbus-tcp:127.0.0.1:502?unit=1\n",
         "t.conf:1: unexpected character ':' in path; a modbus-tcp board line is "
         "modbus-tcp://HOST[:PORT][?unit=N] (with '//', e.g. "
         "modbus-tcp://192.168.1.20:502?unit=1)"},
        {"modbus-rtu:///dev/ttyUSB0?unit=1\n",
         "t.conf:1: empty host; a modbus-rtu board line is "
         "modbus-rtu:DEVICE?unit=N[&baud=B][&parity=N|E|O][&stop=1|2] (no '//', e.g. "
         "modbus-rtu:/dev/ttyUSB0?unit=1)"},
        {"modbus-rtu://ttyUSB0?unit=1\n",
         "t.conf:1: modbus-rtu: expected "
         "modbus-rtu:DEVICE?unit=N[&baud=B][&parity=N|E|O][&stop=1|2] (no '//', e.g. "
         "modbus-rtu:/dev/ttyUSB0?unit=1)"},
        {"modbus-tcp://plc?unit=248\n", "t.conf:1: modbus-tcp: unit must be 0-247, not '248'"},
        {"sim:\nsim:\nmodbus-tcp://plc?out=coils:0&coils=0\n",
         "t.conf:3: modbus-tcp: coils= and out= both say where the outputs are: give one of them "
         "(coils=A is short for out=coils:A)"},
        {"modbus-rtu:/dev/ttyUSB0?baud=9600\n",
         "t.conf:1: modbus-rtu: unit=N is required: the address of the module on the line (1-247)"},
    };
    for (const Case &c : cases) {
        std::vector<kesto_board> boards;
        std::string err;
        std::string text = c.text;
        EXPECT_FALSE(kesto_config_parse("t.conf", text.data(), text.size(), &boards, &err));
        EXPECT_EQ(err, c.error) << c.text;
        // The list stays empty even when valid lines came before the bad one, so a failed parse
        // hands out no partial table.
        EXPECT_TRUE(boards.empty());
    }
}

// ---- the mapping, against both servers ----

class ModbusMapping : public testing::TestWithParam<Server::Kind>
{
  protected:
    // These must agree with the coils= and inputs= numbers in the board line below. They differ
    // from each other, so a mix-up of the two tables shows.
    static constexpr unsigned kCoils = 1000, kInputs = 3000;
    // A unit other than the default 1 shows that the board's unit is the one sent.
    Server server{{GetParam(), 7}};
    // Declared after the server because its line needs the server's port; members are destroyed in
    // reverse order, so the board also goes first.
    Board board{server.line("&coils=1000&inputs=3000")};
};

TEST_P(ModbusMapping, EachOutputChannelDrivesItsOwnSixteenCoils)
{
    // All 16 words are written before any is checked. A write that spilled into a neighbouring
    // block would otherwise be covered up or missed.
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    for (uint16_t port = 0; port < 2; port++)
        for (uint16_t channel = 0; channel < 8; channel++)
            ASSERT_EQ(board.write(port, channel, wordFor(port * 8u + channel)), KESTO_OK);

    for (unsigned block = 0; block < 16; block++) {
        // The server is asked directly, without the backend. Port 1 channel 2 is block 10 and
        // starts at coil 1000 + 160 = 1160.
        EXPECT_EQ(server.coils(kCoils + block * 16), wordFor(block)) << "block " << block;
        uint16_t back = 0;
        // Reading an output channel gives the word back from the server's coils.
        EXPECT_EQ(board.read(uint16_t(block / 8), uint16_t(block % 8), &back), KESTO_OK);
        EXPECT_EQ(back, wordFor(block)) << "read back block " << block;
    }
    // The board takes coils 1000 to 1255, so the words at 984 and at 1256 are its neighbours on
    // either side and must stay 0.
    EXPECT_EQ(server.coils(kCoils - 16), 0) << "below the board";
    EXPECT_EQ(server.coils(kCoils + 256), 0) << "above the board";
}

TEST_P(ModbusMapping, EachInputChannelReadsItsOwnSixteenInputs)
{
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    // The server's inputs are filled without the backend, each block with its own word, before the
    // first read.
    for (unsigned block = 0; block < 16; block++)
        server.setInputs(kInputs + block * 16, wordFor(block));

    for (uint16_t port = 0; port < 2; port++)
        for (uint16_t k = 0; k < 8; k++) {
            uint16_t word = 0;
            // Channels 8 to 15 are the inputs, with the same block numbers as the outputs: port 1
            // channel 10 is block 8 + 2 = 10 and reads from input 3160.
            EXPECT_EQ(board.read(port, uint16_t(8 + k), &word), KESTO_OK);
            EXPECT_EQ(word, wordFor(port * 8u + k)) << "port " << port << " channel " << 8 + k;
        }
}

TEST_P(ModbusMapping, ChannelsTheBoardHasNotAreRefusedWithoutTouchingTheServer)
{
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    // Each case holds the status expected of a write and of a read, which differ for the input
    // channels: these can be read but not written.
    struct Case {
        uint16_t port, channel, write, read;
    } cases[] = {
        {2, 0, KESTO_E_BAD_PORT, KESTO_E_BAD_PORT},
        {0, 8, KESTO_E_BAD_CHANNEL, KESTO_OK}, // an input channel cannot be written
        {1, 15, KESTO_E_BAD_CHANNEL, KESTO_OK},
        {0, 16, KESTO_E_BAD_CHANNEL, KESTO_E_BAD_CHANNEL},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(board.write(c.port, c.channel, 0xFFFF), c.write);
        // A value that no server gave shows whether a failed read really sets the word to 0 or
        // just leaves it as it was.
        uint16_t word = 0xDEAD;
        EXPECT_EQ(board.read(c.port, c.channel, &word), c.read);
        if (c.read != KESTO_OK) {
            EXPECT_EQ(word, 0);
        }
    }
    // Coils where a wrongly accepted write to an input channel of either port would land.
    for (unsigned block : {8u, 15u, 16u, 23u, 24u, 31u})
        EXPECT_EQ(server.coils(kCoils + block * 16), 0) << "block " << block;
}

INSTANTIATE_TEST_SUITE_P(Servers, ModbusMapping,
                         testing::Values(Server::Pymodbus, Server::Libmodbus),
                         [](const auto &info) {
                             return info.param == Server::Pymodbus ? "pymodbus" : "libmodbus";
                         });

TEST(ModbusHost, NamesAndIpv6AddressesReachTheServer)
{
    // Binding a socket to ::1 tells whether this machine has an IPv6 loopback. The port is left at
    // 0, so the system picks a free one and the probe cannot collide with a server.
    int probe = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 loop6{};
    loop6.sin6_family = AF_INET6;
    loop6.sin6_addr = in6addr_loopback;
    bool have_v6 =
        probe >= 0 && bind(probe, reinterpret_cast<sockaddr *>(&loop6), sizeof loop6) == 0;
    close(probe);

    Server v4;
    // The host name has to be resolved before the connection can be made, unlike the numeric
    // addresses in the other tests.
    Board named("modbus-tcp://localhost:" + std::to_string(v4.port()));
    ASSERT_EQ(named.opened(), KESTO_OK) << named.error();
    EXPECT_EQ(named.write(0, 1, 0x0F0F), KESTO_OK);
    // Port 0 channel 1 is block 1, which starts at coil 16.
    EXPECT_EQ(v4.coils(16), 0x0F0F);

    // The skip comes after the check by name, so that part runs on every machine.
    if (!have_v6)
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    Server v6({Server::Pymodbus, 1, "::1"});
    Board bracketed(v6.line());
    ASSERT_EQ(bracketed.opened(), KESTO_OK) << bracketed.error();
    EXPECT_EQ(bracketed.write(1, 0, 0xF00D), KESTO_OK);
    // Port 1 channel 0 is block 8, and 8 * 16 = 128.
    EXPECT_EQ(v6.coils(128), 0xF00D);
}

// ---- faults ----

TEST(ModbusFault, AnExceptionReplyIsItsStatusAndKeepsTheLink)
{
    // 4096 coils and inputs: port 0 of the board fits, port 1 lies beyond the server's end.
    Server server({Server::Pymodbus, 1, "127.0.0.1", 4096});
    // Port 0 takes 128 coils, 3968 to 4095, and so ends exactly where the server does; port 1
    // would start at 4096.
    Board board(server.line("&coils=3968&inputs=3968"));
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    uint16_t word = 0xDEAD;

    // The server answers, but with an exception. That is a reply like any other, so it must not be
    // treated as a lost connection.
    EXPECT_EQ(board.write(1, 0, 0x0001), KESTO_E_MODBUS_ILLEGAL_ADDRESS);
    EXPECT_EQ(board.write(0, 7, 0x8001), KESTO_OK) << "the next request goes out at once";
    // Channel 7 starts at 3968 + 112 = 4080, so these are the server's last 16 coils.
    EXPECT_EQ(server.coils(3968 + 7 * 16), 0x8001);
    EXPECT_EQ(board.read(1, 15, &word), KESTO_E_MODBUS_ILLEGAL_ADDRESS);
    EXPECT_EQ(word, 0);
    // Input channel 9 is the second input block, hence the 16 added to the base.
    server.setInputs(3968 + 16, 0x1234);
    EXPECT_EQ(board.read(0, 9, &word), KESTO_OK);
    EXPECT_EQ(word, 0x1234);
}

TEST(ModbusFault, AnUnreachableBoardFailsToOpenNamingItsAddressAndTheReason)
{
    // Stays alive for both cases, because the second one needs its port.
    BadPeer blackhole("blackhole");
    struct Case {
        int port;
        uint16_t status;
        const char *reason;
    } cases[] = {
        {freePort(), KESTO_E_OFFLINE, "Connection refused"},
        {blackhole.port(), KESTO_E_TIMEOUT, "Connection timed out"},
    };
    for (const Case &c : cases) {
        // Counted before the board exists and again after the inner scope has destroyed it, so a
        // socket left over from the failed connection would raise the number.
        int before = openDescriptors();
        std::string address = "127.0.0.1:" + std::to_string(c.port);
        {
            Board board("modbus-tcp://" + address);
            EXPECT_EQ(board.opened(), c.status) << address;
            // The message names host and port as well as the system's reason, so both parts are
            // compared exactly.
            EXPECT_EQ(board.error(), "cannot connect to " + address + ": " + c.reason);
            board.report(c.reason);
        }
        EXPECT_EQ(openDescriptors(), before) << c.reason;
    }
}

// A peer that gets its first request wrong and then behaves: the call names the fault, the
// calls right after it do not wait (the link is down until a retry is due), and the first
// answer after the reconnect is the right one, not a leftover of the fault.
class ModbusPeerFault : public testing::TestWithParam<std::pair<const char *, uint16_t>>
{
};

TEST_P(ModbusPeerFault, IsNamedThenRecoveredWithoutAStaleReplyOrALeak)
{
    auto [mode, status] = GetParam();
    // Started before the descriptors are counted, so that whatever the peer itself holds open is
    // in both counts.
    BadPeer peer(mode);
    int before = openDescriptors();
    {
        Board board("modbus-tcp://127.0.0.1:" + std::to_string(peer.port()));
        // Opening must succeed in each mode: the fault comes with the first request, not with the
        // connection.
        ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
        uint16_t word = 0xDEAD;
        // A read of coils first, so that a stale reply cannot pass for the read of inputs.
        EXPECT_EQ(board.read(0, 0, &word), status);
        EXPECT_EQ(word, 0);
        // With the link down, a write fails as offline at once and does not wait for another
        // timeout.
        EXPECT_EQ(board.write(0, 0, 0x0001), KESTO_E_OFFLINE);

        // Once a retry is due the board connects again, and the peer now answers properly.
        EXPECT_EQ(board.readOnceOnline(0, 8, &word), KESTO_OK);
        // The word the peer gives for inputs. An answer left over from the faulty coil read would
        // show up here as a different word or status.
        EXPECT_EQ(word, 0xA5C3);
        // Only one more than before means that the socket of the broken connection was closed when
        // the new one was opened.
        EXPECT_EQ(openDescriptors(), before + 1) << "one socket while the link is up";
        board.report(mode);
    }
    EXPECT_EQ(openDescriptors(), before);
}

// A missing, late or too slow answer is a timeout, an unreadable one is a bad reply, and a
// connection closed by the peer counts as offline. The mode's name also becomes the name of the
// test.
INSTANTIATE_TEST_SUITE_P(Modes, ModbusPeerFault,
                         testing::Values(std::pair{"silent", KESTO_E_TIMEOUT},
                                         std::pair{"late", KESTO_E_TIMEOUT},
                                         std::pair{"trickle", KESTO_E_TIMEOUT},
                                         std::pair{"garbage", KESTO_E_BAD_REPLY},
                                         std::pair{"reset", KESTO_E_OFFLINE}),
                         [](const auto &info) { return std::string(info.param.first); });

TEST(ModbusFault, ASilentServerIsRetriedEverySecondButReportedOnce)
{
    BadPeer peer("silent", 1000);
    // Capturing starts before the board is opened, so that no message of the backend is missed.
    testing::internal::CaptureStderr();
    int before = openDescriptors();
    {
        Board board("modbus-tcp://127.0.0.1:" + std::to_string(peer.port()));
        ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
        uint16_t word;
        // This read waits for the full timeout and takes the link down; the five after it are
        // refused as offline, because no retry is due yet.
        EXPECT_EQ(board.read(0, 8, &word), KESTO_E_TIMEOUT);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(board.read(0, 8, &word), KESTO_E_OFFLINE);
        // The retry connects again and runs into the same silence, so the status is a timeout once
        // more and not offline.
        EXPECT_EQ(board.readOnceOnline(0, 8, &word), KESTO_E_TIMEOUT) << "retried";
        EXPECT_LE(openDescriptors(), before + 1);
        board.report("silent for good");
    }
    EXPECT_EQ(openDescriptors(), before);
    // Taken after the board is destroyed, so a message printed while it closes would be counted as
    // well.
    std::string said = testing::internal::GetCapturedStderr();
    // Two timeouts, but one message: a fault that goes on is not reported again at each retry.
    EXPECT_EQ(count(said, "kesto: "), 1) << said;
    // The connection was fine: the unit is what never answered.
    std::string line = "modbus-tcp://127.0.0.1:" + std::to_string(peer.port());
    EXPECT_EQ(count(said, "unit 1 silent since the connection was opened, though the connection "
                          "is up (Connection timed out): check the unit id, or find the unit "
                          "with kesto-io scan '" +
                              line + "'"),
              1)
        << said;
}

TEST(ModbusReconnect, ARestartedServerGetsTheLastWordsBackWithoutANewWrite)
{
    Server server;
    testing::internal::CaptureStderr();
    Board board(server.line());
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    // Two of the 16 outputs are written, on different ports; what becomes of the others is checked
    // at the end.
    ASSERT_EQ(board.write(1, 3, 0xBEEF), KESTO_OK);
    ASSERT_EQ(board.write(0, 0, 0x1234), KESTO_OK);

    server.stop();
    uint16_t word;
    // The call fails, but its word replaces 0xBEEF as the one to restore. The caller need not
    // write it again.
    EXPECT_EQ(board.write(1, 3, 0xCAFE), KESTO_E_OFFLINE) << "remembered although it failed";
    EXPECT_EQ(board.read(0, 8, &word), KESTO_E_OFFLINE);
    server.start();
    // No write follows the restart. A plain read is enough to make the board connect again and
    // send the remembered words first.
    EXPECT_EQ(board.readOnceOnline(0, 8, &word), KESTO_OK);

    // Port 1 starts at coil 128 and its channel 3 is 48 further on. The word is the one from the
    // failed write, not the one the server last accepted.
    EXPECT_EQ(server.coils(128 + 3 * 16), 0xCAFE);
    EXPECT_EQ(server.coils(0), 0x1234);
    EXPECT_EQ(server.coils(16), 0) << "a channel never written is left alone";
    std::string said = testing::internal::GetCapturedStderr();
    // One message for the loss and one for the reconnect, although two calls failed in between.
    EXPECT_EQ(count(said, "kesto: "), 2) << said;
    EXPECT_EQ(count(said, ": connection lost: "), 1) << said;
    EXPECT_EQ(count(said, ": reconnected"), 1) << said;
    board.report("server restarted");
}

} // namespace

// Restoring four words and then reading takes five answers, or 200 ms at 40 ms each, while a call
// has 90 ms. The board must therefore spread the work over several calls, and running out of time
// in one of them must not count as a fault of the link.
TEST(ModbusReconnect, ASlowServerIsCaughtUpWithOverAFewCallsWithoutLosingTheLinkAgain)
{
    // At 40 ms an answer, four words written again and a read cannot share one call.  The
    // timeout leaves a loaded machine 30 ms beyond the peer's delay.
    BadPeer peer("slow", 1000000);
    Board board("modbus-tcp://127.0.0.1:" + std::to_string(peer.port()) + "?timeout_ms=70");
    ASSERT_EQ(board.opened(), KESTO_OK) << board.error();
    // Port and channel pairs, spread over both ports so that the restored blocks do not lie side
    // by side.
    const uint16_t outputs[][2] = {{0, 0}, {0, 5}, {1, 2}, {1, 7}};
    // Each word goes out in a call of its own here, which leaves room for the slow answer.
    for (unsigned i = 0; i < 4; i++)
        ASSERT_EQ(board.write(outputs[i][0], outputs[i][1], wordFor(i)), KESTO_OK);

    peer.stop();
    testing::internal::CaptureStderr();
    uint16_t word;
    // The first call after the stop is the one that finds the connection gone.
    EXPECT_EQ(board.read(0, 8, &word), KESTO_E_OFFLINE);
    peer.start();
    // Starts at 1 for the call that gets the link back. KESTO_E_PENDING means that words are still
    // being restored, so the read is asked for again; the limit of 10 keeps a board that never
    // finishes from hanging the test.
    int calls = 1;
    uint16_t status = board.readOnceOnline(0, 8, &word);
    for (; status == KESTO_E_PENDING && calls < 10; calls++)
        status = board.read(0, 8, &word);
    EXPECT_EQ(status, KESTO_OK) << "after " << calls << " calls";
    // A count of 1 would mean that all five requests went into a single call, past its time.
    EXPECT_GT(calls, 1) << "the words and the read were squeezed into one call";
    EXPECT_EQ(word, 0xA5C3);
    // The four words differ, so one restored to the wrong output would show.
    for (unsigned i = 0; i < 4; i++) {
        EXPECT_EQ(board.read(outputs[i][0], outputs[i][1], &word), KESTO_OK);
        EXPECT_EQ(word, wordFor(i)) << "output " << i;
    }
    std::string said = testing::internal::GetCapturedStderr();
    // A second loss would mean that the catching up itself had broken the link.
    EXPECT_EQ(count(said, ": connection lost: "), 1) << said;
    board.report("slow server");
}
