#include <QFontInfo>

#include "qt_support.h"

namespace
{

struct Role {
    const char *name;
    QWidget *widget;
    int pixels;
    bool bold;
};

// One control for each font the layout uses; the edit has the window's.
std::vector<Role> Roles(TTestForm *form)
{
    return {{"window", form->Number, 10, false},
            {"digit", form->Digits, 11, false},
            {"setting title", form->Title, 13, true},
            {"exit", form->Button2, 13, true},
            {"start", form->Button1, 15, true}};
}

using ScaledFonts = FormTest;

// The bitmap face has one strike, good only where a logical pixel is a device pixel.
TEST_F(ScaledFonts, EachRoleUsesTheFaceForTheScreensScale)
{
    const qreal expected = qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble();
    ASSERT_EQ(form->devicePixelRatioF(), expected);
    for (const Role &role : Roles(form.data())) {
        const QFont font = role.widget->font();
        const QString face = expected == 1 && !role.bold ? "MS Sans Serif" : "Liberation Sans";
        EXPECT_EQ(QFontInfo(font).family(), face) << role.name;
        EXPECT_EQ(font.pixelSize(), role.pixels) << role.name;
        EXPECT_EQ(font.bold(), role.bold) << role.name;
    }
    // Logical sizes stay; the window has twice the pixels at twice the scale.
    Show();
    EXPECT_EQ(form->grab().size(), form->size() * expected);
    EXPECT_EQ(form->Button1->size(), QSize(137, 35));
}

using Fonts = FormTest;

// The stand-in face has the metrics of the classic dialog font: a label's text is exactly as
// wide as the layout recorded, one line is 13 pixels, and its glyphs are crisp.
TEST_F(Fonts, TheDialogFaceKeepsTheClassicMetrics)
{
    EXPECT_EQ(form->Digits->size(), QSize(192, 13));
    Show();
    const QImage image = form->Digits->grab().toImage();
    int blue = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ASSERT_TRUE(c == QColor(0, 255, 0) || c == QColor(0, 0, 255)) << x << "," << y;
            blue += c == QColor(0, 0, 255);
        }
    }
    EXPECT_GT(blue, 0);
}

} // namespace
