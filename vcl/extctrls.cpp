#include "vcl/extctrls.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>

#include <optional>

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

TShape::TShape(TComponent *AOwner, QWidget *AParent) : QWidget(AParent), TComponent(AOwner) {}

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

namespace
{

// The figure drawn on a transparent image of the shape's size with the given fill.
template <typename Draw> QImage Drawn(QSize Size, Draw &&DrawFigure)
{
    QImage image(Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    DrawFigure(p);
    return image;
}

// A few wide rectangles that cover every pixel where the images differ and stay within the
// pixels painted in both (rows of one span each, as rectangles and circles have): the screen
// then copies a handful of rectangles for a new fill rather than one per row of the figure.
// Nothing when a row has gaps.
std::optional<QRegion> CoverOfChange(const QImage &A, const QImage &B)
{
    QRegion cover;
    QRect band;         // the changed pixels of the rows so far
    int lo = 0, hi = 0; // painted in every one of those rows
    for (int y = 0; y < A.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(A.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(B.constScanLine(y));
        int p1 = -1, p2 = -1, c1 = -1, c2 = -1;
        for (int x = 0; x < A.width(); ++x) {
            if (qAlpha(a[x]) == 0)
                continue;
            if (p2 >= 0 && p2 != x - 1)
                return std::nullopt;
            p1 = p1 < 0 ? x : p1;
            p2 = x;
            if (a[x] != b[x]) {
                if (c2 >= 0 && c2 != x - 1)
                    return std::nullopt;
                c1 = c1 < 0 ? x : c1;
                c2 = x;
            }
        }
        const QRect row(c1, y, c2 - c1 + 1, 1);
        if (c1 >= 0 && !band.isNull() && qMax(lo, p1) <= qMin(band.left(), c1) &&
            qMin(hi, p2) >= qMax(band.right(), c2)) {
            band |= row;
            lo = qMax(lo, p1);
            hi = qMin(hi, p2);
            continue;
        }
        cover += band;
        band = c1 >= 0 ? row : QRect();
        lo = p1;
        hi = p2;
    }
    return cover + band;
}

} // namespace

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
        const QImage black = Drawn(size(), [&](QPainter &p) { DrawFigure(p, Qt::black); });
        const QImage white = Drawn(size(), [&](QPainter &p) { DrawFigure(p, Qt::white); });
        figure_ = QRegion(QBitmap::fromImage(black.createAlphaMask()));
        if (figure_.isEmpty())
            return update(FigureRect());
        fill_ = CoverOfChange(black, white).value_or(figure_);
        if (figure_ != QRegion(rect()))
            setMask(figure_);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    update(fill_);
}

void TShape::ForgetFigure()
{
    if (figure_.isEmpty())
        return;
    figure_ = QRegion();
    fill_ = QRegion();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    clearMask();
}

void TShape::resizeEvent(QResizeEvent *)
{
    ForgetFigure();
}

void TShape::DrawFigure(QPainter &P, const QColor &Fill) const
{
    P.setPen(QPen(Qt::black, 1));
    P.setBrush(Fill);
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
    DrawFigure(p, ColorToQColor(brush_.Color()));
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
