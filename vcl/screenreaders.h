// What screen readers are told about the controls, beyond what Qt derives from them: names
// other than the texts on screen, given at run time so that those texts stay as they are.
#pragma once

#include <functional>

#include "vcl/sysutils.h"

class TButton;
class TComboBox;
class TComponent;
class TForm;
class TLabel;
class TShape;

// The name said for a control in place of the one its text would give. Nothing for a component
// that is not a control, or none.
void SetSpokenName(TComponent *Control, const String &Name);
// A list's edit field and its drop-down list are objects of their own that a screen reader
// reaches; this names both.
void SetSpokenNameOfParts(TComboBox *List, const String &Name);
// Label, said by Name, names Control: a screen reader says it first when Control takes the
// focus, and reads it beside Control on the line.
void SetSpokenLabel(TLabel *Label, TComponent *Control, const String &Name);
// Shape is read as a picture, named by what Name returns when a screen reader asks, and each
// repaint tells the reader that the name may have changed. A shape without one only decorates:
// its group box leaves it out.
void SetSpokenPicture(TShape *Shape, std::function<String()> Name);

// The layer calls these itself. Once a form's layout is read, its controls answer through the
// layer's own interfaces rather than those Qt made for them while they were being built.
void ServeScreenReaders(TForm *Form);
// After Button's caption has changed: says it again where Button has the focus.
void SayNewCaption(TButton *Button);
