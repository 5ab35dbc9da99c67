#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// A busy indicator: a 3 x 3 grid of round dots that grow and shrink in turn, one cycle
// per second.
class PulsingGrid : public QWidget
{
    Q_OBJECT
public:
    explicit PulsingGrid(QColor color, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    QTimer m_frames;
    QElapsedTimer m_clock;
};
