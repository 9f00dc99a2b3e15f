// kesto-io serve's command line: what each option sets, what it refuses and why, and the units
// it comes to once the number of boards is known.
#include "serve.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

// Reads the command line; *said is what it wrote on stderr.
bool parse(std::vector<std::string> args, kesto_serve_options *o, std::string *said)
{
    // args is a copy of its own, so these pointers are to writable strings that live until the
    // return. No program name goes in front: argv[0] is already the first argument, and with no
    // arguments the count is 0.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    // The capture has to start before the parse and be collected on every path, since gtest allows
    // one stderr capture at a time.
    testing::internal::CaptureStderr();
    bool ok = kesto_serve_parse(int(argv.size()), argv.data(), o);
    *said = testing::internal::GetCapturedStderr();
    return ok;
}

// "0=1 1=2"
std::string units(const std::vector<kesto_serve_unit> &list)
{
    // Keeps the order of the list, so the tests that compare this text check the order of the
    // boards too.
    std::string text;
    for (const kesto_serve_unit &u : list)
        text += (text.empty() ? "" : " ") + std::to_string(u.board) + "=" + std::to_string(u.unit);
    return text;
}

// An empty command line is valid. Host and port are both compared as text, the limits as numbers.
TEST(ServeOptions, DefaultsAreLoopbackEveryBoardAndWrites)
{
    kesto_serve_options o;
    std::string err;
    ASSERT_TRUE(parse({}, &o, &err)) << err;
    EXPECT_EQ(o.host, "127.0.0.1");
    EXPECT_EQ(o.port, "1502");
    EXPECT_FALSE(o.read_only);
    EXPECT_TRUE(o.allow.empty());
    EXPECT_TRUE(o.writers.empty());
    EXPECT_EQ(o.max_clients, 64u);
    EXPECT_EQ(o.idle_s, 60u);
}

// given is the argument of --listen; host and port are the two parts expected from it.
struct ListenCase {
    const char *given, *host, *port;
};

class ServeListen : public testing::TestWithParam<ListenCase>
{
};

TEST_P(ServeListen, TakesTheAddressAndPort)
{
    kesto_serve_options o;
    std::string err;
    ASSERT_TRUE(parse({"--listen", GetParam().given}, &o, &err)) << err;
    EXPECT_EQ(o.host, GetParam().host);
    EXPECT_EQ(o.port, GetParam().port);
}

// The brackets only mark where an IPv6 address ends, so the host comes back without them. The port
// is text again after being read as a number: "0080" becomes "80". Both ends of its range, 0 and
// 65535, are accepted.
INSTANTIATE_TEST_SUITE_P(Addresses, ServeListen,
                         testing::Values(ListenCase{"0.0.0.0:502", "0.0.0.0", "502"},
                                         ListenCase{"[::1]:1502", "::1", "1502"},
                                         ListenCase{"[::]:0", "::", "0"},
                                         ListenCase{"localhost:65535", "localhost", "65535"},
                                         ListenCase{"127.0.0.2:0080", "127.0.0.2", "80"}));

// Mixes the two ways to give a value, as the next argument or after an equals sign. Only the first
// equals sign separates: "--unit=1=7" is the option --unit with the value "1=7".
TEST(ServeOptions, EveryOptionSetsWhatItSays)
{
    kesto_serve_options o;
    std::string err;
    ASSERT_TRUE(parse({"1", "0", "--unit=1=7", "--read-only", "--allow", "127.0.0.0/8,::1",
                       "--writers=127.0.0.2", "--max-clients", "3", "--idle-timeout=5"},
                      &o, &err))
        << err;
    // The boards stay in the order given, not sorted.
    EXPECT_EQ(o.boards, (std::vector<uint16_t>{1, 0}));
    // Holds just what --unit named. Board 0 has no entry here; it gets its unit in
    // kesto_serve_resolve.
    EXPECT_EQ(units(o.units_given), "1=7");
    EXPECT_TRUE(o.read_only);
    EXPECT_EQ(o.allow.size(), 2u);
    EXPECT_EQ(o.writers.size(), 1u);
    EXPECT_EQ(o.max_clients, 3u);
    EXPECT_EQ(o.idle_s, 5u);
}

// reason is the full message without the "kesto-io: serve: " in front and the newline at the end.
struct RefusedCase {
    std::vector<std::string> args;
    const char *reason;
};

class ServeOptionsRefused : public testing::TestWithParam<RefusedCase>
{
};

TEST_P(ServeOptionsRefused, SaysWhy)
{
    kesto_serve_options o;
    std::string said;
    EXPECT_FALSE(parse(GetParam().args, &o, &said));
    // Compared whole, not searched, so a second line on stderr would fail the test as well.
    EXPECT_EQ(said, "kesto-io: serve: " + std::string(GetParam().reason) + "\n");
}

