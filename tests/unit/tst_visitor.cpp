/*
 * Data-driven Qt tests pin down how a JSON record turns into a Visitor and how a list of them is
 * stored as bytes. Rows start from the accepted record of base() and change one key at a time
 * through with() and without(), so a failing row points at that key. A record that breaks the
 * rules must raise VisitorFormatError, while a date that cannot be parsed only leaves the entry
 * time empty. Stored lists are checked the other way round: damaged bytes must give an empty
 * optional, not an exception.
 */
#include "models/visitor.h"
#include "util/json_depth.h"
#include "test_support.h"

#include <QtTest>

using json = nlohmann::ordered_json;

// addColumn<json> and QFETCH carry the record through Qt's meta-type system, which needs this
// declaration at global scope and ahead of its first use.
Q_DECLARE_METATYPE(json)

namespace {
// Removing any one of these four keys gets the record rejected, as the "missing" rows show. "FI"
// carries no zone, so tests compare it with a local QDateTime.
json base()
{
    return json{{"I", 7}, {"IP", 1}, {"N", "Ana Ruiz"}, {"FI", "2024-05-01 08:30:00"}};
}
// The record is taken by value and handed back, so calls can be nested without one row's change
// reaching another. An existing key is overwritten, a new one is added.
json with(json object, const char *key, json value)
{
    object[key] = std::move(value);
    return object;
}
json without(json object, const char *key)
{
    object.erase(key);
    return object;
}
} // namespace

