/*
 * Feeds board lines to kesto_uri_parse through two tables, one of lines it must take and one of
 * lines it must refuse. An accepted line is compared part by part with the row, down to the order
 * of the query parameters. A refused one must return false and put an exact reason into the
 * caller's string, so the wording is part of what is tested.
 */
#include "uri.h"

#include <gtest/gtest.h>

namespace
{

// has_authority tells a line with '//' from one without. A port of -1 means that none was written;
// it cannot be confused with a written port 0, which the parser refuses.
struct Good {
    const char *text;
    const char *scheme;
    bool has_authority;
    const char *host;
    int port;
    const char *path;
    std::vector<kesto_param> query;
};

// GoogleTest finds this overload through the argument's namespace and shows the line itself for a
// failing case, not the bytes of the struct.
void PrintTo(const Good &c, std::ostream *os)
{
    *os << c.text;
}

class UriAccepts : public testing::TestWithParam<Good>
{
};

TEST_P(UriAccepts, IntoItsParts)
{
    const Good &want = GetParam();
    kesto_uri uri;
    std::string err;
    // ASSERT ends the case here, because the parts are not worth comparing after a failed parse.
    ASSERT_TRUE(kesto_uri_parse(want.text, &uri, &err)) << err;
    EXPECT_EQ(uri.scheme, want.scheme);
    EXPECT_EQ(uri.has_authority, want.has_authority);
    EXPECT_EQ(uri.host, want.host);
    EXPECT_EQ(uri.port, want.port);
    EXPECT_EQ(uri.path, want.path);
    // The sizes must agree before the loop indexes both vectors, or a shorter result would be read
    // past its end.
    ASSERT_EQ(uri.query.size(), want.query.size());
    for (size_t i = 0; i < want.query.size(); ++i) {
        EXPECT_EQ(uri.query[i].key, want.query[i].key) << "parameter " << i;
        EXPECT_EQ(uri.query[i].value, want.query[i].value) << "parameter " << i;
    }
}

// 'SIM:' comes out in lower case, and '[::1]' loses its brackets. 'gpio:/dev/gpiochip1' has a
// single slash, so all of it is path. Repeated parameters stay in the order written, and 'b=' is a
// parameter with an empty value.
INSTANTIATE_TEST_SUITE_P(
    BoardLines, UriAccepts,
    testing::Values(
        Good{"sim:", "sim", false, "", -1, "", {}}, Good{"SIM:", "sim", false, "", -1, "", {}},
        Good{"modbus-tcp://plc1", "modbus-tcp", true, "plc1", -1, "", {}},
        Good{"modbus-tcp://10.0.0.7:1502?unit=3",
             "modbus-tcp",
             true,
             "10.0.0.7",
             1502,
             "",
             {{"unit", "3"}}},
        Good{
            "modbus-tcp://[::1]:1502?unit=1", "modbus-tcp", true, "::1", 1502, "", {{"unit", "1"}}},
        Good{"modbus-tcp://[fe80::1]", "modbus-tcp", true, "fe80::1", -1, "", {}},
        Good{"modbus-tcp://host:65535/bus/2", "modbus-tcp", true, "host", 65535, "/bus/2", {}},
        Good{"gpio:gpiochip0?out=0-15&in=16-31",
             "gpio",
             false,
             "",
             -1,
             "gpiochip0",
             {{"out", "0-15"}, {"in", "16-31"}}},
        Good{"gpio:/dev/gpiochip1?in=1,3,5",
             "gpio",
             false,
             "",
             -1,
             "/dev/gpiochip1",
             {{"in", "1,3,5"}}},
        Good{"x:?a=1&a=2&b=", "x", false, "", -1, "", {{"a", "1"}, {"a", "2"}, {"b", ""}}}));

struct Bad {
    const char *text;
    const char *reason;
};

void PrintTo(const Bad &c, std::ostream *os)
{
    *os << c.text;
}

class UriRefuses : public testing::TestWithParam<Bad>
{
};

TEST_P(UriRefuses, WithTheReason)
{
    kesto_uri uri;
    std::string err;
    EXPECT_FALSE(kesto_uri_parse(GetParam().text, &uri, &err));
    EXPECT_EQ(err, GetParam().reason);
}

// Ports 0 and 65536 sit just outside the range. In 'host:502:1' everything after the first colon
// is taken as the port, hence '502:1' in the message. In '[::1/x]' the slash ends the host before
// the ']' is reached, so the bracket counts as unclosed.
INSTANTIATE_TEST_SUITE_P(
    MalformedLines, UriRefuses,
    testing::Values(Bad{"sim", "missing ':' after the scheme (a board line looks like 'sim:')"},
                    Bad{":", "empty scheme"}, Bad{"://host", "empty scheme"},
                    Bad{"1sim:", "scheme '1sim' does not begin with a letter"},
                    Bad{"si m:", "unexpected character ' ' in scheme"},
                    Bad{"\xff\x01junk", "unexpected character '\\xFF' in scheme"},
                    Bad{"modbus-tcp://", "empty host"}, Bad{"modbus-tcp://:502", "empty host"},
                    Bad{"modbus-tcp://user@host", "unexpected character '@' in host"},
                    Bad{"modbus-tcp://host:", "port must be 1-65535, not ''"},
                    Bad{"modbus-tcp://host:0", "port must be 1-65535, not '0'"},
                    Bad{"modbus-tcp://host:65536", "port must be 1-65535, not '65536'"},
                    Bad{"modbus-tcp://host:99999999999", "port must be 1-65535, not '99999999999'"},
                    Bad{"modbus-tcp://host:5o2", "port must be 1-65535, not '5o2'"},
                    Bad{"modbus-tcp://host:502:1", "port must be 1-65535, not '502:1'"},
                    Bad{"modbus-tcp://[::1", "unclosed '[' in host"},
                    Bad{"modbus-tcp://[::1/x]", "unclosed '[' in host"},
                    Bad{"modbus-tcp://[]:502", "empty host"},
                    Bad{"modbus-tcp://[::g]", "unexpected character 'g' in IPv6 address"},
                    Bad{"modbus-tcp://[::1]x", "unexpected character 'x' after ']'"},
                    Bad{"sim:#x", "unexpected character '#' in path"},
                    Bad{"gpio:chip 0", "unexpected character ' ' in path"},
                    Bad{"sim:?", "empty query after '?'"},
                    Bad{"sim:?a=1&", "empty parameter in query"},
                    Bad{"sim:?a=1&&b=2", "empty parameter in query"},
                    Bad{"sim:?=1", "empty parameter name"},
                    Bad{"sim:?unit", "parameter 'unit' has no value (expected key=value)"},
                    Bad{"sim:?un it=1", "unexpected character ' ' in parameter name"},
                    Bad{"sim:?unit=1=2", "unexpected character '=' in value of 'unit'"},
                    Bad{"sim:?unit=1\t", "unexpected character '\\x09' in value of 'unit'"}));

} // namespace
