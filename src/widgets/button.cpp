/*
 * Paints a push button by hand and wraps it in a widget that adds margins and runs a callback.
 * Measuring and painting share the metrics picked by the compact flag, the caption font and the
 * icon extent, so a change to one of these reaches both. A click goes from the face's clicked
 * signal to the action the wrapper holds.
 */
#include "button.h"

#include "metrics.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {
const Metrics::ButtonSize &sizeFor(bool compact)
{
    return compact ? Metrics::kCompactButton : Metrics::kLargeButton;
}
} // namespace

ButtonFace::ButtonFace(const QString &text, const QIcon &icon, bool compact, QWidget *parent)
    : QPushButton(icon, text, parent)
    , m_compact(compact)
{
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Enter presses it too when it has the focus, as Space does.
    setAutoDefault(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Both sizeHint() and paintEvent() must take the font from here; measuring with another one would
// leave the caption too little or too much room.
QFont ButtonFace::captionFont() const
{
    QFont caption = font();
    caption.setPixelSize(sizeFor(m_compact).fontSize);
    caption.setWeight(QFont::Bold);
    return caption;
}

// The icon is a square as tall as a caption line, and 0 without an icon, so it scales with the
// font.
int ButtonFace::iconExtent() const
{
    return icon().isNull() ? 0 : QFontMetrics(captionFont()).height();
}

QSize ButtonFace::sizeHint() const
{
    const Metrics::ButtonSize &size = sizeFor(m_compact);
    const QFontMetrics metrics(captionFont());
    const bool hasIcon = !icon().isNull();
    const bool hasText = !text().isEmpty();
    // The gap counts only between an icon and a caption. With a padding of 16, an icon of 20, a
    // gap of 8 and a caption of 90, the width is 32 + 20 + 8 + 90 = 150.
    int width = 2 * size.paddingHorizontal;
    if (hasIcon)
        width += iconExtent();
    if (hasIcon && hasText)
        width += Metrics::kButtonIconGap;
    if (hasText)
        width += metrics.horizontalAdvance(text());
    const int height = 2 * size.paddingVertical + std::max(metrics.height(), iconExtent());
    return {width, height};
}

void ButtonFace::paintEvent(QPaintEvent *)
{
    const Metrics::ButtonSize &size = sizeFor(m_compact);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // A button that cannot be pressed now (an exit that waits to be sent) looks it: grey.
    const QColor edge = isEnabled() ? Theme::primary() : Theme::disabled();
    QColor fill = edge;
    // Pressed wins over hovered, as the pointer is usually over a button held down.
    if (isEnabled() && isDown())
        fill = fill.darker(120);
    else if (isEnabled() && underMouse())
        fill = fill.lighter(110);
    // The bottom gives up more than the other sides to leave room for the edge below. In a height
    // of 40 the face ends at 38.5, and the edge, moved down by 1.5, ends at 40.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
    // Raised: a soft edge below the face.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::scrim(Theme::Shade::Pressed));
    // Drawn before the face, which then covers all but its lower rim.
    painter.drawRoundedRect(face.translated(0, 1.5), size.cornerRadius, size.cornerRadius);
    painter.setPen(QPen(edge, Metrics::kButtonBorder));
    painter.setBrush(fill);
    painter.drawRoundedRect(face, size.cornerRadius, size.cornerRadius);
    if (hasFocus()) {
        QColor ring = Theme::onPrimary();
        ring.setAlpha(200);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(face.adjusted(3, 3, -3, -3), size.cornerRadius - 2, size.cornerRadius - 2);
    }

    const QRect content = rect().adjusted(size.paddingHorizontal, size.paddingVertical, -size.paddingHorizontal,
                                          -size.paddingVertical);
    const bool hasIcon = !icon().isNull();
    const bool hasText = !text().isEmpty();
    const int extent = iconExtent();
    if (hasIcon) {
        // Alone it stands in the middle; with a caption, at the left.
        const int x = hasText ? content.left() : content.center().x() - extent / 2;
        const QRect iconRect(x, content.center().y() - extent / 2 + 1, extent, extent);
        icon().paint(&painter, iconRect);
    }
    // The caption is centred in what the icon and gap leave, not in the whole button.
    if (hasText) {
        QRect captionRect = content;
        if (hasIcon)
            captionRect.setLeft(content.left() + extent + Metrics::kButtonIconGap);
        painter.setPen(Theme::onPrimary());
        painter.setFont(captionFont());
        painter.drawText(captionRect, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
}

Button::Button(const QString &text, std::function<void()> action, bool compact, const QIcon &icon, Margins margins,
               QWidget *parent)
    : QWidget(parent)
    , m_face(new ButtonFace(text, icon, compact, this))
    , m_action(std::move(action))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(margins.left, margins.top, margins.right, margins.bottom);
    layout->addWidget(m_face);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The action is tested at each click, because calling an empty std::function throws.
    connect(m_face, &QPushButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}
