#include "net/json_decode.h"
#include "util/json_depth.h"

#include <QtTest>

namespace {
// `depth` arrays, one inside the other, around `core`.
QByteArray nested(int depth, const char *core)
{
    return QByteArray(depth, '[') + core + QByteArray(depth, ']');
}
QByteArray objects(int depth)
{
    QByteArray text;
    for (int i = 0; i < depth; ++i)
        text += "{\"a\":";
    return text + "1" + QByteArray(depth, '}');
}
} // namespace

class TstJsonDecode : public QObject
{
    Q_OBJECT

private slots:
    void sameTreeAsTheReferenceReader_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("visitor") << QByteArray(R"([{"I":7,"IP":1,"N":"Ana","FI":"2024-05-01 08:30:00","TV":2.0,"EM":null}])");
        QTest::newRow("member order kept") << QByteArray(R"({"z":1,"a":2,"m":{"y":[],"b":{}}})");
        QTest::newRow("7 and 7.0 differ") << QByteArray(R"([7,7.0,-7,7e0,0.5,-0.0])");
        QTest::newRow("64-bit edges") << QByteArray(R"([9223372036854775807,-9223372036854775808,18446744073709551615])");
        QTest::newRow("beyond 64 bits") << QByteArray(R"([18446744073709551616,123456789012345678901234567890])");
        QTest::newRow("repeated key") << QByteArray(R"({"a":1,"b":2,"a":3})");
        QTest::newRow("escapes and non-ASCII") << QByteArray("[\"\\u00f1\\n\\\"\\ud83d\\ude00\",\"ñandú\"]");
        QTest::newRow("scalar at top") << QByteArray("true");
        QTest::newRow("nesting at the bound") << nested(kMaxJsonDepth, "1");
        QTest::newRow("nesting at the bound, beyond 64 bits") << nested(kMaxJsonDepth, "123456789012345678901234567890");
    }

    void sameTreeAsTheReferenceReader()
    {
        QFETCH(QByteArray, text);
        const auto expected = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
        const auto decoded = decodeJson(text);
        QVERIFY(decoded.has_value());
        QCOMPARE(QByteArray::fromStdString(decoded->dump()), QByteArray::fromStdString(expected.dump()));
        QCOMPARE(*decoded, expected);
    }

    void notJson_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("cut short") << QByteArray(R"([{"I":1,)");
        QTest::newRow("trailing garbage") << QByteArray("[1] x");
        QTest::newRow("invalid UTF-8") << QByteArray("[\"a\xff\"]");
        QTest::newRow("empty") << QByteArray();
        // Nesting past the bound is refused by both readers (a number beyond 64 bits sends
        // the text to the second one), and nesting without end does not crash either.
        QTest::newRow("one level too deep") << nested(kMaxJsonDepth + 1, "1");
        QTest::newRow("one level too deep, beyond 64 bits") << nested(kMaxJsonDepth + 1, "123456789012345678901234567890");
        QTest::newRow("objects too deep") << objects(kMaxJsonDepth + 1);
        QTest::newRow("60,000 levels") << nested(60000, "1");
        QTest::newRow("60,000 levels, beyond 64 bits") << nested(60000, "123456789012345678901234567890");
    }

    void notJson()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!decodeJson(text).has_value());
    }

    void depthOfATree()
    {
        auto deep = nlohmann::ordered_json::array();
        nlohmann::ordered_json *inner = &deep;
        for (int i = 1; i < 1000; ++i)
            inner = &inner->emplace_back(nlohmann::ordered_json::array());
        QVERIFY(!jsonDeeperThan(deep, 1000));
        QVERIFY(jsonDeeperThan(deep, 999));
        QVERIFY(!jsonDeeperThan(nlohmann::ordered_json(5), 0));
        QVERIFY(jsonDeeperThan(nlohmann::ordered_json::object(), 0));
        QVERIFY(!jsonDeeperThan(nlohmann::ordered_json::object(), 1));
    }
};

QTEST_GUILESS_MAIN(TstJsonDecode)
#include "tst_json_decode.moc"
