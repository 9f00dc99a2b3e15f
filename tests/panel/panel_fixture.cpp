/*
 * Resets the globals PanelState and Driver before each test and deletes Form1 after it, so nothing
 * carries over. A test calls createForm or createStopped first, since start and the controls
 * passed to the other helpers need a live form.
 */
#include "panel_fixture.h"

void PanelTest::SetUp()
{
    PanelState = {};
    Driver = {};
    Application->Initialize();
    boxes = std::make_unique<MessageBoxes>();
}

void PanelTest::TearDown()
{
    boxes.reset();
    delete Form1;
    Form1 = nullptr;
}

void PanelTest::createForm()
{
    Application->CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    Form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
}

void PanelTest::createStopped()
{
    createForm();
    ASSERT_EQ(Form1->Button1->Caption(), "Active");
    // Forgets the calls made during startup, so a test sees only those it causes.
    Driver.calls.clear();
}

void PanelTest::click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

void PanelTest::start()
{
    click(Form1->Button1);
    ASSERT_EQ(Form1->Button1->Caption(), "Stop");
}

void PanelTest::setText(TEdit *edit, const QString &text)
{
    edit->SetText(text);
}

void PanelTest::pick(TComboBox *list, const QString &item)
{
    const int target = list->findText(item);
    ASSERT_GE(target, 0) << item.toStdString();
    // The limit stops a list that no longer moves; the assertion below then reports it.
    for (int i = 0; i < 20 && list->currentIndex() != target; ++i)
        QTest::keyClick(list, list->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(list->Text(), item);
}
