#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include <optional>

class QToolButton;
class QWidget;

// An icon button as every screen draws it: the icon at its side, the accessible name and the
// tooltip from one label, a pointing hand, Enter pressing it as Space does, and a ring while
// it has the keyboard focus. A button over a picture stands on a light disc so that it reads
// on any picture.
struct IconButtonLook
{
    int iconSize;
    std::optional<QColor> ring = std::nullopt; // none: the theme's focus colour
    bool onPicture = false;                    // on a disc, at a fixed size
};

QToolButton *makeIconButton(const QIcon &icon, const QString &label, IconButtonLook look, QWidget *parent = nullptr);

// The label of a button that changes what it does (the eye: show, then hide).
void relabelIconButton(QToolButton *button, const QIcon &icon, const QString &label);
