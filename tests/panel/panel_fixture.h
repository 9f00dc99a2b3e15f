// Creates the real main window, offscreen, on top of the recording fake driver.
#pragma once

#include "fake_driver.h"
#include "panel/PanelState.h"
#include "panel/Unit1.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

// Answers every modal message box with OK as soon as it is up and keeps its text.
class BoxWatcher
{
public:
    BoxWatcher()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts.push_back(box->text());
                box->accept();
            }
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
};

class PanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PanelState = {};
        Driver = {};
        Application->Initialize();
        boxes = std::make_unique<BoxWatcher>();
    }
    void TearDown() override
    {
        boxes.reset();
        delete Form1;
        Form1 = nullptr;
    }

    // Builds Form1 as the program does; FormCreate runs inside.
    void createForm()
    {
        Application->CreateForm(Form1);
        ASSERT_NE(Form1, nullptr);
        Form1->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    }
    void createStopped()
    {
        createForm();
        ASSERT_EQ(Form1->Button1->Caption(), "Active");
        Driver.calls.clear();
    }
    void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    void start()
    {
        click(Form1->Button1);
        ASSERT_EQ(Form1->Button1->Caption(), "Stop");
    }
    void setText(TEdit *edit, const QString &text) { edit->SetText(text); }
    // Picks an item the way an operator does with the arrow keys.
    void pick(TComboBox *list, const QString &item)
    {
        const int target = list->findText(item);
        ASSERT_GE(target, 0) << item.toStdString();
        for (int i = 0; i < 20 && list->currentIndex() != target; ++i)
            QTest::keyClick(list, list->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(list->Text(), item);
    }

    std::unique_ptr<BoxWatcher> boxes;
};
