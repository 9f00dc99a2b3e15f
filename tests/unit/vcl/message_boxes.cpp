/*
 * Answers boxes from a repeating timer, because a modal box blocks its caller but runs an event
 * loop that still delivers timeouts. Each tick looks at the active modal widget, records it in
 * seen and closes it.
 */
#include "message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QTextDocument>

MessageBoxes::MessageBoxes()
{
    QObject::connect(&poll_, &QTimer::timeout, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        const QRect screen = box->screen()->availableGeometry();
        seen.push_back({box->text(), box->icon(), static_cast<int>(box->buttons().size()),
                        box->textFormat() == Qt::PlainText || !Qt::mightBeRichText(box->text()),
                        ok && screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size()))});
        // The entry is stored before this, since closing the box lets the blocked caller run on.
        if (ok)
            ok->click();
        else
            box->reject();
    });
    poll_.start(5);
}

QStringList MessageBoxes::texts() const
{
    QStringList out;
    for (const Box &b : seen)
        out += b.text;
    return out;
}
