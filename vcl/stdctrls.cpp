#include "vcl/stdctrls.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "vcl/screenreaders.h"

TButton::TButton(TComponent *AOwner, QWidget *AParent) : TWinControl(AOwner, AParent)
{
    // Outside a dialog autoDefault only means that Enter clicks the focused button, as it does
    // on Windows; there is no default button that Enter elsewhere would click.
    setAutoDefault(true);
    connect(this, &QPushButton::clicked, this, [this] { CallHandler(OnClick, this); });
}

String TButton::Caption() const
{
    return caption_;
}

void TButton::SetCaption(const String &Value)
{
    const bool changed = Value != caption_;
    caption_ = Value;
    setText(Value);
    // Only when the text really changes: Qt's own name-change notice is lost on some screen
    // readers.
    if (changed)
        SayNewCaption(this);
}

TGroupBox::TGroupBox(TComponent *AOwner, QWidget *AParent) : TWinControl(AOwner, AParent) {}

void TGroupBox::SetCaption(const String &Value)
{
    setTitle(Value);
}

void TGroupBox::paintEvent(QPaintEvent *e)
{
    // The Windows toolkit's classic group box: an etched frame from half the caption's height
    // down, the caption at x 8 on the group's colour.
    QPainter p(this);
    const QPalette &pal = palette();
    p.fillRect(rect(), pal.window());
    const QFontMetrics fm = fontMetrics();
    const int top = fm.height() / 2;
    const int w = width() - 2;
    const int h = height() - top - 1;
    p.setPen(pal.color(QPalette::Light));
    p.drawRect(1, top, w, h);
    p.setPen(pal.color(QPalette::Dark));
    p.drawRect(0, top - 1, w, h);
    // A repaint below the caption, such as under an indicator that changed, skips laying out
    // its text.
    if (title().isEmpty() || e->rect().top() >= fm.height())
        return;
    const QRect caption(8, 0, fm.horizontalAdvance(title()), fm.height());
    p.fillRect(caption, pal.window());
    p.setPen(pal.color(QPalette::Active, QPalette::WindowText));
    p.drawText(caption, Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignTop, title());
}

TLabel::TLabel(TComponent *AOwner, QWidget *AParent) : QLabel(AParent), TComponent(AOwner)
{
    AdjustBounds();
}

String TLabel::Caption() const
{
    return caption_;
}

void TLabel::SetCaption(const String &Value)
{
    caption_ = Value;
    setText(Value);
    AdjustBounds();
    update();
}

void TLabel::AdjustBounds()
{
    const QFontMetrics fm = fontMetrics();
    resize(fm.horizontalAdvance(caption_), fm.height());
}

void TLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(palette().color(QPalette::Active, QPalette::WindowText));
    p.drawText(0, fontMetrics().ascent(), caption_);
}

void TLabel::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::FontChange)
        AdjustBounds();
    QLabel::changeEvent(e);
}

TCheckBox::TCheckBox(TComponent *AOwner, QWidget *AParent) : TWinControl(AOwner, AParent)
{
    setBackgroundRole(QPalette::Window); // a button's would be the button colour
    setAutoFillBackground(true);
    // clicked, unlike toggled, comes only from the mouse and the space key.
    connect(this, &QCheckBox::clicked, this, [this] { CallHandler(OnClick, this); });
}

bool TCheckBox::Checked() const
{
    return isChecked();
}

void TCheckBox::SetChecked(bool Value)
{
    setChecked(Value);
}

void TCheckBox::paintEvent(QPaintEvent *)
{
    // A disabled group box only blocks input, as on Windows: a box that is itself enabled
    // keeps looking enabled.
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (Enabled() && !isEnabled()) {
        option.state |= QStyle::State_Enabled;
        option.palette.setCurrentColorGroup(isActiveWindow() ? QPalette::Active
                                                             : QPalette::Inactive);
    }
    p.drawControl(QStyle::CE_CheckBox, option);
}

TEdit::TEdit(TComponent *AOwner, QWidget *AParent) : TWinControl(AOwner, AParent)
{
    setFrame(false);
    setTextMargins(2, 2, 2, 2);
}

String TEdit::Text() const
{
    return text();
}

void TEdit::SetText(const String &Value)
{
    setText(Value);
}

void TEdit::paintEvent(QPaintEvent *e)
{
    QLineEdit::paintEvent(e);
    // The Windows client edge: two bevelled lines, dark above and left, light below and right.
    QPainter p(this);
    const QPalette &pal = palette();
    const auto edge = [&p](QColor topLeft, QColor bottomRight, QRect r) {
        p.setPen(topLeft);
        p.drawLine(r.left(), r.bottom() - 1, r.left(), r.top());
        p.drawLine(r.left(), r.top(), r.right() - 1, r.top());
        p.setPen(bottomRight);
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p.drawLine(r.right(), r.bottom(), r.right(), r.top());
    };
    edge(pal.color(QPalette::Dark), pal.color(QPalette::Light), rect());
    edge(pal.color(QPalette::Shadow), pal.color(QPalette::Midlight), rect().adjusted(1, 1, -1, -1));
}

TComboBox::TComboBox(TComponent *AOwner, QWidget *AParent) : TWinControl(AOwner, AParent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Qt would complete the typed text from the list, and on Enter or when the focus leaves it
    // would select the item that matches the text and report that as a pick.
    setCompleter(nullptr);
    disconnect(lineEdit(), &QLineEdit::returnPressed, this, nullptr);
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    setMaxVisibleItems(8);
    connect(this, &QComboBox::activated, this, [this] { CallHandler(OnClick, this); });
}

String TComboBox::Text() const
{
    return currentText();
}

void TComboBox::SetText(const String &Value)
{
    setEditText(Value);
}

QStringList TComboBox::Items() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items += itemText(i);
    return items;
}

void TComboBox::SetItems(const QStringList &Value)
{
    // Qt selects the first item that goes into an empty list.
    const QString text = currentText();
    clear();
    addItems(Value);
    SetItemHeight(itemHeight_);
    setCurrentIndex(-1);
    setEditText(text);
}

int TComboBox::ItemIndex() const
{
    return currentIndex();
}

void TComboBox::SetItemHeight(int Value)
{
    itemHeight_ = Value;
    for (int i = 0; i < count(); ++i)
        setItemData(i, Value > 0 ? QVariant(QSize(0, Value)) : QVariant(), Qt::SizeHintRole);
}
