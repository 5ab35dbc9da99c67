#include "after_first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// Watches every paint of the application until one lands inside the widget: the watch
// lasts only until the first frame, so its cost ends there too.
class FirstPaintWatcher : public QObject
{
public:
    FirstPaintWatcher(QWidget *widget, std::function<void()> action)
        : QObject(widget)
        , m_widget(widget)
        , m_action(std::move(action))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType() || m_fired)
            return false;
        auto *painted = static_cast<QWidget *>(watched);
        if (painted == m_widget || m_widget->isAncestorOf(painted)) {
            m_fired = true;
            QCoreApplication::instance()->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                m_action();
                deleteLater();
            });
        }
        return false;
    }

private:
    QWidget *m_widget; // the parent of this watcher: alive as long as it is
    std::function<void()> m_action;
    bool m_fired = false;
};

} // namespace

void runAfterFirstPaint(QWidget *widget, std::function<void()> action)
{
    new FirstPaintWatcher(widget, std::move(action));
}
