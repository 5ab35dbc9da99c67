/*
 * Sends a visitor's exit to the server and sorts the response into one of four kinds, which the
 * text methods then put into words. The kind separates an exit that surely failed from one that
 * may have been registered, because repeating the latter could register it twice. audit() has a
 * text for each kind, while warning() and message() are empty for a registered exit.
 */
#include "exit_outcome.h"

#include "net/client_request.h"
#include "net/multipart_form.h"

ExitOutcome ExitOutcome::of(const ApiResponse &response)
{
    if (response.statusCode == 200 && response.delivery == ApiResponse::Delivery::Answered)
        return {Kind::Registered, 200};
    // Tested before the refusal below, which takes whatever is left: an answered 500 ends there as
    // Refused with status 500, while an unknown outcome carries status 0.
    if (response.outcomeUnknown())
        return {Kind::Unknown, 0};
    if (response.delivery == ApiResponse::Delivery::NotSent)
        return {Kind::NotSent, 0};
    return {Kind::Refused, response.statusCode};
}

QString ExitOutcome::audit() const
{
    switch (kind) {
    case Kind::Registered:
        return QStringLiteral("registrada");
    case Kind::Unknown:
        return QStringLiteral("sin confirmar");
    case Kind::NotSent:
        return QStringLiteral("no enviada");
    case Kind::Refused:
        return QStringLiteral("rechazada (%1)").arg(status);
    }
    return {};
}

QString ExitOutcome::warning(qint64 id) const
{
    switch (kind) {
    case Kind::Registered:
        return {};
    case Kind::Unknown:
        return QStringLiteral("Salida %1 sin confirmar: el servidor no respondió.").arg(id);
    case Kind::NotSent:
        return QStringLiteral("Salida %1 no registrada: no se pudo conectar con el servidor.").arg(id);
    case Kind::Refused:
        // The first arg() fills %1 with the id and the second %2 with the status: 42 and 500 give
        // "Salida 42 no registrada: el servidor respondió 500."
        return QStringLiteral("Salida %1 no registrada: el servidor respondió %2.").arg(id).arg(status);
    }
    return {};
}

QString ExitOutcome::message() const
{
    switch (kind) {
    case Kind::Registered:
        return {};
    case Kind::Unknown:
        return QStringLiteral("No se pudo confirmar la salida: el servidor no respondió a tiempo y puede haberla "
                              "registrado. Revise la lista de visitantes antes de registrarla de nuevo.");
    case Kind::NotSent:
        return QStringLiteral("La salida no se registró: no se pudo conectar con el servidor. Revise la conexión e "
                              "inténtelo de nuevo.");
    case Kind::Refused:
        return QStringLiteral("La salida no se registró: el servidor respondió con el código %1. Inténtelo de nuevo.")
            .arg(status);
    }
    return {};
}

QCoro::Task<ApiResponse> sendExit(qint64 visitorId, const QByteArray &picture)
{
    MultipartForm form;
    form.addField(QStringLiteral("I"), QString::number(visitorId));
    // Without a picture the form has no "Im" part at all, rather than an empty file.
    if (!picture.isEmpty())
        form.addFile(QStringLiteral("Im"), QStringLiteral("imagen.jpg"), picture);
    // The form lives in the coroutine's frame, so it outlasts the wait; picture is not used after
    // this point.
    ApiResponse response = co_await ClientRequest::instance().post(QStringLiteral("Salida2"), ApiResponse::Json::object(), form);
    co_return response;
}
