/*
 * Shows a picture fetched by path, with a placeholder until it arrives, and acts as a button for
 * mouse, keyboard and screen reader. setPath() decides the state: an empty path rests on the
 * placeholder, a cached picture shows at once, and anything else goes to load(), which waits for
 * PictureService and then sets Loaded or Failed. paintEvent() draws from the state and the fade
 * alone. The generation counter ties a late result to the setPath() call that asked for it.
 */
#include "image_network.h"

#include "metrics.h"
#include "picture_service.h"
#include "theme.h"

#include <QCoroTask>
#include <QHash>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

// A picture that opens when pressed: named by whoever shows it, with a press action.
class PictureAccessible : public QAccessibleWidget
{
public:
    explicit PictureAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Graphic)
    {
        addControllingSignal(QStringLiteral("clicked()"));
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString &action) override
    {
        // The widget is known here only as a QWidget, so the signal is emitted by name through the
        // meta-object.
        if (action == pressAction())
            QMetaObject::invokeMethod(widget(), "clicked");
        else
            QAccessibleWidget::doAction(action);
    }
};

// Qt offers this factory objects of all kinds; a null return leaves the others to their usual
// interfaces.
QAccessibleInterface *pictureInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("ImageNetwork") && object && object->isWidgetType())
        return new PictureAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

ImageNetwork::ImageNetwork(const QString &path, const QString &placeholderAsset, std::optional<int> width, int height,
                           QWidget *parent)
    : QWidget(parent)
    , m_placeholder(placeholder(placeholderAsset))
    , m_width(width)
    , m_height(height)
{
    // A static initialiser runs once per process, so the factory is installed with the first
    // picture and not again for each later one.
    static const bool installed = [] {
        QAccessible::installFactory(pictureInterface);
        return true;
    }();
    Q_UNUSED(installed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    m_fade.setDuration(Metrics::kPictureFadeMs);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setPath(path);
}

QImage ImageNetwork::placeholder(const QString &asset)
{
    // Decoded once per asset, then shared by every box.
    static QHash<QString, QImage> decoded;
    // An asset that cannot be decoded is remembered too, as a null image.
    auto it = decoded.constFind(asset);
    if (it == decoded.constEnd())
        it = decoded.insert(asset, QImage(QStringLiteral(":/") + asset));
    return *it;
}

int ImageNetwork::preferredWidth() const
{
    if (m_width)
        return *m_width;
    // A window 1200 wide gives 300.
    return window() ? window()->width() / 4 : 0;
}

void ImageNetwork::setPath(const QString &path)
{
    // The same picture again is asked for again only when it failed and that failure is
    // no longer remembered (after a while, or once the server answered a list).
    if (path == m_path && m_state != State::Placeholder
        && (m_state != State::Failed || PictureService::instance().remembersFailure(path)))
        return;
    m_path = path;
    // Raised before the early returns below, so an empty path or a cached picture also makes any
    // load still under way out of date.
    ++m_generation;
    // paintEvent() takes a stopped fade as fully shown, which is what lets a cached picture appear
    // at once.
    m_fade.stop();
    m_picture = QImage();
    if (path.isEmpty()) {
        m_state = State::Placeholder;
        update();
        return;
    }
    // A picture already in memory shows at once, without a fade: rows scrolled back into
    // view must not flicker.
    const QImage cached = PictureService::instance().cached(path);
    if (!cached.isNull()) {
        m_picture = cached;
        m_state = State::Loaded;
        update();
        return;
    }
    m_state = State::Loading;
    update();
    load(path, m_generation);
}

void ImageNetwork::load(QString path, quint64 generation)
{
    QPointer<ImageNetwork> self(this);
    // The values go in as parameters, not captures: a coroutine keeps its parameters in its own
    // frame, while the lambda object is gone once this statement ends, before the wait is over.
    [](QPointer<ImageNetwork> self, QString path, quint64 generation) -> QCoro::Task<void> {
        PictureService::Result result;
        try {
            result = co_await PictureService::instance().picture(path);
        } catch (const std::exception &) {
        }
        // During the wait the widget may have been deleted or given another path. If path A was
        // asked for as generation 1 and setPath(B) made it 2, A's result is dropped here.
        if (!self || self->m_generation != generation)
            co_return;
        if (result.ok()) {
            self->m_picture = result.picture;
            self->m_state = State::Loaded;
            self->m_fade.start();
        } else {
            self->m_state = State::Failed;
        }
        self->update();
    }(self, std::move(path), generation);
}

void ImageNetwork::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect box = rect();
    if (m_state == State::Failed) {
        // Centred, scaled down only, proportions kept.
        QSize size = m_placeholder.size();
        if (size.width() > box.width() || size.height() > box.height())
            size.scale(box.size(), Qt::KeepAspectRatio);
        // QRect::center() rounds down, hence the + 1: in a box 100 wide the centre is 49, and a
        // placeholder 40 wide starts at 49 - 20 + 1 = 30, leaving 30 on both sides.
        painter.drawImage(QRect(QPoint(box.center().x() - size.width() / 2 + 1, box.center().y() - size.height() / 2 + 1),
                                size),
                          m_placeholder);
    } else {
        // How much of the picture shows, from 0 to 1. At 0.25 the placeholder is drawn at 0.75 and
        // the picture over it at 0.25; while loading only the placeholder is drawn.
        const double shown = m_state == State::Loaded
                                 ? (m_fade.state() == QAbstractAnimation::Running ? m_fade.currentValue().toDouble() : 1.0)
                                 : 0.0;
        if (shown < 1.0) {
            painter.setOpacity(1.0 - shown);
            painter.drawImage(box, m_placeholder);
        }
        if (shown > 0.0) {
            painter.setOpacity(shown);
            painter.drawImage(box, m_picture);
        }
    }
    paintFocus(painter);
}

void ImageNetwork::paintFocus(QPainter &painter)
{
    if (!hasFocus())
        return;
    // A frame the guard sees from the chair, on light and dark pictures alike.
    painter.setOpacity(1.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 5));
    painter.drawRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5));
    painter.setPen(QPen(Theme::primary(), 3));
    painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

void ImageNetwork::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
        // A held key clicks once, yet its repeats are still accepted, so they do not reach the
        // parent.
        if (!event->isAutoRepeat())
            emit clicked();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ImageNetwork::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void ImageNetwork::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void ImageNetwork::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the picture calls the click off.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}
