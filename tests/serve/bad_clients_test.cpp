// Clients that misbehave do not hold up the others, and the server's memory stays flat: one that
// stalls mid-frame, one that never reads its replies, frames whose header lies, an oversize
// frame, a flood, a client killed mid-request, and many connections at once.  An honest client
// beside them must get every answer within its response timeout.
#include "modbus_clients.h"
#include "served.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace
{

using namespace std::chrono_literals;

const std::string sim = "sim:\n";

// Requests that each must be answered within the honest client's timeout.
void honestRequests(Served &served, int count)
{
    Client honest(served.host(), served.port(), 1, "", 1s);
    for (int i = 0; i < count; ++i) {
        uint16_t word = uint16_t(i * 7);
        ASSERT_EQ(modbus_write_register(honest.ctx(), 1, word), 1)
            << "request " << i << ": " << modbus_strerror(errno);
        ASSERT_EQ(honest.reg(4, 1), word);
    }
}

TEST(BadClients, SixtyFourConnectionsAStalledOneAndOneThatNeverReads)
{
    Served served(sim, {"--max-clients", "100"});
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 62; ++i)
        idle.push_back(std::make_unique<RawClient>(served.host(), served.port()));
    RawClient stalled(served.host(), served.port());
    ASSERT_TRUE(stalled.send({0, 1, 0, 0, 0, 6, 1, 3})); // the header, then nothing
    RawClient deaf(served.host(), served.port(), "", 4096);
    fcntl(deaf.fd(), F_SETFL, O_NONBLOCK);
    std::vector<uint8_t> request = modbusFrame(9, 1, readPdu(1, 0, 2000));
    // Replies of 257 bytes pile up in its buffers and then in the server's, until the server
    // cannot send and so stops reading: then this client cannot send either.
    for (int sent = 0; sent < 100000; ++sent) {
        pollfd p{deaf.fd(), POLLOUT, 0};
        if (poll(&p, 1, 3000) != 1 ||
            ::send(deaf.fd(), request.data(), request.size(), MSG_NOSIGNAL) <= 0)
            break;
    }
    honestRequests(served, 300);
    EXPECT_NE(served.lineWith("does not read its replies").find("disconnected"), std::string::npos);
    honestRequests(served, 10);
}

struct LieCase {
    const char *name;
    std::vector<uint8_t> frame;
    const char *reason;
};

class BadFrame : public testing::TestWithParam<LieCase>
{
};

TEST_P(BadFrame, ClosesThatConnectionUnansweredAndServesTheOthers)
{
    Served served(sim);
    Client honest(served.host(), served.port());
    RawClient liar(served.host(), served.port());
    ASSERT_TRUE(liar.send(GetParam().frame));
    EXPECT_TRUE(liar.closedUnanswered(5s));
    EXPECT_NE(served.lineWith("disconnected: ").find(GetParam().reason), std::string::npos);
    EXPECT_EQ(honest.reg(3, 0), 0);
}

std::vector<uint8_t> withLength(std::vector<uint8_t> frame, unsigned length)
{
    frame[4] = uint8_t(length >> 8);
    frame[5] = uint8_t(length);
    return frame;
}

std::vector<uint8_t> withProtocol(std::vector<uint8_t> frame, unsigned id)
{
    frame[2] = uint8_t(id >> 8);
    frame[3] = uint8_t(id);
    return frame;
}

// 125 registers written, with a byte count of 250: a frame of 263 bytes, past the 260 of any.
std::vector<uint8_t> oversizeWrite()
{
    std::vector<uint8_t> pdu{16, 0, 0, 0, 125, 250};
    pdu.resize(pdu.size() + 250);
    return modbusFrame(1, 1, pdu);
}

