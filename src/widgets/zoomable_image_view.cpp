/*
 * Shows one picture that can be zoomed and panned, or a progress ring or failure icon in its
 * place. The view keeps a scale and the offset of the picture's top left corner, and painting only
 * reads them. Wheel, pinch and keyboard zooming all end in setScale(), which limits the scale,
 * holds the anchor point and then limits the offset. A step records whether the scale follows a
 * named fit or was chosen freely, which decides what a resize and a double click do.
 */
#include "zoomable_image_view.h"

#include "icons.h"
#include "metrics.h"
#include "theme.h"

#include <QGestureEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QTime>
#include <QKeyEvent>
#include <QWheelEvent>

#include <cmath>

namespace {
constexpr double kWheelStep = 1.15; // one notch of the wheel
// The tolerance is relative, so rounding does not make equal scales look different: near 2.0, a
// gap of 0.000002 still counts as equal.
bool sameScale(double a, double b)
{
    return std::abs(a - b) <= 1e-6 * std::max(a, b);
}
} // namespace

ZoomableImageView::ZoomableImageView(ScaleLimits limits, QWidget *parent)
    : QWidget(parent)
    , m_limits(limits)
{
    // Qt no longer clears the background, so every paint must cover the whole view; paintContent()
    // does so with its black fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    // The keyboard zooms too: + and - in steps, 0 for the whole picture.
    setFocusPolicy(Qt::StrongFocus);
    grabGesture(Qt::PinchGesture);
    m_spin.setInterval(40);
    connect(&m_spin, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void ZoomableImageView::setImage(const QImage &image)
{
    m_spin.stop();
    if (image.isNull()) {
        setFailed();
        return;
    }
    // The picture must be stored before fit(), which works from its size.
    m_image = image;
    m_state = State::Shown;
    fit();
    update();
}

// A picture held from before is kept but not drawn while loading. The timer runs only for an
// unknown size, because a known fraction needs a repaint only when it changes.
void ZoomableImageView::setLoading(double fraction)
{
    m_state = State::Loading;
    m_progress = fraction;
    if (fraction < 0)
        m_spin.start();
    else
        m_spin.stop();
    update();
}

void ZoomableImageView::setFailed()
{
    m_spin.stop();
    m_state = State::Failed;
    m_image = QImage();
    update();
}

// The smaller of the two side ratios lets both sides fit. A 1600 by 900 picture in an 800 by 600
// view gives 0.5 and 0.667, so contain is 0.5 and cover is 0.667. Without a picture both methods
// return 1.0, which avoids a division by zero.
double ZoomableImageView::containScale() const
{
    if (m_image.isNull() || m_image.width() == 0 || m_image.height() == 0)
        return 1.0;
    return std::min(double(width()) / m_image.width(), double(height()) / m_image.height());
}

double ZoomableImageView::coverScale() const
{
    if (m_image.isNull() || m_image.width() == 0 || m_image.height() == 0)
        return 1.0;
    return std::max(double(width()) / m_image.width(), double(height()) / m_image.height());
}

double ZoomableImageView::scaleOf(ScaleLimits::Base base, double factor) const
{
    return factor * (base == ScaleLimits::Base::Contain ? containScale() : coverScale());
}

double ZoomableImageView::minScale() const
{
    return scaleOf(m_limits.minBase, m_limits.minFactor);
}

// Raising the maximum to the minimum keeps the range valid for std::clamp, whose result is
// undefined when the bounds are reversed.
double ZoomableImageView::maxScale() const
{
    return std::max(minScale(), scaleOf(m_limits.maxBase, m_limits.maxFactor));
}

double ZoomableImageView::stepScale(int step) const
{
    double wanted = containScale();
    if (step == Covering)
        wanted = coverScale();
    else if (step == OwnSize)
        wanted = 1.0; // one logical pixel per picture pixel
    // Different steps can end at the same scale: with both limits at contain times 1 and contain
    // at 0.5, covering and own size become 0.5 too.
    return std::clamp(wanted, minScale(), maxScale());
}

void ZoomableImageView::fit()
{
    m_step = Fitted;
    m_scale = stepScale(Fitted);
    centre();
}

void ZoomableImageView::centre()
{
    const QSizeF shown = QSizeF(m_image.size()) * m_scale;
    m_offset = QPointF((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0);
    clampOffset();
}

// The old scale and offset must be read before either changes. At scale 0.5 and offset (0, 75),
// the anchor (400, 300) lies on picture point (800, 450); at scale 1 the offset becomes (-400,
// -150). The final clamp may still shift the point near an edge.
void ZoomableImageView::setScale(double scale, QPointF anchor)
{
    scale = std::clamp(scale, minScale(), maxScale());
    // The picture's point under the anchor stays under it.
    const QPointF picturePoint = (anchor - m_offset) / m_scale;
    m_scale = scale;
    m_offset = anchor - picturePoint * m_scale;
    clampOffset();
    update();
}

void ZoomableImageView::zoomBy(double factor, QPointF anchor)
{
    if (m_state != State::Shown)
        return;
    // The step turns free even when the limits leave the scale unchanged, so the next double click
    // goes back to fitted.
    m_step = Free;
    setScale(m_scale * factor, anchor);
}

// Each axis is handled alone, using the current scale, so m_scale must be set first. A picture
// shown 1600 wide in an 800 wide view may have an x offset from -800 to 0.
void ZoomableImageView::clampOffset()
{
    const QSizeF shown = QSizeF(m_image.size()) * m_scale;
    // Smaller than the view: centred; larger: no edge comes inside the view.
    if (shown.width() <= width())
        m_offset.setX((width() - shown.width()) / 2.0);
    else
        m_offset.setX(std::clamp(m_offset.x(), width() - shown.width(), 0.0));
    if (shown.height() <= height())
        m_offset.setY((height() - shown.height()) / 2.0);
    else
        m_offset.setY(std::clamp(m_offset.y(), height() - shown.height(), 0.0));
}

void ZoomableImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_state != State::Shown)
        return;
    // A free zoom keeps its scale if the new limits allow it, and its offset as far as the edges
    // permit. A named step is worked out again for the new size and centred, dropping any panning.
    if (m_step == Free) {
        m_scale = std::clamp(m_scale, minScale(), maxScale());
        clampOffset();
    } else {
        m_scale = stepScale(m_step);
        centre();
    }
}

void ZoomableImageView::keyPressEvent(QKeyEvent *event)
{
    const QPointF middle = QRectF(rect()).center();
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: // + without Shift on most layouts
        zoomBy(kKeyStep, middle);
        break;
    case Qt::Key_Minus:
        zoomBy(1.0 / kKeyStep, middle);
        break;
    case Qt::Key_0:
        if (m_state == State::Shown) {
            m_step = Fitted;
            setScale(stepScale(Fitted), middle);
        }
        break;
    default:
        // Unhandled keys go to the base class, which lets them travel on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ZoomableImageView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void ZoomableImageView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void ZoomableImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintContent(painter);
    if (hasFocus()) {
        painter.setPen(QPen(Theme::primary().lighter(160), 3));
        painter.setBrush(Qt::NoBrush);
        // Half the pen's width of 3 is taken off each side, so the whole ring falls inside the
        // view.
        painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

void ZoomableImageView::paintContent(QPainter &painter)
{
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_state == State::Shown) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(m_offset, QSizeF(m_image.size()) * m_scale), m_image);
        return;
    }
    const QPointF middle = QRectF(rect()).center();
    if (m_state == State::Failed) {
        const int size = Metrics::kZoomBrokenIconSize;
        Icons::brokenPicture(Theme::mutedOnDark())
            .paint(&painter, QRect(int(middle.x()) - size / 2, int(middle.y()) - size / 2, size, size));
        return;
    }
    const double size = Metrics::kZoomProgressSize;
    const QRectF ring(middle.x() - size / 2 + 1, middle.y() - size / 2 + 1, size - 2, size - 2);
    painter.setPen(QPen(Theme::primary().lighter(150), 2.5, Qt::SolidLine, Qt::RoundCap));
    if (m_progress >= 0) {
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting at
        // 90 degrees puts the start at the top and the negative span runs clockwise: a fraction of
        // 0.25 gives -1440, a quarter turn.
        painter.drawArc(ring, 90 * 16, -int(360 * 16 * std::clamp(m_progress, 0.0, 1.0)));
    } else {
        // The angle comes from the clock rather than a counter, so late repaints do not slow the
        // ring: it turns once a second, and 250 ms into a second stands at 90 degrees.
        const int turn = int((QTime::currentTime().msecsSinceStartOfDay() % 1000) * 360 / 1000);
        painter.drawArc(ring, -turn * 16, 270 * 16);
    }
}

