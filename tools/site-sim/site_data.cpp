/*
 * Produces what the simulated site serves and needs: visitor lists as JSON, drawn JPEG pictures,
 * random keys and a self-signed certificate, and it splits multipart bodies into their parts. The
 * functions share no changing state and can be called in any order. At startup main has the
 * certificate made first, then fills missing settings with random keys, and may replace the
 * visitors with a generated list. Lists and pictures follow from fixed tables, an index or an id,
 * so apart from the times they come out the same on each run.
 */
#include "site_server.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>

namespace SiteSim {

using json = nlohmann::ordered_json;

// Twelve visitors with fixed ids, 4711 to 4722, and entry times mostly counted back from now. The
// entries differ in shape: values are missing, null, empty or of another type. Evening them out
// would take those cases away from a client under test.
json seedVisitors()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Local time without a zone: at(95) is 95 minutes ago. The LL makes the product 64 bits wide.
    const auto at = [&](int minutesAgo) {
        return now.addSecs(-60LL * minutesAgo).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    };
    json v = json::array();
    v.push_back({{"I", 4711}, {"IP", 1}, {"N", "Ana Ruiz Delgado"}, {"C", "Calle Los Pinos 12"},
                 {"razon_visita", "Visita familiar"}, {"M", "ABC-123"}, {"TV", 1}, {"FI", at(95)}});
    v.push_back({{"I", 4712}, {"IP", 1}, {"N", "José Martínez Peña"}, {"C", "Av. Las Palmas 340"},
                 {"razon_visita", "Entrega de paquetería"}, {"M", "XYZ987"}, {"TV", 2}, {"EM", "Paquetería Veloz"},
                 {"FI", at(25)}});
    // Here the time is in UTC and ISO form, with a "T" and a closing "Z", unlike the local times
    // around it.
    v.push_back({{"I", 4713}, {"IP", 2}, {"N", "María Fernanda López"}, {"C", "Privada Encinos 7"},
                 {"razon_visita", "Inspección de medidores"}, {"M", "GOB-4521"}, {"TV", 3}, {"EM", "Comisión de Agua"},
                 {"FI", now.toUTC().addSecs(-3 * 3600).toString(Qt::ISODate).toStdString()}});
    // The keys are present with null, which is not the same as the next entry, where "M" is absent
    // altogether.
    v.push_back({{"I", 4714}, {"IP", 1}, {"N", "Carlos Ñúñez Ortega"}, {"C", nullptr}, {"razon_visita", nullptr},
                 {"M", nullptr}, {"FI", at(300)}});
    // A fixed date without a time, in another order than the rest.
    v.push_back({{"I", 4715}, {"IP", 3}, {"N", "Lucía Herrera"}, {"C", "Calle Robles 45, casa 3"},
                 {"razon_visita", "Clase de piano"}, {"TV", 0}, {"FI", "01/05/2024"}});
    v.push_back({{"I", 4716}, {"IP", 1}, {"N", "Gas del Norte (repartidor)"}, {"C", "Av. Las Palmas 118"},
                 {"razon_visita", "Recarga de tanque estacionario"}, {"M", "A-BC12"}, {"TV", 2}, {"EM", "Gas del Norte"},
                 {"FI", at(50)}});
    v.push_back({{"I", 4717}, {"IP", 2}, {"N", "Roberto Sánchez Vidal"}, {"C", "Calle Los Pinos 3"},
                 {"razon_visita", "Mantenimiento de jardín"}, {"M", "JKL-4567"}, {"TV", 2}, {"FI", at(140)}});
    // An empty plate, an empty time and a number given as text.
    v.push_back({{"I", 4718}, {"IP", 1}, {"N", "Elena Castillo"}, {"C", "Privada Encinos 22"},
                 {"razon_visita", "Visita a su hermana"}, {"M", ""}, {"TV", "3"}, {"FI", ""}});
    v.push_back({{"I", 4719}, {"IP", 1}, {"N", "Andrés Gómez Ibarra"}, {"C", "Calle Cedros 9"},
                 {"razon_visita", "Reparación de aire acondicionado"}, {"M", "MNO-321"}, {"TV", 2}, {"EM", ""},
                 {"FI", at(10)}});
    v.push_back({{"I", 4720}, {"IP", 1}, {"N", "Sofía Ramírez"}, {"C", "Av. Las Palmas 5"},
                 {"razon_visita", "Fiesta de cumpleaños"}, {"M", "PQR-77-1"}, {"TV", 1}, {"FI", at(65)}});
    // The same field as a floating-point number, and "EM" as a number where others have text.
    v.push_back({{"I", 4721}, {"IP", 2}, {"N", "Tomás Aguilar"}, {"C", "Calle Robles 8"},
                 {"razon_visita", "Mudanza"}, {"M", "MUD-2024"}, {"TV", 2.0}, {"EM", 15}, {"FI", at(200)}});
    v.push_back({{"I", 4722}, {"IP", 1}, {"N", "Valeria Ortiz"}, {"C", "Privada Encinos 14"},
                 {"razon_visita", "Cuidado de niños"}, {"M", "STU901"}, {"FI", at(480)}});
    return v;
}