INSTANTIATE_TEST_SUITE_P(
    Lies, BadFrame,
    testing::Values(
        LieCase{"protocol_id_0x1234", withProtocol(modbusFrame(1, 1, readPdu(3, 0, 1)), 0x1234),
                "protocol id not 0"},
        LieCase{"length_longer_than_its_function",
                withLength(modbusFrame(1, 1, readPdu(3, 0, 1)), 12), "length field is longer"},
        LieCase{"length_short_of_its_function", withLength(modbusFrame(1, 1, readPdu(3, 0, 1)), 2),
                "length field is short"},
        LieCase{"length_past_any_frame", withLength(modbusFrame(1, 1, {0x2B}), 0x0200),
                "an oversize frame"},
        LieCase{"oversize_write", oversizeWrite(), "an oversize frame"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BadClients, AFrameInTwoPartsIsAnswered)
{
    Served served(sim);
    RawClient split(served.host(), served.port());
    std::vector<uint8_t> frame = modbusFrame(0x0A0B, 1, readPdu(4, 0, 2));
    ASSERT_TRUE(split.send({frame.begin(), frame.begin() + 5}));
    Client honest(served.host(), served.port());
    EXPECT_EQ(honest.reg(3, 0), 0) << "the half frame held another client up";
    ASSERT_TRUE(split.send({frame.begin() + 5, frame.end()}));
    EXPECT_EQ(split.receive(13, 5s),
              (std::vector<uint8_t>{0x0A, 0x0B, 0, 0, 0, 7, 1, 4, 4, 0, 0, 0, 0}));
}

TEST(BadClients, AStallMidFrameClosesOnlyThatClient)
{
    Served served(sim);
    RawClient stalled(served.host(), served.port());
    ASSERT_TRUE(stalled.send({0, 1, 0, 0, 0, 6, 1, 3, 0}));
    honestRequests(served, 20);
    EXPECT_TRUE(stalled.closedUnanswered(10s));
    EXPECT_NE(served.lineWith("stalled mid-frame").find("disconnected"), std::string::npos);
}

TEST(BadClients, AFloodDoesNotStarveAnotherClient)
{
    Served served(sim);
    std::atomic<bool> done{false};
    std::atomic<long> answered{0};
    std::thread flood([&] {
        RawClient flooder(served.host(), served.port());
        std::vector<uint8_t> burst;
        for (int i = 0; i < 64; ++i) {
            std::vector<uint8_t> f = modbusFrame(uint16_t(i), 1, readPdu(2, 0, 256));
            burst.insert(burst.end(), f.begin(), f.end());
        }
        // Reads what it asked for, 64 requests ahead, until the honest client is done.
        while (!done && flooder.send(burst)) {
            if (flooder.receive(64 * (9 + 32), 5s).size() != 64 * (9 + 32))
                return;
            answered += 64;
        }
    });
    honestRequests(served, 300);
    done = true;
    flood.join();
    EXPECT_GT(answered.load(), 0) << "the flood itself was not served";
}

TEST(BadClients, AClientKilledMidRequestLeavesTheOthersServed)
{
    Served served(sim);
    for (int i = 0; i < 5; ++i) {
        RawClient killed(served.host(), served.port());
        ASSERT_TRUE(killed.send({0, 1, 0, 0, 0, 6, 1, 16, 0}));
        killed.reset();
        EXPECT_NE(served.lineWith("disconnected").find("closed by the client"), std::string::npos);
    }
    honestRequests(served, 10);
}

TEST(BadClients, MemoryStaysFlatThroughAllOfThem)
{
    Served served(sim, {"--max-clients", "100"});
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 64; ++i)
        idle.push_back(std::make_unique<RawClient>(served.host(), served.port()));
    honestRequests(served, 50);
    long before = served.rssKiB();
    for (int round = 0; round < 20; ++round) {
        RawClient liar(served.host(), served.port());
        ASSERT_TRUE(liar.send(oversizeWrite()));
        EXPECT_TRUE(liar.closedUnanswered(5s));
        RawClient split(served.host(), served.port());
        ASSERT_TRUE(split.send({0, 1, 0}));
        split.reset();
        honestRequests(served, 50);
    }
    long after = served.rssKiB();
    // Thread stacks and libmodbus's buffers are reused; what may move is a page here and there.
    EXPECT_LT(after - before, 1024)
        << before << " KiB with 64 idle clients, " << after << " KiB after the bad ones";
}

} // namespace