void ZoomableImageView::wheelEvent(QWheelEvent *event)
{
    // A usual wheel notch reports 120. The power makes partial notches add up and opposite turns
    // cancel: two notches give 1.15 squared, about 1.32, and half a notch about 1.07.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0)
        zoomBy(std::pow(kWheelStep, notches), event->position());
    event->accept();
}

void ZoomableImageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && m_state == State::Shown) {
        m_offset += event->position() - m_dragFrom;
        // Moving the start along makes each event add only its own distance, so after pushing
        // against an edge the picture follows at once when the drag turns back.
        m_dragFrom = event->position();
        clampOffset();
        update();
    }
    event->accept();
}

void ZoomableImageView::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    unsetCursor();
    event->accept();
}

void ZoomableImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    if (m_state != State::Shown)
        return;
    if (m_step == Free) {
        m_step = Fitted;
        setScale(stepScale(Fitted), event->position());
        return;
    }
    // Tries the following steps in a circle and takes the first that changes the scale. With 0.5,
    // 0.667 and 1.0 for the three steps, a click at covering goes to own size, and the next to
    // fitted. If all three scales are equal, nothing changes.
    for (int k = 1; k <= 3; ++k) {
        const int next = (m_step + k) % 3;
        const double scale = stepScale(next);
        if (!sameScale(scale, m_scale)) {
            m_step = next;
            setScale(scale, event->position());
            return;
        }
    }
}

bool ZoomableImageView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *native = static_cast<QNativeGestureEvent *>(event);
        if (native->gestureType() == Qt::ZoomNativeGesture) {
            // The native value is the change since the last event, so 0.1 means a factor of 1.1.
            zoomBy(1.0 + native->value(), native->position());
            return true;
        }
    } else if (event->type() == QEvent::Gesture) {
        gesture(static_cast<QGestureEvent *>(event));
        return true;
    }
    return QWidget::event(event);
}

void ZoomableImageView::gesture(QGestureEvent *event)
{
    if (auto *pinch = static_cast<QPinchGesture *>(event->gesture(Qt::PinchGesture))) {
        // scaleFactor() is relative to the previous update, which suits zoomBy(); the total factor
        // would compound. The pinch centre is in screen coordinates and has to be mapped into the
        // view.
        if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
            zoomBy(pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint()));
        event->accept(pinch);
    }
}
