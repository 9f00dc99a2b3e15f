// The handlers of the main window against the recording fake driver: every state of the panel,
// every transition, and the driver calls each one makes, in order.
#include "indicators.h"
#include "panel_fixture.h"

#include <QComboBox>

namespace
{

using Calls = std::vector<DriverCall>;

// The panel's expected look in one state. `outputs` is the enabled flag of GroupBox1, and `lists`
// is shared by the port, SA and RA lists, which are locked and freed together. The board number
// and board total have no flag, because expectState wants them the same in every state.
struct StateRow {
    const char *caption;
    bool button1, button2, timer, outputs, lists;
};

void expectState(const StateRow &s)
{
    EXPECT_EQ(Form1->Button1->Caption(), s.caption);
    EXPECT_EQ(Form1->Button1->Enabled(), s.button1);
    EXPECT_EQ(Form1->Button2->Enabled(), s.button2);
    EXPECT_EQ(Form1->Timer1->Enabled(), s.timer);
    EXPECT_EQ(Form1->GroupBox1->Enabled(), s.outputs);
    for (TComboBox *list : {Form1->ePort, Form1->eSA, Form1->eRA})
        EXPECT_EQ(list->Enabled(), s.lists) << list->Name().toStdString();
    EXPECT_TRUE(Form1->eSelect->Enabled());
    EXPECT_FALSE(Form1->eTotal->Enabled());
}

// OpenFailed differs from Stopped in one flag, the start button. Running swaps the rest: Exit and
// the lists are locked while the outputs and the timer come alive.
const StateRow OpenFailed{"Active", false, true, false, false, true};
const StateRow Stopped{"Active", true, true, false, false, true};
const StateRow Running{"Stop", true, false, true, true, false};

// Component names count from 1 and bits from 0, so bit 0 is CheckBox1 and bit 15 is CheckBox16.
// `bit` must be 0 to 15, as callers use the result unchecked.
TCheckBox *box(int bit)
{
    return dynamic_cast<TCheckBox *>(Form1->FindComponent("CheckBox" + IntToStr(bit + 1)));
}

} // namespace

// The exact call list shows that creating the window opens the driver and neither reads nor
// writes. RaChannel starts at 8, not 0, because the first entry of the input list is channel 8.
TEST_F(PanelTest, SuccessfulOpenShowsBoardsAndReadsTheListsIntoTheState)
{
    Driver.totalBoards = 2;
    createForm();
    EXPECT_EQ(Driver.calls, Calls{OpenCall()});
    expectState(Stopped);
    EXPECT_EQ(Form1->eTotal->Text(), "2");
    EXPECT_EQ(PanelState.OpenStatus, 0);
    EXPECT_EQ(PanelState.PortNo, 0);
    EXPECT_EQ(PanelState.SaChannel, 0);
    EXPECT_EQ(PanelState.RaChannel, 8);
    EXPECT_EQ(PanelState.ActiveBoard, 0);
    EXPECT_TRUE(boxes->seen.empty());
}

class FailedOpen : public PanelTest, public ::testing::WithParamInterface<uint16_t>
{
};

// Any non-zero status is a failure, also one whose low byte is 0.
INSTANTIATE_TEST_SUITE_P(Statuses, FailedOpen, ::testing::Values(1, 6, 0x0100, 0xFF00, 0xFFFF));

// The driver offers 5 boards together with the failure, yet the panel must show 0. RaChannel
// staying 0 instead of 8 shows that the lists are not read into the state when the open fails.
TEST_P(FailedOpen, ShowsTheMessageOnceBeforeTheWindowAndDisablesStartForGood)
{
    Driver.openStatus = GetParam();
    Driver.totalBoards = 5;
    // Starts as true so that the test also fails if the open callback never runs.
    bool shownBeforeBox = true;
    // The box must come while the window is still being created, so it is up before Run.
    Driver.onOpen = [&] { shownBeforeBox = Form1 && Form1->isVisible(); };
    createForm();
    EXPECT_FALSE(shownBeforeBox);
    EXPECT_EQ(boxes->texts(), QStringList{"KESTO-10/20 device driver Open Error!!"});
    expectState(OpenFailed);
    EXPECT_EQ(PanelState.OpenStatus, GetParam());
    EXPECT_EQ(Form1->eTotal->Text(), "0");
    EXPECT_EQ(PanelState.PortNo, 0);
    EXPECT_EQ(PanelState.SaChannel, 0);
    EXPECT_EQ(PanelState.RaChannel, 0);

    // The button is disabled, so this click must do nothing. The call list at the end proves it:
    // an open and a close with no write between them. The driver is closed even though its open
    // failed.
    click(Form1->Button1);
    pick(Form1->ePort, "1"); // the lists still work, nothing uses them
    EXPECT_EQ(PanelState.PortNo, 1);
    expectState(OpenFailed);
    Form1->Close();
    EXPECT_EQ(Driver.calls, (Calls{OpenCall(), CloseCall()}));
    EXPECT_EQ(boxes->seen.size(), 1u);
}

