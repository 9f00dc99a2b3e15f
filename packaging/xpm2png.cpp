// Build-time tool: writes an XPM picture as PNG, so the theme icon is made from the
// executable's own MAINICON with the Qt the build has anyway.  usage: xpm2png IN.xpm OUT.png
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.xpm OUT.png\n", argv[0]);
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]), "xpm");
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "xpm2png: %s: %s\n", argv[1], qPrintable(reader.errorString()));
        return 1;
    }
    QImageWriter writer(QString::fromLocal8Bit(argv[2]), "png");
    if (!writer.write(image)) {
        std::fprintf(stderr, "xpm2png: %s: %s\n", argv[2], qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
