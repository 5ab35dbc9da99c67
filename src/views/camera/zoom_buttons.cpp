#include "zoom_buttons.h"

#include "providers/config_provider.h"
#include "providers/shared_objects.h"
#include "providers/snapshot.h"
#include "widgets/icon_button.h"
#include "widgets/metrics.h"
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
QCoro::Task<void> showSnapshot(QPointer<QWidget> buttons)
{
    Snapshot snapshot;
    {
        const WaitDialogHandle wait = Utils::instance().showWaitDialog(buttons, QStringLiteral("Obteniendo imagen..."));
        snapshot = co_await takeSnapshot();
    }
    if (!isMounted(buttons))
        co_return;
    ConfigProvider &panel = SharedObjects::read<ConfigProvider>();
    if (!snapshot.taken()) {
        panel.reportSnapshotFailure(snapshot.reason());
        co_return;
    }
    // Both changes are seen in one rebuild. Bytes that are not a picture make a null
    // image: the view shows its error mark, and its close button still works.
    panel.setShowImageZoom(true);
    panel.setPathImage(QImage::fromData(snapshot.picture));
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
        button = makeIconButton(Icons::zoomIn(Theme::primaryDark()), QStringLiteral("Obtener imagen"),
                                {.iconSize = Metrics::kIconMagnifier}, this);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QToolButton::clicked, this, [this] {
            ActionRunner::run(this, showSnapshot(this), {.name = QStringLiteral("Imagen de la cámara")});
        });
        layout->addWidget(button);
    }
    layout->addStretch();
}

void ZoomButtons::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int height = window()->height() * 45 / 100;
    for (QToolButton *button : m_buttons)
        button->setFixedHeight(height);
}