TEST_F(PanelTest, StartWritesTheWordTwiceBeforeTheWindowChanges)
{
    createStopped();
    std::vector<bool> untouched;
    // Runs inside each driver write and records whether the panel still looks stopped at that
    // moment. Two entries, both true, mean that both writes came before any control changed.
    Driver.onWrite = [&] {
        untouched.push_back(Form1->Button1->Caption() == "Active" && Form1->Button2->Enabled() &&
                            !Form1->Timer1->Enabled() && !Form1->GroupBox1->Enabled() &&
                            Form1->ePort->Enabled());
    };
    setText(Form1->eSelect, "1");
    click(Form1->Button1);
    // The arguments are board, port, channel and word. The exact comparison relies on
    // createStopped leaving the call record empty, without the open call.
    EXPECT_EQ(Driver.calls, (Calls{WriteCall(1, 0, 0, 0), WriteCall(1, 0, 0, 0)}));
    EXPECT_EQ(untouched, (std::vector<bool>{true, true}));
    expectState(Running);
}

struct BoardRow {
    const char *text;
    uint16_t board;
};

class BoardNumber : public PanelTest, public ::testing::WithParamInterface<BoardRow>
{
};

// The text is read as an integer, then cut to its low 16 bits: 65536 becomes 0, 65537 becomes 1
// and -1 becomes 65535. Leading blanks are accepted and a `$` marks hexadecimal, so "$10" is 16.
// 99 is more than the boards present and still reaches the driver.
INSTANTIATE_TEST_SUITE_P(Narrowing, BoardNumber,
                         ::testing::Values(BoardRow{"3", 3}, BoardRow{"65536", 0},
                                           BoardRow{"-1", 65535}, BoardRow{"  7", 7},
                                           BoardRow{"65537", 1}, BoardRow{"$10", 16},
                                           BoardRow{"99", 99}));

TEST_P(BoardNumber, KeepsTheLowSixteenBitsAndPassesItUnchecked)
{
    createStopped();
    setText(Form1->eSelect, GetParam().text);
    start();
    EXPECT_EQ(PanelState.ActiveBoard, GetParam().board);
    EXPECT_EQ(Driver.calls,
              (Calls{WriteCall(GetParam().board, 0, 0, 0), WriteCall(GetParam().board, 0, 0, 0)}));
}

TEST_F(PanelTest, LettersInTheBoardNumberAreReportedAndChangeNothing)
{
    createStopped();
    // A first run with board 5 gives ActiveBoard a value other than its initial 0, so the check
    // further down can tell "left alone" from "reset".
    setText(Form1->eSelect, "5");
    start();
    // Stops that run, so that the click after "abc" is a start again.
    click(Form1->Button1);
    Driver.calls.clear();

    setText(Form1->eSelect, "abc");
    click(Form1->Button1);
    // The error report ends the message with a full stop, as the platform's does.
    EXPECT_EQ(boxes->texts(), QStringList{"'abc' is not a valid integer value."});
    EXPECT_TRUE(Driver.calls.empty());
    expectState(Stopped);
    EXPECT_EQ(PanelState.ActiveBoard, 5);

    // The loop goes on: the next start works.
    setText(Form1->eSelect, "2");
    start();
    EXPECT_EQ(Driver.calls, (Calls{WriteCall(2, 0, 0, 0), WriteCall(2, 0, 0, 0)}));
}

