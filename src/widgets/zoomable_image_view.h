#pragma once

#include <QImage>
#include <QPointF>
#include <QTimer>
#include <QWidget>

class QGestureEvent;
class QPainter;

// How far a ZoomableImageView may zoom, as multiples of the two scales that depend on the
// picture and the view: "contain" (the whole picture just fits) and "cover" (the picture
// just fills the view). The largest scale never falls below the smallest.
struct ScaleLimits
{
    enum class Base { Contain, Cover };
    double minFactor = 1.0;
    Base minBase = Base::Contain;
    double maxFactor = 1.0;
    Base maxBase = Base::Contain;
};

// A picture on black that the operator can zoom and move: shown whole and centred at
// first; dragging pans; the wheel and pinching zoom within the limits; a double click steps
// through fitted, covering and the picture's own size (skipping a step that would not
// change the scale; after a pinch or the wheel it returns to fitted). While the picture is
// on its way a small progress ring stands in the middle, and a grey broken-picture icon when
// it could not be had. With the keyboard focus, + and - zoom around the middle and 0 shows
// the whole picture.
class ZoomableImageView : public QWidget
{
    Q_OBJECT
public:
    enum class State { Loading, Shown, Failed };

    explicit ZoomableImageView(ScaleLimits limits, QWidget *parent = nullptr);

    // A null picture counts as one that could not be decoded: the broken-picture icon.
    void setImage(const QImage &image);
    // Waiting for the picture; `fraction` from 0 to 1, or negative while the size is unknown.
    void setLoading(double fraction = -1);
    void setFailed();

    State state() const { return m_state; }
    const QImage &image() const { return m_image; }
    double scale() const { return m_scale; }
    QPointF offset() const { return m_offset; }
    double containScale() const;
    double coverScale() const;
    double minScale() const;
    double maxScale() const;

    // Zooms by `factor` around a point of the view, within the limits (the wheel, pinching).
    void zoomBy(double factor, QPointF anchor);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    enum Step { Fitted = 0, Covering = 1, OwnSize = 2, Free = -1 };
    static constexpr double kKeyStep = 1.25;
    void paintContent(QPainter &painter);
    double scaleOf(ScaleLimits::Base base, double factor) const;
    double stepScale(int step) const;
    void setScale(double scale, QPointF anchor);
    void fit();
    void centre();
    void clampOffset();
    void gesture(QGestureEvent *event);

    ScaleLimits m_limits;
    State m_state = State::Loading;
    QImage m_image;
    double m_progress = -1;
    double m_scale = 1.0;
    QPointF m_offset;
    int m_step = Fitted;
    bool m_dragging = false;
    QPointF m_dragFrom;
    QTimer m_spin; // turns the ring while the size is unknown
};
