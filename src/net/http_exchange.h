#pragma once

#include "api_response.h"
#include "multipart_form.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <functional>
#include <variant>

class QNetworkAccessManager;

// One HTTP request as plain values, so that it can be looked at and sent again.
struct HttpRequestSpec
{
    enum class Method { Get, Post };
    using Body = std::variant<std::monostate, QByteArray, MultipartForm>;

    Method method = Method::Get;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers; // in the order they are sent
    Body body;

    bool isMultipart() const { return std::holds_alternative<MultipartForm>(body); }
    QByteArray header(const QByteArray &name) const;
    void setHeader(const QByteArray &name, const QByteArray &value);
    void removeHeader(const QByteArray &name);
};

// Redirects followed in a row before a request counts as failed. Only redirects to the
// same scheme, host and port are followed: the API key never travels to another origin.
inline constexpr int kMaxRedirects = 5;

// The largest reply bodies read. A site's list of 10,000 visitors is about 3 MB and a
// camera snapshot or a visit picture well under 1 MB; anything past these is not a reply
// worth the memory, and ends as a failure without reply.
inline constexpr qint64 kMaxApiReplyBytes = 32 * 1024 * 1024;
inline constexpr qint64 kMaxPictureBytes = 16 * 1024 * 1024;

struct HttpLimits
{
    std::chrono::milliseconds connect{5000}; // until the request is on its way
    std::chrono::milliseconds reply{40000};  // from then until the whole reply is in
    qint64 maxBodyBytes = kMaxApiReplyBytes;  // declared or received
};

enum class BodyDecoding {
    JsonOrText, // JSON for JSON content types, UTF-8 text otherwise
    RawBytes,
};

struct HttpExchange
{
    // false: refused, unreachable, TLS refused, reset, out of time, too large, or a body
    // that did not arrive whole.
    bool gotReply = false;
    // A time limit ended it: the connection it ran on may be stuck, and is not to be used
    // for the next request.
    bool timedOut = false;
    // Status 404 without data when there was no reply; its delivery then says whether the
    // request had left.
    ApiResponse response = ApiResponse::noReply(ApiResponse::Delivery::NotSent);
};

// Sends one request through `client` and waits for the whole reply, within the limits.
// Large bodies are decoded off the UI thread. Never throws for HTTP statuses or transport
// failures.
// `progress`, when given, hears of the body as it arrives (received, total or -1).
QCoro::Task<HttpExchange> sendHttp(QNetworkAccessManager &client, HttpRequestSpec request,
                                   HttpLimits limits, BodyDecoding decoding,
                                   std::function<void(qint64, qint64)> progress = {});

// Decoding rules of reply bodies, exposed for tests and benchmarks.
ApiResponse::Data decodeBody(const QByteArray &body, const QByteArray &contentType, BodyDecoding decoding);
