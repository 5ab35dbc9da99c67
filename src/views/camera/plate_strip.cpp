/*
 * Shows the plate watch's current suggestion as a button and turns a press into a request to
 * filter, or into a dismissal when no visitor matched. The strip keeps no copy of the suggestion:
 * refresh() reads it from the watch at each suggestionChanged, and take() reads it again at the
 * press. It starts hidden, and refresh() shows or hides it from then on.
 */
#include "plate_strip.h"

#include "providers/plate_watch.h"
#include "widgets/enter_presses.h"
#include "widgets/metrics.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QKeyEvent>

PlateStrip::PlateStrip(PlateWatch &watch, QWidget *parent)
    : QPushButton(parent)
    , m_watch(watch)
{
    setObjectName(QStringLiteral("plateStrip"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QFont font = this->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * Metrics::kPlateStripFontScale);
    setFont(font);
    // Light on dark, like the camera's own captions, so it reads over any picture.
    const auto rgba = [](const QColor &colour) {
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alpha());
    };
    setStyleSheet(QStringLiteral("QPushButton#plateStrip { background: %1; color: %2; border: %3px solid %4; "
                                 "border-radius: %5px; padding: %6px %7px; text-align: left; }"
                                 "QPushButton#plateStrip:focus { border: %8px solid %9; }")
                      .arg(rgba(Theme::caption()), rgba(Theme::onPicture()), QString::number(Metrics::kPlateStripBorder),
                           rgba(Theme::captionEdge()), QString::number(Metrics::kPlateStripRadius),
                           QString::number(Metrics::kPlateStripPaddingV), QString::number(Metrics::kPlateStripPaddingH),
                           QString::number(Metrics::kFocusRingWidth), rgba(Theme::focusOnDark())));
    pressOnEnter(this);
    connect(this, &QPushButton::clicked, this, &PlateStrip::take);
    connect(&m_watch, &PlateWatch::suggestionChanged, this, &PlateStrip::refresh);
    hide();
}

int PlateStrip::preferredHeight() const
{
    // Counts the focus ring, not the resting border, above and below the line of text, so there is
    // room for the ring when the keyboard arrives.
    return fontMetrics().height() + 2 * (Metrics::kPlateStripPaddingV + Metrics::kFocusRingWidth);
}

void PlateStrip::take()
{
    const auto &suggestion = m_watch.suggestion();
    if (!suggestion)
        return;
    if (suggestion->verdict != PlateMatcher::Verdict::Match) {
        // Nobody to show: the strip has said all it had to say.
        m_watch.dismiss();
        return;
    }
    // Copied before dismiss(), because `suggestion` may refer to the watch's own state, which the
    // dismissal changes. The signal goes out last, when the suggestion has already been put away.
    const qint64 id = suggestion->visitorId;
    const QString plate = suggestion->reading;
    m_watch.dismiss();
    emit taken(id, plate);
}

void PlateStrip::keyPressEvent(QKeyEvent *event)
{
    // Accepted here, so that Escape does not travel on to the parent widgets; other keys keep the
    // button's usual handling.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        m_watch.dismiss();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void PlateStrip::refresh()
{
    const auto &suggestion = m_watch.suggestion();
    if (!suggestion) {
        // Asked before hide(), which takes the focus away from the strip. The keyboard then goes
        // to the parent on purpose, instead of to whichever widget Qt would pick next.
        const bool hadFocus = hasFocus();
        hide();
        if (hadFocus && parentWidget())
            parentWidget()->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QString text = PlateWatch::text(*suggestion);
    setText(text);
    setAccessibleName(text);
    setToolTip(suggestion->verdict == PlateMatcher::Verdict::Match
                   ? QStringLiteral("Enter, F4 o un clic: filtrar la lista por esta placa. Escape: descartar.")
                   : QStringLiteral("Escape: descartar."));
    show();
    raise();
    // A screen reader hears a new reading as it comes, as it hears a notice.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}
