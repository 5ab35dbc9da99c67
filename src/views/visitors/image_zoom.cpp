/*
 * Shows one picture on a zoomable page, either handed over as an image or fetched by path through
 * PictureService. Both public constructors lead to the private one, which shows a given picture at
 * once and otherwise starts the coroutine loadInto(). That load reports progress to the view and
 * ends with a picture or the failed mark.
 */
#include "image_zoom.h"

#include "widgets/icon_button.h"
#include "widgets/picture_service.h"
#include "widgets/action_runner.h"
#include "widgets/icons.h"
#include "widgets/metrics.h"
#include "widgets/page_stack.h"
#include "widgets/theme.h"
#include "widgets/pushed_page.h"
#include "widgets/zoomable_image_view.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QCoro::Task<void> loadInto(QPointer<ZoomableImageView> view, QString path)
{
    // Named, not a temporary of the co_await expression (GCC 12 destroys those twice).
    PictureService::Progress progress = [view](qint64 received, qint64 total) {
        // A total of 0 or less gives no fraction, so the loading mark stays as it was; 50 received
        // of 200 gives 0.25.
        if (view && total > 0)
            view->setLoading(double(received) / double(total));
    };
    const PictureService::Result result = co_await PictureService::instance().picture(path, std::move(progress));
    // The page can be closed during the wait: the QPointer is then null and the result is dropped.
    if (!view)
        co_return;
    if (result.ok())
        view->setImage(result.picture);
    else
        view->setFailed();
}

} // namespace

ImageZoom::ImageZoom(const QString &path, QWidget *parent)
    : ImageZoom(path, QImage(), parent)
{
}

ImageZoom::ImageZoom(const QImage &picture, QWidget *parent)
    : ImageZoom(QString(), picture, parent)
{
}

ImageZoom::ImageZoom(const QString &path, const QImage &picture, QWidget *parent)
    : PushedPage(QStringLiteral("IMAGEN"), parent)
    , m_path(path)
    , m_view(new ZoomableImageView({.minFactor = 1.0,
                                    .minBase = ScaleLimits::Base::Contain,
                                    .maxFactor = 50.0,
                                    .maxBase = ScaleLimits::Base::Contain},
                                   this))
{
    setObjectName(QStringLiteral("imageZoom"));
    m_view->setObjectName(QStringLiteral("imageZoomView"));
    setContent(m_view);

    // A null picture is what the path constructor passes, and it selects the load.
    if (!picture.isNull()) {
        m_view->setImage(picture);
        return;
    }
    // Set before loadInto() is called, because the coroutine runs at once up to its first wait: a
    // result that came without waiting would otherwise be covered by the loading mark.
    m_view->setLoading();
    ActionRunner::run(m_view, loadInto(m_view, path),
                      {.name = QStringLiteral("Imagen del visitante"), .restore = [view = QPointer(m_view)] {
                           // A load that broke off shows the broken-picture mark, not a spinner.
                           if (view && view->image().isNull())
                               view->setFailed();
                       }});
}
