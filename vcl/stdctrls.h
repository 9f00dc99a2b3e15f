// The standard controls.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include "vcl/classes.h"
#include "vcl/events.h"

// A Qt widget as a control the operator can use. Enabled() is the control's own switch: a control
// inside a disabled group box keeps it, and takes input again when the group is enabled.
// Each control takes the widget it sits in, if known, at its creation: one put into its parent
// later is first set up with the application's font and palette, then again with its parent's.
template <class Widget> class TWinControl : public Widget, public TComponent
{
  public:
    explicit TWinControl(TComponent *AOwner, QWidget *AParent = nullptr)
        : Widget(AParent), TComponent(AOwner)
    {
    }
    bool Enabled() const { return !this->testAttribute(Qt::WA_ForceDisabled); }
    void SetEnabled(bool Value) { this->setEnabled(Value); }
};

class TButton : public TWinControl<QPushButton>
{
    Q_OBJECT
  public:
    explicit TButton(TComponent *AOwner, QWidget *AParent = nullptr);
    // What the program set, whatever Qt shows: some desktops put accelerator marks ('&') into
    // the texts of push buttons, and a program may read its state back from a caption.
    String Caption() const;
    // A new text is said again to a screen reader while the button has the focus.
    void SetCaption(const String &Value);

    TNotifyEvent OnClick;

  private:
    String caption_;
};

// Paints its own fill: the default style tints a group box's palette colour.
class TGroupBox : public TWinControl<QGroupBox>
{
    Q_OBJECT
  public:
    explicit TGroupBox(TComponent *AOwner, QWidget *AParent = nullptr);
    void SetCaption(const String &Value);

  protected:
    void paintEvent(QPaintEvent *) override;
};

// Opaque in its parent's colour, sized to its text, never focused. A QLabel that paints itself,
// so that a screen reader finds its text and the control it labels (setBuddy).
class TLabel : public QLabel, public TComponent
{
    Q_OBJECT
  public:
    explicit TLabel(TComponent *AOwner, QWidget *AParent = nullptr);
    String Caption() const;
    void SetCaption(const String &Value);
    void AdjustBounds();

  protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

  private:
    String caption_;
};

// Only the box, on its parent's colour. OnClick follows the operator's changes of the state.
class TCheckBox : public TWinControl<QCheckBox>
{
    Q_OBJECT
  public:
    explicit TCheckBox(TComponent *AOwner, QWidget *AParent = nullptr);
    bool Checked() const;
    void SetChecked(bool Value);

    TNotifyEvent OnClick;

  protected:
    void paintEvent(QPaintEvent *) override;
};

// Single line with a sunken edge.
class TEdit : public TWinControl<QLineEdit>
{
    Q_OBJECT
  public:
    explicit TEdit(TComponent *AOwner, QWidget *AParent = nullptr);
    String Text() const;
    void SetText(const String &Value);

  protected:
    void paintEvent(QPaintEvent *) override;
};

// Drop-down with an editable text and a fixed, unsorted list. OnClick fires when the operator
// picks an item with the mouse or the arrow keys, once the item is in the text; typing, even
// with Enter, selects nothing and raises nothing.
class TComboBox : public TWinControl<QComboBox>
{
    Q_OBJECT
  public:
    explicit TComboBox(TComponent *AOwner, QWidget *AParent = nullptr);
    String Text() const;
    void SetText(const String &Value);
    QStringList Items() const;
    void SetItems(const QStringList &Value); // keeps the text, selects no item
    int ItemIndex() const;
    void SetItemHeight(int Value);

    TNotifyEvent OnClick;

  private:
    int itemHeight_ = 0;
};