// Boards come before the options, which is why a 0 after --read-only is unexpected. Numbers are
// tried just outside their limits, such as units 0 and 248 for 1-247. An option may be given once,
// and a board may appear once within --unit. A board named by --unit must be among those listed,
// if any are; this needs no board count, so it is refused here already.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ServeOptionsRefused,
    testing::Values(
        RefusedCase{{"--port", "1"},
                    "unknown option '--port' (known: --listen, --unit, "
                    "--read-only, --allow, --writers, --max-clients, "
                    "--idle-timeout)"},
        RefusedCase{{"x"}, "BOARD must be 0-65535, not 'x'"},
        RefusedCase{{"0", "0"}, "board 0 given twice"},
        RefusedCase{{"--listen"}, "missing ADDRESS:PORT after --listen"},
        RefusedCase{{"--listen", ""}, "empty ADDRESS:PORT after --listen"},
        RefusedCase{{"--read-only", "0"}, "unexpected '0'"},
        RefusedCase{{"--listen", "1502"}, "--listen takes ADDRESS:PORT, not '1502'"},
        RefusedCase{{"--listen", ":1502"},
                    "--listen: no address before the port (0.0.0.0 or [::] for all)"},
        RefusedCase{{"--listen", "::1:1502"},
                    "--listen: an IPv6 address goes in brackets, as [::1]:1502"},
        RefusedCase{{"--listen", "127.0.0.1:65536"}, "--listen port must be 0-65535, not '65536'"},
        RefusedCase{{"--listen", "a:1", "--listen", "b:2"}, "option '--listen' given twice"},
        RefusedCase{{"--unit", "0"}, "--unit takes BOARD=ID,..., not '0'"},
        RefusedCase{{"--unit", "0=1,"}, "--unit takes BOARD=ID,..., not ''"},
        RefusedCase{{"--unit", "0=0"}, "--unit ID must be 1-247, not '0'"},
        RefusedCase{{"--unit", "0=248"}, "--unit ID must be 1-247, not '248'"},
        RefusedCase{{"--unit", "0=1,0=2"}, "--unit given twice for board 0"},
        RefusedCase{{"--unit", "0=1", "--unit", "1=2"}, "option '--unit' given twice"},
        RefusedCase{{"1", "--unit", "0=5"},
                    "--unit names board 0, which is not among the boards to serve"},
        RefusedCase{{"--read-only=yes"}, "--read-only takes no value"},
        RefusedCase{{"--allow", "10.0.0.0/40"},
                    "--allow: prefix length must be 0-32, not '40' in '10.0.0.0/40'"},
        RefusedCase{{"--writers", "me"}, "--writers: not an IPv4 or IPv6 address: 'me'"},
        RefusedCase{{"--max-clients", "0"}, "--max-clients must be 1-1000, not '0'"},
        RefusedCase{{"--idle-timeout", "0"}, "--idle-timeout must be 1-86400, not '0'"}));

// total stands for the number of boards the driver has, which the command line alone cannot tell.
struct ResolveCase {
    std::vector<std::string> args;
    uint16_t total;
    const char *units; // or the reason it is refused
    bool ok;
};

class ServeResolve : public testing::TestWithParam<ResolveCase>
{
};

TEST_P(ServeResolve, GivesEachBoardItsUnit)
{
    kesto_serve_options o;
    std::string err;
    // The arguments of these cases must all parse, even those refused later: what is wrong with
    // them shows only against the board count.
    ASSERT_TRUE(parse(GetParam().args, &o, &err)) << err;
    std::vector<kesto_serve_unit> got;
    EXPECT_EQ(kesto_serve_resolve(o, GetParam().total, &got, &err), GetParam().ok);
    // One column serves both outcomes: the units when the case is accepted, the message when it is
    // refused.
    EXPECT_EQ(GetParam().ok ? units(got) : err, GetParam().units);
}

// A board without --unit gets its number plus one, so "2 0" gives 2=3 and 0=1, in the order asked
// for. With no boards listed all of them are served in ascending order, whatever the order inside
// --unit. A given unit can collide with a default: 1=1 meets board 0's own 1. Board 247 would need
// unit 248, past the limit, so it has to be given one.
INSTANTIATE_TEST_SUITE_P(
    Units, ServeResolve,
    testing::Values(ResolveCase{{}, 3, "0=1 1=2 2=3", true},
                    ResolveCase{{"2", "0"}, 3, "2=3 0=1", true},
                    ResolveCase{{"--unit", "1=9"}, 2, "0=1 1=9", true},
                    ResolveCase{{"--unit", "1=4,0=3"}, 2, "0=3 1=4", true},
                    ResolveCase{{"3"}, 2, "no board 3 (the driver has 2)", false},
                    ResolveCase{
                        {"--unit", "5=1"}, 2, "--unit names board 5 (the driver has 2)", false},
                    ResolveCase{{"--unit", "1=1"}, 2, "boards 0 and 1 both as unit 1", false},
                    ResolveCase{{"247"},
                                248,
                                "board 247 has no unit id of its own (past 247): give it one "
                                "with --unit 247=ID",
                                false}));

} // namespace
