/*
 * Pins down the conversions between text and integers, mostly with tables whose rows each run as a
 * test of their own. Accepted text is compared by value, refused text by the exact message of the
 * EConvertError, and hexadecimal output by its case and padding.
 */
#include <gtest/gtest.h>

#include "vcl/sysutils.h"

namespace
{

struct Accepted {
    const char *text;
    int value;
};

class StrToIntAccepts : public testing::TestWithParam<Accepted>
{
};

TEST_P(StrToIntAccepts, Text)
{
    EXPECT_EQ(StrToInt(QString::fromLatin1(GetParam().text)), GetParam().value);
}

// Hexadecimal text may fill all 32 bits and reaches into the sign, so $FFFFFFFF gives -1, while
// decimal text has to fit the signed range. The lowest value is spelled -2147483647 - 1 because
// 2147483648 is no int before the minus applies.
INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntAccepts,
    testing::Values(Accepted{"0", 0}, Accepted{"8", 8}, Accepted{"+7", 7}, Accepted{"-1", -1},
                    Accepted{"  12", 12}, Accepted{"007", 7}, Accepted{"2147483647", 2147483647},
                    Accepted{"-2147483648", -2147483647 - 1}, Accepted{"65536", 65536},
                    Accepted{"$FF", 255}, Accepted{"$ff", 255}, Accepted{"0x10", 16},
                    Accepted{"0X1f", 31}, Accepted{"-$10", -16}, Accepted{" -0x10", -16},
                    Accepted{"$FFFFFFFF", -1}, Accepted{"$80000000", -2147483647 - 1}));

class StrToIntRejects : public testing::TestWithParam<const char *>
{
};

TEST_P(StrToIntRejects, TextWithTheStandardMessage)
{
    const QString text = QString::fromLatin1(GetParam());
    try {
        StrToInt(text);
        // FAIL returns from the test, so accepted text cannot pass unnoticed.
        FAIL() << "accepted '" << GetParam() << "'";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

// Blanks are refused behind the number, and a tab or newline anywhere. $100000000 needs 33 bits,
// one more than fits.
INSTANTIATE_TEST_SUITE_P(Table, StrToIntRejects,
                         testing::Values("", " ", "abc", "12 ", "12a", "1.5", "1,000", "- 5", "--5",
                                         "+", "-", "$", "0x", "$G", "\t12", "12\n", "2147483648",
                                         "-2147483649", "99999999999999999999", "$100000000",
                                         "0x1FFFFFFFF"));

TEST(StrToInt, RejectsNonAsciiDigits)
{
    // Unicode classes both as decimal digits, so a parser relying on a general digit test would
    // let them in.
    EXPECT_THROW(StrToInt(QString::fromUtf8("\xd9\xa3")), EConvertError);     // ARABIC-INDIC THREE
    EXPECT_THROW(StrToInt(QString::fromUtf8("\xef\xbc\x91")), EConvertError); // FULLWIDTH ONE
}

TEST(IntToStr, Decimal)
{
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(2), "2");
    EXPECT_EQ(IntToStr(-15), "-15");
    EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
}

struct Hex {
    int value;
    int digits;
    const char *text;
};

class IntToHexGives : public testing::TestWithParam<Hex>
{
};

TEST_P(IntToHexGives, UpperCaseWithAtLeastTheDigits)
{
    EXPECT_EQ(IntToHex(GetParam().value, GetParam().digits), QLatin1String(GetParam().text));
}

// The digits are a minimum and cut nothing: 0x1234 with 2 stays 1234, 0xABC with 6 gains three
// zeros.
INSTANTIATE_TEST_SUITE_P(Table, IntToHexGives,
                         testing::Values(Hex{0, 2, "00"}, Hex{9, 2, "09"}, Hex{10, 2, "0A"},
                                         Hex{15, 2, "0F"}, Hex{255, 1, "FF"},
                                         Hex{0x1234, 2, "1234"}, Hex{0xABC, 6, "000ABC"},
                                         Hex{0, 0, "0"}, Hex{-1, 2, "FFFFFFFF"},
                                         // where small numbers stop being one or two digits
                                         Hex{15, 1, "F"}, Hex{16, 1, "10"}, Hex{0, 1, "0"},
                                         Hex{255, 2, "FF"}, Hex{256, 2, "100"}, Hex{5, 3, "005"},
                                         Hex{7, -1, "7"}, Hex{-1, 1, "FFFFFFFF"}));

TEST(IntToHex, ATextChangedByItsHolderLeavesTheNextOneAlone)
{
    // If results shared storage, the x written here would turn up in the next call for 10.
    String first = IntToHex(10, 2);
    first[0] = u'x';
    first += u'!';
    EXPECT_EQ(first, "xA!");
    EXPECT_EQ(IntToHex(10, 2), "0A");
    EXPECT_EQ(IntToHex(10, 1), "A");
}

} // namespace
