// kesto-io serve on simulated boards as libmodbus's client sees it: the four tables, the
// refusals, several clients, access control, its lines, its signals and its exit statuses.
#include "modbus_clients.h"
#include "process.h"
#include "run_as_user.h"
#include "served.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

using namespace std::chrono_literals;

const std::string two_sims = "sim:\nsim:\n";

TEST(Serve, SaysWhichBoardIsWhichUnitAndWhere)
{
    Served served(two_sims);
    EXPECT_EQ(served.banner(), "kesto-io: serving board 0 as unit 1, board 1 as unit 2 on "
                               "127.0.0.1:" +
                                   std::to_string(served.port()));
}

TEST(Serve, TheFourTablesAreTheBackendsDefaultMapping)
{
    Served served(two_sims);
    Client c(served.host(), served.port(), 1);
    // Holding register P*8 + C is output channel C of port P; the simulated board reads it back
    // on input channel 8 + C, which is discrete inputs (P*8 + C)*16 and input register P*8 + C.
    ASSERT_EQ(modbus_write_register(c.ctx(), 8 + 3, 0x8421), 1);
    EXPECT_EQ(c.bits(1, (8 + 3) * 16), 0x8421);
    EXPECT_EQ(c.reg(3, 8 + 3), 0x8421);
    EXPECT_EQ(c.bits(2, (8 + 3) * 16), 0x8421);
    EXPECT_EQ(c.reg(4, 8 + 3), 0x8421);
    EXPECT_EQ(c.reg(4, 3), 0) << "port 0 is untouched";
    // Coils written as bits land in the same word, the others kept.
    const uint8_t two[] = {1, 1};
    ASSERT_EQ(modbus_write_bits(c.ctx(), (8 + 3) * 16 + 1, 2, two), 2);
    EXPECT_EQ(c.reg(3, 8 + 3), 0x8427);
    ASSERT_EQ(modbus_write_bit(c.ctx(), (8 + 3) * 16 + 15, 0), 1);
    EXPECT_EQ(c.reg(4, 8 + 3), 0x0427);
    const uint16_t words[] = {0x0102, 0x0304};
    ASSERT_EQ(modbus_write_registers(c.ctx(), 7, 2, words), 2);
    EXPECT_EQ(c.reg(4, 7), 0x0102);
    EXPECT_EQ(c.reg(4, 8), 0x0304);
    uint16_t read_back = 0;
    const uint16_t written = 0xA5A5;
    ASSERT_EQ(modbus_write_and_read_registers(c.ctx(), 0, 1, &written, 0, 1, &read_back), 1);
    EXPECT_EQ(read_back, 0xA5A5);
}

TEST(Serve, EachBoardIsItsOwnUnit)
{
    Served served(two_sims, {"--unit", "1=7"});
    Client board0(served.host(), served.port(), 1), board1(served.host(), served.port(), 7);
    ASSERT_EQ(modbus_write_register(board0.ctx(), 0, 0x1111), 1);
    ASSERT_EQ(modbus_write_register(board1.ctx(), 0, 0x2222), 1);
    EXPECT_EQ(board0.reg(4, 0), 0x1111);
    EXPECT_EQ(board1.reg(4, 0), 0x2222);
    Client none(served.host(), served.port(), 2);
    EXPECT_EQ(none.error([](modbus_t *m) {
        uint16_t w;
        return modbus_read_registers(m, 0, 1, &w);
    }),
              EMBXGPATH);
}

TEST(Serve, TwoClientsSeeEachOthersWords)
{
    Served served(two_sims);
    Client a(served.host(), served.port()), b(served.host(), served.port());
    ASSERT_EQ(modbus_write_register(a.ctx(), 5, 0xBEEF), 1);
    EXPECT_EQ(b.reg(3, 5), 0xBEEF);
    ASSERT_EQ(modbus_write_bit(b.ctx(), 5 * 16, 0), 1);
    EXPECT_EQ(a.reg(3, 5), 0xBEEE);
    EXPECT_EQ(a.bits(2, 5 * 16), 0xBEEE);
}

