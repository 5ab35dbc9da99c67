#pragma once

#include <QWidget>

#include <functional>

// The main screen's heading: "ACTUALIZAR VISITANTES" (fetches the list), the title
// "REGISTRO DE SALIDA", and the close button that ends the program at once.
class HeaderBar : public QWidget
{
    Q_OBJECT
public:
    explicit HeaderBar(QWidget *parent = nullptr);

    // What the close button does: end the process with status 0 (tests look instead).
    static void setExitForTesting(std::function<void(int)> exit);
};
