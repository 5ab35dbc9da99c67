#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

// A still picture of the gate camera, as every screen asks for it: the site settings read
// anew, then the camera asked on the relay port with HTTP Digest (the port that sign-in
// proved to answer; port 80 alone may be closed, or another device on a real site).
struct Snapshot
{
    enum class Result {
        Taken,       // the picture's bytes (whether they make a picture is the viewer's business)
        NoSettings,  // the site settings could not be read: nothing was asked
        NoAnswer,    // the camera did not answer (or could not be reached)
        Refused,     // the camera answered without a picture: its status says why (a 200
                     // that asked for no credentials is not taken as the camera's picture)
    };
    Result result = Result::NoAnswer;
    QByteArray picture;
    int status = 0;      // Refused: the camera's status
    QString settingsError; // NoSettings: why, in words for the operator

    bool taken() const { return result == Result::Taken; }
    // Why there is no picture, in words for the guard, to follow "...de la cámara: ".
    QString reason() const;
};

QCoro::Task<Snapshot> takeSnapshot();
