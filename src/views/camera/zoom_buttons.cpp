#include "zoom_buttons.h"

#include "config/site_config.h"
#include "net/client_request.h"
#include "providers/config_provider.h"
#include "providers/shared_objects.h"
#include "widgets/enter_presses.h"
#include "widgets/action_runner.h"
#include "widgets/icons.h"
#include "widgets/page_stack.h"
#include "widgets/theme.h"
#include "widgets/utils.h"

#include <QCoroTask>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The snapshot action: the camera's picture through the relay port, shown in the camera
// panel.
QCoro::Task<void> takeSnapshot(QPointer<QWidget> buttons)
{
    std::optional<ApiResponse> snapshot;
    {
        const WaitDialogHandle wait = Utils::instance().showWaitDialog(buttons, QStringLiteral("Obteniendo imagen..."));
        const SiteConfig config = co_await loadSiteConfig();
        snapshot = co_await ClientRequest::instance().digestRequest(snapshotHost(config), config.username,
                                                                    config.password);
    }
    if (!isMounted(buttons))
        co_return;
    ConfigProvider &panel = SharedObjects::read<ConfigProvider>();
    if (!snapshot) {
        panel.reportSnapshotFailure(QStringLiteral("la cámara no respondió"));
        co_return;
    }
    if (snapshot->statusCode != 200 || !snapshot->bytes()) {
        panel.reportSnapshotFailure(QStringLiteral("la cámara respondió con el código %1").arg(snapshot->statusCode));
        co_return;
    }
    // Both changes are seen in one rebuild. Bytes that are not a picture make a null
    // image: the view shows its error mark, and its close button still works.
    panel.setShowImageZoom(true);
    panel.setPathImage(QImage::fromData(*snapshot->bytes()));
}

} // namespace

ZoomButtons::ZoomButtons(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("zoomButtons"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton *&button : m_buttons) {
        button = new QToolButton(this);
        pressOnEnter(button);
        button->setIcon(Icons::zoomIn(Theme::primaryDark()));
        button->setIconSize(QSize(32, 32));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(QStringLiteral("Obtener imagen"));
        button->setToolTip(QStringLiteral("Obtener imagen"));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QToolButton::clicked, this, [this] {
            ActionRunner::run(this, takeSnapshot(this), {.name = QStringLiteral("Imagen de la cámara")});
        });
        layout->addWidget(button);
    }
    layout->addStretch();
    // A ring marks the button that has the keyboard focus.
    setStyleSheet(QStringLiteral("QToolButton { border: 3px solid transparent; border-radius: 8px; }"
                                 "QToolButton:focus { border-color: %1; }"
                                 "QToolButton:hover { background: rgba(0, 0, 0, 15); }")
                      .arg(Theme::primary().name()));
}

void ZoomButtons::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int height = window()->height() * 45 / 100;
    for (QToolButton *button : m_buttons)
        button->setFixedHeight(height);
}
