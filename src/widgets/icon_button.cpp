/*
 * Builds tool buttons in one style and swaps their icon and label later. makeIconButton() sets up
 * keys, icon size and cursor, passes the icon and label through relabelIconButton(), then chooses
 * between a fixed disc and a flat button; styleFor() writes the matching style sheet.
 */
#include "icon_button.h"

#include "enter_presses.h"
#include "metrics.h"
#include "theme.h"

#include <QToolButton>

namespace {

QString styleFor(const IconButtonLook &look)
{
    // HexArgb writes #AARRGGBB, so a translucent colour keeps its alpha in the style sheet.
    const QString ring = look.ring.value_or(Theme::focus()).name(QColor::HexArgb);
    if (look.onPicture) {
        const QColor edge = Theme::scrim(Theme::Shade::Line);
        // A radius of half the disc's side turns the square button into a circle.
        return QStringLiteral("QToolButton { background: %1; border-radius: %2px; border: %3px solid %4; }"
                              "QToolButton:focus { border-color: %5; }")
            .arg(Theme::onPicture().name(QColor::HexArgb))
            .arg(Metrics::kPictureButtonDisc / 2)
            .arg(Metrics::kFocusRingWidth)
            .arg(edge.name(QColor::HexArgb), ring);
    }
    // The border has the ring's width even without focus, only transparent, so gaining focus
    // changes a colour and does not shift the icon.
    return QStringLiteral("QToolButton { background: transparent; border: %1px solid transparent; border-radius: %2px; }"
                          "QToolButton:focus { border-color: %3; }"
                          "QToolButton:hover { background: %4; }")
        .arg(Metrics::kFocusRingWidth)
        .arg(Metrics::kFocusRingRadius)
        .arg(ring, Theme::scrim(Theme::Shade::Hover).name(QColor::HexArgb));
}

} // namespace

QToolButton *makeIconButton(const QIcon &icon, const QString &label, IconButtonLook look, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    pressOnEnter(button);
    button->setIconSize(QSize(look.iconSize, look.iconSize));
    button->setCursor(Qt::PointingHandCursor);
    relabelIconButton(button, icon, label);
    if (look.onPicture)
        button->setFixedSize(Metrics::kPictureButtonDisc, Metrics::kPictureButtonDisc);
    else
        button->setAutoRaise(true);
    button->setStyleSheet(styleFor(look));
    return button;
}

void relabelIconButton(QToolButton *button, const QIcon &icon, const QString &label)
{
    button->setIcon(icon);
    button->setAccessibleName(label);
    button->setToolTip(label);
}
