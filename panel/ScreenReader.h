// The names a screen reader says for the controls of the main window.
#pragma once

class TForm1;

void NameForScreenReaders(TForm1 *Form);