// Everything but the times depends on the index alone, so a test can work out what visitor i looks
// like. A count of zero or less gives an empty array, not null.
json generatedVisitors(int count)
{
    static const char *const names[] = {"Ana", "José", "María", "Carlos", "Lucía", "Jorge", "Elena", "Andrés", "Sofía", "Tomás"};
    static const char *const surnames[] = {"Ruiz", "Martínez", "López", "Núñez", "Herrera", "Gómez", "Castillo", "Ortiz"};
    static const char *const streets[] = {"Calle Los Pinos", "Av. Las Palmas", "Privada Encinos", "Calle Robles", "Calle Cedros"};
    static const char *const reasons[] = {"Visita familiar", "Entrega de paquetería", "Mantenimiento", "Clase particular", "Reparación"};
    json v = json::array();
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        // For i = 27 the id is 100027, the name "Andrés López Martínez" and the plate "BB-0027".
        // The letters repeat after 676 visitors and the digits after 10000, so a whole plate
        // repeats only after 1690000. The times lie within the last ten hours.
        json visitor = {{"I", 100000 + i},
                        {"IP", 1 + i % 3},
                        {"N", std::string(names[i % 10]) + " " + surnames[(i / 10) % 8] + " " + surnames[(i / 3) % 8]},
                        {"C", std::string(streets[i % 5]) + " " + std::to_string(1 + i % 400)},
                        {"razon_visita", reasons[i % 5]},
                        {"M", QStringLiteral("%1%2-%3").arg(QChar('A' + i % 26)).arg(QChar('A' + (i / 26) % 26)).arg(i % 10000, 4, 10, QChar('0')).toStdString()},
                        {"TV", 1 + i % 3},
                        {"FI", now.addSecs(-60LL * (i % 600)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()}};
        // One visitor in three has this key, those whose "TV" is 2; for the others it is absent.
        if (i % 3 == 1)
            visitor["EM"] = "Proveedor " + std::to_string(i % 17);
        v.push_back(std::move(visitor));
    }
    return v;
}

// Draws the same picture for the same id. With plate set it shows a car body with a blank plate,
// otherwise a head and shoulders.
QByteArray visitPicture(qint64 id, bool thumbnail, bool plate)
{
    const QSize size = thumbnail ? QSize(160, 150) : QSize(800, 600);
    QImage image(size, QImage::Format_RGB32);
    // Neighbouring ids lie 47 degrees apart on the colour circle, so their pictures are easy to
    // tell apart: 4711 gives 17, 4712 gives 64.
    const int hue = int((id * 47) % 360);
    image.fill(QColor::fromHsv(hue, 60, 235));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // All shapes are fractions of width and height, so thumbnail and full picture share one
    // layout.
    const double w = size.width();
    const double h = size.height();
    if (plate) {
        painter.setBrush(QColor(70, 70, 80));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(w * 0.1, h * 0.3, w * 0.8, h * 0.45), w * 0.05, w * 0.05);
        painter.setBrush(QColor(245, 245, 235));
        painter.drawRect(QRectF(w * 0.3, h * 0.55, w * 0.4, h * 0.12));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromHsv(hue, 120, 120));
        // Reaches down to 1.22 of the height; the image edge cuts it off, which leaves the shape
        // of shoulders.
        painter.drawEllipse(QRectF(w * 0.2, h * 0.62, w * 0.6, h * 0.6));
        painter.setBrush(QColor(224, 186, 150));
        painter.drawEllipse(QRectF(w * 0.33, h * 0.18, w * 0.34, h * 0.46));
    }
    // The painter has to let go of the image before it is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", thumbnail ? 70 : 85);
    return bytes;
}

