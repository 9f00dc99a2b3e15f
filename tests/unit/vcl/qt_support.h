// What the Qt-side tests share: the form they start from, waiting on a condition, and an operator
// who reads and dismisses message boxes.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "testforms.h"

template <class Predicate> bool WaitFor(Predicate predicate)
{
    return QTest::qWaitFor(predicate, 5000);
}

// Created through CreateForm from its resource, as the program creates its window.
class FormTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        Application->CreateForm(TestForm);
        form = TestForm;
    }

    void TearDown() override
    {
        delete form.data(); // unless Run has destroyed it
        TestForm = nullptr;
    }

    void Show()
    {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    }

    QPointer<TTestForm> form;
};

// Watches for modal message boxes while it lives, notes what each showed and presses its OK.
class BoxOperator
{
  public:
    struct Seen {
        QString text;
        QMessageBox::Icon icon;
        int buttons;
    };

    BoxOperator()
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            seen.push_back({box->text(), box->icon(), static_cast<int>(box->buttons().size())});
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        poll_.start(10);
    }

    std::vector<Seen> seen;

  private:
    QTimer poll_;
};
