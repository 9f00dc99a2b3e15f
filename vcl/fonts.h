// Which installed face stands in for a font the layout names.
#pragma once

#include <QFont>
#include <QString>

struct FontStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

// PixelSize is the character height in logical pixels; DeviceScale the device pixels per
// logical pixel of the screen the text is drawn on.
QFont ResolveFont(const QString &Name, int PixelSize, FontStyle Style, qreal DeviceScale);
