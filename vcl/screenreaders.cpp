#include "vcl/screenreaders.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <utility>

#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

namespace
{

// What a shape read as a picture is named by. It sits on the shape as a child, so it goes with
// it; and as the shape's event filter it sees each repaint. Orca 48 keeps the names it has read,
// and Qt cannot know that such a name follows what the shape shows: a repaint, which a new
// colour brings, tells the reader.
class SpokenPicture : public QObject
{
  public:
    SpokenPicture(TShape *Shape, std::function<String()> Name)
        : QObject(Shape), name_(std::move(Name))
    {
        Shape->installEventFilter(this);
    }
    String Name() const { return name_(); }

  protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::Paint && QAccessible::isActive()) {
            QAccessibleEvent renamed(Watched, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&renamed);
        }
        return false;
    }

  private:
    std::function<String()> name_;
};

const SpokenPicture *PictureOf(const QObject *Object)
{
    if (!dynamic_cast<const TShape *>(Object))
        return nullptr;
    // By cast, not findChild: Qt 6.8's findChild takes only classes with Q_OBJECT.
    for (const QObject *Child : Object->children())
        if (auto Picture = dynamic_cast<const SpokenPicture *>(Child))
            return Picture;
    return nullptr;
}

// A shape that is no picture only frames others; a screen reader that met it would read it as
// an unnamed object between two pictures.
bool IsDecoration(const QObject *Object)
{
    return dynamic_cast<const TShape *>(Object) && !PictureOf(Object);
}

// A picture says what it shows at the moment it is asked, so the program does not have to keep
// a second copy of its colours up to date. Qt has no role for a lamp; a picture is what it is,
// and screen readers say that role.
class PictureInterface : public QAccessibleWidget
{
  public:
    PictureInterface(TShape *Shape, const SpokenPicture *Picture)
        : QAccessibleWidget(Shape, QAccessible::Graphic), picture_(Picture)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? picture_->Name() : QAccessibleWidget::text(t);
    }

  private:
    const SpokenPicture *picture_;
};

// An edit field's text as Qt's own interface gives it, but in one run of attributes: Qt's gives
// an empty run at every offset, and Orca, which reads a line run by run, then says the field's
// name and role without its value.
class EditInterface : public QAccessibleWidget,
                      public QAccessibleTextInterface,
                      public QAccessibleEditableTextInterface
{
  public:
    explicit EditInterface(TEdit *Edit) : QAccessibleWidget(Edit, QAccessible::EditableText) {}
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = edit()->isReadOnly();
        s.editable = !s.readOnly;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? edit()->text() : QAccessibleWidget::text(t);
    }
    void setText(QAccessible::Text t, const QString &Text) override
    {
        if (t == QAccessible::Value)
            edit()->setText(Text);
        else
            QAccessibleWidget::setText(t, Text);
    }

    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        if (index == 0 && edit()->hasSelectedText()) {
            *start = edit()->selectionStart();
            *end = *start + int(edit()->selectedText().size());
        }
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index == 0)
            edit()->deselect();
    }
    void setSelection(int index, int start, int end) override
    {
        if (index == 0)
            edit()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int start, int end) const override
    {
        return edit()->text().mid(start, end - start);
    }
    int characterCount() const override { return int(edit()->text().size()); }
    QRect characterRect(int offset) const override
    {
        // Where the field lays out a text that fits: after its margins, from the left.
        const QString text = edit()->text();
        if (offset < 0 || offset >= text.size())
            return {};
        const QFontMetrics fm = edit()->fontMetrics();
        const QRect inside = edit()->contentsRect().marginsRemoved(edit()->textMargins());
        const int x = inside.left() + 2 + fm.horizontalAdvance(text.left(offset));
        const int y = inside.top() + (inside.height() - fm.height()) / 2;
        const QRect local(x, y, fm.horizontalAdvance(text.at(offset)), fm.height());
        return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int end) override { edit()->setCursorPosition(end); }
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    void deleteText(int start, int end) override
    {
        edit()->setSelection(start, end - start);
        edit()->del();
    }
    void insertText(int offset, const QString &Text) override
    {
        edit()->setCursorPosition(offset);
        edit()->insert(Text);
    }
    void replaceText(int start, int end, const QString &Text) override
    {
        edit()->setSelection(start, end - start);
        edit()->insert(Text);
    }

  private:
    TEdit *edit() const { return static_cast<TEdit *>(widget()); }
};

