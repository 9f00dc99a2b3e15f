#include "vcl/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace
{

// The classic dialog face ships with Wine as a bitmap font. Qt registers only its first strike,
// a 13-pixel cell, which is right for 10- to 12-pixel characters and for nothing else; every
// other request goes to the closest scalable face.
constexpr char kDialogFace[] = "MS Sans Serif";
constexpr char kBitmapFile[] = "/usr/share/wine/fonts/ms_sans_serif.ttf";
constexpr char kScalableFace[] = "Liberation Sans";
constexpr int kStrikeMin = 10;
constexpr int kStrikeMax = 12;

QString BitmapFamily()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kBitmapFile));
        return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    return family;
}

} // namespace

QFont ResolveFont(const QString &Name, int PixelSize, FontStyle Style, qreal DeviceScale)
{
    QFont font;
    if (Name.compare(QLatin1String(kDialogFace), Qt::CaseInsensitive) == 0) {
        const bool strike = DeviceScale == 1.0 && !Style.bold && !Style.italic &&
                            PixelSize >= kStrikeMin && PixelSize <= kStrikeMax;
        const QString bitmap = strike ? BitmapFamily() : QString();
        font.setFamily(bitmap.isEmpty() ? QString::fromLatin1(kScalableFace) : bitmap);
        font.setStyleHint(QFont::SansSerif);
    } else {
        font.setFamily(Name);
    }
    font.setPixelSize(PixelSize);
    font.setBold(Style.bold);
    font.setItalic(Style.italic);
    font.setUnderline(Style.underline);
    font.setStrikeOut(Style.strikeOut);
    return font;
}
