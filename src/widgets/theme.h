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

void apply(QApplication &app);

} // namespace Theme
