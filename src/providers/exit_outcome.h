#pragma once

#include "net/api_response.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

// What came of one exit sent to the site, worked out once from the client's answer and read
// by everyone who tells of it: the audit line, the log's warning, the guard's message.
struct ExitOutcome
{
    enum class Kind {
        Registered, // the site answered 200
        Unknown,    // sent, and no answer came: the site may well have registered it
        NotSent,    // it never left (no connection, a refused certificate): nothing was done
        Refused,    // the site answered with another status
    };
    Kind kind = Kind::Unknown;
    int status = 0; // Refused: the site's status

    static ExitOutcome of(const ApiResponse &response);

    bool registered() const { return kind == Kind::Registered; }
    // Nothing came back: the exit is kept and sent again.
    bool unanswered() const { return kind == Kind::Unknown || kind == Kind::NotSent; }
    // For the audit line: "registrada", "sin confirmar", "no enviada", "rechazada (403)".
    QString audit() const;
    // For the log, when it did not go through: why, naming no secret.
    QString warning(qint64 id) const;
    // What the guard reads when it did not go through; empty when it did.
    QString message() const;
};

// Sends one exit to the site ("Salida2": the visitor's id, and the camera's picture when
// there is one). The picture is copied into the form before the first wait.
QCoro::Task<ApiResponse> sendExit(qint64 visitorId, const QByteArray &picture);
