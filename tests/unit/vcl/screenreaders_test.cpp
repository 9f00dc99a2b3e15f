// What the layer tells screen readers about a form's controls, asked through Qt's accessibility
// interface as a screen reader asks.
#include <QAbstractItemView>
#include <QAccessible>
#include <QLineEdit>
#include <utility>

#include "qt_support.h"

namespace
{

using ScreenReaders = FormTest;

// Null when Qt has no interface for the object. Qt keeps ownership of the result, so callers must
// not delete it.
QAccessibleInterface *Accessible(QObject *Object)
{
    return QAccessible::queryAccessibleInterface(Object);
}

// An empty result can mean an empty text or no interface at all; tests that must tell them apart
// check the interface first.
QString Said(QObject *Object, QAccessible::Text What = QAccessible::Name)
{
    QAccessibleInterface *iface = Accessible(Object);
    return iface ? iface->text(What) : QString();
}

// The objects a screen reader meets inside Group, in its order.
QList<QObject *> Inside(QWidget *Group)
{
    // Group must have an interface, since it is used without a check.
    QList<QObject *> objects;
    QAccessibleInterface *group = Accessible(Group);
    for (int i = 0; i < group->childCount(); ++i)
        objects << group->child(i)->object();
    return objects;
}

} // namespace

TEST_F(ScreenReaders, AGroupBoxIsNamedByItsCaptionAndLeavesOutShapesThatAreNoPictures)
{
    QAccessibleInterface *inputs = Accessible(form->Inputs);
    ASSERT_NE(inputs, nullptr);
    EXPECT_EQ(inputs->role(), QAccessible::Grouping);
    EXPECT_EQ(inputs->text(QAccessible::Name), "Inputs");
    EXPECT_EQ(Said(form->Settings), "Settings"); // the caption's blanks are not said
    EXPECT_EQ(Inside(form->Inputs), QList<QObject *>{});
    // Looking up a child's index must agree with listing the children: a shape left out of the
    // list has no position either.
    EXPECT_EQ(inputs->indexOfChild(Accessible(form->Lamp)), -1);
    // The group's other controls are all there.
    EXPECT_EQ(Inside(form->Settings),
              (QList<QObject *>{form->Title, form->Shown, form->Number, form->Pick}));
}

TEST_F(ScreenReaders, APictureSaysWhatItsNameGivesWhenAskedAndJoinsItsGroup)
{
    QString shows = "Lamp off";
    // The callback holds shows by reference and is asked at each query, so assigning a new text
    // below changes the spoken name without a second call.
    SetSpokenPicture(form->Lamp, [&shows] { return shows; });
    QAccessibleInterface *lamp = Accessible(form->Lamp);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->role(), QAccessible::Graphic);
    EXPECT_EQ(lamp->text(QAccessible::Name), "Lamp off");
    shows = "Lamp on";
    EXPECT_EQ(Said(form->Lamp), "Lamp on");
    // The grey disc beside it is still only a decoration.
    ASSERT_EQ(Inside(form->Inputs), QList<QObject *>{form->Lamp});
    // The lamp is now the only child, so its index is 0, while the disc still has none.
    EXPECT_EQ(Accessible(form->Inputs)->indexOfChild(lamp), 0);
    EXPECT_EQ(Accessible(form->Inputs)->indexOfChild(Accessible(form->Grey)), -1);
    EXPECT_NE(Accessible(form->Grey)->role(), QAccessible::Graphic);
}

TEST_F(ScreenReaders, AnEditFieldOfTheLayoutGivesItsWholeTextFromAnyOffset)
{
    form->Number->SetText("123");
    QAccessibleTextInterface *text = Accessible(form->Number)->textInterface();
    ASSERT_NE(text, nullptr);
    for (int offset : {0, 1, 2}) {
        // Set to -1 so that a call which fills in neither bound fails the check. The end is one
        // past the last character, so "123" is the single run 0 to 3 from every offset.
        int start = -1, end = -1;
        text->attributes(offset, &start, &end);
        EXPECT_EQ(std::pair(start, end), std::pair(0, 3)) << offset;
    }
    EXPECT_EQ(Said(form->Number, QAccessible::Value), "123");
}

TEST_F(ScreenReaders, SpokenNamesAndLabelsLeaveTheTextsOnScreenAsTheyAre)
{
    SetSpokenName(form->Button2, "Exit");
    // The name goes to the parts a user lands on, the edit line and the drop-down list, and both
    // are checked below.
    SetSpokenNameOfParts(form->Pick, "Input channel");
    // Does two things, each checked below: it gives Title a spoken name of its own and ties it to
    // Pick as its label.
    SetSpokenLabel(form->Title, form->Pick, "Input channel:");
    struct Row {
        QObject *object;
        const char *said;
    };
    // Button1 was given no spoken name, so it shows what is said by default.
    for (const Row &r : {Row{form->Button2, "Exit"}, Row{form->Pick->lineEdit(), "Input channel"},
                         Row{form->Pick->view(), "Input channel"},
                         Row{form->Title, "Input channel:"}, Row{form->Button1, "Button1"}})
        EXPECT_EQ(Said(r.object), r.said) << r.said;
    EXPECT_EQ(form->Button2->Caption(), "E x i t");
    EXPECT_EQ(form->Title->Caption(), "Port : ");
    QStringList labels;
    // Each relation pairs an interface with its kind; asking for Label leaves only the objects
    // that label Pick.
    for (const auto &[other, relation] : Accessible(form->Pick)->relations(QAccessible::Label))
        labels << other->text(QAccessible::Name);
    EXPECT_TRUE(labels.contains("Input channel:")) << labels.join('|').toStdString();
    // Neither a component that is no control nor none at all is named, or fails.
    SetSpokenName(form->Timer1, "Timer");
    // Passes by returning normally, as there is no object left to ask.
    SetSpokenName(nullptr, "None");
    EXPECT_EQ(Said(form->Timer1), "");
}
