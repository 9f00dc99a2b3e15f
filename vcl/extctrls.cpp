#include "vcl/extctrls.h"

#include <QBitmap>
#include <QImage>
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
    shape_->FillChanged();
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
    ForgetFigure();
    update();
}

QRect TShape::FigureRect() const
{
    if (shape_ != stCircle)
        return rect();
    const int d = qMin(width(), height());
    return QRect((width() - d) / 2, (height() - d) / 2, d, d);
}

void TShape::FillChanged()
{
    // Before the first show nothing is on screen to repaint, and working the pixels out for
    // shapes that never change would only slow the start.
    if (!isVisible())
        return;
    // The mask is in whole pixels of the widget: at another scale the device pixels of the
    // figure's edge need not match them.
    if (devicePixelRatio() != 1)
        return update(FigureRect());
    if (figure_.isEmpty()) {
        // Drawn as paintEvent draws, so that the mask holds exactly the pixels it paints.
        QImage image(size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        DrawFigure(p);
        p.end();
        figure_ = QRegion(QBitmap::fromImage(image.createAlphaMask()));
        if (figure_.isEmpty())
            return update(FigureRect());
        if (figure_ != QRegion(rect()))
            setMask(figure_);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    update(figure_);
}

void TShape::ForgetFigure()
{
    if (figure_.isEmpty())
        return;
    figure_ = QRegion();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    clearMask();
}

void TShape::resizeEvent(QResizeEvent *)
{
    ForgetFigure();
}

void TShape::DrawFigure(QPainter &P) const
{
    P.setPen(QPen(Qt::black, 1));
    P.setBrush(ColorToQColor(brush_.Color()));
    // Qt's outline covers the right and bottom edge too, one pixel more than the toolkit's.
    const QRect figure = FigureRect().adjusted(0, 0, -1, -1);
    if (shape_ == stCircle)
        P.drawEllipse(figure);
    else
        P.drawRect(figure);
}

void TShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    DrawFigure(p);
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
