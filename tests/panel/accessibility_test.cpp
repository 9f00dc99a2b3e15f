// What a screen reader hears, asked through Qt's accessibility interface.
#include "panel_fixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QLineEdit>
#include <utility>

#include "kesto.h"

namespace
{

QString spoken(QObject *object, QAccessible::Text what = QAccessible::Name)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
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
    // Qt on Linux speaks a combo box by its text and takes its role from the description; its
    // edit field and its list are named by the role.
    for (const auto &[list, role] :
         {std::pair{Form1->ePort, "Port"}, std::pair{Form1->eSA, "Output channel SA"},
          std::pair{Form1->eRA, "Input channel RA"}}) {
        EXPECT_EQ(spoken(list, QAccessible::Description), role);
        ASSERT_NE(list->lineEdit(), nullptr);
        EXPECT_EQ(spoken(list->lineEdit()), role);
        EXPECT_EQ(spoken(list->view()), role);
    }
    // The texts on screen are untouched.
    EXPECT_EQ(Form1->Button2->Caption(), "E x i t");
    EXPECT_TRUE(Form1->CheckBox5->text().isEmpty());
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
