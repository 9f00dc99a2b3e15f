// --allow and --writers: the ranges they read, which addresses fall in them (IPv4 also as it
// comes in on an IPv6 socket), and how a client's address is printed.
#include "serve.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>

namespace
{

sockaddr_storage address(const std::string &text, unsigned port = 502)
{
    // Zeroed, so that the fields not set below, such as the IPv6 scope id, are 0.
    sockaddr_storage s{};
    auto *v4 = reinterpret_cast<sockaddr_in *>(&s);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&s);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(uint16_t(port));
    } else {
        EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr), 1) << text;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(uint16_t(port));
    }
    return s;
}

// ranges is the option's whole text, commas included; the client is matched against the list it
// gives.
struct MatchCase {
    const char *ranges, *client;
    bool matches;
};

class Access : public testing::TestWithParam<MatchCase>
{
};

TEST_P(Access, LetsInTheAddressesOfItsRanges)
{
    std::vector<kesto_cidr> ranges;
    std::string err;
    // Stops here on a parse error, as a match against a list that was not read would prove
    // nothing.
    ASSERT_TRUE(kesto_cidr_list_parse(GetParam().ranges, &ranges, &err)) << err;
    sockaddr_storage client = address(GetParam().client);
    EXPECT_EQ(kesto_cidr_match(ranges, reinterpret_cast<sockaddr *>(&client)), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, Access,
    testing::Values(
        MatchCase{"127.0.0.1", "127.0.0.1", true}, MatchCase{"127.0.0.1", "127.0.0.2", false},
        MatchCase{"127.0.0.0/8", "127.255.0.9", true}, MatchCase{"127.0.0.0/8", "128.0.0.1", false},
        MatchCase{"192.168.1.0/24", "192.168.1.200", true},
        MatchCase{"192.168.1.0/24", "192.168.2.1", false},
        MatchCase{"10.0.0.0/9", "10.127.1.1", true}, MatchCase{"10.0.0.0/9", "10.128.1.1", false},
        MatchCase{"10.1.2.3/8", "10.200.0.1", true}, // host bits dropped
        MatchCase{"0.0.0.0/0", "203.0.113.5", true}, MatchCase{"0.0.0.0/0", "::1", false},
        MatchCase{"127.0.0.1", "::ffff:127.0.0.1", true},
        MatchCase{"127.0.0.2", "::ffff:127.0.0.1", false}, MatchCase{"::1", "::1", true},
        MatchCase{"::1", "::2", false}, MatchCase{"fd00::/8", "fd12:3456::1", true},
        MatchCase{"fd00::/8", "fe80::1", false}, MatchCase{"::/0", "127.0.0.1", true},
        MatchCase{"10.0.0.1,127.0.0.2,::1", "127.0.0.2", true},
        MatchCase{"10.0.0.1,127.0.0.2,::1", "127.0.0.3", false}));

// reason need only be a part of the message, so a case can pin the offending text without the full
// wording.
struct RefusedCase {
    const char *text, *reason;
};

class AccessRefused : public testing::TestWithParam<RefusedCase>
{
};

TEST_P(AccessRefused, SaysWhatIsWrong)
{
    std::vector<kesto_cidr> ranges;
    std::string err;
    EXPECT_FALSE(kesto_cidr_list_parse(GetParam().text, &ranges, &err));
    EXPECT_NE(err.find(GetParam().reason), std::string::npos) << err;
    EXPECT_TRUE(ranges.empty());
}

// An empty text and the empty item after a trailing comma get the same message. The prefix limit
// follows the family of the address, 32 or 128.
INSTANTIATE_TEST_SUITE_P(
    Refused, AccessRefused,
    testing::Values(RefusedCase{"", "not an IPv4 or IPv6 address: ''"},
                    RefusedCase{"localhost", "not an IPv4 or IPv6 address: 'localhost'"},
                    RefusedCase{"127.0.0.1,", "not an IPv4 or IPv6 address: ''"},
                    RefusedCase{"127.0.0.256", "'127.0.0.256'"},
                    RefusedCase{"10.0.0.0/33", "prefix length must be 0-32, not '33'"},
                    RefusedCase{"::/129", "prefix length must be 0-128, not '129'"},
                    RefusedCase{"10.0.0.0/", "prefix length must be 0-32"},
                    RefusedCase{"10.0.0.0/-1", "prefix length"}));

// The brackets keep the colons of an IPv6 address apart from the one before the port. A mapped
// address prints as plain IPv4, so it has none.
TEST(AddressText, PrintsIPv4PlainAndIPv6InBrackets)
{
    sockaddr_storage v4 = address("127.0.0.2", 40112), v6 = address("::1", 1502),
                     mapped = address("::ffff:10.0.0.7", 7);
    EXPECT_EQ(kesto_address_text(reinterpret_cast<sockaddr *>(&v4)), "127.0.0.2:40112");
    EXPECT_EQ(kesto_address_text(reinterpret_cast<sockaddr *>(&v6)), "[::1]:1502");
    EXPECT_EQ(kesto_address_text(reinterpret_cast<sockaddr *>(&mapped)), "10.0.0.7:7");
}

} // namespace
