#pragma once

#include <QString>
#include <QStringList>

// The gate camera's HTTP Digest (RFC 2617, MD5, qop=auth), as its firmware is known to be
// answered. Plain functions of texts: no network here.
struct DigestChallenge
{
    QString realm;
    QString qop;
    QString nonce;

    // Reads one challenge piece by piece, as the camera's answerers always have: the value
    // is cut at every comma, and the quirks that come with that are kept on purpose (a
    // realm that is not first keeps its "realm=", a first piece keeps "Digest", a realm
    // holding a comma is cut there).
    static DigestChallenge parse(const QString &challenge);
};

// The challenge to answer, from the values of the "www-authenticate" field as they arrived.
// Qt joins repeated fields with ", ", so one value may hold several challenges (a camera
// offering Digest and Basic): they are told apart by their scheme names, and the first
// Digest one is taken as the camera sent it, or the first of all when none is Digest.
// Empty when there is none.
QString chooseDigestChallenge(const QStringList &fieldValues);

// MD5 (RFC 1321) of the UTF-8 bytes, as 32 lower-case hexadecimal digits.
QString digestMd5(const QString &text);
// HA1 of RFC 2617: MD5 of "username:realm:password".
QString digestHa1(const QString &realm, const QString &username, const QString &password);

// The "Authorization" value answering `challenge` for GET /cgi-bin/snapshot.cgi with the
// nonce count 00000002.
QString digestAuthorization(const QString &username, const DigestChallenge &challenge, const QString &cnonce,
                            const QString &password);

// The path of the camera's snapshot, the only URI the answer is ever made for.
inline const QString kSnapshotPath = QStringLiteral("/cgi-bin/snapshot.cgi");
