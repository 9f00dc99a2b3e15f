// The main window: its published components (filled in from Unit1.dfm by name) and the
// handlers the layout binds to their events.
#pragma once

#include "vcl/vcl.h"

// Each component is both a property and a public pointer of the same name, so a value set by
// property name lands in the member the handlers use. Adding a component takes both lines.
// Renaming one affects more than the compiler can see, because some components are also looked up
// by name in strings: the checkboxes in NameForScreenReaders and the indicators in Timer1Timer.
class TForm1 : public TForm
{
    Q_OBJECT
    Q_PROPERTY(TButton *Button1 MEMBER Button1)
    Q_PROPERTY(TGroupBox *GroupBox1 MEMBER GroupBox1)
    Q_PROPERTY(TLabel *Label3 MEMBER Label3)
    Q_PROPERTY(TLabel *Label4 MEMBER Label4)
    Q_PROPERTY(TCheckBox *CheckBox1 MEMBER CheckBox1)
    Q_PROPERTY(TCheckBox *CheckBox2 MEMBER CheckBox2)
    Q_PROPERTY(TCheckBox *CheckBox3 MEMBER CheckBox3)
    Q_PROPERTY(TCheckBox *CheckBox4 MEMBER CheckBox4)
    Q_PROPERTY(TCheckBox *CheckBox5 MEMBER CheckBox5)
    Q_PROPERTY(TCheckBox *CheckBox6 MEMBER CheckBox6)
    Q_PROPERTY(TCheckBox *CheckBox7 MEMBER CheckBox7)
    Q_PROPERTY(TCheckBox *CheckBox8 MEMBER CheckBox8)
    Q_PROPERTY(TCheckBox *CheckBox9 MEMBER CheckBox9)
    Q_PROPERTY(TCheckBox *CheckBox10 MEMBER CheckBox10)
    Q_PROPERTY(TCheckBox *CheckBox11 MEMBER CheckBox11)
    Q_PROPERTY(TCheckBox *CheckBox12 MEMBER CheckBox12)
    Q_PROPERTY(TCheckBox *CheckBox13 MEMBER CheckBox13)
    Q_PROPERTY(TCheckBox *CheckBox14 MEMBER CheckBox14)
    Q_PROPERTY(TCheckBox *CheckBox15 MEMBER CheckBox15)
    Q_PROPERTY(TCheckBox *CheckBox16 MEMBER CheckBox16)
    Q_PROPERTY(TGroupBox *GroupBox2 MEMBER GroupBox2)
    Q_PROPERTY(TShape *Shape1 MEMBER Shape1)
    Q_PROPERTY(TShape *spIn00 MEMBER spIn00)
    Q_PROPERTY(TShape *Shape3 MEMBER Shape3)
    Q_PROPERTY(TShape *spIn01 MEMBER spIn01)
    Q_PROPERTY(TShape *Shape5 MEMBER Shape5)
    Q_PROPERTY(TShape *spIn02 MEMBER spIn02)
    Q_PROPERTY(TShape *Shape7 MEMBER Shape7)
    Q_PROPERTY(TShape *spIn03 MEMBER spIn03)
    Q_PROPERTY(TShape *Shape9 MEMBER Shape9)
    Q_PROPERTY(TShape *spIn04 MEMBER spIn04)
    Q_PROPERTY(TShape *Shape11 MEMBER Shape11)
    Q_PROPERTY(TShape *spIn05 MEMBER spIn05)
    Q_PROPERTY(TShape *Shape13 MEMBER Shape13)
    Q_PROPERTY(TShape *spIn06 MEMBER spIn06)
    Q_PROPERTY(TShape *Shape15 MEMBER Shape15)
    Q_PROPERTY(TShape *spIn07 MEMBER spIn07)
    Q_PROPERTY(TShape *Shape17 MEMBER Shape17)
    Q_PROPERTY(TShape *spIn08 MEMBER spIn08)
    Q_PROPERTY(TShape *Shape19 MEMBER Shape19)
    Q_PROPERTY(TShape *spIn09 MEMBER spIn09)
    Q_PROPERTY(TShape *Shape21 MEMBER Shape21)
    Q_PROPERTY(TShape *spIn0A MEMBER spIn0A)
    Q_PROPERTY(TShape *Shape23 MEMBER Shape23)
    Q_PROPERTY(TShape *spIn0B MEMBER spIn0B)
    Q_PROPERTY(TShape *Shape25 MEMBER Shape25)
    Q_PROPERTY(TShape *spIn0C MEMBER spIn0C)
    Q_PROPERTY(TShape *Shape27 MEMBER Shape27)
    Q_PROPERTY(TShape *spIn0D MEMBER spIn0D)
    Q_PROPERTY(TShape *Shape29 MEMBER Shape29)
    Q_PROPERTY(TShape *spIn0E MEMBER spIn0E)
    Q_PROPERTY(TShape *Shape31 MEMBER Shape31)
    Q_PROPERTY(TShape *spIn0F MEMBER spIn0F)
    Q_PROPERTY(TLabel *Label5 MEMBER Label5)
    Q_PROPERTY(TLabel *Label6 MEMBER Label6)
    Q_PROPERTY(TTimer *Timer1 MEMBER Timer1)
    Q_PROPERTY(TButton *Button2 MEMBER Button2)
    Q_PROPERTY(TGroupBox *GroupBox3 MEMBER GroupBox3)
    Q_PROPERTY(TLabel *Label1 MEMBER Label1)
    Q_PROPERTY(TEdit *eTotal MEMBER eTotal)
    Q_PROPERTY(TLabel *Label2 MEMBER Label2)
    Q_PROPERTY(TEdit *eSelect MEMBER eSelect)
    Q_PROPERTY(TLabel *Port MEMBER Port)
    Q_PROPERTY(TComboBox *ePort MEMBER ePort)
    Q_PROPERTY(TLabel *Label7 MEMBER Label7)
    Q_PROPERTY(TLabel *Label8 MEMBER Label8)
    Q_PROPERTY(TComboBox *eSA MEMBER eSA)
    Q_PROPERTY(TComboBox *eRA MEMBER eRA)

