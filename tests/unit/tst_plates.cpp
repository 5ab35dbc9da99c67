// The plate reader against pictures drawn here, and the matching of a reading with the
// plates of the visitors inside.

#include "plates/plate_matcher.h"
#include "plates/plate_reader.h"
#include "test_support.h"

#include <QDir>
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

struct Plate
{
    // Tall: characters fill the plate's height; Pole: a pole's narrow shadow across its right half.
    enum Look { Bordered = 0, NoBorder = 1, Shadowed = 2, Tall = 3, Pole = 4 };
    QString text;
    QRect where;
    int look = Bordered;
    QString family = QStringLiteral("DejaVu Sans");
};

// A gate with a car and its plates (or signs) where given: what a camera sees of a plate
// with no border on a car as light as it, under a pole's shadow, or with another car's
// plate higher up.
QImage gate(QSize size, const QList<Plate> &plates, QColor body = QColor(140, 40, 40))
{
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(120, 140, 170));
    painter.fillRect(QRect(0, size.height() / 2, size.width(), size.height() / 2), QColor(80, 80, 80));
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawRoundedRect(QRect(size.width() / 5, size.height() * 2 / 5, size.width() * 3 / 5, size.height() / 2), 20, 20);
    for (const Plate &plate : plates) {
        painter.setBrush(QColor(240, 240, 235));
        painter.setPen(plate.look == Plate::NoBorder ? Qt::NoPen : QPen(QColor(20, 20, 20), 2));
        painter.drawRect(plate.where);
        QFont font(plate.family);
        font.setBold(true);
        for (int px = plate.where.height() * (plate.look == Plate::Tall ? 11 : 7) / 10; px > 6; --px) {
            font.setPixelSize(px);
            if (QFontMetrics(font).horizontalAdvance(plate.text) < plate.where.width() * (plate.look == Plate::Tall ? 93 : 85) / 100)
                break;
        }
        painter.setFont(font);
        painter.setPen(QColor(20, 20, 20));
        painter.drawText(plate.where, Qt::AlignCenter, plate.text);
        if (plate.look == Plate::Shadowed) {
            // A pole's shadow over the plate's left half, slanted.
            QPolygon shadow;
            const QRect r = plate.where.adjusted(-40, -60, 0, 60);
            shadow << QPoint(r.left(), r.top()) << QPoint(r.center().x() - 10, r.top())
                   << QPoint(r.center().x() + 10, r.bottom()) << QPoint(r.left(), r.bottom());
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 120));
            painter.drawPolygon(shadow);
        }
        if (plate.look == Plate::Pole) {
            const QRect r = plate.where.adjusted(0, -60, 0, 60);
            const int w = plate.where.width();
            QPolygon shadow;
            shadow << QPoint(r.left() + w * 6 / 10, r.top()) << QPoint(r.left() + w * 8 / 10, r.top())
                   << QPoint(r.left() + w * 7 / 10, r.bottom()) << QPoint(r.left() + w * 5 / 10, r.bottom());
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 150));
            painter.drawPolygon(shadow);
        }
    }
    return picture;
}

} // namespace

class TestPlates : public QObject
{
    Q_OBJECT

private slots:
    // The reader reads on the thread that asks, and starts none of its own: the text engine's
    // helper threads would spin beside the video on a booth's two cores. First of all, before
    // any other reading starts them.
    void readsOnTheCallingThread()
    {
        const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
        const qsizetype before = threads();
        QString why;
        auto reader = PlateReader::create(&why);
        if (!reader)
            QSKIP(qPrintable(why));
        QVERIFY(reader->read(gateWithPlate(QStringLiteral("ABC-123-D"), QSize(1920, 1080))));
        QCOMPARE(threads(), before);
    }

