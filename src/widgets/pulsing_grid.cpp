/*
 * Paints nine dots whose radius follows a cosine wave. A 33 ms timer, started and stopped by the
 * show and hide events, only asks for repaints; the phase is read from a running clock, so late
 * frames do not slow the pulse.
 */
#include "pulsing_grid.h"

#include "metrics.h"

#include <QPainter>

#include <cmath>

PulsingGrid::PulsingGrid(QColor color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(Metrics::kBusyMarkSize, Metrics::kBusyMarkSize);
    m_frames.setInterval(33);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_clock.start();
}

void PulsingGrid::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_frames.start();
}

void PulsingGrid::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_frames.stop();
}

void PulsingGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    const double cycle = double(m_clock.elapsed() % 1000) / 1000.0;
    const double cell = width() / 3.0;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Each dot lags by a tenth of the cycle along the diagonals.
            const double phase = cycle - (row + column) * 0.1;
            // The scale runs from 1.0 at phase 0 to 0.2 at phase 0.5. With a side of 32 the radius
            // goes from about 4.5 to 0.9, under half a cell (5.3), so dots never touch. A negative
            // phase is fine, as the cosine is periodic.
            const double scale = 0.6 + 0.4 * std::cos(2.0 * M_PI * phase);
            const double radius = cell * 0.42 * scale;
            painter.drawEllipse(QPointF((column + 0.5) * cell, (row + 0.5) * cell), radius, radius);
        }
    }
}
