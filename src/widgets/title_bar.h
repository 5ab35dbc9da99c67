#pragma once

#include <QString>

#include <functional>

class QWidget;

// The bar over a page pushed on another: its back control ("Volver") and its title, on the
// theme's primary colour.
QWidget *makeTitleBar(const QString &title, std::function<void()> back, QWidget *parent);
