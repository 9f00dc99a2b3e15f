// What a screen reader hears, asked through Qt's accessibility interface.
#include "panel_fixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QLineEdit>
#include <utility>

#include "kesto.h"

namespace
{

QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

QString spoken(QObject *object, QAccessible::Text what = QAccessible::Name)
{
    QAccessibleInterface *iface = accessible(object);
    return iface ? iface->text(what) : QString();
}

TShape *indicator(int bit)
{
    return dynamic_cast<TShape *>(Form1->FindComponent("spIn" + IntToHex(bit, 2)));
}

} // namespace

TEST_F(PanelTest, EveryControlHasANameAScreenReaderCanSay)
{
    createStopped();
    struct Row {
        QObject *control;
        const char *name;
    };
    for (const Row &r :
         {Row{Form1->CheckBox1, "Output bit 0"}, Row{Form1->CheckBox5, "Output bit 4"},
          Row{Form1->CheckBox16, "Output bit 15"}, Row{Form1->eSelect, "Active board"},
          Row{Form1->eTotal, "Total boards"}, Row{Form1->Button1, "Active"},
          Row{Form1->Button2, "Exit"}, Row{indicator(10), "Input bit 10, off"}})
        EXPECT_EQ(spoken(r.control), r.name);
    // A list's edit field and its drop-down list are named by the list's role.
    for (const auto &[list, role] :
         {std::pair{Form1->ePort, "Port"}, std::pair{Form1->eSA, "Output channel SA"},
          std::pair{Form1->eRA, "Input channel RA"}}) {
        ASSERT_NE(list->lineEdit(), nullptr);
        EXPECT_EQ(spoken(list->lineEdit()), role);
        EXPECT_EQ(spoken(list->view()), role);
        // The role is not said a second time, after the value, as a description.
        EXPECT_EQ(spoken(list, QAccessible::Description), "") << role;
    }
    // The texts on screen are untouched.
    EXPECT_EQ(Form1->Button2->Caption(), "E x i t");
    EXPECT_TRUE(Form1->CheckBox5->text().isEmpty());
}

TEST_F(PanelTest, EachSettingIsLabelledByTheLabelBesideIt)
{
    createStopped();
    struct Row {
        TLabel *label;
        QWidget *control;
        const char *said;
        const char *painted;
    };
    for (const Row &r : {Row{Form1->Label1, Form1->eTotal, "Total boards:", "TotalBoards :"},
                         Row{Form1->Label2, Form1->eSelect, "Active board:", "ActiveBoard :"},
                         Row{Form1->Port, Form1->ePort, "Port:", "Port : "},
                         Row{Form1->Label7, Form1->eSA, "Output channel SA:", "SAn :"},
                         Row{Form1->Label8, Form1->eRA, "Input channel RA:", "RAn :"}}) {
        EXPECT_EQ(spoken(r.label), r.said);
        EXPECT_EQ(r.label->Caption(), r.painted);
        // A screen reader names the control by its labels; the group box around it is one
        // too, but it is an ancestor and readers leave it out.
        QStringList labels;
        for (const auto &[other, relation] : accessible(r.control)->relations(QAccessible::Label))
            if (other->role() == QAccessible::StaticText)
                labels << other->text(QAccessible::Name);
        EXPECT_EQ(labels, QStringList{r.said}) << r.painted;
    }
}

TEST_F(PanelTest, TheInputGroupHoldsTheIndicatorsAndTheirDigitsOnly)
{
    createStopped();
    QAccessibleInterface *group = accessible(Form1->GroupBox2);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "RAn ( Digital Input ) Status");
    QStringList indicators, others;
    for (int i = 0; i < group->childCount(); ++i) {
        QAccessibleInterface *child = group->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(group->indexOfChild(child), i);
        EXPECT_EQ(child->parent()->object(), Form1->GroupBox2);
        if (child->role() == QAccessible::Graphic)
            indicators << child->text(QAccessible::Name);
        else
            others << child->text(QAccessible::Name);
    }
    QStringList off;
    for (int bit = 0; bit < 16; ++bit)
        off << QStringLiteral("Input bit %1, off").arg(bit);
    EXPECT_EQ(indicators, off);
    // The two rows of digits, as painted; no grey disc.
    ASSERT_EQ(others.size(), 2);
    EXPECT_TRUE(others[0].startsWith("0 ")) << others[0].toStdString();
    EXPECT_TRUE(others[1].startsWith("  8")) << others[1].toStdString();
    EXPECT_EQ(group->indexOfChild(accessible(Form1->Shape1)), -1);
}

TEST_F(PanelTest, AnIndicatorSaysWhatItShowsNow)
{
    createStopped();
    click(Form1->Button1);
    EXPECT_EQ(spoken(Form1->Button1), "Stop");
    Driver.inputWord = 0x0400;
    Form1->Timer1Timer(Form1->Timer1);
    EXPECT_EQ(spoken(indicator(10)), "Input bit 10, on");
    EXPECT_EQ(spoken(indicator(9)), "Input bit 9, off");
    Driver.readStatus = KESTO_E_TIMEOUT;
    Form1->Timer1Timer(Form1->Timer1);
    EXPECT_EQ(spoken(indicator(10)), "Input bit 10, no reading");
}

TEST_F(PanelTest, AnEditFieldGivesItsTextInOneRunASelectionAndPlaces)
{
    createStopped();
    Form1->eSelect->SetText("12");
    QAccessibleInterface *edit = accessible(Form1->eSelect);
    ASSERT_NE(edit, nullptr);
    QAccessibleTextInterface *text = edit->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(edit->text(QAccessible::Value), "12");
    EXPECT_TRUE(edit->state().editable);
    EXPECT_EQ(text->characterCount(), 2);
    EXPECT_EQ(text->text(0, 2), "12");
    // A reader that reads a line run by run gets all of it from any offset.
    for (int offset : {0, 1}) {
        int start = -1, end = -1;
        text->attributes(offset, &start, &end);
        EXPECT_EQ(std::pair(start, end), std::pair(0, 2)) << offset;
    }
    Form1->eSelect->selectAll();
    ASSERT_EQ(text->selectionCount(), 1);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(0, 2));
    text->removeSelection(0);
    EXPECT_EQ(text->selectionCount(), 0);
    // Each character is where the field shows it: the point at its middle is its own offset.
    for (int offset : {0, 1}) {
        const QRect place = text->characterRect(offset);
        EXPECT_FALSE(place.isEmpty()) << offset;
        EXPECT_TRUE(edit->rect().contains(place)) << offset;
        EXPECT_EQ(text->offsetAtPoint(place.center() - QPoint(1, 0)), offset) << offset;
    }
    // What a reader types goes into the field as typed text would.
    edit->editableTextInterface()->replaceText(0, 1, "3");
    EXPECT_EQ(Form1->eSelect->Text(), "32");
    // The number of boards only shows a value: it is read, never edited.
    EXPECT_EQ(accessible(Form1->eTotal)->text(QAccessible::Value), "2");
    EXPECT_TRUE(accessible(Form1->eTotal)->state().disabled);
}
