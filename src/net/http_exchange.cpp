#include "http_exchange.h"

#include "json_decode.h"
#include "util/delete_later.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QtConcurrent>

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

namespace {

// Bodies above this are decoded on a worker thread: a list near the size cap takes a good
// part of a second to decode, and the window must keep answering meanwhile.
constexpr qsizetype kDecodeOffThreadBytes = 256 * 1024;
constexpr qint64 kReadChunkBytes = 1024 * 1024;

// Errors of the exchange itself rather than an HTTP status: no connection, a reset, a
// refused redirect, a broken protocol. A reply that ends in one of them is not whole.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
           || (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure);
}

// What the handlers of one exchange learn while it runs. It lives in the exchange's frame;
// the handlers go before the frame does.
struct ExchangeState
{
    bool timedOut = false; // a limit ended it
    bool sent = false;     // the request is on its way: the reply limit runs
    bool left = false;     // some of the request went out: a missing answer no longer means "not done"
    bool tooLarge = false; // declared or received past the cap
    QByteArray body;
};

QNetworkReply *startRequest(QNetworkAccessManager &client, const HttpRequestSpec &request)
{
    QNetworkRequest qrequest(request.url);
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    qrequest.setMaximumRedirectsAllowed(kMaxRedirects);
    for (const auto &field : std::as_const(request.headers))
        qrequest.setRawHeader(field.first, field.second);

    if (request.method == HttpRequestSpec::Method::Get)
        return client.get(qrequest);
    if (const auto *form = std::get_if<MultipartForm>(&request.body)) {
        QHttpMultiPart *multipart = form->build(nullptr);
        QNetworkReply *reply = client.post(qrequest, multipart);
        multipart->setParent(reply);
        return reply;
    }
    if (const auto *bytes = std::get_if<QByteArray>(&request.body))
        return client.post(qrequest, *bytes);
    return client.post(qrequest, QByteArray());
}

// Qt has no connect limit of its own, and its transfer timeout restarts with every byte.
// One timer serves both limits: the connect limit until the request is on its way, then
// the reply limit.
void armLimits(QNetworkReply *raw, QTimer *timer, bool hasBody, HttpLimits limits, ExchangeState &state)
{
    timer->setSingleShot(true);
    // Qt's default coarse timers may fire up to 5 % early: a 40 s limit would end at 38 s.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, raw, [&state, raw] {
        state.timedOut = true;
        raw->abort();
    });
    const auto onTheWay = [timer, &state, limits] {
        if (!state.sent) {
            state.sent = true;
            timer->start(limits.reply);
        }
    };
    QObject::connect(raw, &QNetworkReply::encrypted, timer, onTheWay);
    QObject::connect(raw, &QNetworkReply::requestSent, timer, onTheWay);
    QObject::connect(raw, &QNetworkReply::requestSent, raw, [&state] { state.left = true; });
    if (hasBody) {
        // Any of a body on its way counts: whether the peer took the request is not known.
        QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [&state](qint64 sentBytes, qint64) {
            state.left = state.left || sentBytes > 0;
        });
    }
    timer->start(limits.connect);
}

// The body is taken as it arrives, so that Qt never holds more than a read's worth, and the
// size cap is checked on the declared length first and then on what came. Qt's own buffer
// is kept small: it then hands over a little at a time, rather than tens of megabytes in
// one copy on the UI thread.
void readBody(QNetworkReply *raw, HttpLimits limits, ExchangeState &state)
{
    raw->setReadBufferSize(kReadChunkBytes);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, &state, limits] {
        const QVariant declared = raw->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > limits.maxBodyBytes) {
            state.tooLarge = true;
            raw->abort();
        } else if (declared.isValid()) {
            state.body.reserve(declared.toLongLong());
        }
    });
    QObject::connect(raw, &QIODevice::readyRead, raw, [raw, &state, limits] {
        if (state.tooLarge)
            return;
        if (state.body.size() + raw->bytesAvailable() > limits.maxBodyBytes) {
            state.tooLarge = true;
            raw->abort();
            return;
        }
        state.body += raw->readAll();
    });
}

// The finished reply as a plain value: no reply unless it came whole and within the limits.
QCoro::Task<HttpExchange> finish(QNetworkReply *raw, ExchangeState &state, HttpLimits limits, BodyDecoding decoding)
{
    HttpExchange exchange;
    exchange.timedOut = state.timedOut;
    if (state.left)
        exchange.response.delivery = ApiResponse::Delivery::Unknown;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (state.timedOut || state.tooLarge || !status.isValid() || isTransportError(raw->error()))
        co_return std::move(exchange);
    QByteArray &body = state.body;
    if (raw->bytesAvailable() > 0) {
        if (body.size() + raw->bytesAvailable() > limits.maxBodyBytes)
            co_return std::move(exchange);
        body += raw->readAll();
    }
    // A body shorter than its declared length, then a closed connection, ends the reply
    // without an error: what arrived is compared with what was declared. (A compressed
    // body declares its compressed length; Qt reports a cut one as an error.)
    const QVariant declared = raw->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = raw->rawHeader("Content-Encoding").trimmed().toLower();
    if (declared.isValid() && (encoding.isEmpty() || encoding == "identity") && body.size() != declared.toLongLong())
        co_return std::move(exchange);

    exchange.gotReply = true;
    exchange.response.delivery = ApiResponse::Delivery::Answered;
    exchange.response.statusCode = status.toInt();
    for (const auto &field : raw->rawHeaderPairs())
        exchange.response.headers[QString::fromLatin1(field.first).toLower()].append(QString::fromLatin1(field.second));
    const QByteArray contentType = raw->rawHeader("Content-Type");
    if (decoding == BodyDecoding::JsonOrText && body.size() > kDecodeOffThreadBytes) {
        // Handed back behind a pointer: a QFuture copies its result, and copying the tree
        // on this thread would cost as much as decoding it here. (The future is named:
        // GCC 12 destroys temporaries of a co_await expression twice.)
        QFuture<std::shared_ptr<ApiResponse::Data>> decodingOffThread = QtConcurrent::run([body, contentType, decoding] {
            return std::make_shared<ApiResponse::Data>(decodeBody(body, contentType, decoding));
        });
        const std::shared_ptr<ApiResponse::Data> decoded = co_await decodingOffThread;
        exchange.response.data = std::move(*decoded);
    } else {
        exchange.response.data = decodeBody(body, contentType, decoding);
    }
    co_return std::move(exchange);
}

} // namespace

QCoro::Task<HttpExchange> sendHttp(QNetworkAccessManager &client, HttpRequestSpec request,
                                   HttpLimits limits, BodyDecoding decoding,
                                   std::function<void(qint64, qint64)> progress)
{
    QNetworkReply *raw = startRequest(client, request);
    // The handlers refer to this frame: they go before the frame does.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) {
        QObject::disconnect(r, nullptr, nullptr, nullptr);
        r->deleteLater();
    });
    ExchangeState state;
    // The abort in its timeout resumes this frame, which may end there: the timer must
    // outlive its own signal, so it goes later rather than with the frame.
    const LaterPtr<QTimer> limit(new QTimer);
    armLimits(raw, limit.get(), request.method != HttpRequestSpec::Method::Get, limits, state);
    readBody(raw, limits, state);
    if (progress)
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw, progress);
    co_await raw;
    limit->stop();
    co_return co_await finish(raw, state, limits, decoding);
}
