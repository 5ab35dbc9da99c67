#include "digest_challenge.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace {

const QString kNonceCount = QStringLiteral("00000002");

struct Element
{
    qsizetype start;
    qsizetype end; // one past the last character
};

// The comma-separated elements of a field value; commas inside quoted strings do not
// separate.
QList<Element> elements(const QString &value)
{
    QList<Element> found;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted && c == QLatin1Char('\\')) {
            ++i;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            found.append({start, i});
            start = i + 1;
        }
    }
    found.append({start, value.size()});
    return found;
}

// An element that opens a challenge begins with a scheme name followed by a blank or by
// nothing (`Basic realm=x`, `Negotiate`); a parameter begins with a name and "=".
bool opensChallenge(QStringView element)
{
    static const QRegularExpression scheme(QStringLiteral("^\\s*[!#$%&'*+.^_`|~0-9A-Za-z-]+(\\s+(?!=)|\\s*$)"));
    return scheme.match(element).hasMatch();
}

QStringList challengesIn(const QString &value)
{
    QStringList challenges;
    qsizetype start = -1;
    qsizetype end = -1;
    for (const Element &e : elements(value)) {
        const QStringView text = QStringView(value).mid(e.start, e.end - e.start);
        if (text.trimmed().isEmpty())
            continue;
        if (opensChallenge(text) || start < 0) {
            if (start >= 0)
                challenges << value.mid(start, end - start).trimmed();
            start = e.start;
        }
        end = e.end;
    }
    if (start >= 0)
        challenges << value.mid(start, end - start).trimmed();
    return challenges;
}

} // namespace

DigestChallenge DigestChallenge::parse(const QString &challenge)
{
    DigestChallenge parsed;
    const QStringList pieces = challenge.split(QLatin1Char(','));
    for (QString piece : pieces) {
        if (piece.contains(QLatin1String("realm"))) {
            parsed.realm = piece.remove(QLatin1Char('"')).remove(QLatin1String("Digest realm="));
        } else if (piece.contains(QLatin1String("qop"))) {
            parsed.qop = piece.remove(QLatin1String("qop=")).remove(QLatin1Char('"')).remove(QLatin1Char(' '));
        } else if (piece.contains(QLatin1String("nonce"))) {
            parsed.nonce = piece.remove(QLatin1String("nonce=")).remove(QLatin1Char('"')).remove(QLatin1Char(' '));
        }
    }
    return parsed;
}

QString chooseDigestChallenge(const QStringList &fieldValues)
{
    QStringList challenges;
    for (const QString &value : fieldValues)
        challenges << challengesIn(value);
    for (const QString &challenge : std::as_const(challenges)) {
        qsizetype schemeEnd = 0;
        while (schemeEnd < challenge.size() && !challenge[schemeEnd].isSpace())
            ++schemeEnd;
        if (QStringView(challenge).left(schemeEnd).compare(QLatin1String("Digest"), Qt::CaseInsensitive) == 0)
            return challenge;
    }
    return challenges.value(0);
}

QString digestMd5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString digestHa1(const QString &realm, const QString &username, const QString &password)
{
    return digestMd5(username + QLatin1Char(':') + realm + QLatin1Char(':') + password);
}

namespace {

// A quoted-string of HTTP: a quote or a backslash in the value is escaped, so that a user
// name (or a camera's realm) with one cannot end the value early or break the field.
QString quotedString(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

} // namespace

QString digestAuthorization(const QString &username, const DigestChallenge &challenge, const QString &cnonce,
                            const QString &password)
{
    const QString ha1 = digestHa1(challenge.realm, username, password);
    const QString ha2 = digestMd5(QStringLiteral("GET:") + kSnapshotPath);
    // The qop form of the digest, even when the camera named no qop.
    const QString response = digestMd5(ha1 + QLatin1Char(':') + challenge.nonce + QLatin1Char(':') + kNonceCount
                                       + QLatin1Char(':') + cnonce + QLatin1Char(':') + challenge.qop
                                       + QLatin1Char(':') + ha2);
    return QStringLiteral("Digest username=%1, realm=%2, nonce=%3, uri=%4, response=%5, qop=%6, nc=%7, cnonce=%8")
        .arg(quotedString(username), quotedString(challenge.realm), quotedString(challenge.nonce),
             quotedString(kSnapshotPath), quotedString(response), challenge.qop, kNonceCount, quotedString(cnonce));
}
