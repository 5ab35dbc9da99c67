// The page stack, the wait and error dialogs, the screen wrapper and the date text, in a
// real widget tree (offscreen).

#include "app/page_stack.h"
#include "app/utils.h"
#include "widgets/alert_dialog.h"
#include "widgets/stateful_wrapper.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TstScreenFoundations : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;
    PageStack *m_stack = nullptr;
    QWidget *m_home = nullptr;

    QStringList pages() const
    {
        QStringList names;
        for (int i = 0; i < m_stack->depth(); ++i)
            names << m_stack->pageAt(i)->objectName();
        return names;
    }

private slots:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        m_stack = new PageStack(m_window.get());
        m_stack->resize(800, 600);
        m_home = new QWidget;
        m_home->setObjectName(QStringLiteral("home"));
        m_stack->push(m_home);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    void waitMessage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << "" << "Espera...";
        QTest::newRow("one blank") << " " << " ";
        QTest::newRow("text") << "Obteniendo visitas..." << "Obteniendo visitas...";
    }

    void waitMessage()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        Utils::instance().showWaitDialog(m_home, message);
        auto *dialog = qobject_cast<WaitDialog *>(m_stack->top());
        QVERIFY(dialog);
        QCOMPARE(dialog->message(), shown);
        QVERIFY(!dialog->findChild<QPushButton *>());
        QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("alertTitle")));
    }

    void operatorCannotCloseTheWaitDialog()
    {
        Utils::instance().showWaitDialog(m_home, QStringLiteral("Registrando salida..."));
        QTest::qWait(50);
        QTest::keyClick(m_stack->top(), Qt::Key_Escape);
        QTest::mouseClick(m_stack, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(m_stack->depth(), 2);
        // And the page below gets no click while it is up.
        auto *button = new QPushButton(QStringLiteral("abajo"), m_home);
        button->setGeometry(0, 0, 100, 40);
        button->show();
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::mouseClick(m_window.get()->childAt(10, 10), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(clicked.count(), 0);
    }

    void dismissBeforeTheFirstFrame()
    {
        Utils::instance().showWaitDialog(m_home);
        Utils::instance().dismissWaitDialog(m_home);
        QCOMPARE(pages(), QStringList{"home"});
    }

    void twoShowsOneDismiss()
    {
        Utils::instance().showWaitDialog(m_home);
        Utils::instance().showWaitDialog(m_home);
        Utils::instance().dismissWaitDialog(m_home);
        QCOMPARE(pages(), (QStringList{"home", "waitDialog"}));
    }

    void dismissLeavesPagesAboveTheWaitDialog()
    {
        Utils::instance().showWaitDialog(m_home);
        Utils::instance().showErrorDialog(m_home, QStringLiteral("Credenciales incorrectas"));
        Utils::instance().dismissWaitDialog(m_home);
        QCOMPARE(pages(), (QStringList{"home", "errorDialog"}));
        Utils::instance().dismissWaitDialog(m_home); // no wait dialog left: nothing happens
        QCOMPARE(pages(), (QStringList{"home", "errorDialog"}));
    }

    void dismissWithOnlyTheMainPage()
    {
        Utils::instance().dismissWaitDialog(m_home);
        QCOMPARE(pages(), QStringList{"home"});
    }

    void dismissFromAScreenThatIsGone()
    {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("picture"));
        m_stack->push(page);
        QPointer<QWidget> context(page);
        Utils::instance().showWaitDialog(page);
        m_stack->remove(page);
        Utils::instance().dismissWaitDialog(context);
        QCOMPARE(pages(), (QStringList{"home", "waitDialog"}));
    }

    void errorDialogCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("OK") << "ok";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("click outside") << "outside";
    }

    void errorDialogCloses()
    {
        QFETCH(QString, how);
        Utils::instance().showErrorDialog(m_home, QStringLiteral("Puerto relay incorrecto"));
        QWidget *dialog = m_stack->top();
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("alertTitle"))->text(), QStringLiteral("Error"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("alertMessage"))->text(), QStringLiteral("Puerto relay incorrecto"));
        QTest::qWait(50);
        if (how == QLatin1String("ok"))
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("alertOk")), Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(m_stack->childAt(5, 5), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(pages(), QStringList{"home"});
    }

    void dateText_data()
    {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QString>("text");
        QTest::newRow("afternoon") << QDateTime(QDate(2024, 3, 5), QTime(15, 7)) << "Tue 5 Mar 2024 3:07 PM";
        QTest::newRow("midnight") << QDateTime(QDate(2025, 1, 1), QTime(0, 5)) << "Wed 1 Jan 2025 12:05 AM";
        QTest::newRow("noon") << QDateTime(QDate(2024, 12, 31), QTime(12, 0)) << "Tue 31 Dec 2024 12:00 PM";
        const QDateTime utc(QDate(2024, 5, 1), QTime(8, 30), Qt::UTC);
        QTest::newRow("universal time shown local")
            << utc << QLocale(QLocale::English, QLocale::UnitedStates).toString(utc.toLocalTime(), QStringLiteral("ddd d MMM yyyy h:mm AP"));
        QTest::newRow("none") << QDateTime() << "-----";
    }

    void dateText()
    {
        QFETCH(QDateTime, dateTime);
        QFETCH(QString, text);
        QCOMPARE(Utils::dateTimeToString(dateTime.isValid() ? std::optional(dateTime) : std::nullopt), text);
    }

    void wrapperRunsTheNewestInitOnceAfterTheFirstFrame()
    {
        QStringList calls;
        auto *wrapper = new StatefulWrapper([&] { calls << "init 1"; }, [&] { calls << "dispose 1"; }, new QLabel("x"));
        wrapper->setActions([&] { calls << "init 2"; }, [&] { calls << "dispose 2"; });
        m_stack->push(wrapper);
        QCOMPARE(calls, QStringList());
        QTRY_VERIFY(wrapper->initialised());
        for (int i = 0; i < 5; ++i) {
            m_window->resize(800 + i * 10, 600);
            wrapper->repaint();
        }
        QTest::qWait(30);
        QCOMPARE(calls, QStringList{"init 2"});
        wrapper->setActions([&] { calls << "init 3"; }, [&] { calls << "dispose 3"; });
        m_stack->pop();
        QTRY_COMPARE(calls, (QStringList{"init 2", "dispose 3"}));
    }

    void wrapperWithoutDispose()
    {
        int inits = 0;
        auto *wrapper = new StatefulWrapper([&] { ++inits; }, {}, new QLabel("x"));
        m_stack->push(wrapper);
        QTRY_COMPARE(inits, 1);
        m_stack->pop();
        QTest::qWait(10);
        QCOMPARE(inits, 1);
    }
};

QTEST_MAIN(TstScreenFoundations)
#include "tst_screen_foundations.moc"
