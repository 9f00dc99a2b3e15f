// Forms of the tests' own: a tiny one for the reader's errors and one of each control with
// handlers that record their calls.
#pragma once

#include <QString>
#include <vector>

#include "vcl/vcl.h"

// Q_PROPERTY and Q_INVOKABLE make the button and the handlers reachable by name through Qt's
// meta-object, so the spelling of each name matters.
class TTinyForm : public TForm
{
    Q_OBJECT
    Q_PROPERTY(TButton *Button1 MEMBER Button1)
  public:
    // Null until a component is stored here, directly or through the property of the same name.
    TButton *Button1 = nullptr;

    explicit TTinyForm(TComponent *AOwner) : TForm(AOwner) {}
    Q_INVOKABLE void Clicked(TObject *) { ++clicks; }
    Q_INVOKABLE void Closing(TObject *, TCloseAction &) {}

    int clicks = 0;
};

class TTestForm;
extern TTestForm *TestForm;

// The handlers append to calls in the order they run, so a test can check how often an event came,
// from whom and after what. The plain members below steer what a handler does or keep what it saw.
class TTestForm : public TForm
{
    Q_OBJECT
    Q_PROPERTY(TButton *Button1 MEMBER Button1)
    Q_PROPERTY(TGroupBox *Outputs MEMBER Outputs)
    Q_PROPERTY(TLabel *Digits MEMBER Digits)
    Q_PROPERTY(TCheckBox *Check1 MEMBER Check1)
    Q_PROPERTY(TCheckBox *Check2 MEMBER Check2)
    Q_PROPERTY(TGroupBox *Inputs MEMBER Inputs)
    Q_PROPERTY(TShape *Grey MEMBER Grey)
    Q_PROPERTY(TShape *Lamp MEMBER Lamp)
    Q_PROPERTY(TGroupBox *Settings MEMBER Settings)
    Q_PROPERTY(TLabel *Title MEMBER Title)
    Q_PROPERTY(TEdit *Shown MEMBER Shown)
    Q_PROPERTY(TEdit *Number MEMBER Number)
    Q_PROPERTY(TComboBox *Pick MEMBER Pick)
    Q_PROPERTY(TButton *Button2 MEMBER Button2)
    Q_PROPERTY(TTimer *Timer1 MEMBER Timer1)
  public:
    TButton *Button1 = nullptr;
    TGroupBox *Outputs = nullptr;
    TLabel *Digits = nullptr;
    TCheckBox *Check1 = nullptr;
    TCheckBox *Check2 = nullptr;
    TGroupBox *Inputs = nullptr;
    TShape *Grey = nullptr;
    TShape *Lamp = nullptr;
    TGroupBox *Settings = nullptr;
    TLabel *Title = nullptr;
    TEdit *Shown = nullptr;
    TEdit *Number = nullptr;
    TComboBox *Pick = nullptr;
    TButton *Button2 = nullptr;
    TTimer *Timer1 = nullptr;

    explicit TTestForm(TComponent *AOwner) : TForm(AOwner) {}

    struct Call {
        QString handler;
        // Only for comparing addresses; the record does not own the sender.
        TObject *sender;
        QString text; // a combo box's text when its OnClick ran
    };
    std::vector<Call> calls;
    bool raise = false;            // Clicked raises a conversion error
    TCloseAction closeAs = caFree; // what Closing sets, unless keepAction
    bool keepAction = true;
    // This and the two flags below start with values the tests do not expect, so a handler that
    // never ran cannot pass for one that saw the right state.
    TCloseAction actionSeen = caNone;
    bool createdVisible = true;
    bool createdWithReference = false;

    Q_INVOKABLE void Clicked(TObject *Sender)
    {
        auto *combo = dynamic_cast<TComboBox *>(Sender);
        // Recorded before the error is raised, so a failing click counts too.
        calls.push_back({"Clicked", Sender, combo ? combo->Text() : QString()});
        if (raise)
            StrToInt("abc");
    }

    Q_INVOKABLE void Created(TObject *Sender)
    {
        calls.push_back({"Created", Sender, {}});
        createdVisible = isVisible();
        // True only if the global pointer was filled before this handler ran.
        createdWithReference = TestForm == this;
    }

    Q_INVOKABLE void Closing(TObject *Sender, TCloseAction &Action)
    {
        calls.push_back({"Closing", Sender, {}});
        // Taken before Action is overwritten, so it holds what the caller offered.
        actionSeen = Action;
        if (!keepAction)
            Action = closeAs;
    }

    Q_INVOKABLE void Ticked(TObject *Sender) { calls.push_back({"Ticked", Sender, {}}); }

    int Count(const char *handler) const
    {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const Call &c : calls)
            n += c.handler == QLatin1String(handler);
        return n;
    }
};
