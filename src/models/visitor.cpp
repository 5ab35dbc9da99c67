#include "visitor.h"

#include "util/json_depth.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>

namespace {

using json = nlohmann::ordered_json;

const json *member(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

[[noreturn]] void reject(const char *key, const char *what)
{
    throw VisitorFormatError(std::string("visitor member \"") + key + "\" " + what);
}

qint64 requiredInteger(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (!value)
        reject(key, "is missing");
    if (value->is_number_unsigned()) {
        if (value->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            reject(key, "is out of range");
        return qint64(value->get<quint64>());
    }
    if (!value->is_number_integer())
        reject(key, "is not an integer");
    return value->get<qint64>();
}

QString text(const json &value)
{
    const auto &s = value.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString optionalText(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (!value)
        return {};
    if (!value->is_string())
        reject(key, "is not a string");
    return text(*value);
}

// The site server's "TV" codes for the kinds of visitor it tells apart; any other value
// (or none) is an ordinary visitor.
enum class TypeCode { Supplier = 2, Government = 3 };

// A numeric comparison: 2.0 is 2, while the string "2" is not.
bool isType(const json *value, TypeCode code)
{
    return value && value->is_number() && value->get<double>() == double(code);
}

QString labelFor(const json &object)
{
    const json *type = member(object, "TV");
    if (isType(type, TypeCode::Government))
        return QStringLiteral("Gobierno");
    if (isType(type, TypeCode::Supplier)) {
        const json *company = member(object, "EM");
        if (!company)
            return QStringLiteral("Proveedor");
        // Its text form walks the value recursively: a value nested without bound would
        // end the program on the stack's end rather than reject one record.
        if (jsonDeeperThan(*company, kMaxJsonDepth))
            reject("EM", "nests too deeply");
        const QString name = company->is_string() ? text(*company) : QString::fromStdString(company->dump());
        return QStringLiteral("Proveedor (") + name + QLatin1Char(')');
    }
    return QStringLiteral("Visitante");
}

bool digits(std::string_view s, size_t at, size_t count, int &out)
{
    if (at + count > s.size())
        return false;
    out = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Building a local QDateTime asks the time-zone database every time (microseconds each, the
// bulk of reading a long visitor list). The offset from UTC is the same within one hour of
// one day, so it is looked up once per such hour and the instant is built from it.
QDateTime localDateTime(const QDate &date, const QTime &time)
{
    thread_local QHash<qint64, int> offsets; // per thread: lists are read on workers too
    const qint64 key = date.toJulianDay() * 24 + time.hour();
    auto it = offsets.constFind(key);
    if (it == offsets.constEnd()) {
        if (offsets.size() > 8192)
            offsets.clear();
        const QDateTime probe(date, QTime(time.hour(), 0));
        if (!probe.isValid())
            return QDateTime(date, time); // inside a daylight-saving gap: let Qt decide
        it = offsets.insert(key, probe.offsetFromUtc());
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, *it);
}

} // namespace

std::optional<QDateTime> parseIsoDateTime(std::string_view s)
{
    int year, month, day;
    if (!digits(s, 0, 4, year) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-'
        || !digits(s, 8, 2, day))
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    if (s.size() == 10)
        return localDateTime(date, QTime(0, 0));

    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ')
        return std::nullopt;
    int hour, minute, second = 0, msec = 0;
    size_t at = 11;
    if (!digits(s, at, 2, hour) || at + 2 >= s.size() || s[at + 2] != ':' || !digits(s, at + 3, 2, minute))
        return std::nullopt;
    at += 5;
    if (at < s.size() && s[at] == ':') {
        if (!digits(s, at + 1, 2, second))
            return std::nullopt;
        at += 3;
        if (at < s.size() && (s[at] == '.' || s[at] == ',')) {
            ++at;
            const size_t start = at;
            int scale = 100;
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
                msec += (s[at] - '0') * scale;
                scale /= 10;
                ++at;
            }
            if (at == start)
                return std::nullopt;
        }
    }
    const QTime time(hour, minute, second, msec);
    if (!time.isValid())
        return std::nullopt;
    if (at == s.size())
        return localDateTime(date, time);
    if ((s[at] == 'Z' || s[at] == 'z') && at + 1 == s.size())
        return QDateTime(date, time, Qt::UTC);
    if (s[at] != '+' && s[at] != '-')
        return std::nullopt;
    const int sign = s[at] == '-' ? -1 : 1;
    int offsetHours, offsetMinutes = 0;
    if (!digits(s, at + 1, 2, offsetHours))
        return std::nullopt;
    at += 3;
    // "-03", "-0300" and "-03:00"; a colon must be followed by the minutes.
    const bool colon = at < s.size() && s[at] == ':';
    if (colon)
        ++at;
    if (colon || at < s.size()) {
        if (!digits(s, at, 2, offsetMinutes))
            return std::nullopt;
        at += 2;
    }
    if (at != s.size() || offsetHours > 23 || offsetMinutes > 59)
        return std::nullopt;
    return QDateTime(date, time, Qt::OffsetFromUTC, sign * (offsetHours * 3600 + offsetMinutes * 60));
}

Visitor Visitor::fromJson(const json &object)
{
    if (!object.is_object())
        throw VisitorFormatError("visitor is not a JSON object");
    Visitor visitor;
    visitor.typeLabel = labelFor(object);
    visitor.id = requiredInteger(object, "I");
    // "IP" is kept nowhere, yet a record without it (or with something other than an
    // integer) is malformed: it is checked and dropped on purpose.
    requiredInteger(object, "IP");
    const json *name = member(object, "N");
    if (!name)
        reject("N", "is missing");
    if (!name->is_string())
        reject("N", "is not a string");
    visitor.name = text(*name);
    visitor.visitTo = optionalText(object, "C");
    visitor.visitReason = optionalText(object, "razon_visita");
    visitor.plate = optionalText(object, "M");
    const json *entry = member(object, "FI");
    if (!entry)
        reject("FI", "is missing");
    if (!entry->is_string())
        reject("FI", "is not a string");
    visitor.entryDate = parseIsoDateTime(entry->get_ref<const std::string &>());
    return visitor;
}

VisitorListRead readVisitorList(const nlohmann::ordered_json &reply)
{
    if (!reply.is_array())
        throw VisitorFormatError("the visitor list is not a JSON array");
    VisitorListRead read;
    read.visitors.reserve(qsizetype(reply.size()));
    qsizetype position = 0;
    for (const auto &element : reply) {
        ++position;
        try {
            read.visitors.append(Visitor::fromJson(element));
        } catch (const VisitorFormatError &error) {
            const json *id = element.is_object() ? member(element, "I") : nullptr;
            const bool identified = id && id->is_number_integer();
            if (identified)
                read.skippedIds.insert(id->get<qint64>());
            else
                read.skippedWithoutId = true;
            const QString which = identified ? QStringLiteral("registro %1").arg(id->get<qint64>())
                                             : QStringLiteral("registro en la posición %1").arg(position);
            read.skipped << QStringLiteral("%1: %2").arg(which, QString::fromUtf8(error.what()));
        }
    }
    return read;
}

QList<Visitor> visitorsFromJson(const nlohmann::ordered_json &reply)
{
    VisitorListRead read = readVisitorList(reply);
    if (!read.skipped.isEmpty())
        throw VisitorFormatError(read.skipped.first().toStdString());
    return std::move(read.visitors);
}

namespace {

// The kept list's form: a mark and a version, then each visitor's id, texts (UTF-8) and entry
// time, compressed. Read back in a few milliseconds for ten thousand visitors.
const QByteArray kListMark("RSVL");
constexpr quint32 kListVersion = 1;

} // namespace

QByteArray Visitor::encodeList(const QList<Visitor> &visitors)
{
    QByteArray raw;
    QDataStream out(&raw, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out.writeRawData(kListMark.constData(), int(kListMark.size()));
    out << kListVersion << quint32(visitors.size());
    for (const Visitor &v : visitors) {
        out << qint64(v.id) << v.name.toUtf8() << v.visitTo.toUtf8() << v.visitReason.toUtf8() << v.typeLabel.toUtf8()
            << v.plate.toUtf8() << bool(v.entryDate) << qint64(v.entryDate ? v.entryDate->toMSecsSinceEpoch() : 0);
    }
    return qCompress(raw, 1);
}

std::optional<QList<Visitor>> Visitor::decodeList(const QByteArray &bytes)
{
    const QByteArray raw = qUncompress(bytes);
    if (!raw.startsWith(kListMark))
        return std::nullopt;
    QDataStream in(raw);
    in.setVersion(QDataStream::Qt_6_4);
    in.skipRawData(int(kListMark.size()));
    quint32 version = 0;
    quint32 count = 0;
    in >> version >> count;
    if (version != kListVersion || in.status() != QDataStream::Ok)
        return std::nullopt;
    QList<Visitor> visitors;
    // The count is only believed as far as the bytes that follow could hold that many.
    constexpr qsizetype kSmallestRecord = 8 + 5 * 4 + 1 + 8;
    visitors.reserve(std::min<qsizetype>(count, raw.size() / kSmallestRecord));
    for (quint32 i = 0; i < count; ++i) {
        Visitor v;
        qint64 id = 0;
        QByteArray name, visitTo, visitReason, typeLabel, plate;
        bool hasEntry = false;
        qint64 entry = 0;
        in >> id >> name >> visitTo >> visitReason >> typeLabel >> plate >> hasEntry >> entry;
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
        v.id = id;
        v.name = QString::fromUtf8(name);
        v.visitTo = QString::fromUtf8(visitTo);
        v.visitReason = QString::fromUtf8(visitReason);
        v.typeLabel = QString::fromUtf8(typeLabel);
        v.plate = QString::fromUtf8(plate);
        if (hasEntry)
            v.entryDate = QDateTime::fromMSecsSinceEpoch(entry);
        visitors.append(std::move(v));
    }
    return visitors;
}
