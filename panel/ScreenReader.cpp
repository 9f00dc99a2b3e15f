#include "panel/ScreenReader.h"

#include "panel/Unit1.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <utility>

namespace
{

// An indicator says its bit and what it shows at the moment it is asked, so the tick does not
// have to keep a second copy of the colours up to date.
class IndicatorInterface : public QAccessibleWidget
{
  public:
    explicit IndicatorInterface(TShape *Shape)
        : QAccessibleWidget(Shape, QAccessible::Indicator), shape_(Shape)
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

QAccessibleInterface *IndicatorFactory(const QString &, QObject *Object)
{
    auto *shape = dynamic_cast<TShape *>(Object);
    if (shape && shape->Name().startsWith(QLatin1String("spIn")))
        return new IndicatorInterface(shape);
    return nullptr;
}

} // namespace

void NameForScreenReaders(TForm1 *Form)
{
    static const bool installed = [] {
        QAccessible::installFactory(IndicatorFactory);
        return true;
    }();
    (void)installed;
    for (int n = 0; n < 16; ++n) {
        auto *box = dynamic_cast<QWidget *>(Form->FindComponent("CheckBox" + IntToStr(n + 1)));
        if (box)
            box->setAccessibleName(QStringLiteral("Output bit %1").arg(n));
    }
    Form->eTotal->setAccessibleName(QStringLiteral("Total boards"));
    Form->eSelect->setAccessibleName(QStringLiteral("Active board"));
    // On Linux Qt speaks a combo box's text as its name, so the role goes into the description;
    // its edit field and its drop-down list are objects of their own that a screen reader
    // reaches, and say the role as their name.
    const std::pair<TComboBox *, const char *> lists[] = {
        {Form->ePort, "Port"}, {Form->eSA, "Output channel SA"}, {Form->eRA, "Input channel RA"}};
    for (const auto &[list, role] : lists) {
        list->setAccessibleName(QLatin1String(role));
        list->setAccessibleDescription(QLatin1String(role));
        if (list->lineEdit())
            list->lineEdit()->setAccessibleName(QLatin1String(role));
        list->view()->setAccessibleName(QLatin1String(role));
    }
    Form->Button2->setAccessibleName(QStringLiteral("Exit"));
}