    void match_data()
    {
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QStringList>("doubts");
        QTest::addColumn<QStringList>("inside");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("plate");

        const QStringList lot{QStringLiteral("ABC-123-D"), QStringLiteral("XYZ-98-76"), QStringLiteral("456-KLM")};
        const QStringList none;
        // The reader sure of every character of "ABC-124-D"; then in doubt of the 4, which
        // it weighed against a 3.
        const QStringList sure(9);
        QStringList doubtedFour(9);
        doubtedFour[6] = QStringLiteral("3");
        QStringList doubtedLast(9);
        doubtedLast[8] = QStringLiteral("DF");
        const int match = int(PlateMatcher::Verdict::Match);
        const int nobody = int(PlateMatcher::Verdict::NoMatch);
        const int ambiguous = int(PlateMatcher::Verdict::Ambiguous);
        QTest::newRow("exact") << "ABC-123-D" << none << lot << match << "ABC-123-D";
        QTest::newRow("hyphens lost, lower case") << "abc123d" << none << lot << match << "ABC-123-D";
        QTest::newRow("a blank for a hyphen, one lost") << "abc 123d" << none << lot << match << "ABC-123-D";
        QTest::newRow("a hyphen the reader lost") << "ABC123-D" << none << lot << match << "ABC-123-D";
        QTest::newRow("a hyphen lost where the plate was written down")
            << "ABC-123-D" << none << QStringList{QStringLiteral("ABC-123D")} << match << "ABC-123D";
        // A reading that comes without doubts: the confusions a reader makes are doubts.
        QTest::newRow("a read confusion") << "A8C-I23-D" << none << lot << match << "ABC-123-D";
        QTest::newRow("confusion beats mistake") << "ABC-1O3" << none
                                                 << QStringList{QStringLiteral("ABC-103"), QStringLiteral("ABC-173")} << match
                                                 << "ABC-103";
        // A look-alike car: one character off a visitor's plate is another car.
        QTest::newRow("one character off") << "ABC-124-D" << none << lot << nobody << "";
        QTest::newRow("one character off, the reader sure") << "ABC-124-D" << sure << lot << nobody << "";
        QTest::newRow("one character off, the reader in doubt of it") << "ABC-124-D" << doubtedFour << lot << match << "ABC-123-D";
        QTest::newRow("a confusion the reader was sure of") << "A8C-123-D" << sure << lot << nobody << "";
        QTest::newRow("one character lost") << "ABC-12-D" << none << lot << nobody << "";
        QTest::newRow("one character more") << "ABC-1234-D" << none << lot << nobody << "";
        QTest::newRow("a car nobody inside drives") << "PQR-555-T" << none << lot << nobody << "";
        QTest::newRow("nothing inside") << "ABC-123-D" << none << QStringList() << nobody << "";
        QTest::newRow("an empty reading") << "--" << none << lot << nobody << "";
        // Two plates one letter apart and the reader in doubt between them: neither is named.
        QTest::newRow("no clear winner") << "ABC-123-E" << doubtedLast
                                         << QStringList{QStringLiteral("ABC-123-D"), QStringLiteral("ABC-123-F")} << ambiguous << "";
        // Two visits of the same car are one answer.
        QTest::newRow("the same plate twice") << "ABC-123-D" << none
                                              << QStringList{QStringLiteral("ABC-123-D"), QStringLiteral("abc123d")} << match
                                              << "ABC-123-D";
        // Hyphens elsewhere make another plate: a character never moves between groups, so
        // a B read for 8 does not make the visitor whose plate has the 2 in the other group.
        QTest::newRow("twins grouped differently") << "RWW-222-B" << none << QStringList{QStringLiteral("RWW-22-28")} << nobody
                                                   << "";
        QTest::newRow("twins grouped differently, both inside")
            << "RWW-222-B" << none << QStringList{QStringLiteral("RWW-22-28"), QStringLiteral("RWW-222-B")} << match
            << "RWW-222-B";
        // Two plates inside that only a confusion tells apart: a reading names neither.
        QTest::newRow("not clearly nearer") << "XYZ-123" << none
                                            << QStringList{QStringLiteral("XYZ-123"), QStringLiteral("XYZ-I23")} << ambiguous << "";
    }

