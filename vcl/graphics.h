// Colours as the Windows toolkit writes them: 0x00BBGGRR, or with the top byte set the system's
// window text colour, which follows the application's palette.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <optional>

using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);

QColor ColorToQColor(TColor Color);
// The colour constant of that name (case ignored), if there is one.
std::optional<TColor> IdentToColor(const QString &Name);
