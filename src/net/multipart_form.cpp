/*
 * Collects fields and files as plain parts under one random boundary, then turns them into a fresh
 * Qt body at every build, so the same form can be sent again.
 */
#include "multipart_form.h"

#include <QHttpMultiPart>
#include <QRandomGenerator>

MultipartForm::MultipartForm()
{
    quint32 words[6];
    QRandomGenerator::system()->fillRange(words);
    // 24 random bytes become 48 hex digits, 63 characters with the prefix, within the 70 that MIME
    // allows a boundary.
    m_boundary = "----residencial" + QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex();
}

void MultipartForm::addField(const QString &name, const QString &value)
{
    m_parts.append({name, value.toUtf8(), QString(), QByteArray()});
}

void MultipartForm::addFile(const QString &name, const QString &fileName, const QByteArray &bytes,
                            const QByteArray &contentType)
{
    m_parts.append({name, bytes, fileName, contentType});
}

namespace {
// Field names and file names go into a quoted header parameter.
QByteArray quoted(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // Backslashes go first, or those added before quotes would be doubled. CR and LF are dropped,
    // since either could end the header line early.
    bytes.replace('\\', "\\\\").replace('"', "\\\"").replace('\r', "").replace('\n', "");
    return '"' + bytes + '"';
}
} // namespace

QHttpMultiPart *MultipartForm::build(QObject *parent) const
{
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType, parent);
    multipart->setBoundary(m_boundary);
    for (const Part &part : m_parts) {
        QHttpPart http;
        QByteArray disposition = "form-data; name=" + quoted(part.name);
        // Null, not empty, marks a text field: a file with an empty but non-null name still gets
        // its filename and type.
        if (!part.fileName.isNull()) {
            disposition += "; filename=" + quoted(part.fileName);
            http.setHeader(QNetworkRequest::ContentTypeHeader, part.contentType);
        }
        http.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
        http.setBody(part.value);
        multipart->append(http);
    }
    return multipart;
}