    void match()
    {
        QFETCH(QString, reading);
        QFETCH(QStringList, doubts);
        QFETCH(QStringList, inside);
        QFETCH(int, verdict);
        QFETCH(QString, plate);
        QList<PlateMatcher::Candidate> candidates;
        for (qsizetype i = 0; i < inside.size(); ++i)
            candidates.append({100 + i, inside.at(i)});
        const auto result = PlateMatcher::match(reading, candidates, doubts);
        QCOMPARE(int(result.verdict), verdict);
        QCOMPARE(result.plate, plate);
        if (result.verdict == PlateMatcher::Verdict::Match)
            QCOMPARE(result.visitorId, 100 + inside.indexOf(plate));
    }

    void formatOf_data()
    {
        QTest::addColumn<QString>("plate");
        QTest::addColumn<QString>("format");
        QTest::newRow("the country's") << "ABC-123-D" << "LLL-DDD-L";
        QTest::newRow("another site's") << "JKL-4567" << "LLL-DDDD";
        QTest::newRow("blanks and hyphens are one") << "abc 12 - 3" << "LLL-DD-D";
        QTest::newRow("no separators") << "XYZ987" << "LLLDDD";
        QTest::newRow("a character no plate has") << "ÑU-12" << "";
        QTest::newRow("nothing") << "" << "";
    }

    void formatOf()
    {
        QFETCH(QString, plate);
        QFETCH(QString, format);
        QCOMPARE(PlateReader::formatOf(plate), format);
    }

