#pragma once

#include <functional>

class QWidget;

// Runs `action` once, on the turn of the event loop after `widget` first appears in a
// painted frame, so that the content of that first frame is already on screen. What gets
// painted may be the widget or any widget inside it: Qt sends no paint event to a widget
// whose area its opaque children cover (a page that fills its background, a scroll area,
// a video view). Nothing runs if the widget goes before it is painted.
void runAfterFirstPaint(QWidget *widget, std::function<void()> action);
