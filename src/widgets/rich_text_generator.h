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
    void setLine(const QString &label, const QString &value);
    const QString &label() const { return m_label; }
    const QString &value() const { return m_value; }

private:
    QString m_label;
    QString m_value;
};