    void readsAPlate_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QString>("expected");
        const QStringList country;
        QTest::newRow("640x480") << gateWithPlate(QStringLiteral("ABC-123-D")) << country << "ABC-123-D";
        QTest::newRow("1920x1080") << gateWithPlate(QStringLiteral("XYZ-98-76"), QSize(1920, 1080)) << country << "XYZ-98-76";
        QTest::newRow("short format") << gateWithPlate(QStringLiteral("456-KLM")) << country << "456-KLM";
        // The format says where the groups end and which characters are letters.
        QTest::newRow("hyphens from the format") << gateWithPlate(QStringLiteral("ABC123D")) << country << "ABC-123-D";
        QTest::newRow("a shape the site lists") << gateWithPlate(QStringLiteral("JKL-4567")) << QStringList{QStringLiteral("LLL-DDDD")}
                                               << "JKL-4567";
        QTest::newRow("no border, on a white car")
            << gate(QSize(640, 480), {{QStringLiteral("RWM-551-K"), QRect(250, 340, 150, 66), Plate::NoBorder}},
                    QColor(236, 236, 236))
            << country << "RWM-551-K";
        QTest::newRow("a shadow across it")
            << gate(QSize(640, 480), {{QStringLiteral("PKN-73-28"), QRect(240, 330, 170, 76), Plate::Shadowed}}) << country
            << "PKN-73-28";
        // A J's hook and a thin 1 at the ends of a row of marks found with no border to go by.
        QTest::newRow("a J first and a 1 last, no border")
            << gate(QSize(1920, 1080),
                    {{QStringLiteral("JKM-32-91"), QRect(810, 770, 390, 170), Plate::NoBorder, QStringLiteral("B612")}},
                    QColor(236, 236, 236))
            << country << "JKM-32-91";
        // A tall face's first and last stems stand by the frame's sides, and are no frame.
        QTest::newRow("stems by the frame")
            << gate(QSize(1920, 1080),
                    {{QStringLiteral("837-RHV"), QRect(900, 753, 313, 140), Plate::Tall, QStringLiteral("Liberation Sans Narrow")}})
            << country << "837-RHV";
        // A pole's narrow shadow across the plate: the plate's white on either side of it is
        // its white, and the characters in the shadow stand out of it as well.
        QTest::newRow("a pole's shadow across it")
            << gate(QSize(640, 480), {{QStringLiteral("472-ZEP"), QRect(250, 340, 120, 56), Plate::Pole, QStringLiteral("Roboto Condensed")}})
            << country << "472-ZEP";
        // The car at the gate, not the one behind it: lowest and largest first.
        QTest::newRow("two cars")
            << gate(QSize(640, 480),
                    {{QStringLiteral("XCV-664-B"), QRect(60, 200, 110, 48), {}}, {QStringLiteral("NTR-290-E"), QRect(260, 360, 150, 66), {}}})
            << country << "NTR-290-E";
        // A sign with letters above the plate is no plate.
        QTest::newRow("a sticker above it")
            << gate(QSize(640, 480),
                    {{QStringLiteral("SPORT"), QRect(250, 250, 150, 60), {}}, {QStringLiteral("GHT-18-05"), QRect(250, 360, 150, 66), {}}})
            << country << "GHT-18-05";
    }

    void readsAPlate()
    {
        QFETCH(QImage, picture);
        QFETCH(QStringList, formats);
        QFETCH(QString, expected);
        QString why;
        auto reader = PlateReader::create(&why);
        if (!reader)
            QSKIP(qPrintable(why));
        const auto reading = reader->read(picture, formats);
        QVERIFY(reading);
        QCOMPARE(reading->text, expected);
        QCOMPARE(reading->doubts.size(), reading->text.size());
        QVERIFY(reading->where.isValid());
    }

    // What fits no plate format is not read as a plate: a sign, a sticker, a plate of a
    // shape the site does not list.
    void readsNoSignAsAPlate_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::newRow("a sticker alone") << gate(QSize(640, 480), {{QStringLiteral("SPORT"), QRect(250, 340, 150, 66), {}}});
        QTest::newRow("a shape nobody lists") << gateWithPlate(QStringLiteral("JKL-4567"));
        // The plate at the gate cannot be read (mud, a towel): the car behind it, higher and
        // smaller, is not read instead, its visitor is not the one leaving.
        QTest::newRow("the car behind one that cannot be read")
            << gate(QSize(640, 480),
                    {{QStringLiteral("XCV-664-B"), QRect(60, 200, 110, 48), {}}, {QStringLiteral("WMWMWMW"), QRect(260, 360, 150, 66), {}}});
    }

    void readsNoSignAsAPlate()
    {
        QFETCH(QImage, picture);
        QString why;
        auto reader = PlateReader::create(&why);
        if (!reader)
            QSKIP(qPrintable(why));
        const auto reading = reader->read(picture);
        QVERIFY2(!reading, reading ? qPrintable(reading->text) : "");
    }

    // A car one character off a visitor inside, read clearly: the reader was sure of every
    // character, so the visitor it resembles is not named.
    void namesNoVisitorALookalikeResembles_data()
    {
        QTest::addColumn<QString>("car");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("visitor");
        QTest::newRow("7 for 1") << "SKU-70-92" << "DejaVu Sans Mono" << "SKU-10-92";
        QTest::newRow("W for N") << "WEE-06-55" << "Roboto Condensed" << "NEE-06-55";
        QTest::newRow("E for F") << "BDE-806-E" << "DejaVu Sans" << "BDE-806-F";
        QTest::newRow("3 for 8") << "361-LPT" << "Liberation Sans Narrow" << "861-LPT";
    }

    void namesNoVisitorALookalikeResembles()
    {
        QFETCH(QString, car);
        QFETCH(QString, family);
        QFETCH(QString, visitor);
        QString why;
        auto reader = PlateReader::create(&why);
        if (!reader)
            QSKIP(qPrintable(why));
        for (const QSize size : {QSize(640, 480), QSize(1920, 1080)}) {
            const int w = size.width() / 4;
            const QRect where(size.width() / 2 - w / 2, size.height() * 7 / 10, w, w * 2 / 5);
            const auto reading = reader->read(gate(size, {{car, where, Plate::Bordered, family}}));
            QVERIFY2(reading, qPrintable(car));
            const auto result = PlateMatcher::match(reading->text, {{7, visitor}}, reading->doubts);
            QVERIFY2(result.verdict != PlateMatcher::Verdict::Match,
                     qPrintable(QStringLiteral("%1 read %2 (%3)").arg(car, reading->text, reading->doubts.join(QLatin1Char('|')))));
        }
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
