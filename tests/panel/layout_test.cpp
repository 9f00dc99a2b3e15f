// The loaded window: what holds before FormCreate runs, the geometry rules of the two groups,
// names, Tags, texts, focus order, fonts and the colours as they come out on screen.
#include "panel_fixture.h"

#include <QComboBox>
#include <QImage>
#include <QSet>

namespace
{

// Pads to two digits, so bits 0 to 15 give 00 to 0F, the endings of the indicator names.
QString hex2(int n)
{
    return IntToHex(n, 2);
}

// A null result means that the name is missing or that the component has another type, so a
// non-null one proves both the name and the type.
template <class T> T *find(const QString &name)
{
    return dynamic_cast<T *>(Form1->FindComponent(name));
}

// Form-client position of a control.
QPoint onForm(QWidget *w)
{
    return w->mapTo(Form1, QPoint(0, 0));
}

// Drops the alpha byte so that a pixel compares equal to a plain 0xRRGGBB number.
QRgb pixel(const QImage &img, QPoint p)
{
    return img.pixel(p) & 0xFFFFFF;
}

} // namespace

// The loaded state can only be seen from inside createForm, because startup then changes it. The
// checks therefore sit in the fake driver's onOpen hook, which OpenDriver runs before it hands
// back a status or a board count.
TEST_F(PanelTest, BeforeFormCreateTheWindowIsExactlyAsLoaded)
{
    // Set by the hook as its first act. Without it the test would pass with no check made if
    // startup never opened the driver. A failed ASSERT in the lambda leaves only the lambda, so
    // createForm still runs to its end.
    bool checked = false;
    Driver.onOpen = [&] {
        checked = true;
        ASSERT_NE(Form1, nullptr);
        EXPECT_EQ(Form1->Button1->Caption(), "Button1");
        EXPECT_TRUE(Form1->Button1->Enabled());
        EXPECT_TRUE(Form1->Button2->Enabled());
        EXPECT_EQ(Form1->Button2->Caption(), "E x i t");
        EXPECT_FALSE(Form1->GroupBox1->Enabled());
        for (int n = 1; n <= 16; ++n) {
            auto *box = find<TCheckBox>("CheckBox" + IntToStr(n));
            ASSERT_NE(box, nullptr) << n;
            EXPECT_FALSE(box->Checked()) << n;
            EXPECT_TRUE(box->Enabled()) << n; // its own state, though the group blocks it
        }
        for (int n = 0; n < 16; ++n)
            EXPECT_EQ(find<TShape>("spIn" + hex2(n))->Brush->Color(), clBlack) << n;
        EXPECT_FALSE(Form1->Timer1->Enabled());
        EXPECT_EQ(Form1->Timer1->Interval(), 100);
        EXPECT_FALSE(Form1->eTotal->Enabled());
        EXPECT_EQ(Form1->eTotal->Text(), "0");
        EXPECT_TRUE(Form1->eSelect->Enabled());
        EXPECT_EQ(Form1->eSelect->Text(), "0");
        // The texts are loaded apart from the selection: eRA shows 8 although its index is -1, so
        // code that reads the index instead of the text would get no item here.
        const char *texts[] = {"0", "0", "8"};
        TComboBox *lists[] = {Form1->ePort, Form1->eSA, Form1->eRA};
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(lists[i]->Enabled());
            EXPECT_EQ(lists[i]->Text(), texts[i]);
            EXPECT_EQ(lists[i]->currentIndex(), -1) << "no item selected at load";
        }
        // The fixture shows the form only after CreateForm has returned, so at this point it must
        // still be hidden.
        EXPECT_FALSE(Form1->isVisible());
    };
    createForm();
    EXPECT_TRUE(checked);
}

// Walks the form's properties through Qt's meta-object, so a new published field is checked
// without being listed here. Each must hold a component whose own name equals the property name
// and which FindComponent returns under that name.
TEST_F(PanelTest, EveryPublishedFieldIsFilledWithTheComponentOfItsName)
{
    createForm();
    const QMetaObject *meta = Form1->metaObject();
    int fields = 0;
    // Starting at propertyOffset leaves out the properties inherited from the Qt base classes,
    // which hold no components.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty prop = meta->property(i);
        auto *object = prop.read(Form1).value<QObject *>();
        ASSERT_NE(object, nullptr) << prop.name();
        auto *component = dynamic_cast<TComponent *>(object);
        ASSERT_NE(component, nullptr) << prop.name();
        EXPECT_EQ(component->Name(), prop.name());
        EXPECT_EQ(Form1->FindComponent(prop.name()), component);
        ++fields;
    }
    // The loop alone would also pass with fields missing. The total is 16 check boxes, 16 grey
    // shapes, 16 indicators, 3 groups, 8 numbered labels, Port, 2 edits, 3 lists, 2 buttons and
    // the timer.
    EXPECT_EQ(fields, 68);
}