struct RefusalCase {
    const char *name;
    std::vector<std::string> args;
    std::vector<uint8_t> pdu;
    int exception;
};

class ServeRefusal : public testing::TestWithParam<RefusalCase>
{
};

// The exception comes back, and the connection stays in step: the next request is answered.
TEST_P(ServeRefusal, AnswersTheExceptionAndGoesOn)
{
    Served served(two_sims, GetParam().args);
    RawClient raw(served.host(), served.port());
    ASSERT_TRUE(raw.send(modbusFrame(0x0102, 1, GetParam().pdu)));
    std::vector<uint8_t> got = raw.receive(9, 5s);
    const uint8_t function = GetParam().pdu[0];
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 0, 0, 0, 3, 1, uint8_t(function | 0x80),
                                         uint8_t(GetParam().exception)}));
    ASSERT_TRUE(raw.send(modbusFrame(0x0103, 1, readPdu(3, 0, 1))));
    EXPECT_EQ(raw.receive(11, 5s).size(), 11u);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ServeRefusal,
    testing::Values(
        RefusalCase{"unknown_function", {}, {0x07}, 1},
        RefusalCase{"unknown_function_with_data", {}, {0x2B, 0x0E, 0x01, 0x00}, 1},
        RefusalCase{"mask_write", {}, {0x16, 0, 0, 0xFF, 0xFF, 0, 0}, 1},
        RefusalCase{"coils_past_the_table", {}, readPdu(1, 250, 10), 2},
        RefusalCase{"registers_past_the_table", {}, readPdu(4, 0, 17), 2},
        RefusalCase{"no_registers", {}, readPdu(3, 0, 0), 3},
        RefusalCase{"coil_when_read_only", {"--read-only"}, {5, 0, 0, 0xFF, 0}, 1},
        RefusalCase{"registers_when_read_only", {"--read-only"}, {16, 0, 0, 0, 1, 2, 0, 1}, 1},
        RefusalCase{"write_from_no_writer", {"--writers", "10.0.0.0/8"}, {6, 0, 0, 0, 1}, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Serve, ReadOnlyStillReads)
{
    Served served(two_sims, {"--read-only"});
    Client c(served.host(), served.port());
    EXPECT_EQ(c.reg(3, 0), 0);
    EXPECT_EQ(c.bits(2, 0), 0);
    EXPECT_EQ(c.error([](modbus_t *m) { return modbus_write_register(m, 0, 1); }), EMBXILFUN);
    EXPECT_EQ(c.reg(4, 0), 0) << "the refused write reached the board";
}

TEST(Serve, WritersWriteAndOthersOnlyRead)
{
    Served served(two_sims, {"--writers", "127.0.0.1"});
    Client writer(served.host(), served.port()),
        reader(served.host(), served.port(), 1, "127.0.0.2");
    ASSERT_EQ(modbus_write_register(writer.ctx(), 2, 0x0F0F), 1);
    EXPECT_EQ(reader.reg(3, 2), 0x0F0F);
    EXPECT_EQ(reader.error([](modbus_t *m) { return modbus_write_bit(m, 2 * 16, 1); }), EMBXILFUN);
    EXPECT_EQ(writer.reg(3, 2), 0x0F0F);
}

TEST(Serve, AllowClosesOtherAddressesAtAccept)
{
    Served served(two_sims, {"--allow", "127.0.0.2"});
    RawClient other(served.host(), served.port(), "127.0.0.1");
    EXPECT_TRUE(other.closedUnanswered(5s));
    EXPECT_NE(served.lineWith("refused").find("client 127.0.0.1:"), std::string::npos);
    Client allowed(served.host(), served.port(), 1, "127.0.0.2");
    EXPECT_EQ(allowed.reg(3, 0), 0);
}

int localPort(int fd)
{
    sockaddr_storage a{};
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size);
    return ntohs(a.ss_family == AF_INET ? reinterpret_cast<sockaddr_in *>(&a)->sin_port
                                        : reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port);
}

