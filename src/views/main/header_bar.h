#pragma once

#include <QWidget>


// The main screen's heading: "ACTUALIZAR VISITANTES" (fetches the list), the title
// "REGISTRO DE SALIDA", and the close button that ends the program at once.
class HeaderBar : public QWidget
{
    Q_OBJECT
public:
    explicit HeaderBar(QWidget *parent = nullptr);
};