// A group box as Qt presents it, named by its caption, but without the decorations among its
// children.
class GroupInterface : public QAccessibleWidget
{
  public:
    explicit GroupInterface(TGroupBox *Group) : QAccessibleWidget(Group, QAccessible::Grouping) {}
    QString text(QAccessible::Text t) const override
    {
        QString said = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && said.isEmpty())
            said = static_cast<const TGroupBox *>(widget())->title().trimmed();
        return said;
    }
    int childCount() const override { return int(children().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> kids = children();
        if (index < 0 || index >= kids.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(kids[index]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(children().indexOf(child->object())) : -1;
    }

  private:
    QList<QWidget *> children() const
    {
        QList<QWidget *> kids;
        for (QObject *o : widget()->children()) {
            auto *w = qobject_cast<QWidget *>(o);
            if (w && !w->isWindow() && !IsDecoration(w))
                kids.append(w);
        }
        return kids;
    }
};

QAccessibleInterface *ControlFactory(const QString &, QObject *Object)
{
    if (const SpokenPicture *picture = PictureOf(Object))
        return new PictureInterface(static_cast<TShape *>(Object), picture);
    if (auto *group = dynamic_cast<TGroupBox *>(Object))
        return new GroupInterface(group);
    if (auto *edit = dynamic_cast<TEdit *>(Object))
        return new EditInterface(edit);
    return nullptr;
}

void InstallFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(ControlFactory);
        return true;
    }();
    (void)installed;
}

// Gives up Qt's interface for the object: the next question about it makes a new one, through
// the factories, ours first.
void RenewInterface(QObject *Object)
{
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(Object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

} // namespace

void SayNewCaption(TButton *Button)
{
    // Qt reports a changed name, but Orca 43 takes that notice for an object and says nothing;
    // what every screen reader says is a control that takes the focus. Qt's interface for the
    // button is given up, so the one made for the focus notice is a new object to the screen
    // reader, not the one it has just read out.
    if (!QAccessible::isActive() || !Button->hasFocus())
        return;
    RenewInterface(Button);
    QAccessibleEvent focus(Button, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

void ServeScreenReaders(TForm *Form)
{
    InstallFactory();
    // Qt makes an interface for a control that reports a change while it is being built, before
    // it has its class, whether a screen reader listens or not: the controls that ControlFactory
    // serves give up what Qt made then. Asking for the others' would only make them one each.
    for (QWidget *control : Form->findChildren<QWidget *>())
        if (dynamic_cast<TGroupBox *>(control) || dynamic_cast<TEdit *>(control))
            RenewInterface(control);
}

void SetSpokenName(TComponent *Control, const String &Name)
{
    if (auto *widget = dynamic_cast<QWidget *>(Control))
        widget->setAccessibleName(Name);
}

void SetSpokenNameOfParts(TComboBox *List, const String &Name)
{
    if (List->lineEdit())
        List->lineEdit()->setAccessibleName(Name);
    List->view()->setAccessibleName(Name);
}

void SetSpokenLabel(TLabel *Label, TComponent *Control, const String &Name)
{
    Label->setBuddy(dynamic_cast<QWidget *>(Control));
    Label->setAccessibleName(Name);
}

void SetSpokenPicture(TShape *Shape, std::function<String()> Name)
{
    InstallFactory();
    new SpokenPicture(Shape, std::move(Name));
    RenewInterface(Shape);
}
