/*
 * Shows the current suggestion of the PlateWatch as a button and turns the operator's answer into
 * a signal or a dismissal. The strip keeps no copy of the suggestion: each change makes refresh()
 * read it again and show, reword or hide the button. Clicks go to take(), Escape goes straight to
 * dismiss().
 */
#include "plate_strip.h"

#include "providers/plate_watch.h"
#include "widgets/enter_presses.h"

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
    font.setPointSizeF(font.pointSizeF() * 1.15);
    setFont(font);
    // Light on dark, like the camera's own captions, so it reads over any picture.
    setStyleSheet(QStringLiteral("QPushButton#plateStrip { background: rgba(20, 20, 20, 215); color: white; "
                                 "border: 2px solid rgba(255, 255, 255, 120); border-radius: 4px; padding: 6px 12px; "
                                 "text-align: left; }"
                                 "QPushButton#plateStrip:focus { border: 3px solid #ffd54f; }"));
    pressOnEnter(this);
    connect(this, &QPushButton::clicked, this, &PlateStrip::take);
    connect(&m_watch, &PlateWatch::suggestionChanged, this, &PlateStrip::refresh);
    hide();
}

// One line of text plus, above and below, the stylesheet's padding of 6 and its focused border of
// 3, the thicker of the two borders. A font height of 20 gives 20 + 2 * 9 = 38.
int PlateStrip::preferredHeight() const
{
    return fontMetrics().height() + 2 * (6 + 3);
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
    // Copied out first: the suggestion may refer to the watch's own state, which dismiss() can
    // clear before taken() is emitted.
    const qint64 id = suggestion->visitorId;
    const QString plate = suggestion->reading;
    m_watch.dismiss();
    emit taken(id, plate);
}

void PlateStrip::keyPressEvent(QKeyEvent *event)
{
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
        // Asked before hide(), since a hidden widget loses the focus; the parent then gets the
        // keyboard.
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