// Without a boundary the list is empty. A body that breaks off or is malformed gives the parts
// completed before that point, with no sign of the error.
QList<RecordedRequest::Part> parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    QList<RecordedRequest::Part> parts;
    const qsizetype at = contentType.indexOf("boundary=");
    if (at < 0)
        return parts;
    // Ends at the next semicolon and loses its quotes: boundary="abc"; x=y gives abc.
    QByteArray boundary = contentType.mid(at + 9).split(';').first().trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    // Whatever stands before the first delimiter is skipped.
    qsizetype cursor = body.indexOf(delimiter);
    while (cursor >= 0) {
        cursor += delimiter.size();
        // Two dashes right after the delimiter mark the end of the whole body.
        if (body.mid(cursor, 2) == "--")
            break;
        cursor += 2; // CRLF
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", cursor);
        // The line break before a delimiter belongs to the delimiter, so searching for both
        // together keeps it out of the part's content.
        const qsizetype next = body.indexOf("\r\n" + delimiter, cursor);
        if (headerEnd < 0 || next < 0)
            break;
        RecordedRequest::Part part;
        for (const QByteArray &line : body.mid(cursor, headerEnd - cursor).split('\n')) {
            // Splitting at the line feed leaves a carriage return on each line; trimming removes
            // it.
            const QByteArray trimmed = line.trimmed();
            // The header name is compared in lower case, but the value is cut from the original
            // line and keeps its case. 13 is the length of "content-type:".
            if (trimmed.toLower().startsWith("content-type:"))
                part.contentType = trimmed.mid(13).trimmed();
            if (trimmed.toLower().startsWith("content-disposition:")) {
                for (const QByteArray &param : trimmed.split(';')) {
                    const QByteArray p = param.trimmed();
                    const auto value = [&](qsizetype from) {
                        QByteArray v = p.mid(from);
                        return v.startsWith('"') ? v.mid(1, v.size() - 2) : v;
                    };
                    if (p.startsWith("name="))
                        part.name = value(5);
                    else if (p.startsWith("filename=")) {
                        part.fileName = value(9);
                        // The mere presence of the parameter makes the part a file, even when the
                        // name is empty.
                        part.isFile = true;
                    }
                }
            }
        }
        // Copied by position, so binary content may hold zero bytes. With headerEnd = 60 and next
        // = 164 the content starts at 64 and is 100 bytes long.
        part.body = body.mid(headerEnd + 4, next - headerEnd - 4);
        parts.append(part);
        // Steps over the line break, so the cursor stands on the delimiter as it did on entering
        // the loop.
        cursor = next + 2;
    }
    return parts;
}

// Draws each character from the operating system's random source. The alphabet is plain ASCII, so
// length counts characters and bytes alike, and loadOrCreateSettings() can recognise a stored key
// by its size. A length of zero gives an empty string.
QString randomKey(int length)
{
    static const QByteArray alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.+=~!#%^*";
    QString key;
    for (int i = 0; i < length; ++i)
        key.append(QLatin1Char(alphabet.at(QRandomGenerator::system()->bounded(int(alphabet.size())))));
    return key;
}

// An existing pair is kept, so a client that has stored the certificate still recognises the site
// after a restart. If either file is missing both are made anew, because key and certificate must
// match. The error pointer is written on failure and must not be null then.
bool ensureCertificate(const QString &certificatePath, const QString &keyPath, QString *error)
{
    if (QFile::exists(certificatePath) && QFile::exists(keyPath))
        return true;
    QProcess openssl;
    // openssl reports its errors on stderr; merged, they reach the caller through readAll().
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // -nodes leaves the key without a passphrase, so the server can load it unattended. The
    // address is also given as subjectAltName, since TLS clients match an IP address against that
    // field.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "825", "-subj", "/CN=127.0.0.1",
                   "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", keyPath, "-out", certificatePath});
    // Blocks the caller for up to a minute.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        *error = QString::fromLocal8Bit(openssl.readAll());
        return false;
    }
    QFile::setPermissions(keyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace SiteSim
