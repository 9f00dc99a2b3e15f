// Names a screen reader can say for the controls of the main window, given at run time so the
// texts on screen stay as they are.
#pragma once

class TForm1;

void NameForScreenReaders(TForm1 *Form);