// The output word outlives a stop: bits 0 and 15 give 0x8001, which is neither cleared on the
// board nor lost in the panel. Picks made while stopped just change the state, and the next start
// sends the kept word to port 1, channel 2.
TEST_F(PanelTest, StopCallsNoDriverAndTheNextStartResendsTheWordToTheNewChoice)
{
    createStopped();
    start();
    click(box(0));
    click(box(15));
    Driver.calls.clear();

    click(Form1->Button1);
    expectState(Stopped);
    EXPECT_TRUE(Driver.calls.empty());
    EXPECT_EQ(PanelState.OutputBits, 0x8001);
    EXPECT_TRUE(box(0)->Checked());

    pick(Form1->ePort, "1");
    pick(Form1->eSA, "2");
    EXPECT_TRUE(Driver.calls.empty());
    EXPECT_EQ(PanelState.PortNo, 1);
    EXPECT_EQ(PanelState.SaChannel, 2);
    start();
    EXPECT_EQ(Driver.calls, (Calls{WriteCall(0, 1, 2, 0x8001), WriteCall(0, 1, 2, 0x8001)}));
}

TEST_F(PanelTest, EachBoxChangeSetsOrClearsItsBitAndWritesTheWholeWord)
{
    createStopped();
    start();
    Driver.calls.clear();
    struct Step {
        int bit;
        uint16_t word;
    };
    // Bits are set and cleared in mixed order to show that the others survive: 0x8000, then 0x8001
    // and 0x8011, and clearing bit 15 leaves 0x0011. A box change writes once, unlike a start,
    // which writes twice.
    for (Step s : {Step{15, 0x8000}, Step{0, 0x8001}, Step{4, 0x8011}, Step{15, 0x0011},
                   Step{0, 0x0010}, Step{4, 0x0000}}) {
        Driver.calls.clear();
        click(box(s.bit));
        EXPECT_EQ(Driver.calls, Calls{WriteCall(0, 0, 0, s.word)}) << "bit " << s.bit;
        EXPECT_EQ(PanelState.OutputBits, s.word);
    }
}

TEST_F(PanelTest, EveryBoxCarriesItsOwnBitByKeyboardToo)
{
    createStopped();
    start();
    for (int bit = 0; bit < 16; ++bit) {
        Driver.calls.clear();
        box(bit)->setFocus();
        QTest::keyClick(box(bit), Qt::Key_Space);
        // Boxes stay checked from one pass to the next, so the word fills up from the bottom:
        // 0x0001 for bit 0, 0x000F for bit 3, 0xFFFF for bit 15. One wrong bit would spoil all
        // later words, hence ASSERT.
        ASSERT_EQ(Driver.calls, Calls{WriteCall(0, 0, 0, uint16_t((2u << bit) - 1))})
            << "bit " << bit;
    }
}

TEST_F(PanelTest, BoxesCannotBeOperatedWhileStopped)
{
    createStopped();
    click(box(3));
    QTest::keyClick(box(3), Qt::Key_Space);
    EXPECT_FALSE(box(3)->Checked());
    EXPECT_TRUE(Driver.calls.empty());
    EXPECT_EQ(PanelState.OutputBits, 0);
}

// The field stays editable during a run, but its text is read at the start. The write therefore
// still goes to board 0 although the field says 1.
TEST_F(PanelTest, ChangingTheBoardNumberDuringARunWaitsForTheNextStart)
{
    createStopped();
    start();
    setText(Form1->eSelect, "1");
    Driver.calls.clear();
    click(box(2));
    EXPECT_EQ(Driver.calls, Calls{WriteCall(0, 0, 0, 0x0004)});
}

class Tick : public PanelTest, public ::testing::WithParamInterface<uint16_t>
{
};

INSTANTIATE_TEST_SUITE_P(Words, Tick, ::testing::Values(0x0000, 0x8001, 0x0005, 0xFFFF, 0x0400));

TEST_P(Tick, PaintsEachIndicatorFromItsBit)
{
    createStopped();
    start();
    Driver.calls.clear();
    Driver.inputWord = GetParam();
    // Calling the handler directly gives exactly one tick, with no wait for the interval.
    Form1->Timer1Timer(Form1->Timer1);
    EXPECT_EQ(Driver.calls, Calls{ReadCall(0, 0, 8)});
    EXPECT_EQ(indicatorColours(), coloursFor(GetParam()));
}

