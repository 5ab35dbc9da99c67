// The page "SALIDAS" over the main screen, against the simulated site and a journal on a
// real disk, on a clock the tests move: what it shows of the booth's exits, how a long day
// opens, and a refusal that stays until the guard has read it.

#include "main_screen_test.h"
#include "camera_snapshot_server.h"
#include "providers/exits.h"
#include "providers/visitors_list_provider.h"
#include "test_clock.h"
#include "test_site.h"
#include "views/journal/journal_page.h"
#include "views/main/header_bar.h"
#include "views/visitors/image_zoom.h"
#include "views/visitors/visitor_list_view.h"
#include "views/visitors/visitor_row.h"
#include "widgets/button.h"
#include "widgets/exits_chart.h"
#include "widgets/utils.h"
#include "widgets/notice.h"
#include "widgets/zoomable_image_view.h"

#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QToolButton>
#include <QAccessible>
#include <QtTest>

#include <numeric>

using namespace std::chrono_literals;

namespace {
// Its own camera user: tests run side by side share one credential store, keyed by
// address and user.
const QString kUser = QStringLiteral("salidas");
const QString kPassword = QStringLiteral("p@ss:w0rd");

// A gate camera's picture at full size.
QByteArray fullSizePicture()
{
    QImage picture(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 1920, 1080);
    sky.setColorAt(0, QColor(40, 60, 90));
    sky.setColorAt(1, QColor(200, 190, 170));
    painter.fillRect(picture.rect(), sky);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(120);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("PUERTA 1"));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 85);
    return bytes;
}

QString textOf(QWidget *entry)
{
    return entry->findChild<QLabel *>(QStringLiteral("journalEntryText"))->accessibleName();
}
} // namespace

class TstJournalPage : public MainScreenTest
{
    Q_OBJECT

private:
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();

