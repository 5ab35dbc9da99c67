#pragma once

#include <QColor>
#include <QIcon>

// The program's icons, drawn here in any colour: the booth's machines have no icon theme to
// rely on, and every icon must take the colour its place asks for.
namespace Icons {

QIcon search(QColor color);   // a rounded magnifying glass
QIcon clear(QColor color);    // a cross
QIcon exit(QColor color);     // an arrow leaving a box
QIcon back(QColor color);     // an arrow pointing left
QIcon close(QColor color);    // a cross, bolder
QIcon zoomIn(QColor color);   // a magnifying glass with a plus sign
QIcon eye(QColor color);      // an open eye
QIcon eyeCrossed(QColor color);
QIcon brokenPicture(QColor color);

} // namespace Icons
