#include "video_view.h"

#include "camera/camera_player.h"

#include <QLabel>
#include <QPainter>

#include <cmath>

VideoView::VideoView(CameraPlayer *player, const QString &accessibleName, QWidget *parent)
    : QWidget(parent)
    , m_player(player)
    , m_badge(new QLabel(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(16, 16);
    setAccessibleName(accessibleName);
    m_badge->setObjectName(QStringLiteral("healthBadge"));
    m_badge->setAutoFillBackground(true);
    QPalette palette = m_badge->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 170));
    palette.setColor(QPalette::WindowText, Qt::white);
    m_badge->setPalette(palette);
    m_badge->setContentsMargins(8, 4, 8, 4);
    QFont font = m_badge->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    m_badge->setFont(font);
    m_badge->move(8, 8);
    m_badge->hide();
    m_watch.setInterval(500);
    connect(&m_watch, &QTimer::timeout, this, &VideoView::updateBadge);
    if (player) {
        connect(player, &CameraPlayer::frameChanged, this, qOverload<>(&QWidget::update));
        connect(player, &CameraPlayer::healthChanged, this, &VideoView::updateBadge);
    }
}

QString VideoView::health() const
{
    if (!m_player)
        return {};
    const auto now = CameraPlayer::Clock::now();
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
    if (text != m_badge->text()) {
        m_badge->setText(text);
        m_badge->adjustSize();
    }
    if (m_badge->isHidden())
        m_badge->show();
}

void VideoView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateBadge();
    m_watch.start();
}

void VideoView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_watch.stop();
}

void VideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_player)
        return;
    const QImage &frame = m_player->frame();
    if (frame.isNull())
        return;
    const QSize fitted = frame.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame);
}
