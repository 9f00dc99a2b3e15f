// The program's entry: create the one main window, run the loop, report an error that escapes.
#include "app/waylandplugin.h"
#include "panel/Unit1.h"

int main(int, char **)
{
    // Qt would abort with a message that names no package.
    if (ReportMissingWaylandPlugin())
        return 1;
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    } catch (Exception &E) {
        Application->ShowException(&E);
    }
    return 0;
}
