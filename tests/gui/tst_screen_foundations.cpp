// The page stack, the wait and error dialogs, the screen wrapper and the date text, in a
// real widget tree (offscreen).

#include "app/services.h"
#include "widgets/action_runner.h"
#include "widgets/page_stack.h"
#include "widgets/utils.h"
#include "widgets/alert_dialog.h"
#include "widgets/stateful_wrapper.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

#include <QCoroTimer>

#include <optional>

// Puts a PageStack in a shown window and checks which pages the dialogs, the action runner and the
// stateful wrapper add to it or take away. Qt Test calls init before and cleanup after each data
// row, so every row starts from a new stack holding only "home". Dialogs opened through Utils
// become pages on that stack, so many checks compare the list of page names, bottom first. The
// date tests feed tables of values to static Utils functions and leave the widgets alone.
class TstScreenFoundations : public QObject
{
    Q_OBJECT

private:
    // One instance serves every row, while the window is rebuilt each time. Declared before
    // m_window, it is also destroyed after it.
    Services m_services;
    // Owns the widget tree. m_stack is a plain pointer into it, so it is stale between cleanup and
    // the next init.
    std::unique_ptr<QWidget> m_window;
    PageStack *m_stack = nullptr;
    QWidget *m_home = nullptr;

    // Index 0 is the bottom page, so with one error dialog up the result is "home", "errorDialog".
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
        // No layout manages the stack here, so it gets the window's size by hand.
        m_stack->resize(800, 600);
        m_home = new QWidget;
        m_home->setObjectName(QStringLiteral("home"));
        m_stack->push(m_home);
        m_window->show();
        // The tests below send clicks, move focus and wait for a first paint, all of which need a
        // window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Runs after the test function has returned, so handles local to a test have already closed
    // their dialogs while the stack still existed.
    void cleanup() { m_window.reset(); }

