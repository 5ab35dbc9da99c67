#include "camera_view.h"

#include "providers/camera_view_provider.h"
#include "providers/config_provider.h"
#include "providers/shared_objects.h"
#include "util/clock.h"
#include "widgets/icon_button.h"
#include "widgets/metrics.h"
#include "widgets/action_runner.h"
#include "widgets/icons.h"
#include "widgets/notice.h"
#include "widgets/stateful_wrapper.h"
#include "widgets/theme.h"
#include "widgets/video_view.h"
#include "widgets/zoomable_image_view.h"

#include <QApplication>
#include <QCoroTask>
#include <QLineEdit>
#include <QGridLayout>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Settings that cannot be read now (the credential store still locked, the file being
// replaced) may be readable later: the players are started only once the recovery is in
// place, and each step is tried again on the recovery's own pace until it succeeds.
// Tries stop with the panel.
QCoro::Task<void> startCameras(QPointer<CameraViewProvider> cameras, QPointer<QWidget> panel)
{
    int failures = 0;
    while (cameras && panel && !co_await cameras->init())
        co_await Clock::sleep(CameraViewProvider::retryDelay(++failures + 1));
    failures = 0;
    while (cameras && panel && !co_await cameras->connectCameras())
        co_await Clock::sleep(CameraViewProvider::retryDelay(++failures + 1));
}

} // namespace

CameraView::CameraView(QWidget *parent)
    : QWidget(parent)
    , m_config(SharedObjects::read<ConfigProvider>())
    , m_cameras(SharedObjects::read<CameraViewProvider>())
{
    setObjectName(QStringLiteral("cameraView"));
    auto *content = new QWidget;
    m_pages = new QStackedLayout(content);
    m_pages->addWidget(makeVideoPage());
    m_pages->addWidget(makeSnapshotPage());

    auto *wrapper = new StatefulWrapper(
        [this] { ActionRunner::run(this, startCameras(&m_cameras, this), {.name = QStringLiteral("Inicio de las cámaras")}); },
        {}, content, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(wrapper);
    makeNotice();

    m_config.watch(this, [this] { rebuild(); });
    rebuild();
}

// The three views: a tall one on the left, two on the right.
QWidget *CameraView::makeVideoPage()
{
    m_videoPage = new QWidget;
    auto *grid = new QGridLayout(m_videoPage);
    grid->setContentsMargins(0, 0, 0, 0);
    // A light gap tells the three views apart.
    grid->setSpacing(Metrics::kVideoViewGap);
    CameraPlayer *players[3] = {m_cameras.player0(), m_cameras.player1(), m_cameras.player2()};
    for (int i = 0; i < 3; ++i)
        m_views[i] = new VideoView(players[i], QStringLiteral("Cámara %1").arg(i + 1), m_videoPage);
    grid->addWidget(m_views[0], 0, 0, 2, 1);
    grid->addWidget(m_views[1], 0, 1);
    grid->addWidget(m_views[2], 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return m_videoPage;
}

// The snapshot and its close button, in a plain widget: overlays of a stacked widget are
// missing from the accessibility tree.
QWidget *CameraView::makeSnapshotPage()
{
    m_snapshotPage = new QWidget;
    m_snapshot = new ZoomableImageView({.minFactor = 1.0,
                                        .minBase = ScaleLimits::Base::Contain,
                                        .maxFactor = 2.0,
                                        .maxBase = ScaleLimits::Base::Cover},
                                       m_snapshotPage);
    m_snapshot->setObjectName(QStringLiteral("snapshotView"));
    m_snapshot->setAccessibleName(QStringLiteral("Imagen de la cámara"));
    auto *snapshotLayout = new QVBoxLayout(m_snapshotPage);
    snapshotLayout->setContentsMargins(0, 0, 0, 0);
    snapshotLayout->addWidget(m_snapshot);
    m_close = makeIconButton(Icons::close(Theme::error()), QStringLiteral("Cerrar imagen"),
                             {.iconSize = Metrics::kIconLarge, .onPicture = true}, m_snapshotPage);
    m_close->setObjectName(QStringLiteral("closeSnapshot"));
    connect(m_close, &QToolButton::clicked, this, [this] {
        m_config.setShowImageZoom(false);
        m_config.setPathImage(std::nullopt);
    });
    return m_snapshotPage;
}

void CameraView::makeNotice()
{
    m_notice = new Notice(this);
    m_notice->setObjectName(QStringLiteral("snapshotNotice"));
    connect(&m_config, &ConfigProvider::snapshotFailed, m_notice, [this](const QString &why) {
        m_notice->showMessage(QStringLiteral("No se pudo obtener la imagen de la cámara: %1").arg(why));
        placeOverlays();
    });
}

VideoView *CameraView::videoView(int player) const
{
    return m_views[player];
}

bool CameraView::showsSnapshot() const
{
    return m_pages->currentWidget() == m_snapshotPage;
}

void CameraView::rebuild()
{
    if (!m_config.showImageZoom()) {
        m_pages->setCurrentWidget(m_videoPage);
        return;
    }
    // The same snapshot is not handed over again: the operator's zoom stays.
    const QImage picture = m_config.pathImage().value_or(QImage());
    if (picture.isNull() || picture.cacheKey() != m_snapshot->image().cacheKey())
        m_snapshot->setImage(picture);
    const bool wasShown = showsSnapshot();
    m_notice->dismiss(); // a picture came: an earlier failure is past
    m_pages->setCurrentWidget(m_snapshotPage);
    placeOverlays();
    // The keyboard goes to the picture, so + - 0 zoom at once; never away from a field
    // the guard is typing in.
    if (!wasShown && !qobject_cast<QLineEdit *>(QApplication::focusWidget()))
        m_snapshot->setFocus(Qt::OtherFocusReason);
    m_close->raise();
}

void CameraView::placeOverlays()
{
    m_close->move(m_snapshotPage->width() - Metrics::kPictureButtonInset - m_close->width(), Metrics::kPictureButtonInset);
    // Across the top of the panel, over the video; beside the snapshot's close button, never
    // over it.
    const int closeRoom = showsSnapshot() ? m_close->width() + Metrics::kPictureButtonInset : 0;
    const int width = std::max(0, this->width() - 2 * Metrics::kPictureButtonInset - closeRoom);
    m_notice->setGeometry(Metrics::kPictureButtonInset, Metrics::kPictureButtonInset, width, m_notice->heightForWidth(width));
    m_notice->raise();
}

void CameraView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}
