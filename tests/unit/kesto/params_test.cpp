/*
 * Checks the helpers that turn the text of parameters into values: single numbers, lists with
 * ranges, quoting for messages, and the matching of a query against a table of keys. The tests
 * compare the exact wording of refusals as well as the results, since users see these messages.
 * Most cases sit in tables, where an expected value or an expected error selects what is checked.
 */
#include "params.h"

#include <gtest/gtest.h>

namespace
{

// One text with its limits and the outcome; value is looked at only when ok is true.
struct NumberCase {
    const char *text;
    unsigned min, max;
    kesto_radix radix;
    bool ok;
    unsigned value; // when ok
};

// Found by GoogleTest through the argument's namespace, so it must stay beside NumberCase. Without
// it a failing case would be shown as raw bytes.
void PrintTo(const NumberCase &c, std::ostream *os)
{
    *os << "'" << c.text << "'";
}

class Number : public testing::TestWithParam<NumberCase>
{
};

TEST_P(Number, IsReadWholeAndInRange)
{
    const NumberCase &c = GetParam();
    // A mark that shows whether a refused number was stored all the same.
    unsigned out = 12345;
    std::string err;
    bool ok = kesto_parse_number(c.text, c.min, c.max, c.radix, "WORD", &out, &err);
    ASSERT_EQ(ok, c.ok) << err;
    if (c.ok) {
        EXPECT_EQ(out, c.value);
    } else {
        EXPECT_EQ(out, 12345u) << "a refused number must leave the destination alone";
        // Built from the limits of the case, for example "WORD must be 0-65535 (decimal or
        // 0x-hex), not '65536'".
        std::string want = "WORD must be " + std::to_string(c.min) + "-" + std::to_string(c.max) +
                           (c.radix == KESTO_DECIMAL_OR_HEX ? " (decimal or 0x-hex)" : "") +
                           ", not '" + c.text + "'";
        EXPECT_EQ(err, want);
    }
}

// The largest 32-bit value. One more, written 4294967296 or 0x100000000, must be refused; wrapped
// round it would be 0 and pass as in range.
constexpr unsigned max_unsigned = 4294967295u;

// The whole text has to be the number. A leading space or a sign, which strtoul would accept, is
// refused, and so is anything after the digits. "0x" without a hex digit is no number either.
INSTANTIATE_TEST_SUITE_P(
    Cases, Number,
    testing::Values(NumberCase{"0", 0, 65535, KESTO_DECIMAL, true, 0},
                    NumberCase{"65535", 0, 65535, KESTO_DECIMAL, true, 65535},
                    NumberCase{"007", 0, 65535, KESTO_DECIMAL, true, 7},
                    NumberCase{"0x8001", 0, 65535, KESTO_DECIMAL_OR_HEX, true, 0x8001},
                    NumberCase{"0XfFfF", 0, 65535, KESTO_DECIMAL_OR_HEX, true, 0xFFFF},
                    NumberCase{"4294967295", 0, max_unsigned, KESTO_DECIMAL, true, max_unsigned},
                    NumberCase{"65536", 0, 65535, KESTO_DECIMAL_OR_HEX, false, 0},
                    NumberCase{"0", 1, 90, KESTO_DECIMAL, false, 0},
                    NumberCase{"91", 1, 90, KESTO_DECIMAL, false, 0},
                    NumberCase{"", 0, 65535, KESTO_DECIMAL, false, 0},
                    NumberCase{"-1", 0, 65535, KESTO_DECIMAL, false, 0},
                    NumberCase{"+1", 0, 65535, KESTO_DECIMAL, false, 0},
                    NumberCase{" 8", 0, 65535, KESTO_DECIMAL, false, 0},
                    NumberCase{"8 ", 0, 65535, KESTO_DECIMAL, false, 0},
                    NumberCase{"1x", 0, 65535, KESTO_DECIMAL, false, 0},
                    NumberCase{"0x10", 0, 65535, KESTO_DECIMAL, false, 0}, // hex not allowed
                    NumberCase{"0x", 0, 65535, KESTO_DECIMAL_OR_HEX, false, 0},
                    NumberCase{"0xg", 0, 65535, KESTO_DECIMAL_OR_HEX, false, 0},
                    NumberCase{"4294967296", 0, max_unsigned, KESTO_DECIMAL, false, 0},
                    NumberCase{"99999999999999999999999", 0, max_unsigned, KESTO_DECIMAL, false, 0},
                    NumberCase{"0x100000000", 0, max_unsigned, KESTO_DECIMAL_OR_HEX, false, 0}));

TEST(Quoted, ShowsEveryByteThatIsNotPrintableAsHex)
{
    EXPECT_EQ(kesto_quoted(""), "''");
    EXPECT_EQ(kesto_quoted("a b~"), "'a b~'");
    // The length is given because the first byte is a NUL, which would end a plain literal. 0x1F
    // and 0x7F lie just outside the printable range, whose last character ~ is covered above.
    EXPECT_EQ(kesto_quoted(std::string("\x00\x1f\x7f\x80\xff", 5)), "'\\x00\\x1F\\x7F\\x80\\xFF'");
    std::string err;
    unsigned out = 0;
    // The newline comes out as \x0A, so the message stays on one line.
    EXPECT_FALSE(kesto_parse_number("1\n2", 0, 9, KESTO_DECIMAL, "bit", &out, &err));
    EXPECT_EQ(err, "bit must be 0-9, not '1\\x0A2'");
}

// An empty want can stand for a refusal because an accepted list has at least one entry: even the
// empty text is an error.
struct ListCase {
    const char *text;
    std::vector<unsigned> want; // empty: refused with `error`
    const char *error;
};

void PrintTo(const ListCase &c, std::ostream *os)
{
    *os << "'" << c.text << "'";
}

class List : public testing::TestWithParam<ListCase>
{
};

TEST_P(List, KeepsTheOrderWrittenAndRefusesWhatIsWrong)
{
    const ListCase &c = GetParam();
    std::vector<unsigned> out;
    std::string err;
    // 31 is the highest number allowed and 16 the most entries. "out" opens each message and
    // "line" names what is listed.
    bool ok = kesto_parse_list(c.text, 31, 16, "out", "line", &out, &err);
    if (c.want.empty()) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, c.error);
    } else {
        ASSERT_TRUE(ok) << err;
        EXPECT_EQ(out, c.want);
    }
}

