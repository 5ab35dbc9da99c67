#pragma once

#include <QColor>

class QApplication;

// The one light theme of the program, derived from the seed colour 0xFF3F51B5.
namespace Theme {

inline constexpr unsigned int kSeed = 0xFF3F51B5;

QColor seed();
QColor primary();      // filled buttons, busy indicator
QColor onPrimary();
QColor primaryDark();  // outlines and icons of text fields
QColor surface();

// Roles, not literals: each screen element asks for what the colour means.
QColor error();  // a failure the guard must see: field errors, the list's failed fetch, a close over a picture
QColor disabled(); // the face of a control that cannot be pressed now
QColor muted();  // routine text that steps back (the status line)
QColor mutedOnDark(); // the same on the black behind a picture (a picture that did not come)
QColor focus();  // the ring of the control that has the keyboard
// Black over what lies below, at an opacity that says how far it steps back: a dialog's
// barrier (the default), a badge over the video, a shadow, a pressed or hovered control, a
// dividing line.
enum class Shade { Barrier = 138, Badge = 170, Shadow = 90, Pressed = 50, Line = 28, Hover = 15 };
QColor scrim(Shade shade = Shade::Barrier);
// White over a picture, for a control that must read on any picture.
QColor onPicture();
// A caption over the video, light on dark as the camera's own captions: its ground, its edge,
// and the ring of its focus (yellow, which reads on black as the primary does not).
QColor caption();
QColor captionEdge();
QColor focusOnDark();

void apply(QApplication &app);

} // namespace Theme
