// Shapes and timers.
#pragma once

#include <QTimer>
#include <QWidget>

#include "vcl/classes.h"
#include "vcl/events.h"
#include "vcl/graphics.h"

// The fill of a shape. Setting the colour it already has repaints nothing.
class TShape;

class TBrush
{
  public:
    explicit TBrush(TShape *AShape);
    TColor Color() const;
    void SetColor(TColor Value);

  private:
    TShape *shape_;
    TColor color_ = clWhite;
};

enum TShapeType { stRectangle, stCircle };

// Outlined in one black pixel and filled with its brush. A circle is inscribed in the smaller
// side and centred; outside it the parent shows through.
class TShape : public QWidget, public TComponent
{
    Q_OBJECT
    TBrush brush_{this};

  public:
    explicit TShape(TComponent *AOwner, QWidget *AParent = nullptr);
    TShapeType Shape() const;
    void SetShape(TShapeType Value);

    TBrush *const Brush = &brush_;

  protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

  private:
    friend class TBrush;
    // Where the figure is drawn.
    QRect FigureRect() const;
    void FillChanged();
    void DrawFigure(QPainter &P, const QColor &Fill) const;
    void ForgetFigure();

    TShapeType shape_ = stRectangle;
    // The pixels the figure covers, once its fill has changed on screen. The shape is then
    // masked to them and opaque there, so that a new fill repaints only those pixels and
    // neither the parent nor a shape beneath paints under them.
    QRegion figure_;
    QRegion fill_; // covers the pixels a new fill changes, within figure_
};

// Ticks every Interval milliseconds while Enabled, on a precise timer.
class TTimer : public QObject, public TComponent
{
    Q_OBJECT
  public:
    explicit TTimer(TComponent *AOwner);
    bool Enabled() const;
    void SetEnabled(bool Value);
    int Interval() const;
    void SetInterval(int Value);

    TNotifyEvent OnTimer;

  private:
    void UpdateTimer();

    QTimer timer_{this};
    bool enabled_ = true;
    int interval_ = 1000;
};
