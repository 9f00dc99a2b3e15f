// An operator for the Qt-side tests: while it lives it answers every modal message box with its
// OK button as soon as the box is up, and notes what each box showed and how.
#pragma once

#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <vector>

class MessageBoxes
{
  public:
    struct Box {
        QString text;
        QMessageBox::Icon icon;
        int buttons;
        bool plainText;  // shown as typed, not rendered as markup
        bool okOnScreen; // OK lies within the screen, so it can be reached
    };

    MessageBoxes();

    QStringList texts() const;

    std::vector<Box> seen;

  private:
    QTimer poll_;
};
