// What the widget tests share: the form they start from, waiting on a condition, and an operator
// who reads and dismisses message boxes.
#pragma once

#include <QPointer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "message_boxes.h"
#include "qt_print.h"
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
