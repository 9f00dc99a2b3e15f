/*
 * Checks ParseForm on its own: layout text goes in, and out comes a tree of FormObject with
 * properties, children and line numbers, or an EReadError that names the line. No component is
 * created here, so a colour such as clLime or the name of a handler stays plain text. The first
 * tests read good text; the later ones cover malformed text by a table, then a zero byte, the
 * nesting depth and a cut at every length.
 */
#include <gtest/gtest.h>

#include "vcl/formtext.h"

namespace
{

FormObject Parse(const char *text)
{
    return ParseForm(QByteArray(text));
}

// Returns a reference into o, so o must outlive the use of the result. The name must match in
// letter case too. A name that is not there throws, which fails the test and does not hand it some
// default value.
const FormValue &ValueOf(const FormObject &o, const char *name)
{
    for (const FormProperty &p : o.properties)
        if (p.name == QLatin1String(name))
            return p.value;
    throw std::runtime_error(name);
}

TEST(ParseForm, BuildsTheTreeWithNamesClassesAndLines)
{
    const FormObject root = Parse("object Form1: TForm1\n"
                                  "  Left = 280\n"
                                  "  object GroupBox1: TGroupBox\n"
                                  "    Font.Height = -11\n"
                                  "    object CheckBox1: TCheckBox\n"
                                  "      OnClick = CheckBox1Click\n"
                                  "    end\n"
                                  "  end\n"
                                  "  object Timer1: TTimer\n"
                                  "  end\n"
                                  "end\n");
    EXPECT_EQ(root.name, "Form1");
    EXPECT_EQ(root.className, "TForm1");
    EXPECT_EQ(root.line, 1);
    ASSERT_EQ(root.properties.size(), 1u);
    EXPECT_EQ(root.properties[0].line, 2);
    ASSERT_EQ(root.children.size(), 2u);
    const FormObject &group = root.children[0];
    EXPECT_EQ(group.name, "GroupBox1");
    EXPECT_EQ(group.line, 3);
    EXPECT_EQ(group.properties.at(0).name, "Font.Height");
    EXPECT_EQ(group.properties.at(0).value.integer, -11);
    ASSERT_EQ(group.children.size(), 1u);
    const FormProperty &click = group.children[0].properties.at(0);
    EXPECT_EQ(click.line, 6);
    EXPECT_EQ(click.value.kind, FormValue::Identifier);
    EXPECT_EQ(click.value.text, "CheckBox1Click");
    EXPECT_EQ(root.children[1].className, "TTimer");
    EXPECT_EQ(root.children[1].line, 9);
}

TEST(ParseForm, ReadsEachKindOfValue)
{
    const FormObject o = Parse("object A: TForm1\n"
                               "  Int = -10\n"
                               "  Hex = $FF\n"
                               "  Pattern = $FFFFFFFF\n"
                               "  Max = 2147483647\n"
                               "  Min = -2147483648\n"
                               "  Ident = clLime\n"
                               "  Flag = True\n"
                               "  Empty = []\n"
                               "  Style = [fsBold, fsItalic]\n"
                               "  Items.Strings = (\n"
                               "    '0'\n"
                               "    '10')\n"
                               "  None = ()\n"
                               "end");
    EXPECT_EQ(ValueOf(o, "Int").integer, -10);
    EXPECT_EQ(ValueOf(o, "Hex").integer, 255);
    EXPECT_EQ(ValueOf(o, "Pattern").integer, -1); // hexadecimal spans the 32-bit pattern
    // Max and Min are the two ends of the decimal range; the table of malformed texts refuses the
    // next number beyond each.
    EXPECT_EQ(ValueOf(o, "Max").integer, 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would have
    // a wider type.
    EXPECT_EQ(ValueOf(o, "Min").integer, -2147483647 - 1);
    EXPECT_EQ(ValueOf(o, "Ident").kind, FormValue::Identifier);
    EXPECT_EQ(ValueOf(o, "Ident").text, "clLime");
    EXPECT_EQ(ValueOf(o, "Flag").text, "True");
    EXPECT_EQ(ValueOf(o, "Empty").kind, FormValue::Set);
    EXPECT_TRUE(ValueOf(o, "Empty").items.isEmpty());
    EXPECT_EQ(ValueOf(o, "Style").items, QStringList({"fsBold", "fsItalic"}));
    EXPECT_EQ(ValueOf(o, "Items.Strings").kind, FormValue::List);
    EXPECT_EQ(ValueOf(o, "Items.Strings").items, QStringList({"0", "10"}));
    EXPECT_TRUE(ValueOf(o, "None").items.isEmpty());
}

struct StringCase {
    const char *written;
    const char *meant; // UTF-8
};

class ParseFormString : public testing::TestWithParam<StringCase>
{
};

TEST_P(ParseFormString, Decodes)
{
    const QByteArray text =
        QByteArray("object A: TForm1\n  Caption = ") + GetParam().written + "\nend";
    // Copied, not bound to a reference: ValueOf returns a reference into the tree, and the tree is
    // a temporary that is gone at the end of this statement.
    const FormValue v = ValueOf(ParseForm(text), "Caption");
    EXPECT_EQ(v.kind, FormValue::String);
    EXPECT_EQ(v.text, QString::fromUtf8(GetParam().meant));
}

// A doubled quote inside quotes stands for one, so four quotes in a row make a string of a single
// quote. Codes after # are decimal, or hexadecimal with $: #65 is A and #$62 is b. Quoted parts
// and codes that touch are joined, and a + carries the string on to the next line. #228 and the
// two UTF-8 bytes C3 A4 give the same letter.
INSTANTIATE_TEST_SUITE_P(Table, ParseFormString,
                         testing::Values(StringCase{"'E x i t'", "E x i t"}, StringCase{"''", ""},
                                         StringCase{"'it''s'", "it's"}, StringCase{"''''", "'"},
                                         StringCase{"#65", "A"}, StringCase{"#$41#$62", "Ab"},
                                         StringCase{"'a'#13#10'b'", "a\r\nb"},
                                         StringCase{"'one ' +\n    'two'", "one two"},
                                         StringCase{"#228'x'", "\xc3\xa4x"},
                                         StringCase{"'\xc3\xa4'", "\xc3\xa4"}));

TEST(ParseForm, KeywordsIgnoreCase)
{
    const FormObject o = Parse("OBJECT A: TForm1\n  Object B: TButton\n  END\nEnd");
    ASSERT_EQ(o.children.size(), 1u);
    EXPECT_EQ(o.children[0].name, "B");
}

struct Malformed {
    const char *text;
    int line;
    const char *says;
};

class ParseFormRejects : public testing::TestWithParam<Malformed>
{
};

TEST_P(ParseFormRejects, NamingTheLine)
{
    try {
        ParseForm(QByteArray(GetParam().text));
        FAIL() << "accepted: " << GetParam().text;
    } catch (const EReadError &e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral("Line %1: %2").arg(GetParam().line).arg(QLatin1String(GetParam().says)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseFormRejects,
    testing::Values(
        Malformed{"", 1, "'object' expected"},
        Malformed{"inherited A: TForm1\nend", 1, "'object' expected"},
        Malformed{"object A TForm1\nend", 1, "':' expected"},
        Malformed{"object : TForm1\nend", 1, "component name expected"},
        Malformed{"object A: 5\nend", 1, "class name expected"},
        Malformed{"object A: TForm1\n  Left = 1\n", 3, "'end' expected"},
        Malformed{"object A: TForm1\nend\nend", 3, "end of text expected"},
        Malformed{"object A: TForm1\n  Left 5\nend", 2, "'=' expected"},
        Malformed{"object A: TForm1\n  = 5\nend", 2, "property name expected"},
        Malformed{"object A: TForm1\n  Font. = 1\nend", 2, "property name expected"},
        Malformed{"object A: TForm1\n  Left =\n", 3, "property value expected"},
        Malformed{"object A: TForm1\n  Left = )\nend", 2, "property value expected"},
        Malformed{"object A: TForm1\n  Caption = 'abc\nend", 2, "unterminated string"},
        Malformed{"object A: TForm1\n  Caption = 'abc", 2, "unterminated string"},
        Malformed{"object A: TForm1\n  Caption = 'a' +\n  5\nend", 3, "string expected"},
        Malformed{"object A: TForm1\n  Caption = #70000\nend", 2, "character code out of range"},
        Malformed{"object A: TForm1\n  Caption = #\nend", 2, "character code expected"},
        Malformed{"object A: TForm1\n  Left = 2147483648\nend", 2, "number out of range"},
        Malformed{"object A: TForm1\n  Left = -2147483649\nend", 2, "number out of range"},
        Malformed{"object A: TForm1\n  Left = $100000000\nend", 2, "number out of range"},
        Malformed{"object A: TForm1\n  Left = 12abc\nend", 2, "invalid number"},
        Malformed{"object A: TForm1\n  Left = 1.5\nend", 2, "invalid number"},
        Malformed{"object A: TForm1\n  Left = $\nend", 2, "invalid number"},
        Malformed{"object A: TForm1\n  Left = 1\n  @\nend", 3, "invalid character '@'"},
        Malformed{"object A: TForm1\n  Left = -x\nend", 2, "invalid character '-'"},
        Malformed{"object A: TForm1\n  Left = \x01\nend", 2, "invalid character #1"},
        Malformed{"object A: TForm1\n  Name = \xc3\xa4\nend", 2, "invalid character #195"},
        Malformed{"object A: TForm1\n  Font.Style = [fsBold\nend", 3, "',' or ']' expected"},
        Malformed{"object A: TForm1\n  Font.Style = [fsBold,]\nend", 2, "set element expected"},
        Malformed{"object A: TForm1\n  Items.Strings = (\n    '0'\n    1)\nend", 4,
                  "string or ')' expected"},
        Malformed{"object A: TForm1\n  Items.Strings = (\n    '0'\n", 4,
                  "string or ')' expected"}));

TEST(ParseForm, RejectsAZeroByteWithItsLine)
{
    // The length is given because a plain C string would end at the zero byte. It counts 17 bytes
    // for the first line with its newline, 1 for the zero and 3 for 'end'.
    const QByteArray text("object A: TForm1\n\0end", 21);
    try {
        ParseForm(text);
        FAIL() << "accepted a NUL byte";
    } catch (const EReadError &e) {
        EXPECT_EQ(e.Message(), "Line 2: invalid character #0");
    }
}

// Builds well-formed text, one header a line and then as many 'end' lines, so that depth alone can
// be the reason for a refusal.
QByteArray Nested(int levels)
{
    QByteArray text;
    for (int i = 0; i < levels; ++i)
        text += "object O" + QByteArray::number(i) + ": TGroupBox\n";
    for (int i = 0; i < levels; ++i)
        text += "end\n";
    return text;
}

TEST(ParseForm, BoundsTheNestingDepth)
{
    EXPECT_NO_THROW(ParseForm(Nested(64)));
    try {
        ParseForm(Nested(100000));
        FAIL() << "accepted 100000 levels";
    } catch (const EReadError &e) {
        EXPECT_EQ(e.Message(), "Line 65: objects nested too deeply");
    }
}

// Cutting a form anywhere leaves text that is malformed, never one that crashes or loops.
TEST(ParseForm, EveryTruncationIsAReadError)
{
    // No newline follows the last 'end': with one, the longest prefix would be the complete form,
    // which parses, and the loop below would fail. The content has a string with codes and a
    // continuation, a hexadecimal number, a set, a list and a nested object, so that cuts fall
    // inside each of them.
    const QByteArray full("object Form1: TForm1\n"
                          "  Caption = 'SA / RA '#39'x'#$41 +\n"
                          "    ' tail'\n"
                          "  Color = $808040\n"
                          "  Font.Style = [fsBold, fsItalic]\n"
                          "  object ePort: TComboBox\n"
                          "    Left = -64\n"
                          "    Items.Strings = (\n"
                          "      '0'\n"
                          "      '1')\n"
                          "  end\n"
                          "end");
    // Were the whole text malformed, the prefixes could throw for that reason and the loop would
    // prove nothing.
    ASSERT_NO_THROW(ParseForm(full));
    for (qsizetype n = 0; n < full.size(); ++n) {
        const QByteArray cut = full.left(n);
        // The last `end` cut to `en` or `e` is an identifier where `end` is due: still an error.
        EXPECT_THROW(ParseForm(cut), EReadError) << "prefix of " << n << " bytes";
    }
}

} // namespace
