#include "vcl/extctrls.h"

#include <QPainter>

TBrush::TBrush(TShape *AShape) : shape_(AShape) {}

TColor TBrush::Color() const
{
    return color_;
}

void TBrush::SetColor(TColor Value)
{
    if (Value == color_)
        return;
    color_ = Value;
    shape_->update(shape_->FigureRect());
}

TShape::TShape(TComponent *AOwner) : TComponent(AOwner) {}

TShapeType TShape::Shape() const
{
    return shape_;
}

void TShape::SetShape(TShapeType Value)
{
    if (Value == shape_)
        return;
    shape_ = Value;
    update();
}

QRect TShape::FigureRect() const
{
    if (shape_ != stCircle)
        return rect();
    const int d = qMin(width(), height());
    return QRect((width() - d) / 2, (height() - d) / 2, d, d);
}

void TShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(ColorToQColor(brush_.Color()));
    // Qt's outline covers the right and bottom edge too, one pixel more than the toolkit's.
    const QRect figure = FigureRect().adjusted(0, 0, -1, -1);
    if (shape_ == stCircle)
        p.drawEllipse(figure);
    else
        p.drawRect(figure);
}

TTimer::TTimer(TComponent *AOwner) : TComponent(AOwner)
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { CallHandler(OnTimer, this); });
    UpdateTimer();
}

bool TTimer::Enabled() const
{
    return enabled_;
}

void TTimer::SetEnabled(bool Value)
{
    if (Value == enabled_)
        return;
    enabled_ = Value;
    UpdateTimer();
}

int TTimer::Interval() const
{
    return interval_;
}

void TTimer::SetInterval(int Value)
{
    if (Value == interval_)
        return;
    interval_ = Value;
    UpdateTimer();
}

void TTimer::UpdateTimer()
{
    // A change restarts the count: the next tick is a full interval away.
    timer_.stop();
    if (enabled_ && interval_ > 0)
        timer_.start(interval_);
}
