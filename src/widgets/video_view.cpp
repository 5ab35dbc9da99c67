#include "video_view.h"

#include "metrics.h"

#include "theme.h"

#include "camera/camera_player.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace {

// The paint clock of all shown views: 25 times a second, each view whose player has a
// picture it has not painted is repainted, all in one pass of the window. Nothing wakes the
// UI thread for each picture: two streams feeding three views would wake it twice as often
// as it paints, and paint three times over what one pass paints.
class FrameTicker : public QObject
{
public:
    static FrameTicker &instance()
    {
        static FrameTicker *const ticker = new FrameTicker;
        return *ticker;
    }
    void watch(VideoView *view)
    {
        if (!m_shown.contains(view))
            m_shown.append(view);
        if (!m_timer.isActive())
            m_timer.start();
    }
    void forget(VideoView *view)
    {
        m_shown.removeAll(view);
        if (m_shown.isEmpty())
            m_timer.stop();
    }

private:
    FrameTicker()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kFramePeriodMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (VideoView *view : std::as_const(m_shown)) {
                if (view->isBehind())
                    view->update();
            }
        });
    }
    static constexpr int kFramePeriodMs = 40; // 25 pictures a second, the cameras' own rate
    QTimer m_timer;
    QList<VideoView *> m_shown; // each leaves on hide or destruction
};

} // namespace

VideoView::VideoView(CameraPlayer *player, const QString &accessibleName, QWidget *parent)
    : QWidget(parent)
    , m_player(player)
    , m_badge(new QLabel(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(Metrics::kVideoViewMinSide, Metrics::kVideoViewMinSide);
    setAccessibleName(accessibleName);
    m_badge->setObjectName(QStringLiteral("healthBadge"));
    m_badge->setAutoFillBackground(true);
    QPalette palette = m_badge->palette();
    palette.setColor(QPalette::Window, Theme::scrim(Theme::Shade::Badge));
    palette.setColor(QPalette::WindowText, Qt::white);
    m_badge->setPalette(palette);
    m_badge->setContentsMargins(Metrics::kBadgePaddingH, Metrics::kBadgePaddingV, Metrics::kBadgePaddingH,
                                Metrics::kBadgePaddingV);
    QFont font = m_badge->font();
    font.setPixelSize(Metrics::kBadgePixels);
    font.setWeight(QFont::DemiBold);
    m_badge->setFont(font);
    m_badge->setWordWrap(true);
    m_badge->move(8, 8);
    m_badge->hide();
    m_watch.setInterval(500);
    connect(&m_watch, &QTimer::timeout, this, &VideoView::updateBadge);
    if (player) {
        connect(player, &CameraPlayer::healthChanged, this, &VideoView::updateBadge);
    }
}

QString VideoView::health() const
{
    if (!m_player)
        return {};
    if (const QString why = m_player->heldBack(); !why.isEmpty())
        return why;
    const auto now = Clock::current().now();
    if (const auto retry = m_player->retryAt(); retry && *retry > now) {
        const double seconds = std::chrono::duration<double>(*retry - now).count();
        return QStringLiteral("Sin señal: reconectando en %1 s").arg(std::max(1, int(std::ceil(seconds))));
    }
    if (m_player->isConnecting())
        return QStringLiteral("Conectando...");
    if (m_player->isPlaying()) {
        const auto last = m_player->lastFrameAt();
        if (last && now - *last > std::chrono::milliseconds(kFrozenAfterMs))
            return QStringLiteral("Imagen congelada");
    }
    return {};
}

QString VideoView::badgeText() const
{
    return m_badge->isHidden() ? QString() : m_badge->text();
}

void VideoView::updateBadge()
{
    const QString text = health();
    if (text.isEmpty()) {
        if (!m_badge->isHidden())
            m_badge->hide();
        return;
    }
    // A long reason wraps inside the view rather than running off its edge.
    const int widest = std::max(Metrics::kVideoViewMinSide, width() - 16);
    if (text != m_badge->text() || m_badgeWidest != widest) {
        m_badgeWidest = widest;
        m_badge->setText(text);
        const QMargins margins = m_badge->contentsMargins();
        const int natural = QFontMetrics(m_badge->font()).horizontalAdvance(text) + margins.left() + margins.right() + 2;
        const int badgeWidth = std::min(natural, widest);
        m_badge->resize(badgeWidth, m_badge->heightForWidth(badgeWidth));
    }
    if (m_badge->isHidden())
        m_badge->show();
}

VideoView::~VideoView()
{
    FrameTicker::instance().forget(this);
}

bool VideoView::isBehind() const
{
    return m_player && m_player->frameSerial() != m_paintedSerial;
}

void VideoView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateBadge();
    m_watch.start();
    FrameTicker::instance().watch(this);
}

void VideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateBadge();
}

void VideoView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_watch.stop();
    FrameTicker::instance().forget(this);
}

void VideoView::paintEvent(QPaintEvent *)
{
    // Painted at the stream's rate, three times over: only the bars beside the picture are
    // filled, and the picture is scaled without smoothing (smooth scaling costs as much CPU
    // as decoding the stream).
    QPainter painter(this);
    // The count first: a picture that lands in between is painted now and again next tick,
    // never missed.
    if (m_player)
        m_paintedSerial = m_player->frameSerial();
    const QImage &frame = m_player ? m_player->frame() : QImage();
    if (frame.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const QSize fitted = frame.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    // The bars: above and below, or left and right, of the picture.
    if (target.top() > 0) {
        painter.fillRect(0, 0, width(), target.top(), Qt::black);
        painter.fillRect(0, target.bottom() + 1, width(), height() - target.bottom() - 1, Qt::black);
    }
    if (target.left() > 0) {
        painter.fillRect(0, 0, target.left(), height(), Qt::black);
        painter.fillRect(target.right() + 1, 0, width() - target.right() - 1, height(), Qt::black);
    }
    painter.drawImage(target, frame);
}
