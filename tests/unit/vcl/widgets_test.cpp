/*
 * Checks the controls as a user and a program meet them: the state after loading, the pixels
 * drawn, the response to mouse and keys, and the ways a form closes. Apart from the dialog test,
 * each test gets a fresh form from FormTest and reads back the calls its handlers recorded, the
 * first of which comes from creation. Tests that depend on exposure or focus show the form first,
 * and what the event loop does later is awaited with WaitFor instead of a fixed pause.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QWindow>

#include "qt_support.h"

namespace
{

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
  public:
    // The counter sees an event before the widget does. Qt drops the filter by itself when the
    // counter is destroyed, so a counter may go before its widget.
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        count += e->type() == QEvent::Paint;
        // False passes the event on, so the widget still paints while it is being counted.
        return false;
    }
};

QColor PixelAt(QWidget *window, QWidget *w, QPoint p)
{
    // The whole window is grabbed, not just w, so that whatever the parents paint behind a
    // transparent part is in the picture. The point is given in w's coordinates and mapped to the
    // window's, which match image pixels at a device pixel ratio of 1.
    return window->grab().toImage().pixelColor(w->mapTo(window, p));
}

using LoadedForm = FormTest;

TEST_F(LoadedForm, HoldsEveryComponentOwnedNamedAndNested)
{
    EXPECT_EQ(form->Name(), "TestForm");
    EXPECT_EQ(form->Caption(), "Test form ");
    EXPECT_EQ(form->Owner(), Application);
    // Ownership is flat while nesting is not: the form owns all 15 components, although Check1
    // sits inside Outputs and Pick inside Settings.
    EXPECT_EQ(form->ComponentCount(), 15);
    for (int i = 0; i < form->ComponentCount(); ++i)
        EXPECT_EQ(form->Components(i)->Owner(), form.data());
    // The count is one past the last index, and asking for it gives null.
    EXPECT_EQ(form->Components(form->ComponentCount()), nullptr);
    // The lower case is deliberate: the lookup ignores case, but it wants the full name, as the
    // next check shows.
    EXPECT_EQ(form->FindComponent("lamp"), form->Lamp);
    EXPECT_EQ(form->FindComponent("Lamp2"), nullptr);
    EXPECT_EQ(form->Check1->parentWidget(), form->Outputs);
    EXPECT_EQ(form->Pick->parentWidget(), form->Settings);
    EXPECT_EQ(form->Button2->parentWidget(), form.data());
    EXPECT_EQ(form->Check2->Tag(), 1);
    EXPECT_EQ(form->Lamp->Tag(), 5);
    EXPECT_EQ(form->Grey->Tag(), 0);
}

TEST_F(LoadedForm, PlacesEachControlWhereTheLayoutSays)
{
    // Without a window manager the client takes the whole outer size.
    EXPECT_EQ(form->pos(), QPoint(100, 50));
    EXPECT_EQ(form->size(), QSize(420, 300));
    EXPECT_EQ(form->Outputs->geometry(), QRect(13, 11, 222, 104));
    // Inside a group box, relative to its own top-left corner.
    EXPECT_EQ(form->Check2->geometry(), QRect(39, 33, 30, 13));
    EXPECT_EQ(form->Lamp->geometry(), QRect(17, 39, 14, 24));
    EXPECT_EQ(form->Pick->geometry(), QRect(64, 88, 65, 21));
    EXPECT_EQ(form->Button1->geometry(), QRect(248, 166, 137, 35));
    EXPECT_EQ(form->Title->pos(), QPoint(24, 64));
    // Resizing moves and stretches nothing.
    form->resize(800, 600);
    EXPECT_EQ(form->Button1->geometry(), QRect(248, 166, 137, 35));
    EXPECT_EQ(form->Outputs->geometry(), QRect(13, 11, 222, 104));
}

TEST_F(LoadedForm, StartsInTheStateTheLayoutGives)
{
    EXPECT_EQ(form->Button1->Caption(), "Button1");
    EXPECT_FALSE(form->Outputs->Enabled());
    // Enabled() is the box's own setting and stays true, while Qt's isEnabled() also takes the
    // disabled group around it into account.
    EXPECT_TRUE(form->Check1->Enabled());
    EXPECT_FALSE(form->Check1->isEnabled());
    EXPECT_FALSE(form->Check1->Checked());
    EXPECT_FALSE(form->Shown->Enabled());
    EXPECT_EQ(form->Shown->Text(), "0");
    EXPECT_TRUE(form->Number->Enabled());
    EXPECT_EQ(form->Lamp->Brush->Color(), clBlack);
    EXPECT_EQ(form->Lamp->Shape(), stCircle);
    EXPECT_EQ(form->Grey->Brush->Color(), clGray);
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), 100);
    // Qt's default timer type may be off by about 5 percent, or 5 ms at this interval. The QTimer
    // is found as a child of the component.
    EXPECT_EQ(form->Timer1->findChild<QTimer *>()->timerType(), Qt::PreciseTimer);
    EXPECT_EQ(form->Pick->Items(), QStringList({"8", "9", "10", "11", "12", "13", "14", "15"}));
    // The text 8 equals the first item, yet no item is selected: text and selection are
    // independent here.
    EXPECT_EQ(form->Pick->ItemIndex(), -1);
    EXPECT_EQ(form->Pick->Text(), "8");
    EXPECT_TRUE(form->Pick->isEditable());
    EXPECT_EQ(form->Pick->maxVisibleItems(), 8);
}

TEST_F(LoadedForm, RanOnCreateOnceBeforeShowingWithTheReferenceFilled)
{
    ASSERT_EQ(form->Count("Created"), 1);
    // Index 0 also shows that no other handler ran before the one for creation.
    EXPECT_EQ(form->calls[0].sender, static_cast<TObject *>(form.data()));
    EXPECT_TRUE(form->createdWithReference);
    EXPECT_FALSE(form->createdVisible);
    EXPECT_EQ(Application->MainForm(), form.data());
}

using Shape = FormTest;

TEST_F(Shape, RepaintsOnlyWhenItsColourChanges)
{
    Show();
    // Both counters start after the window is exposed, so the paints that brought it up are not
    // counted.
    PaintCounter lamp(form->Lamp);
    PaintCounter button(form->Button2);
    form->Lamp->Brush->SetColor(clBlack); // the colour it has
    // Let a repaint elsewhere go through: any repaint of the lamp would have come with it.
    form->Button2->update();
    ASSERT_TRUE(WaitFor([&] { return button.count > 0; }));
    EXPECT_EQ(lamp.count, 0);

    // The counterpart to the check above: it proves that the counter does notice a repaint of the
    // lamp, so the zero before it means something.
    form->Lamp->Brush->SetColor(clRed);
    ASSERT_TRUE(WaitFor([&] { return lamp.count > 0; }));
    EXPECT_EQ(form->Lamp->Brush->Color(), clRed);
    EXPECT_EQ(PixelAt(form.data(), form->Lamp, {7, 12}), QColor(255, 0, 0));
}

TEST_F(Shape, DrawsACentredCircleOverItsParent)
{
    form->Lamp->Brush->SetColor(clRed);
    Show();
    // One grab serves all the checks, so every pixel comes from the same picture.
    const QImage image = form->grab().toImage();
    const auto at = [&](QWidget *w, int x, int y) {
        return image.pixelColor(w->mapTo(form.data(), QPoint(x, y)));
    };
    const QColor yellow(255, 255, 0), red(255, 0, 0), black(0, 0, 0), grey(128, 128, 128);
    // 14 x 24: a disc of 14 from y 5 to 18, outlined in black.
    EXPECT_EQ(at(form->Lamp, 7, 12), red);
    EXPECT_EQ(at(form->Lamp, 7, 5), black);
    EXPECT_EQ(at(form->Lamp, 7, 18), black);
    EXPECT_EQ(at(form->Lamp, 0, 12), black);
    EXPECT_EQ(at(form->Lamp, 13, 12), black);
    // The square of 14 leaves (24 - 14) / 2 = 5 rows free above and below, so rows 4 and 19 are
    // the nearest ones outside the disc. There the yellow of the group box has to show through.
    EXPECT_EQ(at(form->Lamp, 7, 4), yellow);
    EXPECT_EQ(at(form->Lamp, 7, 19), yellow);
    EXPECT_EQ(at(form->Lamp, 0, 0), yellow);
    EXPECT_EQ(at(form->Lamp, 13, 23), yellow);
    // 14 x 13: a disc of 13 from x 0 to 12; the last column shows the group.
    EXPECT_EQ(at(form->Grey, 6, 6), grey);
    // The shorter side sets the diameter, here the height of 13, so the outline's right edge falls
    // on column 12.
    EXPECT_EQ(at(form->Grey, 12, 6), black);
    EXPECT_EQ(at(form->Grey, 13, 6), yellow);
}

TEST_F(Shape, ANewFillOnScreenRepaintsItsFigureAloneAndLeavesTheParentAsItWas)
{
    Show();
    QWidget *group = form->Lamp->parentWidget();
    PaintCounter lamp(form->Lamp);
    PaintCounter under(group);
    // The lamp starts black, so each of the three is a real change. A repeated colour would cause
    // no repaint and the wait below would time out.
    for (TColor colour : {clRed, clBlack, clRed}) {
        // The first change on screen may paint the parent once, as the shape takes its figure's
        // outline; after that a fill is the shape's own business.
        under.count = 0;
        // Waiting for more than the count before the change ties the paint to this colour and not
        // to an earlier one.
        const int before = lamp.count;
        form->Lamp->Brush->SetColor(colour);
        ASSERT_TRUE(WaitFor([&] { return lamp.count > before; }));
    }
    // The count was reset in each round, so this looks at the last change only, when the outline
    // is already in place.
    EXPECT_EQ(under.count, 0) << "the group box painted under a shape whose fill changed";
    const QImage image = form->grab().toImage();
    const auto at = [&](int x, int y) {
        return image.pixelColor(form->Lamp->mapTo(form.data(), QPoint(x, y)));
    };
    const QColor yellow(255, 255, 0), red(255, 0, 0), black(0, 0, 0);
    EXPECT_EQ(at(7, 12), red);
    EXPECT_EQ(at(7, 5), black);
    EXPECT_EQ(at(0, 12), black);
    EXPECT_EQ(at(13, 12), black);
    // The corners and the points just above and below the disc are clear cases. (1, 6) lies inside
    // the disc's bounding square but outside the circle: from the centre near (7, 12) it is 6
    // across and 6 up, and 36 + 36 is more than 7 squared, 49. It would catch a square being
    // filled or masked.
    for (QPoint p : {QPoint(0, 0), QPoint(13, 0), QPoint(0, 23), QPoint(13, 23), QPoint(7, 4),
                     QPoint(7, 19), QPoint(1, 6)})
        EXPECT_EQ(at(p.x(), p.y()), yellow) << "outside the figure at " << p.x() << "," << p.y();
}

TEST_F(LoadedForm, ShowsTheLayoutsColoursExactly)
{
    Show();
    const QImage image = form->grab().toImage();
    const auto at = [&](QWidget *w, int x, int y) {
        return image.pixelColor(w->mapTo(form.data(), QPoint(x, y)));
    };
    EXPECT_EQ(at(form.data(), 5, 5), QColor(0x40, 0x80, 0x80));
    EXPECT_EQ(at(form->Outputs, 150, 60), QColor(0, 255, 0));
    EXPECT_EQ(at(form->Inputs, 150, 60), QColor(255, 255, 0));
    EXPECT_EQ(at(form->Settings, 10, 130), QColor(0xFF, 0x80, 0x40));
    // Labels fill their rectangle with their parent's colour, even where no glyph is.
    EXPECT_EQ(at(form->Digits, 1, 1), QColor(0, 255, 0));
    EXPECT_EQ(at(form->Title, form->Title->width() - 1, 1), QColor(0xFF, 0x80, 0x40));
    EXPECT_EQ(at(form->Number, 40, 10), QColor(0, 255, 0));
    EXPECT_EQ(at(form->Shown, 40, 10), QColor(255, 255, 0));
    EXPECT_EQ(at(form->Pick, 30, 10), QColor(192, 192, 192));
    EXPECT_EQ(at(form->Check2, form->Check2->width() - 1, 0), QColor(0, 255, 0));
    // Text in the font's colour.
    const auto hasPixel = [&](QWidget *w, QColor c) {
        // Glyph edges may be blended with the background and their place depends on the font, so
        // one pixel of the exact colour anywhere in the widget is enough.
        for (int y = 0; y < w->height(); ++y)
            for (int x = 0; x < w->width(); ++x)
                if (at(w, x, y) == c)
                    return true;
        return false;
    };
    EXPECT_TRUE(hasPixel(form->Digits, QColor(0, 0, 255)));
    EXPECT_TRUE(hasPixel(form->Title, QColor(255, 255, 255)));
}

using GroupBox = FormTest;

TEST_F(GroupBox, DisabledBlocksItsCheckBoxesWhichKeepTheirOwnState)
{
    Show();
    // Taken while the group is still disabled, to be compared with the picture after it is
    // enabled. The box must still be unchecked then, or the two would differ for that reason.
    const QImage blocked = form->Check1->grab().toImage();
    QTest::mouseClick(form->Check1, Qt::LeftButton);
    QTest::keyClick(form->Check1, Qt::Key_Space);
    EXPECT_FALSE(form->Check1->Checked());
    EXPECT_TRUE(form->Check1->Enabled());
    EXPECT_EQ(form->Count("Clicked"), 0);

    form->Outputs->SetEnabled(true);
    // Blocked by its group only, the box looked as it does now that it takes input.
    EXPECT_EQ(form->Check1->grab().toImage(), blocked);
    QTest::mouseClick(form->Check1, Qt::LeftButton);
    EXPECT_TRUE(form->Check1->Checked());
    ASSERT_EQ(form->Count("Clicked"), 1);
    EXPECT_EQ(form->calls.back().sender, static_cast<TObject *>(form->Check1));
    // Space toggles the box back, and clearing it fires the handler just as setting it did.
    QTest::keyClick(form->Check1, Qt::Key_Space);
    EXPECT_FALSE(form->Check1->Checked());
    EXPECT_EQ(form->Count("Clicked"), 2);

    // A change the program makes is not a click.
    form->Check1->SetChecked(true);
    EXPECT_EQ(form->Count("Clicked"), 2);
}

using ComboBox = FormTest;

TEST_F(ComboBox, AMousePickFiresOnClickWithThePickInTheText)
{
    Show();
    form->Pick->showPopup();
    QAbstractItemView *list = form->Pick->view();
    ASSERT_TRUE(WaitFor([&] { return list->isVisible(); }));
    EXPECT_EQ(list->visualRect(list->model()->index(0, 0)).height(), 13); // ItemHeight
    // A freshly opened list ignores clicks for a double-click interval: click until one counts.
    ASSERT_TRUE(WaitFor([&] {
        // Row 2 holds 10, as the items start 8, 9, 10. The position is worked out anew on each
        // try.
        const QPoint item = list->visualRect(list->model()->index(2, 0)).center();
        // WaitFor calls this repeatedly, so the guard stops the clicking once a pick has counted
        // or the list has closed. Without it a later try could click again and spoil the count of
        // one.
        if (form->Count("Clicked") == 0 && list->isVisible())
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item);
        return form->Count("Clicked") > 0;
    }));
    ASSERT_EQ(form->Count("Clicked"), 1);
    EXPECT_EQ(form->calls.back().sender, static_cast<TObject *>(form->Pick));
    EXPECT_EQ(form->calls.back().text, "10");
    EXPECT_EQ(form->Pick->ItemIndex(), 2);
}

TEST_F(ComboBox, ArrowKeysPickAndFireWithThePickInTheText)
{
    Show();
    QTest::keyClick(form->Pick, Qt::Key_Down);
    QTest::keyClick(form->Pick, Qt::Key_Down);
    QTest::keyClick(form->Pick, Qt::Key_Up);
    ASSERT_EQ(form->Count("Clicked"), 3);
    // Entry 0 is the creation, so the picks start at 1. From no selection, Down goes to row 0 with
    // 8, Down to row 1 with 9, and Up back to row 0.
    EXPECT_EQ(form->calls[1].text, "8");
    EXPECT_EQ(form->calls[2].text, "9");
    EXPECT_EQ(form->calls[3].text, "8");
    EXPECT_EQ(form->Pick->Text(), "8");
}

TEST_F(ComboBox, TypingNeitherFiresNorSelectsNorAddsEvenWithEnterOrLeaving)
{
    Show();
    form->activateWindow();
    // Focus moves only within an active window, so without this wait the setFocus calls below
    // could have no effect.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    // 12 is among the items and 7 is not, so neither finding a match may select it nor missing one
    // add it.
    for (const char *typed : {"12", "7"}) {
        form->Pick->setFocus();
        form->Pick->lineEdit()->selectAll();
        QTest::keyClicks(form->Pick, typed);
        QTest::keyClick(form->Pick, Qt::Key_Return);
        QTest::keyClick(form->Pick, Qt::Key_Enter);
        // Moving the focus away is the leaving part, after both Enter keys have been tried.
        form->Number->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), form->Number);
        EXPECT_EQ(form->Pick->Text(), typed);
    }
    EXPECT_EQ(form->Count("Clicked"), 0);
    EXPECT_EQ(form->Pick->ItemIndex(), -1);
    // Still the eight items of the layout, so the typed 7 was not added.
    EXPECT_EQ(form->Pick->Items().size(), 8);
}

using Handlers = FormTest;

TEST_F(Handlers, AnErrorIsReportedAndTheNextEventIsHandled)
{
    Show();
    // Has to exist before the click: the error box is modal, and the click does not return until
    // somebody answers it.
    MessageBoxes boxes;
    form->raise = true;
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ASSERT_EQ(boxes.seen.size(), 1u);
    // The box adds a full stop that the exception's own message does not have.
    EXPECT_EQ(boxes.seen[0].text, "'abc' is not a valid integer value.");
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.seen[0].buttons, 1);
    EXPECT_TRUE(form->isVisible());

    form->raise = false;
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    // The failed click counts as well, since Clicked records it before raising.
    EXPECT_EQ(form->Count("Clicked"), 2);
    EXPECT_EQ(boxes.seen.size(), 1u);
}

TEST_F(Handlers, TheTimerTicksWhileEnabled)
{
    form->Timer1->SetEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return form->Count("Ticked") >= 2; }));
    EXPECT_EQ(form->calls.back().sender, static_cast<TObject *>(form->Timer1));
    form->Timer1->SetEnabled(false);
    // Looking at the inner timer shows at once that it has stopped, with no need to wait and see
    // that no tick comes.
    EXPECT_FALSE(form->Timer1->findChild<QTimer *>()->isActive());
}

TEST_F(Handlers, EnterClicksOnlyTheFocusedButton)
{
    Show();
    // With the focus in an edit, Return must not reach a button as it would in a dialog with a
    // default button.
    QTest::keyClick(form->Number, Qt::Key_Return);
    EXPECT_EQ(form->Count("Clicked"), 0);
    QTest::keyClick(form->Button2, Qt::Key_Return);
    QTest::keyClick(form->Button2, Qt::Key_Space);
    ASSERT_EQ(form->Count("Clicked"), 2);
    EXPECT_EQ(form->calls.back().sender, static_cast<TObject *>(form->Button2));
}

using Button = FormTest;

// Some desktops put accelerator marks into the texts of push buttons behind the program's back.
TEST_F(Button, CaptionIsWhatTheProgramSetWhateverTheTextShows)
{
    form->Button1->SetCaption("Active");
    // The qualified call goes past SetCaption and changes only what Qt shows, as a desktop would.
    // Caption() therefore cannot be read back from the button's text.
    form->Button1->QPushButton::setText("&Active");
    EXPECT_EQ(form->Button1->Caption(), "Active");
    form->Button1->SetCaption("Stop");
    EXPECT_EQ(form->Button1->Caption(), "Stop");
    EXPECT_EQ(form->Button1->text(), "Stop");
}

TEST(Dialogs, ShowMessageIsAModalBoxWithOneOkButton)
{
    // Created first, because ShowMessage returns only after the box is closed.
    MessageBoxes boxes;
    ShowMessage("KESTO-10/20 device driver Open Error!!");
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, "KESTO-10/20 device driver Open Error!!");
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes.seen[0].buttons, 1);
}

using Focus = FormTest;

TEST_F(Focus, FollowsTheTabOrdersOfParentsAndChildren)
{
    Show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.data()));
    const auto tabs = [&](int n) {
        QList<QWidget *> seen;
        for (int i = 0; i < n; ++i) {
            // The focus is noted before Tab is pressed, so the first entry is where the focus
            // already was. With n one more than the number of stops, the last entry shows that the
            // order wraps round.
            seen += QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return seen;
    };
    // The group of check boxes and the first edit are disabled: skipped, also when first.
    EXPECT_EQ(tabs(5), QList<QWidget *>(
                           {form->Pick, form->Number, form->Button1, form->Button2, form->Pick}));
    form->Outputs->SetEnabled(true);
    form->Shown->SetEnabled(true);
    // Gives the second round a known start. Check2 comes before Check1, so the order follows the
    // layout and not the names.
    form->Check2->setFocus();
    EXPECT_EQ(tabs(8),
              QList<QWidget *>({form->Check2, form->Check1, form->Shown, form->Pick, form->Number,
                                form->Button1, form->Button2, form->Check2}));
}

// Notes each close action offered, then lets the layout's handler decide.
std::shared_ptr<std::vector<TCloseAction>> WatchClose(TTestForm *form)
{
    // Shared between the handler and the test, because the form and its handler may be gone by the
    // time the test reads the list.
    auto seen = std::make_shared<std::vector<TCloseAction>>();
    // Copied before OnClose is replaced, so the wrapper can call the old handler and not itself.
    const TCloseEvent bound = form->OnClose;
    form->OnClose = [seen, bound](TObject *Sender, TCloseAction &Action) {
        seen->push_back(Action);
        bound(Sender, Action);
    };
    return seen;
}

struct CloseCommand {
    const char *name;
    // A plain function pointer, which a lambda converts to only if it captures nothing; the form
    // is passed in instead.
    void (*close)(TTestForm *);
};

void PrintTo(const CloseCommand &c, std::ostream *os)
{
    *os << c.name;
}

// FormTest already brings the test base class, so only the parameter interface is added.
class ClosingTheMainForm : public FormTest, public testing::WithParamInterface<CloseCommand>
{
};

TEST_P(ClosingTheMainForm, RunsOnCloseOnceEndsTheLoopAndDestroysTheForm)
{
    ASSERT_EQ(Application->MainForm(), form.data());
    const auto seen = WatchClose(form);
    // Runs once the loop in Run is turning. The form is the context object, so the call is dropped
    // if the form goes first.
    QTimer::singleShot(0, form, [this] { GetParam().close(form); });
    Application->Run();
    // One entry means the handler ran once, and caFree is what it was offered; Closing leaves it
    // alone because keepAction is true by default.
    EXPECT_EQ(*seen, std::vector<TCloseAction>{caFree});
    // The QPointer clears itself when the form is destroyed, which leaves TearDown nothing to
    // delete.
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(Application->MainForm(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Commands, ClosingTheMainForm,
                         testing::Values(CloseCommand{"Close", [](TTestForm *f) { f->Close(); }},
                                         CloseCommand{"WindowManager", [](TTestForm *f) {
                                                          // Closes the native window below the widget, the way
                                                          // a close request from the desktop arrives, without
                                                          // going through the form's Close().
                                                          f->windowHandle()->close();
                                                      }}));

using Closing = FormTest;

TEST_F(Closing, CaNoneOrAnErrorKeepsTheWindowOpen)
{
    Show();
    // Lets Closing write closeAs into the action instead of keeping the one offered.
    form->keepAction = false;
    form->closeAs = caNone;
    form->Close();
    form->windowHandle()->close();
    // Both routes asked the handler and both were refused.
    EXPECT_EQ(form->Count("Closing"), 2);
    EXPECT_TRUE(form->isVisible());

    MessageBoxes boxes;
    // Replaces the layout's handler, so from here on the error alone decides.
    form->OnClose = [](TObject *, TCloseAction &) { StrToInt("x"); };
    form->Close();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, "'x' is not a valid integer value.");
    EXPECT_TRUE(form->isVisible());
}

} // namespace
