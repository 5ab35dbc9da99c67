// The plate reader against pictures drawn here, and the matching of a reading with the
// plates of the visitors inside.

#include "plates/plate_matcher.h"
#include "plates/plate_reader.h"
#include "test_support.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>

namespace {

// The camera's clock: light text on dark, a plate's shape but not a plate.
QImage gateWithClock()
{
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPoint(320, 240), 20, 20);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(160, 400, 320, 60), Qt::AlignCenter, QStringLiteral("0:01:23.450"));
    return picture;
}

} // namespace

class TestPlates : public QObject
{
    Q_OBJECT

private slots:
    void match_data()
    {
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QStringList>("inside");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("plate");

        const QStringList lot{QStringLiteral("ABC-123-D"), QStringLiteral("XYZ-98-76"), QStringLiteral("456-KLM")};
        const int match = int(PlateMatcher::Verdict::Match);
        const int none = int(PlateMatcher::Verdict::NoMatch);
        const int ambiguous = int(PlateMatcher::Verdict::Ambiguous);
        QTest::newRow("exact") << "ABC-123-D" << lot << match << "ABC-123-D";
        QTest::newRow("hyphens and blanks do not count") << "abc 123d" << lot << match << "ABC-123-D";
        QTest::newRow("a read confusion") << "A8C-I23-D" << lot << match << "ABC-123-D";
        QTest::newRow("one character lost") << "ABC-12-D" << lot << match << "ABC-123-D";
        QTest::newRow("a car nobody inside drives") << "PQR-555-T" << lot << none << "";
        QTest::newRow("nothing inside") << "ABC-123-D" << QStringList() << none << "";
        QTest::newRow("an empty reading") << "--" << lot << none << "";
        // Two plates one letter apart: a reading between them names neither.
        QTest::newRow("no clear winner") << "ABC-123-E"
                                         << QStringList{QStringLiteral("ABC-123-D"), QStringLiteral("ABC-123-F")} << ambiguous << "";
        // Two visits of the same car are one answer.
        QTest::newRow("the same plate twice") << "ABC-123-D"
                                              << QStringList{QStringLiteral("ABC-123-D"), QStringLiteral("abc123d")} << match
                                              << "ABC-123-D";
        // Hyphens elsewhere make another plate: a character never moves between groups, so
        // a B read for 8 does not make the visitor whose plate has the 2 in the other group.
        QTest::newRow("twins grouped differently") << "RWW-222-B" << QStringList{QStringLiteral("RWW-22-28")} << none << "";
        QTest::newRow("twins grouped differently, both inside")
            << "RWW-222-B" << QStringList{QStringLiteral("RWW-22-28"), QStringLiteral("RWW-222-B")} << match << "RWW-222-B";
        QTest::newRow("a hyphen the reader lost") << "ABC123-D" << lot << match << "ABC-123-D";
        // Two plates inside that only a confusion tells apart: a reading names neither.
        QTest::newRow("not clearly nearer") << "XYZ-123"
                                            << QStringList{QStringLiteral("XYZ-123"), QStringLiteral("XYZ-I23")} << ambiguous << "";
        // A confusion costs less than a plain mistake: O for 0 beats a changed letter.
        QTest::newRow("confusion beats mistake") << "ABC-1O3"
                                                 << QStringList{QStringLiteral("ABC-103"), QStringLiteral("ABC-173")} << match
                                                 << "ABC-103";
    }

    void match()
    {
        QFETCH(QString, reading);
        QFETCH(QStringList, inside);
        QFETCH(int, verdict);
        QFETCH(QString, plate);
        QList<PlateMatcher::Candidate> candidates;
        for (qsizetype i = 0; i < inside.size(); ++i)
            candidates.append({100 + i, inside.at(i)});
        const auto result = PlateMatcher::match(reading, candidates);
        QCOMPARE(int(result.verdict), verdict);
        QCOMPARE(result.plate, plate);
        if (result.verdict == PlateMatcher::Verdict::Match)
            QCOMPARE(result.visitorId, 100 + inside.indexOf(plate));
    }

    void readsAPlate_data()
    {
        QTest::addColumn<QString>("plate");
        QTest::addColumn<QSize>("size");
        QTest::newRow("640x480") << "ABC-123-D" << QSize(640, 480);
        QTest::newRow("1920x1080") << "XYZ-98-76" << QSize(1920, 1080);
        QTest::newRow("short format") << "456-KLM" << QSize(640, 480);
    }

    void readsAPlate()
    {
        QFETCH(QString, plate);
        QFETCH(QSize, size);
        QString why;
        auto reader = PlateReader::create(&why);
        if (!reader)
            QSKIP(qPrintable(why));
        const auto reading = reader->read(gateWithPlate(plate, size));
        QVERIFY(reading);
        QCOMPARE(PlateMatcher::normalized(reading->text), PlateMatcher::normalized(plate));
        QVERIFY(reading->where.isValid());
    }

    // What costs nothing: a gate with no plate-like region hands nothing to the text engine.
    void readsNothingWithoutAPlate_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::newRow("empty gate") << gateWithPlate(QString());
        QTest::newRow("the camera's clock") << gateWithClock();
        QTest::newRow("no picture yet") << QImage();
    }

    void readsNothingWithoutAPlate()
    {
        QFETCH(QImage, picture);
        QString why;
        auto reader = PlateReader::create(&why);
        if (!reader)
            QSKIP(qPrintable(why));
        QVERIFY(!reader->read(picture));
        QCOMPARE(reader->regionsRead(), 0);
    }
};

QTEST_MAIN(TestPlates)
#include "tst_plates.moc"
