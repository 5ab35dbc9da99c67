/*
 * Draws a bar chart with a QPainter and wraps that drawing in a widget that also tells a screen
 * reader what it shows. The free painting function takes its font, area and colours from the
 * caller, so it depends on no widget. The widget keeps the data; setting it rebuilds the spoken
 * description and schedules a repaint, which passes the same data to the painting function. Bars
 * scale to the highest count present, so heights in two charts are not comparable.
 */
#include "exits_chart.h"

#include "metrics.h"
#include "theme.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

void paintExitsChart(QPainter &painter, const QRectF &area, const ExitsChartData &data, const ExitsChartColours &colours)
{
    const qsizetype bars = data.counts.size();
    if (bars == 0 || area.width() <= 0 || area.height() <= 0)
        return;
    painter.save();
    const QFontMetricsF metrics(painter.font());
    const qreal textHeight = metrics.height();
    const qreal slot = area.width() / qreal(bars);
    // One text row above the plot holds the number over the tallest bar, and one below, past a gap
    // of 2, holds the labels: an area 92 high with text 14 high leaves 62 for the bars.
    const QRectF plot(area.left(), area.top() + textHeight, area.width(), area.height() - 2 * textHeight - 2);
    // At least 1, so that counts that are all zero do not divide by zero below.
    const int highest = std::max(1, *std::max_element(data.counts.cbegin(), data.counts.cend()));

    // As many labels as fit side by side: every step-th one.
    qreal widest = 0;
    for (const QString &label : data.labels)
        widest = std::max(widest, metrics.horizontalAdvance(label));
    // With labels up to 30 wide, a space of 3 and slots of 20, 33 / 20 rounds up to 2: every
    // second bar is labelled.
    const int step = std::max(1, int(std::ceil((widest + metrics.horizontalAdvance(QLatin1Char(' '))) / slot)));

    for (qsizetype i = 0; i < bars; ++i) {
        const int count = data.counts[i];
        const qreal x = area.left() + slot * qreal(i);
        const qreal height = plot.height() * qreal(count) / qreal(highest);
        const QRectF bar(x + slot * 0.15, plot.bottom() - height, slot * 0.7, height);
        if (count > 0) {
            painter.fillRect(bar, colours.bar);
            const QString number = QString::number(count);
            // The number over its bar where there is room for it.
            if (metrics.horizontalAdvance(number) <= slot * 1.1) {
                painter.setPen(colours.text);
                // Three slots wide and centred on the bar, since the number may be slightly wider
                // than its own slot.
                painter.drawText(QRectF(x - slot, bar.top() - textHeight, slot * 3, textHeight),
                                 Qt::AlignHCenter | Qt::AlignBottom, number);
            }
        }
        // The list of labels may be shorter than the counts: bars past its end go unlabelled.
        if (i % step == 0 && i < data.labels.size()) {
            painter.setPen(colours.text);
            painter.drawText(QRectF(x + slot / 2 - widest, plot.bottom() + 2, 2 * widest, textHeight),
                             Qt::AlignHCenter | Qt::AlignTop, data.labels[i]);
        }
    }
    painter.setPen(QPen(colours.line, 1));
    painter.drawLine(QPointF(area.left(), plot.bottom() + 0.5), QPointF(area.right(), plot.bottom() + 0.5));
    painter.restore();
}

namespace {

// A screen reader says "chart" of it, not "panel".
QAccessibleInterface *chartInterface(const QString &className, QObject *object)
{
    // Must match the class name Qt passes in; a null result leaves the object to Qt's other
    // factories.
    if (className == QLatin1String("ExitsChart") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Chart);
    return nullptr;
}

} // namespace

ExitsChart::ExitsChart(const QString &name, QWidget *parent)
    : QWidget(parent)
{
    // A static local, so the factory is installed once, by the first chart, however many are
    // created.
    static const bool installed = [] {
        QAccessible::installFactory(chartInterface);
        return true;
    }();
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("exitsChart"));
    setAccessibleName(name);
    // Reached from the keyboard as the rest of the page, so that a screen reader reads it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleDescription(describe(m_data));
}

void ExitsChart::setData(ExitsChartData data)
{
    m_data = std::move(data);
    setAccessibleDescription(describe(m_data));
    update();
}

QString ExitsChart::describe(const ExitsChartData &data)
{
    QStringList parts;
    for (qsizetype i = 0; i < data.counts.size(); ++i) {
        // value() gives an empty label past the end of the list.
        if (data.counts[i] > 0)
            parts << QStringLiteral("%1: %2").arg(data.labels.value(i)).arg(data.counts[i]);
    }
    return parts.isEmpty() ? QStringLiteral("Sin salidas") : parts.join(QStringLiteral(", "));
}

QSize ExitsChart::sizeHint() const
{
    return {480, Metrics::kExitsChartHeight};
}

QSize ExitsChart::minimumSizeHint() const
{
    return {160, Metrics::kExitsChartHeight};
}

void ExitsChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont small = font();
    small.setPixelSize(Metrics::kExitsChartTextPixels);
    painter.setFont(small);
    // The inset of 2 leaves the edge to the focus frame, whose 2-wide pen centred 1 inside covers
    // it.
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    paintExitsChart(painter, area, m_data, {Theme::primary(), Theme::muted(), Theme::scrim(Theme::Shade::Line)});
    if (hasFocus()) {
        painter.setPen(QPen(Theme::focus(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}
