// Creates the real main window, offscreen, on top of the recording fake driver.
#pragma once

#include "fake_driver.h"
#include "message_boxes.h"
#include "panel/PanelState.h"
#include "panel/Unit1.h"
#include "qt_print.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

class PanelTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Builds Form1 as the program does; FormCreate runs inside.
    void createForm();
    void createStopped();
    void click(QWidget *w);
    void start();
    void setText(TEdit *edit, const QString &text);
    // Picks an item the way an operator does with the arrow keys.
    void pick(TComboBox *list, const QString &item);

    std::unique_ptr<MessageBoxes> boxes;
};