class TstVisitor : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with fromJson() by the _data suffix and runs that once per row. Values
    // must be streamed in the order the columns were added, and with matching types.
    void fromJson_data()
    {
        QTest::addColumn<json>("object");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("typeLabel");
        QTest::addColumn<QString>("visitTo");

        QTest::newRow("minimal") << base() << true << "Visitante" << "";
        // For these optional texts null counts the same as a missing key, whereas a value of
        // another type is rejected further down.
        QTest::newRow("null C and M") << with(with(base(), "C", nullptr), "M", nullptr) << true << "Visitante" << "";
        QTest::newRow("C kept") << with(base(), "C", "Calle 5") << true << "Visitante" << "Calle 5";
        QTest::newRow("TV 2 with EM") << with(with(base(), "TV", 2), "EM", "Gas del Norte") << true << "Proveedor (Gas del Norte)" << "";
        QTest::newRow("TV 2 without EM") << with(base(), "TV", 2) << true << "Proveedor" << "";
        QTest::newRow("TV 2 with null EM") << with(with(base(), "TV", 2), "EM", nullptr) << true << "Proveedor" << "";
        // An empty text is still a company, so the parentheses stay; only a null or missing "EM"
        // drops them.
        QTest::newRow("TV 2 with empty EM") << with(with(base(), "TV", 2), "EM", "") << true << "Proveedor ()" << "";
        // "TV" is matched by numeric value, so 2.0 selects the same label as 2. "EM" may be any
        // JSON value: the number 15 is written out as text.
        QTest::newRow("TV 2.0 counts as 2") << with(with(base(), "TV", 2.0), "EM", 15) << true << "Proveedor (15)" << "";
        QTest::newRow("EM true") << with(with(base(), "TV", 2), "EM", true) << true << "Proveedor (true)" << "";
        QTest::newRow("TV 3 ignores EM") << with(with(base(), "TV", 3), "EM", "X") << true << "Gobierno" << "";
        // A "TV" of the wrong type does not reject the record; it falls back to the default label.
        QTest::newRow("TV string 3") << with(base(), "TV", "3") << true << "Visitante" << "";
        QTest::newRow("TV 1") << with(base(), "TV", 1) << true << "Visitante" << "";
        QTest::newRow("TV 0") << with(base(), "TV", 0) << true << "Visitante" << "";
        QTest::newRow("unknown keys ignored") << with(base(), "X", json::array()) << true << "Visitante" << "";

        QTest::newRow("I missing") << without(base(), "I") << false << "" << "";
        QTest::newRow("I string") << with(base(), "I", "7") << false << "" << "";
        // Unlike "TV", the id must be stored as a JSON integer: 7.0 is refused although its value
        // is whole.
        QTest::newRow("I 7.0") << with(base(), "I", 7.0) << false << "" << "";
        QTest::newRow("I 12.5") << with(base(), "I", 12.5) << false << "" << "";
        QTest::newRow("IP missing") << without(base(), "IP") << false << "" << "";
        QTest::newRow("IP string") << with(base(), "IP", "5") << false << "" << "";
        QTest::newRow("N missing") << without(base(), "N") << false << "" << "";
        QTest::newRow("N number") << with(base(), "N", 5) << false << "" << "";
        QTest::newRow("C number") << with(base(), "C", 5) << false << "" << "";
        QTest::newRow("razon_visita bool") << with(base(), "razon_visita", false) << false << "" << "";
        QTest::newRow("M object") << with(base(), "M", json::object()) << false << "" << "";
        // Null is no substitute for a required key. Compare unparseableDateIsNoError(), where "FI"
        // is text in an unknown layout and the record is kept.
        QTest::newRow("FI null") << with(base(), "FI", nullptr) << false << "" << "";
        QTest::newRow("FI missing") << without(base(), "FI") << false << "" << "";
        QTest::newRow("FI number") << with(base(), "FI", 20240501) << false << "" << "";
        QTest::newRow("not an object") << json::array({1}) << false << "" << "";
    }

    void fromJson()
    {
        QFETCH(json, object);
        QFETCH(bool, accepted);
        QFETCH(QString, typeLabel);
        QFETCH(QString, visitTo);
        // Rejected rows end here, so their typeLabel and visitTo columns are mere fillers.
        if (!accepted) {
            QVERIFY_THROWS_EXCEPTION(VisitorFormatError, Visitor::fromJson(object));
            return;
        }
        const Visitor v = Visitor::fromJson(object);
        // The id, name, reason and entry time are fixed to what base() gives, so an accepted row
        // may change only keys that leave these alone.
        QCOMPARE(v.id, 7);
        QCOMPARE(v.name, QStringLiteral("Ana Ruiz"));
        QCOMPARE(v.typeLabel, typeLabel);
        QCOMPARE(v.visitTo, visitTo);
        QCOMPARE(v.visitReason, QString());
        QCOMPARE(v.entryDate, std::optional(QDateTime(QDate(2024, 5, 1), QTime(8, 30))));
    }

    // The texts all differ, so two keys swapped in the mapping would show up as a mismatch.
    void everyKeyFillsItsOwnField()
    {
        const json object = {{"I", 4711}, {"IP", 3}, {"N", "Ana Ruiz"}, {"C", "Casa 12"}, {"razon_visita", "Entrega"},
                             {"M", "ABC-123"}, {"TV", 2}, {"EM", "Gas del Norte"}, {"FI", "2024-05-01T08:30:00Z"}};
        const Visitor v = Visitor::fromJson(object);
        QCOMPARE(v.id, 4711);
        QCOMPARE(v.name, QStringLiteral("Ana Ruiz"));
        QCOMPARE(v.visitTo, QStringLiteral("Casa 12"));
        QCOMPARE(v.visitReason, QStringLiteral("Entrega"));
        QCOMPARE(v.plate, QStringLiteral("ABC-123"));
        QCOMPARE(v.typeLabel, QStringLiteral("Proveedor (Gas del Norte)"));
        QCOMPARE(v.entryDate, std::optional(QDateTime(QDate(2024, 5, 1), QTime(8, 30), Qt::UTC)));
    }

    // An invalid QDateTime in the second column means the text must give no result at all.
    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: none
        const QDate may1(2024, 5, 1);
        QTest::newRow("space") << "2024-05-01 08:30:00" << QDateTime(may1, QTime(8, 30));
        QTest::newRow("T") << "2024-05-01T08:30:00" << QDateTime(may1, QTime(8, 30));
        QTest::newRow("no seconds") << "2024-05-01T08:30" << QDateTime(may1, QTime(8, 30));
        QTest::newRow("fraction") << "2024-05-01T08:30:00.250" << QDateTime(may1, QTime(8, 30, 0, 250));
        QTest::newRow("date alone is midnight") << "2024-05-01" << QDateTime(may1, QTime(0, 0));
        QTest::newRow("Z") << "2024-05-01T08:30:00Z" << QDateTime(may1, QTime(8, 30), Qt::UTC);
        // The offset is subtracted to reach UTC: 08:30 at -06:00 is 14:30, and in the next row
        // 08:30 at +02:00 is 06:30.
        QTest::newRow("offset") << "2024-05-01T08:30:00-06:00" << QDateTime(may1, QTime(14, 30), Qt::UTC);
        QTest::newRow("offset without colon") << "2024-05-01T08:30:00+0200" << QDateTime(may1, QTime(6, 30), Qt::UTC);
        QTest::newRow("day first") << "01/05/2024" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
        QTest::newRow("month 13") << "2024-13-01 08:00:00" << QDateTime();
        QTest::newRow("trailing junk") << "2024-05-01 08:30:00 hrs" << QDateTime();
        // Minutes may be left out of an offset, so -03 turns 08:30 into 11:30 UTC, but a colon
        // must be followed by two digits.
        QTest::newRow("offset hours alone") << "2024-05-01T08:30-03" << QDateTime(may1, QTime(11, 30), Qt::UTC);
        QTest::newRow("offset with a dangling colon") << "2024-05-01T08:30-03:" << QDateTime();
        QTest::newRow("offset with one minute digit") << "2024-05-01T08:30:00+02:3" << QDateTime();
    }

    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto parsed = parseIsoDateTime(text.toStdString());
        QCOMPARE(parsed.has_value(), expected.isValid());
        // Comparing milliseconds since the epoch checks the instant alone, whichever time zone
        // form the parser returns.
        if (parsed)
            QCOMPARE(parsed->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }

    // A supplier's "EM" is written out as text; nested without bound it would take the
    // program down instead of one record.
    void deeplyNestedCompanyIsRejected_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a few levels") << 3 << true;
        // The bound is inclusive and counts the arrays of "EM" itself, not the record around them.
        QTest::newRow("at the bound") << kMaxJsonDepth << true;
        QTest::newRow("past the bound") << kMaxJsonDepth + 1 << false;
        QTest::newRow("60,000 levels") << 60000 << false;
    }

    void deeplyNestedCompanyIsRejected()
    {
        QFETCH(int, depth);
        QFETCH(bool, accepted);
        json company = json::array();
        json *inner = &company;
        // The outer array is already level one, so the loop adds depth - 1 more: depth 3 gives
        // [[[]]]. Each array receives a single element, so the pointer to the newest one stays
        // valid.
        for (int i = 1; i < depth; ++i)
            inner = &inner->emplace_back(json::array());
        const json object = with(with(base(), "TV", 2), "EM", std::move(company));
        // The opening bracket shows that an accepted nest is written out as JSON text within the
        // label.
        if (accepted)
            QVERIFY(Visitor::fromJson(object).typeLabel.startsWith(QLatin1String("Proveedor ([")));
        else
            QVERIFY_THROWS_EXCEPTION(VisitorFormatError, Visitor::fromJson(object));
    }

    void unparseableDateIsNoError()
    {
        const Visitor v = Visitor::fromJson(with(base(), "FI", "01/05/2024"));
        QVERIFY(!v.entryDate);
    }

    // One bad record rejects the whole list, as does a root that is no array or an element that is
    // no object. Equal records are not merged: two copies of base() give two visitors.
    void wholeListOrNothing()
    {
        json reply = json::array({base(), with(base(), "I", "bad")});
        QVERIFY_THROWS_EXCEPTION(VisitorFormatError, visitorsFromJson(reply));
        QVERIFY_THROWS_EXCEPTION(VisitorFormatError, visitorsFromJson(json::object()));
        QVERIFY_THROWS_EXCEPTION(VisitorFormatError, visitorsFromJson(json::array({1})));
        QCOMPARE(visitorsFromJson(json::array({base(), base()})).size(), 2);
    }

    // The list kept on disk reads back as it was written, accents, empty texts and a missing
    // entry time included; bytes that are not such a list (cut short, from another version,
    // a count larger than what follows) read as no list, never as part of one.
    void keptListReadsBackOrNotAtAll()
    {
        Visitor a;
        // This is 2^53 + 1, which a double cannot hold; an id that passed through one would come
        // back as 9007199254740992.
        a.id = 9007199254740993LL;
        a.name = QStringLiteral("José Ñúñez «El Güero»");
        a.visitTo = QStringLiteral("Calle 3 #14");
        a.plate = QStringLiteral("ABC-123");
        a.entryDate = QDateTime(QDate(2026, 12, 30), QTime(7, 5, 9, 321));
        // The second visitor covers the other extremes: a negative id, empty texts and no entry
        // time.
        Visitor b;
        b.id = -1;
        const QByteArray bytes = Visitor::encodeList({a, b});
        const std::optional<QList<Visitor>> back = Visitor::decodeList(bytes);
        QVERIFY(back);
        QCOMPARE(back->size(), 2);
        QCOMPARE(back->at(0).id, a.id);
        QCOMPARE(back->at(0).name, a.name);
        QCOMPARE(back->at(0).visitTo, a.visitTo);
        QCOMPARE(back->at(0).visitReason, QString());
        QCOMPARE(back->at(0).plate, a.plate);
        QCOMPARE(back->at(0).entryDate, a.entryDate);
        QCOMPARE(back->at(1).id, -1);
        QVERIFY(!back->at(1).entryDate);
        QVERIFY(Visitor::decodeList(Visitor::encodeList({}))->isEmpty());

        // The encoded form is qCompress output. Damage is done to the unpacked bytes and packed
        // again, so that it gets past decompression and reaches the decoder's own checks.
        const QByteArray raw = qUncompress(bytes);
        QVERIFY(!Visitor::decodeList(QByteArray()));
        QVERIFY(!Visitor::decodeList(QByteArray("not a list")));
        QVERIFY(!Visitor::decodeList(qCompress(R"([{"id": 1}])")));
        QVERIFY(!Visitor::decodeList(qCompress(raw.left(raw.size() - 3))));
        QByteArray otherVersion = raw;
        // Index 7 lies in the version field and index 8, below, in the count. Both must follow if
        // encodeList() changes its layout.
        otherVersion[7] = char(2);
        QVERIFY(!Visitor::decodeList(qCompress(otherVersion)));
        QByteArray tooMany = raw;
        tooMany[8] = char(0x7f);
        QVERIFY(!Visitor::decodeList(qCompress(tooMany)));
    }
};

// The guiless main creates only a QCoreApplication, so the tests run without a display. The
// include after it supplies the meta-object code that a Q_OBJECT class defined in a .cpp needs.
QTEST_GUILESS_MAIN(TstVisitor)
#include "tst_visitor.moc"
