#include "panel/ScreenReader.h"

#include "panel/Unit1.h"

void NameForScreenReaders(TForm1 *Form)
{
    for (int n = 0; n < 16; ++n)
        SetSpokenName(Form->FindComponent("CheckBox" + IntToStr(n + 1)),
                      "Output bit " + IntToStr(n));
    SetSpokenName(Form->eTotal, "Total boards");
    SetSpokenName(Form->eSelect, "Active board");
    SetSpokenName(Form->Button2, "Exit");

    // Each setting's label, as the screen shows it, is the label of its control: the reader says
    // it first when the control takes the focus, and reads it beside the control on the line.
    // Qt on Linux names a combo box by its text, so for the lists the label is the only name.
    struct Labelled {
        TLabel *label;
        TComponent *control;
        const char *said;
    };
    for (const Labelled &l : {Labelled{Form->Label1, Form->eTotal, "Total boards:"},
                              Labelled{Form->Label2, Form->eSelect, "Active board:"},
                              Labelled{Form->Port, Form->ePort, "Port:"},
                              Labelled{Form->Label7, Form->eSA, "Output channel SA:"},
                              Labelled{Form->Label8, Form->eRA, "Input channel RA:"}})
        SetSpokenLabel(l.label, l.control, l.said);
    // A list's edit field and its drop-down list say the list's role.
    SetSpokenNameOfParts(Form->ePort, "Port");
    SetSpokenNameOfParts(Form->eSA, "Output channel SA");
    SetSpokenNameOfParts(Form->eRA, "Input channel RA");

    // An indicator says its bit and what it shows; the grey discs around them are not named, so
    // a screen reader passes them by.
    for (int i = 0; i < 16; ++i) {
        auto *shape = dynamic_cast<TShape *>(Form->FindComponent("spIn" + IntToHex(i, 2)));
        if (!shape)
            continue;
        SetSpokenPicture(shape, [shape]() -> String {
            const TColor colour = shape->Brush->Color();
            const char *shows = colour == clRed ? "on" : colour == clBlack ? "off" : "no reading";
            return "Input bit " + IntToStr(shape->Tag()) + ", " + shows;
        });
    }
}