TEST(Serve, SaysEachConnectAndDisconnectWithItsUnits)
{
    Served served(two_sims);
    std::string who;
    {
        RawClient c(served.host(), served.port(), "127.0.0.2");
        who = "kesto-io: client 127.0.0.2:" + std::to_string(localPort(c.fd()));
        EXPECT_EQ(served.lineWith("connected"), who + " connected");
        ASSERT_TRUE(c.send(modbusFrame(1, 2, readPdu(3, 0, 1))));
        ASSERT_TRUE(c.send(modbusFrame(2, 1, readPdu(3, 0, 1))));
        EXPECT_EQ(c.receive(22, 5s).size(), 22u);
    }
    EXPECT_EQ(served.lineWith("disconnected"), who + " disconnected: closed by the client "
                                                     "(units 2, 1)");
}

TEST(Serve, ServesOnIPv6)
{
    Served served(two_sims, {}, "::1");
    EXPECT_NE(served.banner().find(" on [::1]:"), std::string::npos) << served.banner();
    Client c("::1", served.port());
    ASSERT_EQ(modbus_write_register(c.ctx(), 1, 0x0042), 1);
    EXPECT_EQ(c.reg(4, 1), 0x0042);
}

// On [::] an IPv4 client comes in as an IPv4-mapped address: --allow's IPv4 ranges still match
// it, and its lines name it as IPv4.
TEST(Serve, AnIPv6SocketTakesIPv4ClientsByTheirIPv4Ranges)
{
    std::ifstream v6only("/proc/sys/net/ipv6/bindv6only");
    int only = 0;
    v6only >> only;
    if (only)
        GTEST_SKIP() << "IPv6 sockets here take no IPv4 clients (net.ipv6.bindv6only=1)";
    Served served(two_sims, {"--allow", "127.0.0.2"}, "::");
    Client allowed("127.0.0.1", served.port(), 1, "127.0.0.2");
    EXPECT_EQ(allowed.reg(3, 0), 0);
    EXPECT_EQ(served.lineWith("connected").find("kesto-io: client 127.0.0.2:"), 0u);
    RawClient other("127.0.0.1", served.port(), "127.0.0.3");
    EXPECT_TRUE(other.closedUnanswered(5s));
}

TEST(Serve, ClosesAnIdleClient)
{
    Served served(two_sims, {"--idle-timeout", "1"});
    RawClient idle(served.host(), served.port());
    EXPECT_TRUE(idle.closedUnanswered(10s));
    EXPECT_NE(served.lineWith("disconnected").find(": idle for 1 s (no request)"),
              std::string::npos);
}

TEST(Serve, RefusesPastMaxClientsAndSaysSoOncePerStreak)
{
    Served served(two_sims, {"--max-clients", "2"});
    Client a(served.host(), served.port()), b(served.host(), served.port());
    EXPECT_EQ(a.reg(3, 0), 0);
    EXPECT_EQ(b.reg(3, 0), 0); // both taken before the next connects
    RawClient third(served.host(), served.port()), fourth(served.host(), served.port());
    EXPECT_TRUE(third.closedUnanswered(5s));
    EXPECT_TRUE(fourth.closedUnanswered(5s));
    EXPECT_NE(served.lineWith("refusing").find("2 connected (--max-clients)"), std::string::npos);
    EXPECT_EQ(a.reg(3, 0), 0) << "the clients within the limit are served on";
    RunResult ended = served.stop(SIGTERM);
    EXPECT_EQ(ended.out.find("refusing"), std::string::npos) << "said twice in one streak";
}

class ServeSignal : public testing::TestWithParam<int>
{
};

