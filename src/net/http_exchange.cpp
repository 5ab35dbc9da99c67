#include "http_exchange.h"

#include "json_decode.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <QCoroNetworkReply>

#include <memory>

QByteArray HttpRequestSpec::header(const QByteArray &name) const
{
    for (const auto &field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return {};
}

void HttpRequestSpec::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
            field.second = value;
            return;
        }
    }
    headers.append({name, value});
}

void HttpRequestSpec::removeHeader(const QByteArray &name)
{
    headers.removeIf([&](const auto &field) { return field.first.compare(name, Qt::CaseInsensitive) == 0; });
}

ApiResponse::Data decodeBody(const QByteArray &body, const QByteArray &contentType, BodyDecoding decoding)
{
    if (decoding == BodyDecoding::RawBytes)
        return body;
    const QByteArray mime = contentType.split(';').first().trimmed().toLower();
    const bool isJson = mime == "application/json" || mime == "text/json" || mime.endsWith("+json");
    if (isJson && !body.isEmpty()) {
        if (auto json = decodeJson(body))
            return std::move(*json);
        // A body that claims to be JSON but is not stays readable as text; callers check
        // the kind of data before they use it.
    }
    return QString::fromUtf8(body);
}

QCoro::Task<HttpExchange> sendHttp(QNetworkAccessManager &client, HttpRequestSpec request,
                                   HttpLimits limits, BodyDecoding decoding)
{
    QNetworkRequest qrequest(request.url);
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    qrequest.setMaximumRedirectsAllowed(kMaxRedirects);
    for (const auto &field : std::as_const(request.headers))
        qrequest.setRawHeader(field.first, field.second);

    QNetworkReply *raw = nullptr;
    if (request.method == HttpRequestSpec::Method::Get) {
        raw = client.get(qrequest);
    } else if (const auto *form = std::get_if<MultipartForm>(&request.body)) {
        QHttpMultiPart *multipart = form->build(nullptr);
        raw = client.post(qrequest, multipart);
        multipart->setParent(raw);
    } else if (const auto *bytes = std::get_if<QByteArray>(&request.body)) {
        raw = client.post(qrequest, *bytes);
    } else {
        raw = client.post(qrequest, QByteArray());
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });

    // Qt has no connect limit of its own, and its transfer timeout restarts with every byte.
    // One timer serves both limits: the connect limit until the request is on its way, then
    // the reply limit.
    bool timedOut = false;
    bool sent = false;
    QTimer limit;
    limit.setSingleShot(true);
    // Qt's default coarse timers may fire up to 5 % early: a 40 s limit would end at 38 s.
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, raw, [&timedOut, raw] {
        timedOut = true;
        raw->abort();
    });
    const auto onTheWay = [&limit, &sent, limits] {
        if (!sent) {
            sent = true;
            limit.start(limits.reply);
        }
    };
    QObject::connect(raw, &QNetworkReply::encrypted, &limit, onTheWay);
    QObject::connect(raw, &QNetworkReply::requestSent, &limit, onTheWay);
    limit.start(limits.connect);

    co_await raw;

    limit.stop();
    HttpExchange exchange;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timedOut || !status.isValid())
        co_return std::move(exchange);

    exchange.gotReply = true;
    exchange.response.statusCode = status.toInt();
    for (const auto &field : raw->rawHeaderPairs())
        exchange.response.headers[QString::fromLatin1(field.first).toLower()].append(QString::fromLatin1(field.second));
    exchange.response.data = decodeBody(raw->readAll(), raw->rawHeader("Content-Type"), decoding);
    co_return std::move(exchange);
}
