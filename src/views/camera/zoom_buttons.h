#pragma once

#include <QWidget>

class QToolButton;

// The narrow strip right of the cameras: two buttons, each 45 % of the window's height,
// that fetch a still snapshot from the camera and show it in the camera panel.
class ZoomButtons : public QWidget
{
    Q_OBJECT
public:
    explicit ZoomButtons(QWidget *parent = nullptr);

    QToolButton *button(int index) const { return m_buttons[index]; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *m_buttons[2];
};
