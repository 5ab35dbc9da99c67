#pragma once

#include <QObject>
#include <QString>

// The text of a field, owned by shared state rather than by the field that shows it.
// Changes made through setText() are shown by the field but not reported as typing.
class TextHolder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    const QString &text() const { return m_text; }
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        emit textReplaced(text);
    }
    // For the field: records what the operator typed without echoing it back.
    void takeTyped(const QString &text) { m_text = text; }
    void clear() { setText(QString()); }

signals:
    void textReplaced(const QString &text);

private:
    QString m_text;
};
