#include "principal.h"

#include "header_bar.h"
#include "config/deployment_settings.h"
#include "plates/plate_reader.h"
#include "providers/camera_view_provider.h"
#include "providers/plate_watch.h"
#include "views/camera/plate_strip.h"
#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "views/camera/camera_view.h"
#include "views/camera/zoom_buttons.h"
#include "views/visitors/unlisted_exit_dialog.h"
#include "views/visitors/visitors_list.h"
#include "widgets/action_runner.h"
#include "widgets/key_handlers.h"
#include "widgets/metrics.h"
#include "widgets/stateful_wrapper.h"

#include <QCoroTask>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

// F1 and F2 act when the key is let go (a held key repeats, and still acts once), never
// claim the key, and whatever modifier is held.
KeyHandlers::Handler shortcuts(QPointer<QWidget> page, QPointer<PlateStrip> plates)
{
    return [page, plates](const KeyHandlers::Key &key) {
        if (key.kind != KeyHandlers::Kind::Up || !page)
            return;
        if (key.key == Qt::Key_F1)
            ActionRunner::run(page, HeaderBar::refresh(page), {.name = QStringLiteral("Lista de visitas (F1)")});
        else if (key.key == Qt::Key_F2)
            SharedObjects::read<VisitorsListProvider>().filterFocus().requestFocus();
        else if (key.key == Qt::Key_F3)
            HeaderBar::openJournal(page);
        else if (key.key == Qt::Key_F4 && plates)
            plates->take();
        else if (key.key == Qt::Key_F5)
            UnlistedExitDialog::open(page);
    };
}

} // namespace

Principal::Principal(QWidget *parent)
    : QWidget(parent)
    , m_content(new QWidget)
    , m_header(new HeaderBar(m_content))
    , m_visitors(new VisitorsList(m_content))
    , m_cameras(new CameraView(m_content))
    , m_zoom(new ZoomButtons(m_content))
{
    setObjectName(QStringLiteral("principal"));
    setAutoFillBackground(true);
    // The page takes the focus itself, so that no field grabs it at start.
    setFocusPolicy(Qt::ClickFocus);

    makePlateReading();
    // The close button comes last in the Tab order: Tab then Space from the page must never
    // end the program.
    auto *close = m_header->findChild<QWidget *>(QStringLiteral("closeButton"));
    const QList<QToolButton *> zoom = m_zoom->findChildren<QToolButton *>();
    if (close && !zoom.isEmpty()) {
        // The plate strip, while it shows, comes after the magnifiers: still before the close.
        if (m_plateStrip) {
            QWidget::setTabOrder(zoom.last(), m_plateStrip);
            QWidget::setTabOrder(m_plateStrip, close);
        } else {
            QWidget::setTabOrder(zoom.last(), close);
        }
    }

    auto handler = std::make_shared<int>(0);
    const bool reading = m_plateStrip != nullptr;
    auto *wrapper = new StatefulWrapper(
        [this, handler, reading] {
            *handler = KeyHandlers::instance().add(shortcuts(this, m_plateStrip));
            setFocus(Qt::OtherFocusReason);
            if (reading)
                PlateWatch::instance().setActive(true);
        },
        // Also called while the page goes, its members perhaps gone already.
        [handler, reading] {
            KeyHandlers::instance().remove(*handler);
            if (reading) {
                PlateWatch::instance().setActive(false);
                PlateWatch::instance().setPausedWhile({});
            }
        },
        m_content, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wrapper);
}

// Plates are read from the first camera view's player, the one the guard looks at.
void Principal::makePlateReading()
{
    if (!DeploymentSettings::instance().plateReading() || PlateReader::engines().isEmpty())
        return;
    PlateWatch &watch = PlateWatch::instance();
    watch.setPlayer(SharedObjects::read<CameraViewProvider>().player0());
    watch.setPausedWhile([cameras = QPointer<CameraView>(m_cameras)] { return !cameras || cameras->showsSnapshot(); });
    m_plateStrip = new PlateStrip(watch, m_content);
    connect(m_plateStrip, &PlateStrip::taken, this, [this](qint64 id, const QString &plate) { m_visitors->showPlateOf(id, plate); });
}

void Principal::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void Principal::place()
{
    // From the window's size: the header a tenth of its height; the columns 35, 60 and 5 %
    // of its width.
    const QWidget *frame = window();
    const int width = frame->width();
    const int height = frame->height();
    const int header = int(std::lround(height * 0.10));
    const int first = int(std::lround(width * 0.35));
    const int second = int(std::lround(width * 0.60));
    const int third = int(std::lround(width * 0.05));
    m_header->setGeometry(0, 0, width, header);
    m_visitors->setGeometry(0, header, first, height - header);
    m_cameras->setGeometry(first, header, second, height - header);
    m_zoom->setGeometry(first + second, header, third, height - header);
    if (m_plateStrip) {
        // Over the top of the camera panel.
        const int gap = Metrics::kPlateStripInset;
        m_plateStrip->setGeometry(first + gap, header + gap, second - 2 * gap, m_plateStrip->preferredHeight());
        m_plateStrip->raise();
    }
}
