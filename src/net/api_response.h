#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <variant>

// The result of every request to the site server and of the camera snapshot.
struct ApiResponse
{
    using Json = nlohmann::ordered_json;
    using Data = std::variant<std::monostate, Json, QString, QByteArray>;

    // Whether the peer has the request. A status means it answered; without one, the
    // request either never left (refused connection, refused TLS: nothing was done), or it
    // left and no answer came (the peer may well have done it).
    enum class Delivery { Answered, NotSent, Unknown };

    int statusCode = 404;
    Data data;
    // Lower-case field name -> values in order of arrival.
    QMap<QString, QStringList> headers;
    Delivery delivery = Delivery::Answered;

    // Status 404 with no data and no header fields: the request got no reply. Unless told
    // that it never left, what became of it is unknown.
    static ApiResponse noReply(Delivery delivery = Delivery::Unknown)
    {
        ApiResponse response;
        response.delivery = delivery;
        return response;
    }
    // Sent, and no answer came: the peer may have done what it was asked.
    bool outcomeUnknown() const { return delivery == Delivery::Unknown; }

    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
    bool hasData() const { return !std::holds_alternative<std::monostate>(data); }
    const Json *json() const { return std::get_if<Json>(&data); }
    const QString *text() const { return std::get_if<QString>(&data); }
    const QByteArray *bytes() const { return std::get_if<QByteArray>(&data); }
    // Case-insensitive lookup; empty when absent.
    QStringList header(const QString &name) const { return headers.value(name.toLower()); }
};
