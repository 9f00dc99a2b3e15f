/*
 * Runs the panel's working cycle on the words in PanelState. Creating the form opens the driver
 * and takes the first port and channel numbers. A start latches the board number and sends the
 * output word; after that each tick reads the input word and colours the indicators, and a
 * checkbox click sends the whole output word again. Closing the form stops the ticks before it
 * closes the driver.
 */
#include "panel/Unit1.h"

#include "kesto.h"
#include "panel/PanelState.h"
#include "panel/ScreenReader.h"

TPanelState PanelState;
TForm1 *Form1 = nullptr;

// Shown when no reading could be taken, so a failed read never looks like sixteen inputs off.
static constexpr TColor clNoReading = clGray;

TForm1::TForm1(TComponent *Owner) : TForm(Owner) {}

void TForm1::Loaded()
{
    NameForScreenReaders(this);
}

void TForm1::FormCreate(TObject *)
{
    // A nonzero status ends the set-up early: the start button is disabled and the port and
    // channel words are not taken from the lists.
    PanelState.OpenStatus = OpenDriver(&PanelState.TotalBoards);
    Button1->SetCaption("Active");
    if (PanelState.OpenStatus != 0) {
        ShowMessage("KESTO-10/20 device driver Open Error!!");
        Button1->SetEnabled(false);
        return;
    }
    eTotal->SetText(IntToStr(PanelState.TotalBoards));
    Button1->SetEnabled(true);
    PanelState.PortNo = ToWord(StrToInt(ePort->Text()));
    PanelState.SaChannel = ToWord(StrToInt(eSA->Text()));
    PanelState.RaChannel = ToWord(StrToInt(eRA->Text()));
}

void TForm1::Button1Click(TObject *)
{
    // The caption is the run state: "Active" means stopped, "Stop" means running. Changing either
    // text means changing this test too.
    if (Button1->Caption() == "Active") {
        PanelState.ActiveBoard = ToWord(StrToInt(eSelect->Text()));
        // The board just chosen takes the word the boxes show; a start has always sent it twice.
        CheckBox1Click(CheckBox1);
        CheckBox1Click(CheckBox1);
        Button1->SetCaption("Stop");
        Button2->SetEnabled(false);
        Timer1->SetEnabled(true);
        GroupBox1->SetEnabled(true);
        ePort->SetEnabled(false);
        eSA->SetEnabled(false);
        eRA->SetEnabled(false);
    } else {
        // Stopping writes nothing to the board; OutputBits keeps its word for the next start.
        Button1->SetCaption("Active");
        Button2->SetEnabled(true);
        Timer1->SetEnabled(false);
        GroupBox1->SetEnabled(false);
        ePort->SetEnabled(true);
        eSA->SetEnabled(true);
        eRA->SetEnabled(true);
    }
}

void TForm1::CheckBox1Click(TObject *Sender)
{
    auto *box = static_cast<TCheckBox *>(Sender);
    // Tag 3 gives 0x0008. The mask keeps the shift within the word's 16 bits.
    const uint16_t bit = uint16_t(1u << (box->Tag() & 15));
    if (box->Checked())
        PanelState.OutputBits |= bit;
    else
        PanelState.OutputBits &= uint16_t(~bit);
    WriteDigitalOutput(PanelState.ActiveBoard, PanelState.PortNo, PanelState.SaChannel,
                       PanelState.OutputBits);
}

void TForm1::Timer1Timer(TObject *)
{
    uint16_t InputBits = 0;
    const bool reading = ReadDigitalInput(PanelState.ActiveBoard, PanelState.PortNo,
                                          PanelState.RaChannel, &InputBits) == 0;
    for (int i = 0; i < 16; ++i) {
        // Bit 10 is looked up as "spIn0A", so the component names must keep two upper-case hex
        // digits.
        auto *shape = dynamic_cast<TShape *>(FindComponent("spIn" + IntToHex(i, 2)));
        if (!shape)
            continue;
        if (!reading)
            shape->Brush->SetColor(clNoReading);
        else
            shape->Brush->SetColor(InputBits & (1u << i) ? clRed : clBlack);
    }
}

void TForm1::Button2Click(TObject *)
{
    Close();
}

void TForm1::FormClose(TObject *, TCloseAction &)
{
    Timer1->SetEnabled(false);
    CloseDriver();
}

// Only stores the number; the next read or write uses it.
void TForm1::ePortClick(TObject *)
{
    PanelState.PortNo = ToWord(StrToInt(ePort->Text()));
}

void TForm1::eSAClick(TObject *)
{
    PanelState.SaChannel = ToWord(StrToInt(eSA->Text()));
}

void TForm1::eRAClick(TObject *)
{
    PanelState.RaChannel = ToWord(StrToInt(eRA->Text()));
}