TEST_F(PanelTest, OutputBoxesFollowTheTwoRowRule)
{
    createForm();
    QSet<QString> names;
    for (int n = 0; n < 16; ++n) {
        // The column within a row of eight. Box names count from 1 and Tags from 0, so CheckBox11
        // has n = 10, Tag 10 and column 2.
        const int k = n % 8;
        auto *box = find<TCheckBox>("CheckBox" + IntToStr(n + 1));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->parentWidget(), Form1->GroupBox1) << n;
        EXPECT_EQ(box->Tag(), n);
        // For n = 10 the box is at x = 13 + 26 * 2 = 65, y = 78 and is 14 by 14; n = 2 shares that
        // x at y = 33 but is one pixel less high.
        EXPECT_EQ(box->geometry(), QRect(13 + 26 * k, n < 8 ? 33 : 78, 14, n < 8 ? 13 : 14)) << n;
        EXPECT_TRUE(box->text().isEmpty());
    }
    EXPECT_EQ(Form1->GroupBox1->geometry(), QRect(13, 11, 222, 104));
    EXPECT_EQ(Form1->GroupBox1->title(), "SAn ( Digital Output ) Set");
    EXPECT_EQ(Form1->Label3->Caption(), " 0      1       2       3       4      5       6       7");
    EXPECT_EQ(Form1->Label4->Caption(), " 8      9       A       B      C      D      E       F");
}

TEST_F(PanelTest, IndicatorsPairWithTheirGreyShapesAndAreFoundOnceByName)
{
    createForm();
    for (int n = 0; n < 16; ++n) {
        const int k = n % 8;
        // The grey shapes carry odd numbers only: n = 0 is Shape1 and n = 15 is Shape31.
        auto *grey = find<TShape>("Shape" + IntToStr(2 * n + 1));
        auto *lamp = find<TShape>("spIn" + hex2(n));
        ASSERT_NE(grey, nullptr);
        ASSERT_NE(lamp, nullptr);
        EXPECT_EQ(grey->geometry(), QRect(13 + 26 * k, n < 8 ? 46 : 85, 14, 13)) << n;
        // For n = 9 the grey shape starts at (39, 85) and the indicator at (43, 78). The shift of
        // 4 pixels leaves a grey strip visible at the indicator's left edge.
        EXPECT_EQ(lamp->geometry(), QRect(17 + 26 * k, n < 8 ? 39 : 78, 14, 24)) << n;
        EXPECT_EQ(grey->Brush->Color(), clGray);
        EXPECT_EQ(grey->Tag(), 0);
        EXPECT_EQ(lamp->Tag(), n);
        EXPECT_EQ(grey->parentWidget(), Form1->GroupBox2);
        EXPECT_EQ(lamp->parentWidget(), Form1->GroupBox2);
        EXPECT_EQ(find<TShape>("Shape" + IntToStr(2 * n + 2)), nullptr) << "no even shape";
        // Painted right after its grey shape, so it covers it.
        const QObjectList &kids = Form1->GroupBox2->children();
        EXPECT_EQ(kids.indexOf(lamp), kids.indexOf(grey) + 1);
    }
    // FindComponent returns a single component, so a second one with the same name would go
    // unnoticed above. Going through all the children and counting the spIn names shows that there
    // are sixteen and that each name agrees with its Tag.
    int named = 0;
    for (QObject *o : Form1->findChildren<QObject *>()) {
        auto *c = dynamic_cast<TComponent *>(o);
        if (!c || !c->Name().startsWith("spIn"))
            continue;
        ++named;
        EXPECT_EQ(c->Name(), "spIn" + hex2(c->Tag()));
        EXPECT_EQ(dynamic_cast<TShape *>(c)->geometry().height(), 24) << "a grey shape";
    }
    EXPECT_EQ(named, 16);
    // 16 in two hex digits is 10, so this is the name just past the last indicator, spIn0F.
    EXPECT_EQ(Form1->FindComponent("spIn10"), nullptr);
    EXPECT_EQ(Form1->Label5->Caption(), "0       1       2      3       4      5       6      7");
    EXPECT_EQ(Form1->Label6->Caption(), "  8      9       A       B      C      D      E      F");
    EXPECT_EQ(Form1->GroupBox2->title(), "RAn ( Digital Input ) Status");
}

