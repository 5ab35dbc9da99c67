/*
 * Shows a message in a label that goes away when its timer fires, and tells screen readers about
 * it. showMessage sets the text, shows the label and then starts or stops the timer, whose timeout
 * runs dismiss. shownChanged is emitted from the show and hide events, so hiding the label by
 * another route than dismiss is reported too.
 */
#include "notice.h"

#include "metrics.h"

#include "theme.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

// A label's own interface is static text, which screen readers read only when walked to.
class NoticeAccessible : public QAccessibleWidget
{
public:
    explicit NoticeAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::AlertMessage)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name || t == QAccessible::Description)
            return static_cast<QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// Qt offers a factory one class name at a time; nullptr leaves the object to the other factories.
QAccessibleInterface *noticeInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("Notice") && object && object->isWidgetType())
        return new NoticeAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

Notice::Notice(QWidget *parent)
    : QLabel(parent)
    , m_timer(Clock::current().createTimer())
{
    // A static initialiser runs once, so the factory is installed by the first notice and not
    // again by later ones.
    static const bool installed = [] {
        QAccessible::installFactory(noticeInterface);
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setMargin(6);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Theme::primaryDark());
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    QFont bold = font();
    bold.setPixelSize(Metrics::kNoticePixels);
    bold.setWeight(QFont::DemiBold);
    setFont(bold);
    // An explicit hide keeps the empty notice from appearing together with its parent.
    hide();
    connect(m_timer.get(), &ClockTimer::timeout, this, &Notice::dismiss);
}

void Notice::showMessage(const QString &text, std::chrono::milliseconds duration)
{
    setText(text);
    show();
    raise();
    // Stopping matters for a zero duration: the countdown of the message before would otherwise
    // hide this one early.
    if (duration.count() > 0)
        m_timer->start(duration);
    else
        m_timer->stop();
    // Sent after the text is set, since a reader answers by asking the interface for its name.
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void Notice::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    emit shownChanged(true);
}

void Notice::hideEvent(QHideEvent *event)
{
    QLabel::hideEvent(event);
    emit shownChanged(false);
}

void Notice::dismiss()
{
    m_timer->stop();
    hide();
}
