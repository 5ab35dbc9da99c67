#pragma once

#include <functional>

class QWidget;

// Runs `action` once, on the turn of the event loop after `widget` is first painted, so
// that the content of that first frame is already on screen. Nothing runs if the widget
// goes before it is painted.
void runAfterFirstPaint(QWidget *widget, std::function<void()> action);
