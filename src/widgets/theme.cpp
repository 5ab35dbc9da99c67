/*
 * Derives the program's colours from one seed and installs them in Qt. The primary tones, the
 * window ground and the focus ring follow the seed's hue, while the error colour, the greys and
 * the colours over pictures are fixed. No colour is stored, so each function can be called at any
 * time.
 */
#include "theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace Theme {

QColor seed()
{
    return QColor::fromRgba(kSeed);
}

// Tones of the seed's hue at fixed lightness, the way tonal palettes are derived: the
// primary reads well on white, the dark variant a step deeper.
QColor primary()
{
    const QColor s = seed().toHsl();
    // Lightness runs to 255 and the seed's is about 122, (181 + 63) / 2, so 110 is slightly
    // darker.
    return QColor::fromHsl(s.hslHue(), s.hslSaturation(), 110);
}

QColor onPrimary()
{
    return Qt::white;
}

QColor primaryDark()
{
    const QColor s = seed().toHsl();
    return QColor::fromHsl(s.hslHue(), s.hslSaturation(), 80);
}

QColor surface()
{
    const QColor s = seed().toHsl();
    return QColor::fromHsl(s.hslHue(), 60, 250);
}

QColor error()
{
    return QColor(0xB7, 0x1C, 0x1C);
}

QColor disabled()
{
    return QColor(0x9E, 0x9E, 0x9E);
}

QColor muted()
{
    return QColor(0x42, 0x42, 0x42);
}

QColor mutedOnDark()
{
    return QColor(150, 150, 150);
}

QColor focus()
{
    return primary();
}

QColor scrim(Shade shade)
{
    // The enum's number is the alpha itself: Barrier, 138 of 255, covers about 54%.
    return QColor(0, 0, 0, int(shade));
}

QColor onPicture()
{
    return QColor(255, 255, 255, 235);
}

QColor caption()
{
    return QColor(20, 20, 20, 215);
}

QColor captionEdge()
{
    return QColor(255, 255, 255, 120);
}

QColor focusOnDark()
{
    return QColor(0xff, 0xd5, 0x4f);
}

void apply(QApplication &app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Read after setStyle(), so roles not set below keep Fusion's own colours.
    QPalette palette = app.style()->standardPalette();
    palette.setColor(QPalette::Window, surface());
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Button, primary());
    palette.setColor(QPalette::ButtonText, onPrimary());
    palette.setColor(QPalette::Highlight, primary());
    palette.setColor(QPalette::HighlightedText, onPrimary());
    app.setPalette(palette);
}

} // namespace Theme