TEST_F(PanelTest, TheTimerTicksOnlyWhileRunningAndReadsTheChosenInputChannel)
{
    createStopped();
    pick(Form1->eRA, "10");
    setText(Form1->eSelect, "1");
    Driver.inputWord = 0x0002;
    start();
    EXPECT_TRUE(Driver.callsOf(DriverCall::Read).empty()); // the first tick is an interval later
    // Waiting runs the event loop, so these reads come from the real timer. The second one shows
    // that it repeats.
    ASSERT_TRUE(QTest::qWaitFor([] { return Driver.callsOf(DriverCall::Read).size() >= 2; }));
    EXPECT_EQ(Driver.callsOf(DriverCall::Read).front(), ReadCall(1, 0, 10));
    EXPECT_EQ(indicator(1)->Brush->Color(), clRed);

    click(Form1->Button1);
    Driver.calls.clear();
    Driver.inputWord = 0;
    // Three intervals are enough for a timer left running to show itself by a read, and the zero
    // word would then turn indicator 1 off.
    QTest::qWait(3 * Form1->Timer1->Interval());
    EXPECT_TRUE(Driver.calls.empty());
    EXPECT_EQ(indicator(1)->Brush->Color(), clRed); // a stop keeps the colours
}

TEST_F(PanelTest, AFailedReadPaintsNoReadingAndTheNextGoodReadPaintsAgain)
{
    createStopped();
    start();
    Driver.inputWord = 0x8001;
    Form1->Timer1Timer(Form1->Timer1);
    // The input word is still 0x8001, so grey on all 16 indicators can come from the status alone.
    // A failed read neither opens a message box nor ends the run.
    Driver.readStatus = 7;
    Form1->Timer1Timer(Form1->Timer1);
    EXPECT_EQ(indicatorColours(), std::vector<TColor>(16, clGray));
    EXPECT_TRUE(boxes->seen.empty());
    expectState(Running);
    Driver.readStatus = 0;
    Form1->Timer1Timer(Form1->Timer1);
    EXPECT_EQ(indicatorColours(), coloursFor(0x8001));
}

TEST_F(PanelTest, EveryReadStartsFromAZeroWord)
{
    createStopped();
    start();
    // The fake now reports success without storing a word, so what gets painted is whatever the
    // handler passed in. That must be 0 at each tick, and the indicators show off despite the
    // 0xFFFF waiting in the driver.
    Driver.readStoresWord = false;
    Driver.inputWord = 0xFFFF;
    Form1->Timer1Timer(Form1->Timer1);
    Form1->Timer1Timer(Form1->Timer1);
    EXPECT_EQ(Driver.wordsOnEntry, (std::vector<uint16_t>{0, 0}));
    EXPECT_EQ(indicatorColours(), coloursFor(0));
}

TEST_F(PanelTest, AnIndicatorThatCannotBeFoundIsSkipped)
{
    createStopped();
    start();
    // Indicators are looked up by name, so the rename hides this one from the handler and from the
    // test, which is why the loop leaves out bit 3. Bits 4 to 15 turning red shows that the
    // painting goes on past the gap.
    indicator(3)->SetName("renamed");
    Driver.inputWord = 0xFFFF;
    Form1->Timer1Timer(Form1->Timer1);
    for (int bit = 0; bit < 16; ++bit) {
        if (bit != 3) {
            EXPECT_EQ(indicator(bit)->Brush->Color(), clRed) << bit;
        }
    }
}

class Caption : public PanelTest, public ::testing::WithParamInterface<const char *>
{
};

INSTANTIATE_TEST_SUITE_P(NotExactlyActive, Caption,
                         ::testing::Values("Stop", "active", "Active ", " Active", "ACTIVE", "",
                                           "Activ"));

// Any other caption makes the click a stop, even with no run going: no driver call is made, and
// the caption is put back to "Active", as expectState(Stopped) requires.
TEST_P(Caption, OnlyTheExactTextActiveStartsARun)
{
    createStopped();
    Form1->Button1->SetCaption(GetParam());
    click(Form1->Button1);
    EXPECT_TRUE(Driver.calls.empty());
    expectState(Stopped);
}

