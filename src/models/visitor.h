#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string_view>

// An object of the visitor list that breaks the record's rules. The message names the key,
// never the value.
class VisitorFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One visitor still inside, as the site server reports it. Built once, never changed.
struct Visitor
{
    qint64 id = 0;
    QString name;
    QString visitTo;
    QString visitReason;
    QString typeLabel;
    QString plate;
    std::optional<QDateTime> entryDate;

    // Throws VisitorFormatError when the object breaks the rules.
    static Visitor fromJson(const nlohmann::ordered_json &object);

    // A list as the booth keeps it for a start without the server: what the rows show, in
    // the list's order, compressed; and read back (nothing when the bytes are not such a list).
    static QByteArray encodeList(const QList<Visitor> &visitors);
    static std::optional<QList<Visitor>> decodeList(const QByteArray &bytes);
};

// The records of a visitor list reply, and the elements that were not good records, each
// named by its id where it has one ("registro 4711: ...", "registro en la posición 3: ..."),
// with the reason. Throws VisitorFormatError when the reply is not an array: one bad
// record never keeps the others from the guard, but a reply of another shape is no list.
struct VisitorListRead
{
    QList<Visitor> visitors;
    QStringList skipped;
    // Who the records left out were: the site lists them, so they are inside. A record whose
    // very id could not be read leaves the list unable to say who is not.
    QSet<qint64> skippedIds;
    bool skippedWithoutId = false;
};
VisitorListRead readVisitorList(const nlohmann::ordered_json &reply);

// The same, taken whole or not at all: throws VisitorFormatError when any element breaks
// the rules.
QList<Visitor> visitorsFromJson(const nlohmann::ordered_json &reply);

// ISO 8601: a date alone, or a date and a time separated by "T" or a space, with optional
// seconds, fractions and "Z" or a numeric offset. No designator means local time.
std::optional<QDateTime> parseIsoDateTime(std::string_view text);