TEST_F(PanelTest, BoardSettingGroupHoldsItsTextsAndLists)
{
    createForm();
    EXPECT_EQ(Form1->GroupBox3->title(), " Board Setting ");
    EXPECT_EQ(Form1->GroupBox3->geometry(), QRect(245, 15, 140, 146));
    struct Row {
        TLabel *label;
        const char *caption;
        QPoint at;
    };
    // Positions are relative to the parent widget, not to the form.
    for (const Row &r :
         {Row{Form1->Label1, "TotalBoards :", {7, 18}},
          Row{Form1->Label2, "ActiveBoard :", {12, 42}}, Row{Form1->Port, "Port : ", {24, 64}},
          Row{Form1->Label7, "SAn :", {24, 88}}, Row{Form1->Label8, "RAn :", {24, 112}}}) {
        EXPECT_EQ(r.label->Caption(), r.caption);
        EXPECT_EQ(r.label->pos(), r.at) << r.caption;
    }
    struct List {
        TComboBox *box;
        QStringList items;
        int top;
    };
    // Each list's top equals the y of its label above: 64 for Port, 88 for SAn and 112 for RAn.
    for (const List &l : {List{Form1->ePort, {"0", "1"}, 64},
                          List{Form1->eSA, {"0", "1", "2", "3", "4", "5", "6", "7"}, 88},
                          List{Form1->eRA, {"8", "9", "10", "11", "12", "13", "14", "15"}, 112}}) {
        QStringList items;
        for (int i = 0; i < l.box->count(); ++i)
            items << l.box->itemText(i);
        EXPECT_EQ(items, l.items);
        EXPECT_TRUE(l.box->isEditable());
        EXPECT_EQ(l.box->geometry(), QRect(64, l.top, 65, 21));
    }
    EXPECT_EQ(Form1->eTotal->geometry(), QRect(80, 12, 47, 21));
    EXPECT_EQ(Form1->eSelect->geometry(), QRect(80, 36, 49, 21));
    EXPECT_EQ(Form1->Button1->geometry(), QRect(248, 166, 137, 35));
    EXPECT_EQ(Form1->Button2->geometry(), QRect(248, 206, 137, 35));
}

// Starts with no item selected, so the first Down key should land on the first item. Each new text
// is noted in order, and a text that is not an item would make the lists differ.
TEST_F(PanelTest, ListPicksLeaveOnlyTheirItemsInTheText)
{
    createForm();
    struct List {
        TComboBox *box;
        QStringList items;
    };
    for (const List &l : {List{Form1->ePort, {"0", "1"}},
                          List{Form1->eSA, {"0", "1", "2", "3", "4", "5", "6", "7"}},
                          List{Form1->eRA, {"8", "9", "10", "11", "12", "13", "14", "15"}}}) {
        QStringList seen;
        // Two presses more than there are items: ePort gets four, which should show 0, 1, 1, 1 and
        // so add just two entries to seen.
        for (int i = 0; i < l.items.size() + 2; ++i) { // past the end stays on the last item
            QTest::keyClick(l.box, Qt::Key_Down);
            if (!seen.contains(l.box->Text()))
                seen << l.box->Text();
        }
        EXPECT_EQ(seen, l.items);
    }
    // The last item of each list must have reached PanelState as a number, not only the text on
    // screen.
    EXPECT_EQ(PanelState.PortNo, 1);
    EXPECT_EQ(PanelState.SaChannel, 7);
    EXPECT_EQ(PanelState.RaChannel, 15);
}

TEST_F(PanelTest, FocusMovesInTabOrderSkippingWhatIsDisabled)
{
    createForm();
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    EXPECT_EQ(QApplication::focusWidget(), Form1->Button1) << "first focus";

    // Presses Tab from the focused widget and notes the names until focus is back where it began,
    // so the start appears once. The limit of 40 steps ends the loop if focus never returns there.
    auto chain = [] {
        QStringList names;
        QWidget *start = QApplication::focusWidget();
        QWidget *w = start;
        for (int i = 0; i < 40; ++i) {
            names << dynamic_cast<TComponent *>(w)->Name();
            QTest::keyClick(w, Qt::Key_Tab);
            w = QApplication::focusWidget();
            if (w == start)
                break;
        }
        return names;
    };
    // The check boxes are missing because their group is disabled, and eTotal because it is
    // disabled itself.
    EXPECT_EQ(chain(), (QStringList{"Button1", "Button2", "eSelect", "ePort", "eSA", "eRA"}));

    // The click starts the run, which opens the output boxes to focus and takes Button2 and the
    // three lists out of the chain. Focus is put back on Button1 so that the walk begins at a
    // known widget.
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    Form1->Button1->setFocus();
    QStringList running{"Button1"};
    for (int n = 1; n <= 16; ++n)
        running << "CheckBox" + IntToStr(n);
    running << "eSelect";
    EXPECT_EQ(chain(), running);
}