// Ranges expand in place, so 7,0-2,31 keeps 7 in front. Both ends count: 0-15 is just the 16
// allowed, 0-16 is one too many, and so is 0-15,16, as the limit holds for the whole list.
// 0-4000000000 breaks both limits and is reported as beyond 31. In 0-3,2-5 the first number met
// again is 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, List,
    testing::Values(
        ListCase{"5", {5}, ""}, ListCase{"3-5", {3, 4, 5}, ""},
        ListCase{"7,0-2,31", {7, 0, 1, 2, 31}, ""}, ListCase{"4-4", {4}, ""},
        ListCase{"16-31", {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}, ""},
        ListCase{"", {}, "out: empty list of lines"},
        ListCase{"0,,1", {}, "out: '' is not a line or a range of lines"},
        ListCase{"0,", {}, "out: '' is not a line or a range of lines"},
        ListCase{"-1", {}, "out: '-1' is not a line or a range of lines"},
        ListCase{"1-", {}, "out: '1-' is not a line or a range of lines"},
        ListCase{"1-2-3", {}, "out: '1-2-3' is not a line or a range of lines"},
        ListCase{"x", {}, "out: 'x' is not a line or a range of lines"},
        ListCase{"4294967296", {}, "out: '4294967296' is not a line or a range of lines"},
        ListCase{"5-3", {}, "out: range '5-3' runs backwards"},
        ListCase{"32", {}, "out: line 32 is beyond 31"},
        ListCase{"0-4000000000", {}, "out: line 4000000000 is beyond 31"},
        ListCase{"0-16", {}, "out: more than 16 lines listed"},
        ListCase{"0-15,16", {}, "out: more than 16 lines listed"},
        ListCase{"1,2,1", {}, "out: line 1 listed twice"},
        ListCase{"0-3,2-5", {}, "out: line 2 listed twice"}));

// The initial values are the defaults that must remain when a key is absent; has_lines records
// whether out was given at all.
struct Taken {
    unsigned unit = 1, timeout = 50;
    std::string lines;
    bool has_lines = false;
};

// The keys point into *t, so parsing writes straight to its fields. Their order here is also the
// order of the "known:" list in the error.
bool take(std::vector<kesto_param> query, Taken *t, std::string *err)
{
    const kesto_key keys[] = {
        kesto_number_key("unit", 0, 247, &t->unit),
        kesto_number_key("timeout_ms", 1, 90, &t->timeout),
        kesto_text_key("out", &t->lines, &t->has_lines),
    };
    return kesto_take_params(query, keys, err);
}

TEST(Params, StoreEachKeyAndLeaveTheRestAtTheirDefaults)
{
    Taken t;
    std::string err;
    ASSERT_TRUE(take({{"out", "0-15"}, {"unit", "7"}}, &t, &err)) << err;
    EXPECT_EQ(t.unit, 7u);
    EXPECT_EQ(t.timeout, 50u);
    EXPECT_EQ(t.lines, "0-15");
    EXPECT_TRUE(t.has_lines);

    // An empty query is valid, and has_lines stays false.
    Taken none;
    ASSERT_TRUE(take({}, &none, &err)) << err;
    EXPECT_FALSE(none.has_lines);
}

// Keys are case-sensitive, so Unit is unknown. Repeating a key is refused even with the same value
// and another key in between. 0x10 would be 16 and within 1-90, but these keys take decimal only.
TEST(Params, RefuseUnknownRepeatedAndOutOfRangeKeysInOneWording)
{
    struct {
        std::vector<kesto_param> query;
        const char *error;
    } cases[] = {
        {{{"baud", "9600"}}, "unknown parameter 'baud' (known: unit, timeout_ms, out)"},
        {{{"Unit", "1"}}, "unknown parameter 'Unit' (known: unit, timeout_ms, out)"},
        {{{"unit", "1"}, {"unit", "1"}}, "parameter 'unit' given twice"},
        {{{"out", "1"}, {"unit", "2"}, {"out", "1"}}, "parameter 'out' given twice"},
        {{{"unit", "248"}}, "unit must be 0-247, not '248'"},
        {{{"timeout_ms", "0x10"}}, "timeout_ms must be 1-90, not '0x10'"},
    };
    for (const auto &c : cases) {
        // Fresh for each case, so nothing stored by an earlier one carries over.
        Taken t;
        std::string err;
        EXPECT_FALSE(take(c.query, &t, &err)) << c.error;
        EXPECT_EQ(err, c.error);
    }
}

} // namespace
