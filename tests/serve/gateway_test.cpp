// kesto-io serve in front of other boards: kesto-io check through it on a simulated board, and a
// Modbus RTU board on a serial line (a gateway: TCP in, RTU out) whose far end goes away and
// comes back.
#include "boards_conf.h"
#include "modbus_clients.h"
#include "process.h"
#include "serial_line.h"
#include "served.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace
{

using namespace std::chrono_literals;

TEST(ServeGateway, KestoIoCheckPassesThroughItOnASimulatedBoard)
{
    Served served("sim:\n");
    BoardsConf client; // the check's own board table: the served board as a modbus-tcp board
    client.write("modbus-tcp://127.0.0.1:" + std::to_string(served.port()) + "?unit=1\n");
    RunResult got = run({KESTO_IO, "check", "0", "1", "5", "13", "--repeat", "3"});
    EXPECT_EQ(got.exit_code, 0) << got.out << got.err;
    EXPECT_EQ(got.err, "");
    RunResult read = run({KESTO_IO, "write", "0", "1", "2", "0x1234", "read", "0", "1", "10"});
    EXPECT_EQ(read.out, "0x1234 0001001000110100\n") << read.err;
}

// pymodbus, in Python, may answer later on a loaded machine than a module would at 9600 baud.
std::string rtuBoard(const PtyPair &line)
{
    return "modbus-rtu:" + line.near() + "?unit=1&timeout_ms=90\n";
}

// Waits until a read through the server works again, the driver having found the board back.
void waitUntilAnswered(Client &c)
{
    auto deadline = std::chrono::steady_clock::now() + 10s;
    uint16_t word;
    while (modbus_read_registers(c.ctx(), 0, 1, &word) != 1)
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the board never came back";
}

TEST(ServeGateway, AnRtuBoardBehindItAndItsPeerKilledAndRestarted)
{
    PtyPair line;
    RtuServer rtu(line.far(), {1});
    Served served(rtuBoard(line));
    Client c(served.host(), served.port(), 1, "", 2s);
    ASSERT_EQ(modbus_write_register(c.ctx(), 3, 0x8001), 1) << modbus_strerror(errno);
    EXPECT_EQ(rtu.coils(1, 3 * 16), 0x8001);
    rtu.setInputs(1, 9 * 16, 0x00F0); // port 1's input channel 9
    EXPECT_EQ(c.reg(4, 9), 0x00F0);
    EXPECT_EQ(c.bits(2, 9 * 16), 0x00F0);

    rtu.stop();
    EXPECT_EQ(c.error([](modbus_t *m) { return modbus_write_register(m, 3, 1); }), EMBXGTAR);
    EXPECT_EQ(c.error([](modbus_t *m) {
        uint16_t w;
        return modbus_read_input_registers(m, 9, 1, &w);
    }),
              EMBXGTAR);
    rtu.start();
    waitUntilAnswered(c);
    ASSERT_EQ(modbus_write_register(c.ctx(), 3, 0x0F0F), 1) << modbus_strerror(errno);
    EXPECT_EQ(rtu.coils(1, 3 * 16), 0x0F0F);
}

// The RTU server's inputs do not follow its coils: the check, through serve and the serial line,
// says nothing loops back and puts the module's word back.
TEST(ServeGateway, KestoIoCheckThroughItReachesAnRtuBoard)
{
    PtyPair line;
    RtuServer rtu(line.far(), {1});
    Served served(rtuBoard(line));
    BoardsConf client;
    client.write("modbus-tcp://127.0.0.1:" + std::to_string(served.port()) + "?unit=1\n");
    ASSERT_EQ(run({KESTO_IO, "write", "0", "0", "0", "0x5A5A"}).exit_code, 0);
    rtu.setInputs(1, 0, 0x00FF); // input channel 8 of port 0
    RunResult got = run({KESTO_IO, "check", "0", "0", "0", "8"});
    EXPECT_EQ(got.exit_code, 1) << got.err;
    EXPECT_EQ(got.out, "no loopback: input channel 8 read 0x00FF at every step\n");
    EXPECT_EQ(rtu.coils(1, 0), 0x5A5A);
}

// Each call to a board on a serial line takes milliseconds: a client that keeps 20 requests
// queued must still let another's through after one or two of its own, not after all of them.
// The flood's answers are counted while the other client waits for each of its own.
TEST(ServeGateway, AFloodOnASlowBoardTakesItsTurnWithTheOthers)
{
    PtyPair line;
    RtuServer rtu(line.far(), {1});
    Served served(rtuBoard(line));
    std::atomic<bool> done{false}, flooding{true};
    std::atomic<long> answered{0};
    std::thread flood([&] {
        RawClient flooder(served.host(), served.port());
        const std::vector<uint8_t> request = modbusFrame(7, 1, readPdu(3, 0, 16));
        bool ok = true;
        for (int i = 0; i < 20 && ok; ++i)
            ok = flooder.send(request);
        // One more request for every answer, so that 20 stay queued.
        while (ok && !done && flooder.receive(9 + 32, 20s).size() == 9 + 32) {
            ++answered;
            ok = flooder.send(request);
        }
        flooding = false;
    });
    while (answered == 0 && flooding)
        std::this_thread::yield();
    ASSERT_TRUE(flooding) << "the flood was not served";
    Client other(served.host(), served.port(), 1, "", 5s);
    long most = 0;
    for (int i = 0; i < 10; ++i) {
        long before = answered;
        uint16_t word = 0;
        EXPECT_EQ(modbus_read_input_registers(other.ctx(), 0, 1, &word), 1)
            << "request " << i << ": " << modbus_strerror(errno);
        most = std::max(most, answered - before);
    }
    done = true;
    flood.join();
    // The flood's call under way when the other asked, one queued before it, and one whose
    // answer the flooder had not counted yet.
    EXPECT_LE(most, 3) << "the flood got that many answers while another client waited for one";
}

TEST(ServeGateway, AnUnpluggedSerialLineIsATargetThatDoesNotAnswer)
{
    PtyPair line;
    RtuServer rtu(line.far(), {1});
    Served served(rtuBoard(line));
    Client c(served.host(), served.port(), 1, "", 2s);
    EXPECT_EQ(c.reg(3, 0), 0);
    rtu.stop();
    line.unplug();
    EXPECT_EQ(c.error([](modbus_t *m) {
        uint16_t w;
        return modbus_read_registers(m, 0, 1, &w);
    }),
              EMBXGTAR);
    line.plug();
    rtu.start();
    waitUntilAnswered(c);
}

} // namespace
