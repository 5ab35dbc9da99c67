/*
 * Shows a bold label followed by its value in normal weight, as one rich text line. The
 * constructor sets the look and calls setLine, which later calls can repeat to change the content.
 */
#include "rich_text_generator.h"

#include "metrics.h"

RichTextGenerator::RichTextGenerator(const QString &label, const QString &value, Qt::Alignment alignment,
                                     QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setAlignment(alignment | Qt::AlignTop);
    setTextInteractionFlags(Qt::NoTextInteraction);
    QFont base = font();
    base.setPixelSize(Metrics::kRichTextFontSize);
    base.setWeight(QFont::Bold);
    setFont(base);
    QPalette ink = palette();
    ink.setColor(QPalette::WindowText, Qt::black);
    setPalette(ink);
    setLine(label, value);
}

void RichTextGenerator::setLine(const QString &label, const QString &value, Value wrapping)
{
    // The null check lets the first call through even when its arguments equal the initial
    // members.
    if (!text().isNull() && label == m_label && value == m_value && wrapping == m_wrapping)
        return;
    m_label = label;
    m_value = value;
    m_wrapping = wrapping;
    // Escaped first, so that markup characters in the value show as typed. Spaces are replaced
    // before the span is added, which leaves its tag intact and a normal space after the label
    // where the line can break.
    QString shown = value.toHtmlEscaped();
    if (wrapping == Value::KeptWhole)
        shown.replace(QLatin1Char(' '), QChar::Nbsp);
    // The paragraph is bold; the value's run is set back to normal weight.
    setText(label.toHtmlEscaped() + QStringLiteral(" <span style=\"font-weight:400\">") + shown
            + QStringLiteral("</span>"));
}
