#pragma once

#include <QDateTime>
#include <QList>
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
};

// Builds the records of a visitor list reply; throws VisitorFormatError when the reply or
// any element breaks the rules, so that a list is taken whole or not at all.
QList<Visitor> visitorsFromJson(const nlohmann::ordered_json &reply);

// ISO 8601: a date alone, or a date and a time separated by "T" or a space, with optional
// seconds, fractions and "Z" or a numeric offset. No designator means local time.
std::optional<QDateTime> parseIsoDateTime(std::string_view text);