    // The records of another day, written as the program writes them.
    qint64 addRecord(qint64 visitor, const QString &name, const QDateTime &at, ExitJournal::State state,
                     const QByteArray &picture = {})
    {
        ExitJournal &journal = m_fx.services().journal();
        if (!awaitTask(journal.open()))
            return 0;
        const auto id = awaitTask(journal.add({visitor, name, QStringLiteral("ABC-123"), QStringLiteral("Casa 1"), at, picture, {}, {}}));
        if (!id)
            return 0;
        if (state != ExitJournal::State::Pending)
            awaitTask(journal.setState(*id, state));
        return *id;
    }
    JournalPage *openJournal()
    {
        QTest::keyClick(m_fx.window(), Qt::Key_F3);
        if (!QTest::qWaitFor([this] { return m_fx.stack()->top()->objectName() == QStringLiteral("journalPage"); }))
            return nullptr;
        auto *page = static_cast<JournalPage *>(m_fx.stack()->top());
        return QTest::qWaitFor([page] { return page->isComplete(); }, 30000) ? page : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fx.start({.cameraUser = kUser, .cameraPassword = kPassword, .clock = m_clock}));
    }

    void init() { m_fx.setUp(); }
    void cleanup() { m_fx.tearDown(); }

    // The booth's exits of the day: the header counts those that wait, F3 (or "SALIDAS") opens
    // them, the waiting one on top; a picture opens full size; Escape walks back.
    void theJournalPageShowsTheBoothsExits()
    {
        showMain(QSize(1366, 860));
        VisitorListView *list = m_page->visitors()->list();
        QTest::mouseClick(list->rowWidget(1)->exitButton(), Qt::LeftButton); // 4712, registered
        QTRY_COMPARE(m_page->visitors()->exitNotice()->text(), QStringLiteral("Salida registrada: José Martínez Peña"));
        QTRY_COMPARE(m_fx.stack()->depth(), 1);
        QLabel *pending = m_page->header()->pendingExits();
        QVERIFY(!pending->isVisible());
        // The site reads the next exit and drops it, and goes on failing: it waits.
        m_fx.site().setFault(SiteServer::Fault::CloseConnection);
        QCOMPARE(list->rowWidget(0)->visitorId(), 4711);
        QTest::mouseClick(list->rowWidget(0)->exitButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(pending->isVisible(), 20000);
        QCOMPARE(pending->text(), QStringLiteral("1 salida pendiente de envío"));
        QCOMPARE(pending->accessibleName(), pending->text());
        QCOMPARE(HeaderBar::pendingText(3), QStringLiteral("3 salidas pendientes de envío"));
        QTRY_COMPARE(m_fx.stack()->depth(), 1);

        QTest::keyClick(m_fx.window(), Qt::Key_F3);
        QTRY_COMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("journalPage"));
        auto *journal = static_cast<JournalPage *>(m_fx.stack()->top());
        QTRY_COMPARE(journal->entries().size(), 2);
        QVERIFY2(textOf(journal->entries()[0]).contains(QStringLiteral("Ana Ruiz Delgado")), qPrintable(textOf(journal->entries()[0])));
        QVERIFY(textOf(journal->entries()[0]).endsWith(QStringLiteral("Pendiente de envío")));
        QVERIFY(textOf(journal->entries()[1]).contains(QStringLiteral("José Martínez Peña")));
        QVERIFY(textOf(journal->entries()[1]).endsWith(QStringLiteral("Registrada")));
        auto *picture = journal->entries()[0]->findChild<QToolButton *>();
        QVERIFY(picture);
        QCOMPARE(picture->accessibleName(), QStringLiteral("Foto de la salida de Ana Ruiz Delgado"));
        QCOMPARE(picture->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        picture->setFocus();
        QTest::keyClick(picture, Qt::Key_Return);
        QTRY_COMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("imageZoom"));
        QVERIFY(!static_cast<ImageZoom *>(m_fx.stack()->top())->view()->image().isNull());
        QTest::keyClick(m_fx.stack()->top(), Qt::Key_Escape);
        QTRY_COMPARE(m_fx.stack()->top(), journal);
        QTest::keyClick(journal, Qt::Key_Escape);
        QTRY_COMPARE(m_fx.stack()->top(), m_page);
        // F3 over another page opens nothing more.
        QTest::mouseClick(m_page->header()->findChild<QWidget *>(QStringLiteral("journalButton"))->findChild<ButtonFace *>(),
                          Qt::LeftButton);
        QTRY_COMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("journalPage"));
        QTest::keyClick(m_fx.window(), Qt::Key_F3);
        QCoreApplication::processEvents();
        QCOMPARE(m_fx.stack()->depth(), 2);
    }

    // A long day opens at once and light: each entry's small picture is the thumbnail kept
    // with its record, or the picture decoded at that size, never the day's pictures whole;
    // the full picture is read only when the guard opens it.
    void aDayOfExitsOpensAtTheirSmallPictures()
    {
        const QByteArray picture = fullSizePicture();
        const QDateTime now = m_clock->currentDateTime();
        for (int i = 0; i < 30; ++i) {
            const qint64 id = addRecord(90000 + i, QStringLiteral("Visita %1").arg(i), now.addSecs(-60 * (i + 1)),
                                        ExitJournal::State::Registered, picture);
            QVERIFY(id);
            if (i % 2 == 0) // the program keeps one with each exit; an older one has none
                QVERIFY(awaitTask(m_fx.services().journal().setThumbnail(id, QByteArray())));
        }
        showMain(QSize(1280, 800));
        JournalPage *page = openJournal();
        QVERIFY(page);
        QCOMPARE(page->entries().size(), 30);
        for (QWidget *entry : page->entries()) {
            auto *button = entry->findChild<QToolButton *>();
            QVERIFY2(button, qPrintable(textOf(entry)));
            const QSize icon = button->icon().availableSizes().value(0);
            QVERIFY2(!icon.isEmpty() && icon.width() <= 120 && icon.height() <= 68,
                     qPrintable(QStringLiteral("%1: %2x%3").arg(textOf(entry)).arg(icon.width()).arg(icon.height())));
        }
        m_fx.window()->grab().save(artefact(QStringLiteral("journal-page.png")));
        auto *first = page->entries().first()->findChild<QToolButton *>();
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Space);
        QTRY_COMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("imageZoom"));
        QCOMPARE(static_cast<ImageZoom *>(m_fx.stack()->top())->view()->image().size(), QSize(1920, 1080));
    }

    // Every exit that waits is on the page, however old (the header counts it, the page must
    // show it); an entry stamped by a clock that was a year off says its year.
    void everyWaitingExitIsShownAndAWrongYearIsSaid()
    {
        const QDateTime now = m_clock->currentDateTime();
        QVERIFY(addRecord(4711, QStringLiteral("Ana Ruiz Delgado"), now.addDays(-3), ExitJournal::State::Pending));
        QVERIFY(addRecord(4712, QStringLiteral("José Martínez Peña"), now.addDays(-3), ExitJournal::State::Registered));
        QVERIFY(addRecord(4713, QStringLiteral("María Fernanda López"), now.addYears(1), ExitJournal::State::Registered));
        QVERIFY(addRecord(4714, QStringLiteral("Carlos Ñúñez Ortega"), now.addSecs(-600), ExitJournal::State::Registered));
        QVERIFY(awaitTask(SharedObjects::read<Exits>().open()));
        showMain(QSize(1024, 768));
        QTRY_COMPARE(m_page->header()->pendingExits()->text(), QStringLiteral("1 salida pendiente de envío"));
        JournalPage *page = openJournal();
        QVERIFY(page);
        QStringList shown;
        for (QWidget *entry : page->entries())
            shown << textOf(entry);
        QVERIFY2(shown.size() == 3, qPrintable(shown.join(QLatin1Char('\n'))));
        QVERIFY2(shown[0].startsWith(QStringLiteral("Ana Ruiz Delgado, ")) && shown[0].endsWith(QStringLiteral("Pendiente de envío")),
                 qPrintable(shown.join(QLatin1Char('\n'))));
        const QString nextYear = QString::number(now.addYears(1).date().year());
        QVERIFY2(shown[1].startsWith(QStringLiteral("María Fernanda López, ")) && shown[1].contains(nextYear), qPrintable(shown[1]));
        QVERIFY2(shown[2].startsWith(QStringLiteral("Carlos Ñúñez Ortega, ")) && !shown[2].contains(nextYear)
                     && !shown[2].contains(QString::number(now.date().year())),
                 qPrintable(shown[2]));
        m_fx.window()->grab().save(artefact(QStringLiteral("journal-page-1024x768.png")));
    }

    // Above the list, what the 24 clock hours up to this one came to: the totals in words and
    // a chart by the hour, both read by a screen reader as they are shown. An exit of before
    // is on the list when it waits, and counted in neither.
    void theLastDayIsSummedUp()
    {
        const QDateTime now = m_clock->currentDateTime();
        const QDateTime hour(now.date(), QTime(now.time().hour(), 0));
        QVERIFY(addRecord(4711, QStringLiteral("Ana Ruiz Delgado"), hour.addSecs(-2 * 3600 + 300), ExitJournal::State::Registered));
        QVERIFY(addRecord(4712, QStringLiteral("José Martínez Peña"), hour.addSecs(-2 * 3600 + 600), ExitJournal::State::Registered));
        QVERIFY(addRecord(4713, QStringLiteral("María Fernanda López"), hour.addSecs(-20 * 3600), ExitJournal::State::RegisteredSeenInList));
        QVERIFY(addRecord(4714, QStringLiteral("Carlos Ñúñez Ortega"), hour.addSecs(60).addSecs(-60), ExitJournal::State::WithoutList));
        QVERIFY(addRecord(4715, QStringLiteral("Luis Pérez"), now.addDays(-3), ExitJournal::State::Pending));
        QVERIFY(addRecord(4716, QStringLiteral("Rosa Díaz"), hour.addSecs(-25 * 3600), ExitJournal::State::Registered));
        QVERIFY(awaitTask(SharedObjects::read<Exits>().open()));
        showMain(QSize(1024, 768));
        JournalPage *page = openJournal();
        QVERIFY(page);
        const QString from = Utils::dayAndTime(hour.addSecs(-23 * 3600), now);
        QCOMPARE(page->totals()->text(),
                 QStringLiteral("Últimas 24 horas (desde %1): 4 salidas — 2 registradas, 1 vista en la lista, 0 rechazadas, 0 pendientes, "
                                "1 sin lista. 4 sin imagen de la cámara.")
                     .arg(from));
        QCOMPARE(page->totals()->accessibleName(), page->totals()->text());
        QVERIFY(page->totals()->isVisible());

        ExitsChart *chart = page->chart();
        QVERIFY(chart->isVisible());
        QCOMPARE(chart->accessibleName(), QStringLiteral("Salidas por hora, últimas 24 horas"));
        QCOMPARE(chart->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(chart);
        QVERIFY(read);
        QCOMPARE(read->role(), QAccessible::Chart);
        const ExitsChartData &data = chart->data();
        QCOMPARE(data.counts.size(), 24);
        QCOMPARE(data.labels.size(), 24);
        QCOMPARE(data.counts.last(), 1);   // this hour's car not on the list
        QCOMPARE(data.counts[21], 2);      // two hours ago
        QCOMPARE(data.counts[3], 1);       // twenty hours ago
        QCOMPARE(std::accumulate(data.counts.cbegin(), data.counts.cend(), 0), 4);
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        QCOMPARE(data.labels.last(), english.toString(hour, QStringLiteral("h AP")));
        QCOMPARE(chart->accessibleDescription(),
                 QStringLiteral("%1: 1, %2: 2, %3: 1")
                     .arg(data.labels[3], data.labels[21], data.labels[23]));
        QCOMPARE(read->text(QAccessible::Description), chart->accessibleDescription());
        // The waiting one of three days ago is still on the list.
        QCOMPARE(page->entries().size(), 5);
        QTRY_VERIFY(page->entries().last()->isVisible()); // shown at the next turn of the loop
        m_fx.window()->grab().save(artefact(QStringLiteral("journal-summary-1024x768.png")));
    }

    // A kept exit that the site refuses when it goes again: the "Error" dialog says so over
    // whatever page is shown, and stays there until the guard acknowledges it, whatever is
    // told meanwhile; back on the list, the visitor's row says it was refused and may be
    // registered again.
    void aKeptExitRefusedIsToldUntilTheGuardHasReadIt()
    {
        showMain(QSize(1366, 860));
        VisitorListView *list = m_page->visitors()->list();
        m_fx.site().setFault(SiteServer::Fault::CloseConnection);
        for (const int row : {0, 1}) {
            QTest::mouseClick(list->rowWidget(row)->exitButton(), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(SharedObjects::read<Exits>().pendingCount(), row + 1, 20000);
            QTRY_COMPARE(m_fx.stack()->depth(), 1);
        }
        m_fx.site().setFault(SiteServer::Fault::None);
        m_fx.site().refuseExitsOf(4711, 409);
        JournalPage *page = openJournal();
        QVERIFY(page);
        m_clock->advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(SharedObjects::read<Exits>().pendingCount(), 0, 20000);
        QTRY_COMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("errorDialog"));
        const QString said = m_fx.stack()->top()->findChild<QLabel *>(QStringLiteral("alertMessage"))->text();
        QCOMPARE(said, QStringLiteral("La salida guardada de Ana Ruiz Delgado no se registró: el servidor respondió con el "
                                      "código 409. Regístrela de nuevo."));
        // The delivery of the other, told meanwhile, leaves it where it is.
        QTRY_COMPARE(m_page->visitors()->exitNotice()->text(),
                     QStringLiteral("Salida guardada en la caseta, ya registrada: José Martínez Peña"));
        // The page follows both where they stand.
        const auto entryOf = [page](const QString &name) -> QString {
            for (QWidget *entry : page->entries()) {
                if (textOf(entry).startsWith(name))
                    return textOf(entry);
            }
            return {};
        };
        QTRY_VERIFY(entryOf(QStringLiteral("Ana Ruiz Delgado")).endsWith(QStringLiteral("Rechazada (código 409)")));
        QTRY_VERIFY(entryOf(QStringLiteral("José Martínez Peña")).endsWith(QStringLiteral("Registrada")));
        m_clock->advance(60s);
        QTest::qWait(100);
        QCOMPARE(m_fx.stack()->top()->objectName(), QStringLiteral("errorDialog"));
        m_fx.window()->grab().save(artefact(QStringLiteral("journal-refused.png")));
        QTest::keyClick(m_fx.stack()->top(), Qt::Key_Return);
        QTRY_COMPARE(m_fx.stack()->top(), page);
        QTest::keyClick(page, Qt::Key_Escape);
        QTRY_COMPARE(m_fx.stack()->top(), m_page);
        VisitorRow *row = list->rowWidget(0);
        QCOMPARE(row->visitorId(), 4711);
        QCOMPARE(row->pendingMark()->text(), QStringLiteral("Salida rechazada por el servidor (código 409)"));
        QVERIFY(row->pendingMark()->isVisible());
        QVERIFY(row->exitButton()->isEnabled());
    }
};

QTEST_MAIN(TstJournalPage)
#include "tst_journal_page.moc"