  public:
    // Starts and stops the run. Its caption holds the state that Button1Click tests, and a change
    // of caption is also what makes the screen reader speak.
    TButton *Button1 = nullptr;
    // Enabled by a start and disabled by a stop.
    TGroupBox *GroupBox1 = nullptr;
    TLabel *Label3 = nullptr;
    TLabel *Label4 = nullptr;
    // CheckBox1 to CheckBox16 are announced as output bits 0 to 15, one less than the number in
    // the name. The bit a click changes comes from the Tag instead, so the two must agree:
    // CheckBox1 needs a Tag whose low four bits are 0.
    TCheckBox *CheckBox1 = nullptr;
    TCheckBox *CheckBox2 = nullptr;
    TCheckBox *CheckBox3 = nullptr;
    TCheckBox *CheckBox4 = nullptr;
    TCheckBox *CheckBox5 = nullptr;
    TCheckBox *CheckBox6 = nullptr;
    TCheckBox *CheckBox7 = nullptr;
    TCheckBox *CheckBox8 = nullptr;
    TCheckBox *CheckBox9 = nullptr;
    TCheckBox *CheckBox10 = nullptr;
    TCheckBox *CheckBox11 = nullptr;
    TCheckBox *CheckBox12 = nullptr;
    TCheckBox *CheckBox13 = nullptr;
    TCheckBox *CheckBox14 = nullptr;
    TCheckBox *CheckBox15 = nullptr;
    TCheckBox *CheckBox16 = nullptr;
    TGroupBox *GroupBox2 = nullptr;
    // The shapes not named spIn are the grey discs framing the indicators; the screen reader
    // support hides them from group boxes.
    TShape *Shape1 = nullptr;
    // spIn00 to spIn0F show input bits 0 to 15, with the bit in hex in the name. Red is on, black
    // is off and grey is no reading. The spoken bit number comes from the Tag, so it has to match
    // the name.
    TShape *spIn00 = nullptr;
    TShape *Shape3 = nullptr;
    TShape *spIn01 = nullptr;
    TShape *Shape5 = nullptr;
    TShape *spIn02 = nullptr;
    TShape *Shape7 = nullptr;
    TShape *spIn03 = nullptr;
    TShape *Shape9 = nullptr;
    TShape *spIn04 = nullptr;
    TShape *Shape11 = nullptr;
    TShape *spIn05 = nullptr;
    TShape *Shape13 = nullptr;
    TShape *spIn06 = nullptr;
    TShape *Shape15 = nullptr;
    TShape *spIn07 = nullptr;
    TShape *Shape17 = nullptr;
    TShape *spIn08 = nullptr;
    TShape *Shape19 = nullptr;
    TShape *spIn09 = nullptr;
    TShape *Shape21 = nullptr;
    TShape *spIn0A = nullptr;
    TShape *Shape23 = nullptr;
    TShape *spIn0B = nullptr;
    TShape *Shape25 = nullptr;
    TShape *spIn0C = nullptr;
    TShape *Shape27 = nullptr;
    TShape *spIn0D = nullptr;
    TShape *Shape29 = nullptr;
    TShape *spIn0E = nullptr;
    TShape *Shape31 = nullptr;
    TShape *spIn0F = nullptr;
    TLabel *Label5 = nullptr;
    TLabel *Label6 = nullptr;
    // Runs between a start and a stop; FormClose also switches it off.
    TTimer *Timer1 = nullptr;
    // Disabled while the panel runs, so a run has to be stopped before this button can close the
    // window.
    TButton *Button2 = nullptr;
    TGroupBox *GroupBox3 = nullptr;
    TLabel *Label1 = nullptr;
    // Filled with the driver's board count once the driver has opened.
    TEdit *eTotal = nullptr;
    TLabel *Label2 = nullptr;
    // Read only when a run starts, so a number typed during a run waits for the next start.
    TEdit *eSelect = nullptr;
    TLabel *Port = nullptr;
    // This list and the two channel lists are disabled during a run, which keeps the port and
    // channels fixed from start to stop.
    TComboBox *ePort = nullptr;
    TLabel *Label7 = nullptr;
    TLabel *Label8 = nullptr;
    TComboBox *eSA = nullptr;
    TComboBox *eRA = nullptr;

    explicit TForm1(TComponent *Owner);

    // Toggles between stopped and running.
    Q_INVOKABLE void Button1Click(TObject *Sender);
    Q_INVOKABLE void FormCreate(TObject *Sender);
    // Leaves Action as it was given.
    Q_INVOKABLE void FormClose(TObject *Sender, TCloseAction &Action);
    // Works on whichever checkbox is passed as Sender, which must be a TCheckBox because the cast
    // is unchecked. Button1Click calls it directly to send the current word.
    Q_INVOKABLE void CheckBox1Click(TObject *Sender);
    Q_INVOKABLE void Timer1Timer(TObject *Sender);
    Q_INVOKABLE void Button2Click(TObject *Sender);
    Q_INVOKABLE void ePortClick(TObject *Sender);
    Q_INVOKABLE void eSAClick(TObject *Sender);
    Q_INVOKABLE void eRAClick(TObject *Sender);

  protected:
    // Needs the component pointers filled in, since NameForScreenReaders uses the edits, lists,
    // labels and buttons without testing them for null.
    void Loaded() override;
};

extern TForm1 *Form1;
