#include "net/json_decode.h"

#include <QtTest>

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
        QTest::newRow("deep nesting") << QByteArray(2000, '[') + QByteArray(2000, ']');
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
    }

    void notJson()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!decodeJson(text).has_value());
    }
};

QTEST_GUILESS_MAIN(TstJsonDecode)
#include "tst_json_decode.moc"
