// Whatever an operator types into the board number or the three lists: a clear error box or the
// picked number, never a crash or a hang, and the panel stays in a state it can go on from.
#include "panel_fixture.h"

#include <array>
#include <random>
#include <stdexcept>

namespace
{

using Calls = std::vector<DriverCall>;

// The standard error report of a text that is not a number.
QString Report(const QString &text)
{
    return "'" + text + "' is not a valid integer value.";
}

std::array<uint16_t, 7> Words(const TPanelState &s)
{
    return {s.OpenStatus, s.TotalBoards, s.PortNo,     s.SaChannel,
            s.RaChannel,  s.OutputBits,  s.ActiveBoard};
}

QString Huge(QString (*make)(int), int size = 1 << 20)
{
    QString s;
    s.reserve(size);
    for (int i = 0; s.size() < size; ++i)
        s += make(i);
    return s.left(size);
}

// Printable and control characters, Latin-1, CJK, an emoji and a lone surrogate, never NUL.
QString Junk(int i)
{
    static std::mt19937 random(7);
    static const char16_t extra[] = {0x7f, 0xa0, 0xe4, 0x4e2d, 0xfffd, 0xd83d, 0xde00, 0xd800};
    if (i % 5 == 4)
        return QString(QChar(extra[random() % std::size(extra)]));
    return QString(QChar(char16_t(1 + random() % 126)));
}

struct OddText {
    const char *name;
    QString text;
};

std::string NameOf(const testing::TestParamInfo<OddText> &info)
{
    return info.param.name;
}

const OddText oddTexts[] = {
    {"Empty", ""},
    {"Minus", "-"},
    {"Plus", "+"},
    {"Dollar", "$"},
    {"HexPrefixOnly", "0x"},
    {"Blanks", "   "},
    {"TabBeforeDigits", "\t12"},
    {"TrailingBlank", "12 "},
    {"Exponent", "1e3"},
    {"OneAboveInt32", "2147483648"},
    {"OneBelowInt32", "-2147483649"},
    {"NineHexDigits", "$100000000"},
    {"TwentyDigits", "99999999999999999999"},
    {"FullwidthDigits", QString::fromUtf8("１２")},
    {"ArabicIndicDigits", QString::fromUtf8("١٢")},
    {"Emoji", QString::fromUtf8("\xF0\x9F\x98\x80")},
    {"ControlCharacters", QString::fromLatin1("\x01\x02\x1b[31m\x7f")},
    {"LoneSurrogate", QString(QChar(0xd800)) + "1"},
    {"Markup", "<b>1</b>"},
    {"Entity", "&lt;1"},
    {"Placeholder", "%1%2"},
    {"Quote", "'1'"},
    {"HugeDigits", Huge([](int) { return QString("9"); })},
    {"HugeJunk", Huge(Junk)},
};

class BoardNumberText : public PanelTest, public testing::WithParamInterface<OddText>
{
};

INSTANTIATE_TEST_SUITE_P(Typed, BoardNumberText, testing::ValuesIn(oddTexts), NameOf);

TEST_P(BoardNumberText, IsReportedAndTheStartDoesNotHappen)
{
    createStopped();
    // A run on board 3 first, so that what the failed start keeps is not all zeros.
    setText(Form1->eSelect, "3");
    start();
    click(Form1->CheckBox1);
    click(Form1->Button1);
    const auto before = Words(PanelState);
    Driver.calls.clear();

    setText(Form1->eSelect, GetParam().text);
    const QString shown = Form1->eSelect->Text(); // the edit may hold less than was put in
    EXPECT_TRUE(GetParam().text.startsWith(shown.left(32)));
    click(Form1->Button1);

    ASSERT_EQ(boxes->seen.size(), 1u);
    const MessageBoxes::Box &box = boxes->seen[0];
    // A huge text may be cut short in the box, as long as the box says what it is about.
    EXPECT_TRUE(box.text.startsWith("'" + shown.left(32)));
    if (shown.size() <= 1000) {
        EXPECT_EQ(box.text, Report(shown));
    }
    EXPECT_TRUE(box.plainText);
    EXPECT_TRUE(box.okOnScreen);

    EXPECT_TRUE(Driver.calls.empty());
    EXPECT_EQ(Form1->Button1->Caption(), "Active");
    EXPECT_TRUE(Form1->Button1->Enabled());
    EXPECT_TRUE(Form1->Button2->Enabled());
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_FALSE(Form1->GroupBox1->Enabled());
    for (TComboBox *list : {Form1->ePort, Form1->eSA, Form1->eRA})
        EXPECT_TRUE(list->Enabled());
    EXPECT_EQ(Words(PanelState), before);
    EXPECT_EQ(Form1->eSelect->Text(), shown);

    // The panel goes on from there.
    setText(Form1->eSelect, "1");
    start();
    EXPECT_EQ(Driver.calls, (Calls{WriteCall(1, 0, 0, 1), WriteCall(1, 0, 0, 1)}));
    EXPECT_EQ(boxes->seen.size(), 1u);
}

struct List {
    const char *name;
    TComboBox *TForm1::*box;
    uint16_t TPanelState::*word;
    const char *item; // the item picked after the odd text
    uint16_t value;
};

const List lists[] = {
    {"ePort", &TForm1::ePort, &TPanelState::PortNo, "1", 1},
    {"eSA", &TForm1::eSA, &TPanelState::SaChannel, "5", 5},
    {"eRA", &TForm1::eRA, &TPanelState::RaChannel, "15", 15},
};

class ListText : public PanelTest, public testing::WithParamInterface<std::tuple<List, OddText>>
{
};

OddText Odd(const char *name)
{
    for (const OddText &odd : oddTexts)
        if (std::string(odd.name) == name)
            return odd;
    throw std::invalid_argument(name);
}

// A list never converts what was typed, so a few kinds of text are enough.
INSTANTIATE_TEST_SUITE_P(
    Typed, ListText,
    testing::Combine(testing::ValuesIn(lists),
                     testing::Values(Odd("Minus"), Odd("TabBeforeDigits"), Odd("OneAboveInt32"),
                                     Odd("LoneSurrogate"), Odd("Markup"), Odd("HugeJunk"))),
    [](const testing::TestParamInfo<std::tuple<List, OddText>> &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// Typing raises nothing, even with Enter; a pick replaces the text with the item, so it always
// yields a number.
TEST_P(ListText, IsNeverReadAndAPickStillGivesItsNumber)
{
    const auto &[list, odd] = GetParam();
    createStopped();
    TComboBox *box = Form1->*list.box;
    const uint16_t before = PanelState.*list.word;
    const int items = box->count();

    box->SetText(odd.text);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(PanelState.*list.word, before);
    EXPECT_EQ(box->count(), items);

    pick(box, list.item);
    EXPECT_EQ(PanelState.*list.word, list.value);
    EXPECT_TRUE(boxes->seen.empty());
    EXPECT_TRUE(Driver.calls.empty());
    EXPECT_TRUE(box->Enabled());
    EXPECT_EQ(Form1->Button1->Caption(), "Active");
}

} // namespace
