/*
 * Draws icons as vector strokes at whatever size is asked for. Each function in Icons wraps its
 * drawing steps and its colour in a lambda, and drawn() puts that lambda into an icon engine. The
 * engine maps the 24 x 24 grid onto the target rectangle and runs the lambda whenever the icon is
 * painted, so nothing is drawn when the icon is made.
 */
#include "icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace {

// Every icon is drawn on a 24 x 24 grid and scaled by the engine to the size asked for.
class DrawnIconEngine : public QIconEngine
{
public:
    using Draw = std::function<void(QPainter &)>;
    explicit DrawnIconEngine(Draw draw)
        : m_draw(std::move(draw))
    {
    }
    // Mode and state are ignored: a disabled or selected icon looks like the normal one. The
    // painter belongs to the caller, so its transform, pen and brush are saved and put back.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // Each axis scales by itself: a 48 x 24 rectangle doubles x and leaves y alone, so only a
        // square one keeps the proportions. Pen widths scale along with the shapes.
        painter->scale(rect.width() / 24.0, rect.height() / 24.0);
        m_draw(*painter);
        painter->restore();
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new QPixmap holds undefined pixels; without the fill they would show behind the
        // strokes.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }
    // QIcon clones its engine when a shared icon has to detach; the copy carries its own copy of
    // the drawing function.
    QIconEngine *clone() const override { return new DrawnIconEngine(m_draw); }

private:
    Draw m_draw;
};

QIcon drawn(DrawnIconEngine::Draw draw)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new DrawnIconEngine(std::move(draw)));
}

QPen stroke(QColor color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void magnifier(QPainter &p, QColor color)
{
    p.setPen(stroke(color, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(10, 10), 6.2, 6.2);
    // The handle starts about 6.5 units from the lens centre (4.6 on each axis), just past the
    // radius of 6.2, so the thick strokes join.
    p.drawLine(QPointF(14.6, 14.6), QPointF(20.5, 20.5));
}

} // namespace

namespace Icons {

QIcon search(QColor color)
{
    return drawn([color](QPainter &p) { magnifier(p, color); });
}

QIcon clear(QColor color)
{
    return drawn([color](QPainter &p) {
        p.setPen(stroke(color, 2.0));
        p.drawLine(QPointF(7, 7), QPointF(17, 17));
        p.drawLine(QPointF(17, 7), QPointF(7, 17));
    });
}

QIcon close(QColor color)
{
    return drawn([color](QPainter &p) {
        p.setPen(stroke(color, 2.6));
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    });
}

QIcon exit(QColor color)
{
    return drawn([color](QPainter &p) {
        p.setPen(stroke(color, 2.0));
        p.setBrush(Qt::NoBrush);
        // The box, open on its right side.
        QPainterPath box;
        box.moveTo(13, 5);
        box.lineTo(5, 5);
        box.lineTo(5, 19);
        box.lineTo(13, 19);
        p.drawPath(box);
        // The arrow leaving it.
        p.drawLine(QPointF(10, 12), QPointF(20, 12));
        // Both barbs end at (20, 12), the tip of the shaft.
        p.drawLine(QPointF(16.5, 8.5), QPointF(20, 12));
        p.drawLine(QPointF(16.5, 15.5), QPointF(20, 12));
    });
}

QIcon back(QColor color)
{
    return drawn([color](QPainter &p) {
        p.setPen(stroke(color, 2.2));
        p.drawLine(QPointF(19, 12), QPointF(5, 12));
        p.drawLine(QPointF(11, 6), QPointF(5, 12));
        p.drawLine(QPointF(11, 18), QPointF(5, 12));
    });
}

QIcon zoomIn(QColor color)
{
    return drawn([color](QPainter &p) {
        // The plus is centred on (10, 10), the lens centre; its arms of 3 units stay clear of the
        // rim at 6.2.
        magnifier(p, color);
        p.setPen(stroke(color, 1.8));
        p.drawLine(QPointF(7, 10), QPointF(13, 10));
        p.drawLine(QPointF(10, 7), QPointF(10, 13));
    });
}

QIcon eye(QColor color)
{
    return drawn([color](QPainter &p) {
        p.setPen(stroke(color, 1.8));
        p.setBrush(Qt::NoBrush);
        QPainterPath lid;
        lid.moveTo(2, 12);
        // A quadratic curve reaches only halfway to its control point: from y 12 towards 2 the lid
        // peaks at 7, and its lower half bottoms out at 17.
        lid.quadTo(12, 2, 22, 12);
        lid.quadTo(12, 22, 2, 12);
        p.drawPath(lid);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 3, 3);
    });
}

QIcon eyeCrossed(QColor color)
{
    // The open eye is captured by value and painted into a 24 x 24 rectangle on the already scaled
    // grid, so its own engine scales by 1 and the slash lines up with it.
    const QIcon open = eye(color);
    return drawn([color, open](QPainter &p) {
        open.paint(&p, QRect(0, 0, 24, 24));
        p.setPen(stroke(color, 2.0));
        p.drawLine(QPointF(4, 3), QPointF(20, 21));
    });
}

QIcon brokenPicture(QColor color)
{
    return drawn([color](QPainter &p) {
        p.setPen(stroke(color, 1.8));
        p.setBrush(Qt::NoBrush);
        // A frame torn along a jagged line, with a hill and a sun inside.
        QPainterPath left;
        left.moveTo(12, 3);
        left.lineTo(3, 3);
        left.lineTo(3, 21);
        left.lineTo(9, 21);
        left.lineTo(11, 16);
        left.lineTo(9, 12);
        left.lineTo(12, 8);
        left.lineTo(10, 3);
        p.drawPath(left);
        // The torn edge repeats the left half's points 3 units to the right, (11, 16) becoming
        // (14, 16), which keeps the gap even.
        QPainterPath right;
        right.moveTo(14, 3);
        right.lineTo(21, 3);
        right.lineTo(21, 21);
        right.lineTo(12, 21);
        right.lineTo(14, 16);
        right.lineTo(12, 12);
        right.lineTo(15, 8);
        right.lineTo(13, 3);
        p.drawPath(right);
        p.drawEllipse(QPointF(17, 7.5), 1.5, 1.5);
        p.drawLine(QPointF(4, 18), QPointF(7, 14));
    });
}

} // namespace Icons
