#pragma once

#include "api_response.h"
#include "multipart_form.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>

#include <chrono>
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

// Redirects followed in a row before a request counts as failed.
inline constexpr int kMaxRedirects = 5;

struct HttpLimits
{
    std::chrono::milliseconds connect{5000}; // until the request is on its way
    std::chrono::milliseconds reply{40000};  // from then until the whole reply is in
};

enum class BodyDecoding {
    JsonOrText, // JSON for JSON content types, UTF-8 text otherwise
    RawBytes,
};

struct HttpExchange
{
    bool gotReply = false; // false: refused, unreachable, TLS refused, reset or out of time
    ApiResponse response;  // status 404 without data when there was no reply
};

// Sends one request through `client` and waits for the whole reply, within the limits.
// Never throws for HTTP statuses or transport failures.
QCoro::Task<HttpExchange> sendHttp(QNetworkAccessManager &client, HttpRequestSpec request,
                                   HttpLimits limits, BodyDecoding decoding);

// Decoding rules of reply bodies, exposed for tests and benchmarks.
ApiResponse::Data decodeBody(const QByteArray &body, const QByteArray &contentType, BodyDecoding decoding);