// Some desktops put accelerator marks into the texts of push buttons; the state of the run is the
// caption the panel set.
TEST_F(PanelTest, AnAcceleratorMarkInTheStartButtonsTextChangesNothing)
{
    createStopped();
    // The qualified call sets the Qt button's own text and goes round SetCaption, so the text and
    // the caption now differ.
    Form1->Button1->QPushButton::setText("&Active");
    click(Form1->Button1);
    EXPECT_EQ(Driver.calls, (Calls{WriteCall(0, 0, 0, 0), WriteCall(0, 0, 0, 0)}));
    expectState(Running);
    Form1->Button1->QPushButton::setText("S&top");
    click(Form1->Button1);
    expectState(Stopped);
}

TEST_F(PanelTest, ListPicksSetTheirWordOnlyAndTypingIsNeverRead)
{
    createStopped();
    struct Step {
        TComboBox *list;
        Qt::Key key;
        const char *text;
        // A pointer to member lets each step name the state word that its list must set.
        uint16_t TPanelState::*word;
        uint16_t value;
    };
    // With no item selected the first arrow press picks the first item.
    for (const Step &s : {Step{Form1->ePort, Qt::Key_Down, "0", &TPanelState::PortNo, 0},
                          Step{Form1->ePort, Qt::Key_Down, "1", &TPanelState::PortNo, 1},
                          Step{Form1->ePort, Qt::Key_Up, "0", &TPanelState::PortNo, 0},
                          Step{Form1->ePort, Qt::Key_Down, "1", &TPanelState::PortNo, 1},
                          Step{Form1->eSA, Qt::Key_Down, "0", &TPanelState::SaChannel, 0},
                          Step{Form1->eSA, Qt::Key_Down, "1", &TPanelState::SaChannel, 1},
                          Step{Form1->eRA, Qt::Key_Down, "8", &TPanelState::RaChannel, 8},
                          Step{Form1->eRA, Qt::Key_Down, "9", &TPanelState::RaChannel, 9}}) {
        // The steps depend on their order, as each key moves on from the item the step before
        // selected.
        QTest::keyClick(s.list, s.key);
        EXPECT_EQ(s.list->Text(), s.text);
        EXPECT_EQ(PanelState.*s.word, s.value) << s.text;
    }
    EXPECT_TRUE(Driver.calls.empty());

    // Selecting everything makes the typed 7 replace the 1. Return would normally add typed text
    // to an editable Qt list; here the count stays 2 and PortNo keeps the last picked value.
    Form1->ePort->lineEdit()->selectAll();
    QTest::keyClicks(Form1->ePort, "7");
    QTest::keyClick(Form1->ePort, Qt::Key_Return);
    EXPECT_EQ(Form1->ePort->Text(), "7");
    EXPECT_EQ(PanelState.PortNo, 1);
    EXPECT_EQ(Form1->ePort->count(), 2);
}

TEST_F(PanelTest, ExitClosesTheDriverOnce)
{
    createStopped();
    click(Form1->Button2);
    EXPECT_EQ(Driver.calls, Calls{CloseCall()});
}

// A tick after the close would read from a closed driver, so the timer has to be off by the time
// the close call arrives. The flag is taken inside that call, and starts as false so that a close
// that never comes fails too.
TEST_F(PanelTest, ClosingDuringARunStopsTheTimerBeforeClosingTheDriver)
{
    createStopped();
    start();
    bool timerOffAtClose = false;
    Driver.onClose = [&] { timerOffAtClose = !Form1->Timer1->Enabled(); };
    // Makes sure the timer has really ticked before the window closes; otherwise the silence
    // afterwards would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([] { return !Driver.callsOf(DriverCall::Read).empty(); }));
    Form1->Close();
    EXPECT_TRUE(timerOffAtClose);
    EXPECT_EQ(Driver.calls.back(), CloseCall());
    const size_t n = Driver.calls.size();
    QTest::qWait(3 * Form1->Timer1->Interval());
    EXPECT_EQ(Driver.calls.size(), n);
    EXPECT_EQ(Driver.callsOf(DriverCall::Close).size(), 1u);
}
