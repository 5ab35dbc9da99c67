#pragma once

#include <QLabel>
#include <QString>

// One line of details: the label in bold, one space, the value in normal weight, black at
// 15 logical pixels, wrapping onto further lines when the width asks for it. Texts from the
// site server are shown as they are, never read as markup.
class RichTextGenerator : public QLabel
{
    Q_OBJECT
public:
    explicit RichTextGenerator(const QString &label = {}, const QString &value = {},
                               Qt::Alignment alignment = Qt::AlignLeft, QWidget *parent = nullptr);

    // Shows another label and value (a reused row); nothing is laid out again when they
    // are the same.
    // A value kept whole goes onto the next line as one piece rather than breaking inside
    // (a date).
    enum class Value { Wraps, KeptWhole };
    void setLine(const QString &label, const QString &value, Value wrapping = Value::Wraps);
    const QString &label() const { return m_label; }
    const QString &value() const { return m_value; }

private:
    QString m_label;
    QString m_value;
    Value m_wrapping = Value::Wraps;
};
