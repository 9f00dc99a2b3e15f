#include "panel/ScreenReader.h"

#include "panel/Unit1.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <utility>

namespace
{

bool IsIndicator(const QObject *Object)
{
    auto *shape = dynamic_cast<const TShape *>(Object);
    return shape && shape->Name().startsWith(QLatin1String("spIn"));
}

// The grey discs only frame the indicators; a screen reader that met them would read each as an
// unnamed object between two indicators.
bool IsDecoration(const QObject *Object)
{
    return dynamic_cast<const TShape *>(Object) && !IsIndicator(Object);
}

// An indicator says its bit and what it shows at the moment it is asked, so the tick does not
// have to keep a second copy of the colours up to date. Qt has no role for a lamp; a picture is
// what it is, and screen readers say that role.
class IndicatorInterface : public QAccessibleWidget
{
  public:
    explicit IndicatorInterface(TShape *Shape)
        : QAccessibleWidget(Shape, QAccessible::Graphic), shape_(Shape)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        const TColor colour = shape_->Brush->Color();
        const char *shows = colour == clRed ? "on" : colour == clBlack ? "off" : "no reading";
        return QStringLiteral("Input bit %1, %2").arg(shape_->Tag()).arg(QLatin1String(shows));
    }

  private:
    TShape *shape_;
};

// Orca 48 keeps the names it has read. Qt cannot know that an indicator's name follows its
// colour, so each repaint of an indicator, which a new colour brings, tells the reader.
class IndicatorRepaints : public QObject
{
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::Paint && QAccessible::isActive()) {
            QAccessibleEvent renamed(Watched, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&renamed);
        }
        return false;
    }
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

QAccessibleInterface *PanelFactory(const QString &, QObject *Object)
{
    if (IsIndicator(Object))
        return new IndicatorInterface(static_cast<TShape *>(Object));
    if (auto *group = dynamic_cast<TGroupBox *>(Object))
        return new GroupInterface(group);
    if (auto *edit = dynamic_cast<TEdit *>(Object))
        return new EditInterface(edit);
    return nullptr;
}

// Gives up Qt's interface for the object: the next question about it makes a new one, through
// the factories, ours first.
void RenewInterface(QObject *Object)
{
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(Object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

// Speaks the new caption of the focused start button. Qt reports a changed name, but Orca 43
// takes that notice for an object and says nothing; what every screen reader says is a control
// that takes the focus. Qt's interface for the button is given up, so the one made for the
// focus notice is a new object to the screen reader, not the one it has just read out.
void SayNewCaption(TButton *Button)
{
    if (!QAccessible::isActive() || !Button->hasFocus())
        return;
    RenewInterface(Button);
    QAccessibleEvent focus(Button, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

} // namespace

void NameForScreenReaders(TForm1 *Form)
{
    static const bool installed = [] {
        QAccessible::installFactory(PanelFactory);
        return true;
    }();
    (void)installed;
    // Qt makes an interface for a control that reports a change while it is being built, before
    // it has its class, whether a screen reader listens or not: the controls that PanelFactory
    // serves give up what Qt made then.  Asking for the others' would only make them one each.
    for (QWidget *control : Form->findChildren<QWidget *>())
        if (IsIndicator(control) || dynamic_cast<TGroupBox *>(control) ||
            dynamic_cast<TEdit *>(control))
            RenewInterface(control);
    for (int n = 0; n < 16; ++n) {
        auto *box = dynamic_cast<QWidget *>(Form->FindComponent("CheckBox" + IntToStr(n + 1)));
        if (box)
            box->setAccessibleName(QStringLiteral("Output bit %1").arg(n));
    }
    Form->eTotal->setAccessibleName(QStringLiteral("Total boards"));
    Form->eSelect->setAccessibleName(QStringLiteral("Active board"));
    Form->Button2->setAccessibleName(QStringLiteral("Exit"));

    // Each setting's label, as the screen shows it, is the label of its control: the reader says
    // it first when the control takes the focus, and reads it beside the control on the line.
    // Qt on Linux names a combo box by its text, so for the lists the label is the only name.
    struct Labelled {
        TLabel *label;
        QWidget *control;
        const char *said;
    };
    for (const Labelled &l : {Labelled{Form->Label1, Form->eTotal, "Total boards:"},
                              Labelled{Form->Label2, Form->eSelect, "Active board:"},
                              Labelled{Form->Port, Form->ePort, "Port:"},
                              Labelled{Form->Label7, Form->eSA, "Output channel SA:"},
                              Labelled{Form->Label8, Form->eRA, "Input channel RA:"}}) {
        l.label->setBuddy(l.control);
        l.label->setAccessibleName(QLatin1String(l.said));
    }
    // A list's edit field and its drop-down list are objects of their own that a screen reader
    // reaches; they say the list's role.
    const std::pair<TComboBox *, const char *> lists[] = {
        {Form->ePort, "Port"}, {Form->eSA, "Output channel SA"}, {Form->eRA, "Input channel RA"}};
    for (const auto &[list, role] : lists) {
        if (list->lineEdit())
            list->lineEdit()->setAccessibleName(QLatin1String(role));
        list->view()->setAccessibleName(QLatin1String(role));
    }

    auto *repaints = new IndicatorRepaints(Form);
    for (TShape *shape : Form->findChildren<TShape *>())
        if (IsIndicator(shape))
            shape->installEventFilter(repaints);
    QObject::connect(Form->Button1, &TButton::CaptionChanged, Form->Button1,
                     [button = Form->Button1] { SayNewCaption(button); });
}
