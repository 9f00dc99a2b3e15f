/*
 * Maps toolkit colour numbers to Qt colours, and colour names to those numbers by a scan of a
 * fixed table.
 */
#include "vcl/graphics.h"

#include <QGuiApplication>
#include <QPalette>

#include "vcl/formtext.h"

namespace
{

struct NamedColor {
    const char *name;
    TColor color;
};

constexpr NamedColor kColors[] = {
    {"clBlack", clBlack},   {"clRed", clRed},     {"clLime", clLime},
    {"clYellow", clYellow}, {"clBlue", clBlue},   {"clGray", clGray},
    {"clSilver", clSilver}, {"clWhite", clWhite}, {"clWindowText", clWindowText},
};

} // namespace

QColor ColorToQColor(TColor Color)
{
    const auto bits = static_cast<std::uint32_t>(Color);
    // The lower bytes are ignored here: clWindowText's 08 never reaches the result.
    if ((bits & 0xFF000000u) == 0xFF000000u)
        return QGuiApplication::palette().color(QPalette::WindowText);
    // Red is the lowest byte: clYellow, 0x00FFFF, gives red 255, green 255, blue 0.
    return QColor(bits & 0xFF, (bits >> 8) & 0xFF, (bits >> 16) & 0xFF);
}

std::optional<TColor> IdentToColor(const QString &Name)
{
    for (const NamedColor &c : kColors)
        if (SameIdent(Name, QLatin1String(c.name)))
            return c.color;
    return std::nullopt;
}
