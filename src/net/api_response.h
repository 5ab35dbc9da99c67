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

    int statusCode = 404;
    Data data;
    // Lower-case field name -> values in order of arrival.
    QMap<QString, QStringList> headers;

    // Status 404 with no data and no header fields: the request got no reply.
    static ApiResponse noReply() { return {}; }

    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
    bool hasData() const { return !std::holds_alternative<std::monostate>(data); }
    const Json *json() const { return std::get_if<Json>(&data); }
    const QString *text() const { return std::get_if<QString>(&data); }
    const QByteArray *bytes() const { return std::get_if<QByteArray>(&data); }
    // Case-insensitive lookup; empty when absent.
    QStringList header(const QString &name) const { return headers.value(name.toLower()); }
};