TEST_F(PanelTest, FontsHaveTheirPixelHeightsAndStyles)
{
    createForm();
    struct Row {
        QWidget *w;
        int px;
        bool bold;
    };
    for (const Row &r :
         {Row{Form1, 10, false}, Row{Form1->Label1, 10, false}, Row{Form1->eSelect, 10, false},
          Row{Form1->Label3, 11, false}, Row{Form1->Label6, 11, false}, Row{Form1->Port, 13, true},
          Row{Form1->Label8, 13, true}, Row{Form1->Button2, 13, true},
          Row{Form1->Button1, 15, true}}) {
        // Qt gives -1 here for a font sized in points, so the check also proves that the size was
        // set in pixels.
        EXPECT_EQ(r.w->font().pixelSize(), r.px)
            << dynamic_cast<TComponent *>(r.w)->Name().toStdString();
        EXPECT_EQ(r.w->font().bold(), r.bold);
    }
}

TEST_F(PanelTest, ColoursComeOutExactOnScreen)
{
    createForm();
    // Widget coordinates are used directly as image coordinates below, which holds at a device
    // pixel ratio of 1.
    const QImage img = Form1->grab().toImage();
    const QPoint g1 = onForm(Form1->GroupBox1), g2 = onForm(Form1->GroupBox2),
                 g3 = onForm(Form1->GroupBox3);
    struct Probe {
        const char *what;
        QPoint at;
        QRgb rgb;
    };
    // The last two input group probes lie by indicator 0, whose rectangle starts at (17, 39).
    // Point (15, 52) is on the grey strip to its left, and (17, 40) is in its corner, outside the
    // circle and above the grey shape at y = 46.
    const Probe probes[] = {
        {"window", {5, 5}, 0x408080},
        {"window between the groups", {240, 100}, 0x408080},
        {"output group", g1 + QPoint(110, 50), 0x00FF00},
        {"input group", g2 + QPoint(110, 20), 0xFFFF00},
        {"board setting group", g3 + QPoint(10, 134), 0xFF8040},
        {"grey shape outside its indicator", g2 + QPoint(15, 52), 0x808080},
        {"yellow outside a circle", g2 + QPoint(17, 40), 0xFFFF00},
        {"eSelect", onForm(Form1->eSelect) + QPoint(40, 10), 0x00FF00},
        {"ePort", onForm(Form1->ePort) + QPoint(40, 4), 0xC0C0C0},
    };
    for (const Probe &p : probes)
        EXPECT_EQ(pixel(img, p.at), p.rgb) << p.what << " at " << p.at.x() << "," << p.at.y();
    for (int n = 0; n < 16; ++n) {
        // Half of the indicator's 14 by 24 size, so the probe hits the middle of the circle.
        const QPoint centre = onForm(find<TShape>("spIn" + hex2(n))) + QPoint(7, 12);
        EXPECT_EQ(pixel(img, centre), 0x000000u) << "indicator " << n;
    }
}

TEST_F(PanelTest, ResizingMovesAndStretchesNothing)
{
    createForm();
    std::vector<QRect> before;
    // The list is taken once and used again after the resizing, so index i means the same widget
    // both times. It holds the children only; the form itself is expected to change.
    const auto widgets = Form1->findChildren<QWidget *>();
    for (QWidget *w : widgets)
        before.push_back(w->geometry());
    Form1->resize(800, 600);
    // Lets pending events run, so that any reaction to the new size has happened before the
    // geometry is compared.
    QTest::qWait(0);
    Form1->showMaximized();
    QTest::qWait(0);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(widgets[int(i)]->geometry(), before[i]);
}

TEST_F(PanelTest, TheWindowHasItsCaptionAndAskedPlace)
{
    createForm();
    EXPECT_EQ(Form1->windowTitle(), "SA / RA ( DI / DO ) Demo ");
    EXPECT_EQ(Form1->Caption(), "SA / RA ( DI / DO ) Demo ");
    EXPECT_TRUE(Form1->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(Form1->windowFlags() & Qt::WindowMinimizeButtonHint);
}