TEST_P(ServeSignal, ClosesItsClientsAndTheDriverAndExitsZero)
{
    Served served(two_sims);
    Client a(served.host(), served.port());
    RawClient mid_frame(served.host(), served.port());
    ASSERT_TRUE(mid_frame.send({0, 1, 0}));
    EXPECT_EQ(a.reg(3, 0), 0);
    RunResult ended = served.stop(GetParam());
    EXPECT_EQ(ended.exit_code, 0);
    EXPECT_NE(ended.out.find("disconnected: the server stops"), std::string::npos) << ended.out;
    EXPECT_NE(ended.out.find("kesto-io: serve: stopped by SIG" + signal_name(GetParam())),
              std::string::npos)
        << ended.out;
    EXPECT_TRUE(mid_frame.closedUnanswered(5s));
}

INSTANTIATE_TEST_SUITE_P(Signals, ServeSignal, testing::Values(SIGTERM, SIGINT),
                         [](const auto &info) { return signal_name(info.param); });

struct ExitCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    const char *says;
};

class ServeExit : public testing::TestWithParam<ExitCase>
{
};

TEST_P(ServeExit, EndsWithTheStatusAndTheReason)
{
    BoardsConf conf;
    conf.write(two_sims);
    std::vector<std::string> argv{KESTO_IO, "serve"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    RunResult got = run(argv, 10s);
    EXPECT_EQ(got.exit_code, GetParam().status);
    EXPECT_EQ(got.err, std::string(GetParam().says) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ServeExit,
    testing::Values(ExitCase{"unknown_option",
                             {"--force"},
                             2,
                             "kesto-io: serve: unknown option '--force' (known: --listen, --unit, "
                             "--read-only, --allow, --writers, --max-clients, --idle-timeout)"},
                    ExitCase{"bad_listen",
                             {"--listen", "1502"},
                             2,
                             "kesto-io: serve: --listen takes ADDRESS:PORT, not '1502'"},
                    ExitCase{"no_such_board",
                             {"2", "--listen", "127.0.0.1:0"},
                             2,
                             "kesto-io: serve: no board 2 (the driver has 2)"},
                    ExitCase{
                        "address_not_here",
                        {"--listen", "192.0.2.1:0"},
                        3,
                        "kesto-io: serve: cannot listen on 192.0.2.1:0: Cannot assign requested "
                        "address"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Serve, APortInUseIsExitThreeNamingIt)
{
    int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    getsockname(taken, reinterpret_cast<sockaddr *>(&a), &size);
    std::string where = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    BoardsConf conf;
    conf.write(two_sims);
    RunResult got = run({KESTO_IO, "serve", "--listen", where}, 10s);
    close(taken);
    EXPECT_EQ(got.exit_code, 3);
    EXPECT_EQ(got.err, "kesto-io: serve: cannot listen on " + where + ": the port is in use\n");
}

TEST(Serve, APrivilegedPortIsExitThreeForAUser)
{
    std::ifstream sysctl("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    unsigned first = 1024;
    sysctl >> first;
    if (geteuid() != 0 || first <= 80)
        GTEST_SKIP() << "needs root to become another user, and port 80 privileged";
    BoardsConf conf;
    conf.write(two_sims);
    RunResult got = run_as_user(65534, {}, [] {
        execl(KESTO_IO, "kesto-io", "serve", "--listen", "127.0.0.1:80", nullptr);
        return 127;
    });
    EXPECT_EQ(got.exit_code, 3) << got.err;
    EXPECT_EQ(got.err, "kesto-io: serve: cannot listen on 127.0.0.1:80: not permitted (a port "
                       "below 1024 needs privileges)\n");
}

// The default address is loopback's 1502, said where it listens or where it cannot.
TEST(Serve, ListensOnLoopbackUnlessTold)
{
    BoardsConf conf;
    conf.write(two_sims);
    Process served({"/bin/sh", "-c", "exec \"$0\" serve 2>&1", KESTO_IO},
                   Process::Options{.keep_err = false});
    std::string line = served.next_line();
    EXPECT_TRUE(line ==
                    "kesto-io: serving board 0 as unit 1, board 1 as unit 2 on 127.0.0.1:1502" ||
                line == "kesto-io: serve: cannot listen on 127.0.0.1:1502: the port is in use")
        << line;
}

} // namespace