    // Only a message of length zero gets the default text. A single blank is shown as it is, so
    // the choice must not trim first.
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
        // The handle keeps the dialog open and closes it when destroyed, so it needs a name. A
        // discarded temporary would be gone before the next line.
        const WaitDialogHandle wait = Utils::instance().showWaitDialog(m_home, message);
        auto *dialog = qobject_cast<WaitDialog *>(m_stack->top());
        QVERIFY(dialog);
        QCOMPARE(dialog->message(), shown);
        QVERIFY(!dialog->findChild<QPushButton *>());
        QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("alertTitle")));
    }

    void operatorCannotCloseTheWaitDialog()
    {
        const WaitDialogHandle wait = Utils::instance().showWaitDialog(m_home, QStringLiteral("Registrando salida..."));
        QTest::qWait(50);
        QTest::keyClick(m_stack->top(), Qt::Key_Escape);
        QTest::mouseClick(m_stack, Qt::LeftButton, {}, QPoint(5, 5));
        // The same two gestures close an error dialog (see errorDialogCloses). Here both pages
        // must remain: home and the wait dialog.
        QCOMPARE(m_stack->depth(), 2);
        // And the page below gets no click while it is up.
        auto *button = new QPushButton(QStringLiteral("abajo"), m_home);
        button->setGeometry(0, 0, 100, 40);
        button->show();
        QSignalSpy clicked(button, &QPushButton::clicked);
        // childAt picks the topmost widget over the button's area, as a real click would. Clicking
        // the button directly would bypass whatever covers it.
        QTest::mouseClick(m_window.get()->childAt(10, 10), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(clicked.count(), 0);
    }

    void keysNeverReachThePageBelowADialog_data()
    {
        QTest::addColumn<bool>("waitDialog");
        QTest::newRow("wait dialog") << true;
        QTest::newRow("error dialog") << false;
    }

    // Focus starts on a button of the page below, a dialog opens, and keys are sent both by way of
    // the focus and straight at the page. Once the dialog closes, the same button must have the
    // focus and work again.
    void keysNeverReachThePageBelowADialog()
    {
        QFETCH(bool, waitDialog);
        auto *layout = new QVBoxLayout(m_home);
        auto *field = new QLineEdit(m_home);
        auto *button = new QPushButton(QStringLiteral("Reg. salida"), m_home);
        layout->addWidget(field);
        layout->addWidget(button);
        // QApplication::focusWidget() is null while no window of the program is active, so the
        // focus checks need this first.
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        button->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), button);
        QSignalSpy clicked(button, &QPushButton::clicked);

        // An optional lets the test close the wait dialog at a chosen moment. It stays empty in
        // the error dialog row, which is how the end of the test tells the two apart.
        std::optional<WaitDialogHandle> wait;
        if (waitDialog)
            wait = Utils::instance().showWaitDialog(m_home, QStringLiteral("Registrando salida..."));
        else
            Utils::instance().showErrorDialog(m_home, QStringLiteral("Credenciales incorrectas"));
        QWidget *dialog = m_stack->top();
        // The focus is read again on each turn because every Tab may move it.
        for (int i = 0; i < 4; ++i) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus && !m_home->isAncestorOf(focus));
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        // The loop checks before each Tab, so the place where the last one landed is checked here.
        QVERIFY(!m_home->isAncestorOf(QApplication::focusWidget()));
        // Even keys sent straight at the page below are not taken.
        QTest::keyClick(button, Qt::Key_Space);
        QTest::keyClicks(field, QStringLiteral("abc"));
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(field->text(), QString());

        // A wait dialog closes through its handle. showErrorDialog leaves the test no handle, so
        // that page is removed by pointer.
        if (wait)
            wait.reset();
        else
            m_stack->remove(dialog);
        QCOMPARE(QApplication::focusWidget(), button); // the focus comes back where it was
        QTest::keyClick(button, Qt::Key_Space);
        // The count is exactly 1: the Space sent while the dialog was up was dropped, not held
        // back for later.
        QCOMPARE(clicked.count(), 1);
    }

    void eachOperationClosesItsOwnWaitDialog()
    {
        std::optional<WaitDialogHandle> fetch = Utils::instance().showWaitDialog(m_home, QStringLiteral("Obteniendo visitas..."));
        std::optional<WaitDialogHandle> exit = Utils::instance().showWaitDialog(m_home, QStringLiteral("Registrando salida..."));
        Utils::instance().showErrorDialog(m_home, QStringLiteral("x"));
        fetch.reset(); // the first one, from under the other two
        QCOMPARE(pages(), (QStringList{"home", "waitDialog", "errorDialog"}));
        // Both wait dialogs share one object name, so only the message tells which of them is
        // left.
        QCOMPARE(qobject_cast<WaitDialog *>(m_stack->pageAt(1))->message(), QStringLiteral("Registrando salida..."));
        QVERIFY(exit->isOpen());
        WaitDialogHandle moved = std::move(*exit); // a handle handed on keeps its dialog open
        // The optional still held a moved-from handle. Destroying that must not close the dialog,
        // which now belongs to moved.
        exit.reset();
        QCOMPARE(pages(), (QStringList{"home", "waitDialog", "errorDialog"}));
        QVERIFY(moved.isOpen());
        moved = WaitDialogHandle(); // replaced: the dialog it held closes
        QCOMPARE(pages(), (QStringList{"home", "errorDialog"}));
    }

    // No event loop turns between opening and closing, so the handle's destructor has to take the
    // page off the stack at once, even though the dialog was never painted.
    void closesBeforeTheFirstFrame()
    {
        {
            const WaitDialogHandle wait = Utils::instance().showWaitDialog(m_home);
        }
        QCOMPARE(pages(), QStringList{"home"});
    }

    void closesWhenItsScreenIsGone()
    {
        // A dialog opened over a page that went meanwhile still closes with its action.
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("picture"));
        m_stack->push(page);
        std::optional<WaitDialogHandle> wait = Utils::instance().showWaitDialog(page);
        // Removes the page from under its dialog. The dialog is a stack page of its own, so it
        // stays until the handle goes.
        m_stack->remove(page);
        QCOMPARE(pages(), (QStringList{"home", "waitDialog"}));
        wait.reset();
        QCOMPARE(pages(), QStringList{"home"});
    }

    // An OperatorError shows its own text; anything else thrown, even an int, shows the action's
    // failureMessage. With the page gone before the throw, no error dialog appears.
    void runnerEndsEveryActionCleanly_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<QString>("shown"); // the error dialog's text, empty for none
        QTest::newRow("returns") << "return" << true << "";
        QTest::newRow("operator error") << "operator" << true << "Puerto relay incorrecto";
        QTest::newRow("std exception") << "std" << true << "Algo falló";
        QTest::newRow("exception of any type") << "int" << true << "Algo falló";
        QTest::newRow("throws once its screen is gone") << "int" << false << "";
    }

    void runnerEndsEveryActionCleanly()
    {
        QFETCH(QString, ending);
        QFETCH(bool, mounted);
        QFETCH(QString, shown);
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("page"));
        m_stack->push(page);
        QPointer<QWidget> context(page);
        bool restored = false;
        // The action polls this flag through a pointer, so it waits with its dialog open until the
        // test lets it end. The flag must outlive the coroutine.
        bool release = false;
        // Captures nothing on purpose of lifetime: parameters are copied into the coroutine's
        // frame, while captures would live in the lambda object and could be gone after a
        // suspension.
        auto action = [](QPointer<QWidget> context, QString ending, bool *release) -> QCoro::Task<void> {
            // Lives in the coroutine's frame, so a return and a throw both destroy it and close
            // the dialog.
            const WaitDialogHandle wait = Utils::instance().showWaitDialog(context, QStringLiteral("Espera..."));
            while (!*release)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            if (ending == QLatin1String("operator"))
                throw OperatorError(QStringLiteral("Puerto relay incorrecto"));
            if (ending == QLatin1String("std"))
                throw std::logic_error("roto");
            if (ending == QLatin1String("int"))
                throw 42;
        };
        ActionRunner::run(context, action(context, ending, &release),
                          {.name = QStringLiteral("Prueba"),
                           .failureMessage = QStringLiteral("Algo falló"),
                           .restore = [&restored] { restored = true; }});
        // No event loop has turned yet. A QCoro task runs at once up to its first suspension, so
        // the wait dialog is already up.
        QCOMPARE(pages(), (QStringList{"home", "page", "waitDialog"}));
        if (!mounted)
            m_stack->remove(page);
        release = true;
        // With the page removed this passes immediately, so the wait below is what gives the
        // action time to wake from its 5 ms sleep and throw.
        QTRY_VERIFY(restored || !mounted);
        QTest::qWait(20);
        // For example, "operator error" expects home, page, errorDialog, and the row whose screen
        // is gone expects home alone.
        QStringList expected = mounted ? QStringList{"home", "page"} : QStringList{"home"};
        if (!shown.isEmpty())
            expected << QStringLiteral("errorDialog");
        QCOMPARE(pages(), expected);
        if (!shown.isEmpty())
            QCOMPARE(m_stack->top()->findChild<QLabel *>(QStringLiteral("alertMessage"))->text(), shown);
    }

    void errorDialogCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("OK") << "ok";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("Enter") << "enter";
        QTest::newRow("Enter on OK") << "enter on ok";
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
        else if (how == QLatin1String("enter"))
            QTest::keyClick(dialog, Qt::Key_Return);
        else if (how == QLatin1String("enter on ok"))
            QTest::keyClick(dialog->findChild<QPushButton *>(QStringLiteral("alertOk")), Qt::Key_Enter);
        else
            QTest::mouseClick(m_stack->childAt(5, 5), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(pages(), QStringList{"home"});
    }

    // The hour is on a 12-hour clock: 0:05 reads 12:05 AM and 12:00 reads 12:00 PM.
    void dateText_data()
    {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QString>("text");
        QTest::newRow("afternoon") << QDateTime(QDate(2024, 3, 5), QTime(15, 7)) << "Tue 5 Mar 2024 3:07 PM";
        QTest::newRow("midnight") << QDateTime(QDate(2025, 1, 1), QTime(0, 5)) << "Wed 1 Jan 2025 12:05 AM";
        QTest::newRow("noon") << QDateTime(QDate(2024, 12, 31), QTime(12, 0)) << "Tue 31 Dec 2024 12:00 PM";
        // The test runs in Mexico City's time (UTC-6, no daylight saving), so a universal
        // time must move.
        QTest::newRow("universal time shown local")
            << QDateTime(QDate(2024, 5, 1), QTime(8, 30), Qt::UTC) << "Wed 1 May 2024 2:30 AM";
        // 3:15 less six hours is 21:15 of the day before, so the weekday, day, month and year all
        // change with the hour.
        QTest::newRow("universal time the day before, locally")
            << QDateTime(QDate(2024, 1, 1), QTime(3, 15), Qt::UTC) << "Sun 31 Dec 2023 9:15 PM";
        QTest::newRow("none") << QDateTime() << "-----";
    }

    void dateText()
    {
        QFETCH(QDateTime, dateTime);
        QFETCH(QString, text);
        // The table holds plain QDateTime values, so an invalid one stands for "no date" and is
        // turned into nullopt here.
        QCOMPARE(Utils::dateTimeToString(dateTime.isValid() ? std::optional(dateTime) : std::nullopt), text);
    }

    // The guard's other times: the time alone today, the day on another day, and the year
    // when it is not this one (a clock that was a year off must not pass for this year).
    void theGuardsTimes_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("dayAndTime");
        // The only row where the two texts differ: whenText drops the day when it is today,
        // dayAndTime keeps it.
        QTest::newRow("today") << QDateTime(QDate(2026, 12, 30), QTime(19, 4)) << "7:04 PM" << "Dec 30, 7:04 PM";
        QTest::newRow("another day") << QDateTime(QDate(2026, 3, 5), QTime(0, 15)) << "Mar 5, 12:15 AM" << "Mar 5, 12:15 AM";
        // Same day and month as now, so comparing those without the year would wrongly take it for
        // today.
        QTest::newRow("a year before") << QDateTime(QDate(2025, 12, 30), QTime(19, 4)) << "Dec 30, 2025, 7:04 PM"
                                       << "Dec 30, 2025, 7:04 PM";
        QTest::newRow("a year ahead") << QDateTime(QDate(2027, 12, 30), QTime(19, 4)) << "Dec 30, 2027, 7:04 PM"
                                      << "Dec 30, 2027, 7:04 PM";
    }

    void theGuardsTimes()
    {
        QFETCH(QDateTime, at);
        QFETCH(QString, when);
        QFETCH(QString, dayAndTime);
        // The current time is passed in and fixed, so the rows hold whatever day the test runs.
        const QDateTime now(QDate(2026, 12, 30), QTime(21, 0));
        QCOMPARE(Utils::whenText(at, now), when);
        QCOMPARE(Utils::dayAndTime(at, now), dayAndTime);
    }

    void wrapperRunsTheNewestInitOnceAfterTheFirstFrame()
    {
        QStringList calls;
        auto *wrapper = new StatefulWrapper([&] { calls << "init 1"; }, [&] { calls << "dispose 1"; }, new QLabel("x"));
        // Replaces both actions before the first frame, so "init 1" and "dispose 1" must never
        // show up in calls.
        wrapper->setActions([&] { calls << "init 2"; }, [&] { calls << "dispose 2"; });
        m_stack->push(wrapper);
        // Pushing alone runs nothing; init waits for the event loop to bring the first frame.
        QCOMPARE(calls, QStringList());
        QTRY_VERIFY(wrapper->initialised());
        // Resizes and repaints bring more frames, and none of them may run init again.
        for (int i = 0; i < 5; ++i) {
            m_window->resize(800 + i * 10, 600);
            wrapper->repaint();
        }
        QTest::qWait(30);
        QCOMPARE(calls, QStringList{"init 2"});
        // Init has already run, so "init 3" is never called, but the newest dispose is the one
        // used at the end.
        wrapper->setActions([&] { calls << "init 3"; }, [&] { calls << "dispose 3"; });
        m_stack->pop();
        QTRY_COMPARE(calls, (QStringList{"init 2", "dispose 3"}));
    }

    // The child covers the wrapper. Qt may skip painting a parent under an opaque child, so init
    // must still come when the wrapper itself has nothing to paint.
    void wrapperInitRunsWhateverCoversIt_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("a label") << "label";
        QTest::newRow("a page that fills its background") << "filled";
        QTest::newRow("a scroll area") << "scroll";
        QTest::newRow("an opaque painter") << "opaque";
    }

    void wrapperInitRunsWhateverCoversIt()
    {
        QFETCH(QString, content);
        QWidget *child = nullptr;
        if (content == QLatin1String("label")) {
            child = new QLabel(QStringLiteral("x"));
        } else if (content == QLatin1String("filled")) {
            child = new QWidget;
            child->setAutoFillBackground(true);
        } else if (content == QLatin1String("scroll")) {
            auto *area = new QScrollArea;
            area->setWidget(new QLabel(QStringLiteral("filas")));
            area->setWidgetResizable(true);
            child = area;
        } else {
            child = new QWidget;
            child->setAttribute(Qt::WA_OpaquePaintEvent);
        }
        int inits = 0;
        auto *wrapper = new StatefulWrapper([&] { ++inits; }, {}, child);
        m_stack->push(wrapper);
        QTRY_COMPARE(inits, 1);
        // Asks for another frame after init has run; the count must stay at 1.
        wrapper->update();
        QTest::qWait(30);
        QCOMPARE(inits, 1);
    }

    void wrapperWithoutDispose()
    {
        int inits = 0;
        // The empty second argument means there is no dispose action, and popping the page must
        // cope with that.
        auto *wrapper = new StatefulWrapper([&] { ++inits; }, {}, new QLabel("x"));
        m_stack->push(wrapper);
        QTRY_COMPARE(inits, 1);
        m_stack->pop();
        // Lets the event loop finish whatever the pop left for later, so a late call would still
        // be caught.
        QTest::qWait(10);
        QCOMPARE(inits, 1);
    }
};

QTEST_MAIN(TstScreenFoundations)
#include "tst_screen_foundations.moc"
