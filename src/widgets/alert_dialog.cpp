/*
 * Builds a framed, shadowed box around a content widget, with a heading and a row of buttons only
 * where they are asked for. The constructor lays out heading and content; addButton() appends the
 * action row below them later, and setDefaultButton() picks the button that keyPressEvent()
 * clicks. The wait variant passes an empty title and a ready-made row, then finds that row's label
 * again to read the message back.
 */
#include "alert_dialog.h"

#include "metrics.h"

#include "theme.h"
#include "pulsing_grid.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AlertDialog::AlertDialog(const QString &title, QWidget *content, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("alertDialog"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setFrameShape(QFrame::NoFrame);
    setMinimumWidth(Metrics::kDialogMinWidth);
    setMaximumWidth(Metrics::kDialogMaxWidth);
    setFocusPolicy(Qt::StrongFocus);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(Metrics::kDialogShadowBlur);
    shadow->setOffset(0, Metrics::kDialogShadowOffset);
    shadow->setColor(Theme::scrim(Theme::Shade::Shadow));
    setGraphicsEffect(shadow);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Metrics::kDialogPadding, Metrics::kDialogPadding, Metrics::kDialogPadding,
                               Metrics::kDialogPaddingBottom);
    layout->setSpacing(Metrics::kDialogGap);
    if (!title.isEmpty()) {
        auto *heading = new QLabel(title, this);
        heading->setObjectName(QStringLiteral("alertTitle"));
        QFont font = heading->font();
        font.setPointSize(font.pointSize() + 5);
        heading->setFont(font);
        layout->addWidget(heading);
    }
    layout->addWidget(content);
}

QPushButton *AlertDialog::addButton(const QString &text)
{
    // The row is made with the first button, so a box without buttons has no empty strip. Its
    // leading stretch pushes the buttons right, in the order added.
    if (!m_actions) {
        m_actions = new QHBoxLayout;
        m_actions->addStretch();
        // The cast holds because the constructor installs a QVBoxLayout.
        static_cast<QVBoxLayout *>(layout())->addLayout(m_actions);
    }
    auto *button = new QPushButton(text, this);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Theme::primary());
    button->setPalette(palette);
    m_actions->addWidget(button);
    return button;
}

void AlertDialog::setDefaultButton(QPushButton *button)
{
    m_default = button;
    button->setDefault(true);
    button->setAutoDefault(true); // Enter on the focused button presses it too
}

void AlertDialog::keyPressEvent(QKeyEvent *event)
{
    // Reached when the focused child leaves the key unhandled. Return is the main key, Enter the
    // keypad's. Once the button is deleted, m_default reads null and the key takes the frame's
    // usual path.
    if (m_default && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        m_default->click();
        return;
    }
    QFrame::keyPressEvent(event);
}

namespace {
QWidget *waitRow(const QString &message)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Metrics::kWaitMarkGap);
    layout->addWidget(new PulsingGrid(Theme::primary(), row), 0, Qt::AlignVCenter);
    auto *label = new QLabel(message, row);
    label->setObjectName(QStringLiteral("waitMessage"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Markup characters in a message are shown as typed.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label, 1);
    return row;
}
} // namespace

// The row is built before the base exists, so it starts without a parent; the base's layout adopts
// it, and only then can findChild() reach the label.
WaitDialog::WaitDialog(const QString &message, QWidget *parent)
    : AlertDialog(QString(), waitRow(message), parent)
    , m_label(findChild<QLabel *>(QStringLiteral("waitMessage")))
{
    setObjectName(QStringLiteral("waitDialog"));
}

QString WaitDialog::message() const
{
    return m_label->text();
}
