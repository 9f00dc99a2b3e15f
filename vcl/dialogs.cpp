#include "vcl/dialogs.h"

#include <QApplication>
#include <QMessageBox>

#include "vcl/forms.h"

void ShowMessage(const String &Msg)
{
    QMessageBox box(QMessageBox::NoIcon, Application->Title(), Msg, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText); // a message may quote what the operator typed
    box.exec();
}
