// The program's entry: create the one main window, run the loop, report an error that escapes.
#include "panel/Unit1.h"

int main(int, char **)
{
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    } catch (Exception &E) {
        Application->ShowException(&E);
    }
    return 0;
}
