/*
 * Draws an outlined text field around a frameless QLineEdit and keeps it in step with a TextHolder
 * and a FocusHandle. Typed text goes from the editor to the holder and then to onTextChanged; text
 * replaced in the holder goes to the editor and no further. The label, its background and the
 * outline are painted by the field itself, beneath the editor. labelFloats() decides where the
 * label sits, and both shownLabel() and paintEvent() follow it.
 */
#include "input_text.h"

#include "metrics.h"
#include "theme.h"
#include "util/focus_handle.h"
#include "util/text_holder.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

InputText::InputText(Settings settings, TextHolder &textHolder, FocusHandle &focusHandle, QWidget *parent)
    : QWidget(parent)
    , m_settings(std::move(settings))
    , m_editor(new QLineEdit(this))
    , m_leading(new QLabel(this))
    , m_holder(&textHolder)
{
    setAttribute(Qt::WA_Hover);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(Metrics::kTextFieldPaddingLeft, Metrics::kTextFieldPaddingTop,
                               Metrics::kTextFieldPaddingRight, Metrics::kTextFieldPaddingBottom);
    layout->setSpacing(Metrics::kTextFieldGap);
    const int icon = Metrics::kTextFieldIconSize;
    m_leading->setPixmap(m_settings.leadingIcon.pixmap(icon, icon));
    m_leading->setFixedSize(icon, icon);
    layout->addWidget(m_leading);

    m_editor->setFrame(false);
    m_editor->setAlignment(m_settings.alignment | Qt::AlignVCenter);
    m_editor->setAccessibleName(m_settings.label);
    m_editor->setText(textHolder.text());
    QPalette palette = m_editor->palette();
    // The field's own white shows through, and with it the label drawn under the text.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Qt::black);
    m_editor->setPalette(palette);
    QFont font = m_editor->font();
    font.setPixelSize(Metrics::kTextFieldLabelSize);
    m_editor->setFont(font);
    // The editor's focus changes alter the outline and the label, which this widget paints, so it
    // has to hear of them.
    m_editor->installEventFilter(this);
    layout->addWidget(m_editor, 1);
    if (m_settings.trailingControl)
        layout->addWidget(m_settings.trailingControl);
    // Focus given to the field goes on to the editor.
    setFocusProxy(m_editor);
    setMinimumHeight(Metrics::kTextFieldHeight);

    // textEdited comes only from the operator; code that sets the text is not reported.
    connect(m_editor, &QLineEdit::textEdited, this, [this](const QString &text) {
        // The holder belongs to someone else and may be gone by now; the QPointer is then null. It
        // is told first, before the callback runs.
        if (m_holder)
            m_holder->takeTyped(text);
        update();
        if (m_settings.onTextChanged)
            m_settings.onTextChanged(text);
    });
    connect(&textHolder, &TextHolder::textReplaced, m_editor, [this](const QString &text) {
        // setText() does not emit textEdited, so the text does not come back to the holder or to
        // onTextChanged.
        m_editor->setText(text);
        update();
    });
    connect(&focusHandle, &FocusHandle::focusRequested, m_editor, [this] { m_editor->setFocus(Qt::ShortcutFocusReason); });
    connect(&focusHandle, &FocusHandle::released, m_editor, [this, &focusHandle] {
        // Cuts all connections from this handle to the editor, this one included, so a released
        // handle no longer moves the focus here.
        disconnect(&focusHandle, nullptr, m_editor, nullptr);
    });
}

QSize InputText::sizeHint() const
{
    return {280, Metrics::kTextFieldHeight};
}

int InputText::floatingLabelStart() const
{
    // The x where the gap for the floating label begins, counted back from the editor past the
    // leading icon. shownLabel() and paintEvent() must share it, or the label would be cut to a
    // different room than it is drawn in.
    return m_editor->geometry().left() - m_leading->width() - 8 - 4;
}

QString InputText::shownLabel() const
{
    // Cut with an ellipsis to the room it has: between the icons inside the field, the
    // width of the outline less its corners on it.
    QFont labelFont = font();
    labelFont.setPixelSize(labelFloats() ? Metrics::kTextFieldFloatingLabelSize : Metrics::kTextFieldLabelSize);
    // A floating label that starts at 12 in a field 280 wide has 280 - 12 - 16 = 252 pixels.
    const int room = labelFloats() ? width() - floatingLabelStart() - 16 : m_editor->geometry().width() - 4;
    // A very narrow field can make the room negative, so it is held at 0.
    return QFontMetrics(labelFont).elidedText(m_settings.label, Qt::ElideRight, std::max(0, room));
}

bool InputText::labelFloats() const
{
    // Focus alone lifts the label, even from an empty field, so it never lies under the cursor
    // while typing.
    return m_editor->hasFocus() || !m_editor->text().isEmpty();
}

bool InputText::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    // The event is only watched; the editor still has to handle it.
    return QWidget::eventFilter(watched, event);
}

void InputText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = m_editor->hasFocus();
    const QColor ink = Theme::primaryDark();
    const int labelTop = 6; // the outline's top edge: the floating label sits on it
    // The top edge is lowered by 6 so that the upper half of the floating label has room inside
    // the widget.
    const QRectF outline = QRectF(rect()).adjusted(1, labelTop, -1, -1);

    QFont labelFont = font();
    labelFont.setPixelSize(labelFloats() ? Metrics::kTextFieldFloatingLabelSize : Metrics::kTextFieldLabelSize);
    const QFontMetrics labelMetrics(labelFont);
    const QString label = shownLabel();

    // White fill; while enabled and unfocused a thin outline with rounded corners, square
    // corners otherwise (and a stronger line while focused).
    const bool rounded = isEnabled() && !focused;
    const qreal radius = rounded ? Metrics::kTextFieldCornerRadius : 0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // The fill is drawn apart from the outline, so the gap cut for the label opens the line but
    // not the white behind it.
    painter.drawRoundedRect(outline, radius, radius);
    painter.setPen(QPen(focused ? Theme::primary() : ink, focused ? 2 : 1));
    painter.setBrush(Qt::NoBrush);
    if (labelFloats()) {
        // The outline opens where the label crosses it.
        const int gapStart = floatingLabelStart();
        // Centred on the outline's top edge, with 4 pixels clear on either side of the text: a
        // label 60 wide gets a gap of 68. At a font height of 12 it spans y 0 to 12 around the
        // line at 6.
        const QRectF gap(gapStart, outline.top() - labelMetrics.height() / 2.0, labelMetrics.horizontalAdvance(label) + 8,
                         labelMetrics.height());
        painter.save();
        QPainterPath clip;
        clip.addRect(QRectF(rect()));
        QPainterPath hole;
        hole.addRect(gap);
        painter.setClipPath(clip.subtracted(hole));
        painter.drawRoundedRect(outline, radius, radius);
        // The clip has to go before the text is drawn, because the label lies wholly in the part
        // it shuts out.
        painter.restore();
        painter.setFont(labelFont);
        painter.setPen(focused ? Theme::primary() : ink);
        painter.drawText(gap.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
    } else {
        painter.drawRoundedRect(outline, radius, radius);
        painter.setFont(labelFont);
        painter.setPen(ink);
        const QRect where = m_editor->geometry();
        // The editor is a child and paints after this, over the label; its transparent base lets
        // the label show through.
        painter.drawText(where.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
}
