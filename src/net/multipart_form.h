#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QHttpMultiPart;
class QObject;

// A multipart/form-data body, kept as plain values until it is sent.
class MultipartForm
{
public:
    struct Part
    {
        QString name;
        QByteArray value;      // the text of a field, or the bytes of a file
        QString fileName;      // empty for a text field
        QByteArray contentType; // for files
    };

    MultipartForm();

    void addField(const QString &name, const QString &value);
    void addFile(const QString &name, const QString &fileName, const QByteArray &bytes,
                 const QByteArray &contentType = "application/octet-stream");

    const QList<Part> &parts() const { return m_parts; }
    const QByteArray &boundary() const { return m_boundary; }
    QByteArray contentType() const { return "multipart/form-data; boundary=" + m_boundary; }
    // A new Qt multipart body, owned by `parent`.
    QHttpMultiPart *build(QObject *parent) const;

private:
    QList<Part> m_parts;
    QByteArray m_boundary;
};
