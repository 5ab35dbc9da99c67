/*
 * Lays out the row at the top of the main screen and keeps its two changing labels in step with
 * the shared providers. A change in the list, the session or the kept exits calls showStatus() or
 * showPending(), which read the present state again rather than take it from the notice. They pass
 * it to statusText() and pendingText(), static functions that only build strings, and put the
 * result in the label. refresh() and openJournal() are static too, so the page's keys run the same
 * code as the buttons.
 */
#include "header_bar.h"

#include "providers/exits.h"
#include "providers/shared_objects.h"
#include "views/journal/journal_page.h"
#include "views/visitors/unlisted_exit_dialog.h"
#include "widgets/page_stack.h"
#include "providers/visitors_list_provider.h"
#include "widgets/icon_button.h"
#include "widgets/metrics.h"
#include "widgets/action_runner.h"
#include "widgets/button.h"
#include "widgets/icons.h"
#include "widgets/program_exit.h"
#include "widgets/theme.h"
#include "widgets/utils.h"
#include "util/clock.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

} // namespace

// A coroutine, so `context` is taken by value: the guarded pointer lives on in its frame across
// the waits, and becomes null if the widget goes meanwhile.
QCoro::Task<void> HeaderBar::refresh(QPointer<QWidget> context)
{
    // Working without the server, the guard's refresh is a sign-in tried at once; once it
    // signs in the list comes by itself.
    LoginProvider &login = SharedObjects::read<LoginProvider>();
    // Only these two states turn the press into a sign-in; in any other the list itself is fetched
    // below.
    if (login.state() == LoginProvider::State::Offline || login.state() == LoginProvider::State::Refused) {
        co_await login.tryNow(context);
        co_return;
    }
    co_await SharedObjects::read<VisitorsListProvider>().getVisitors(context);
}

// The label pointers have no initial value, so each label must be made before the first call that
// writes to it. The provider is held by reference and has to outlive the header.
HeaderBar::HeaderBar(QWidget *parent)
    : QWidget(parent)
    , m_provider(SharedObjects::read<VisitorsListProvider>())
{
    setObjectName(QStringLiteral("headerBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(0);

    auto *update = new Button(QStringLiteral("ACTUALIZAR VISITANTES"), [this] {
                                  ActionRunner::run(this, refresh(this),
                                                    {.name = QStringLiteral("Lista de visitas (ACTUALIZAR VISITANTES)")});
                              }, true, {},
                              {.left = 12, .top = 0, .right = 4, .bottom = 0}, this);
    // The buttons take what they need, at the size of the rows' own, three of them; the title
    // and the lines under it take the rest, so that at 1024 pixels the title still reads whole.
    layout->addWidget(update, 0, Qt::AlignVCenter);
    // Passes the header itself, which openJournal() accepts because the page on top contains it.
    auto *journal = new Button(QStringLiteral("SALIDAS"), [this] { openJournal(this); }, true, {},
                               {.left = 8, .top = 0, .right = 0, .bottom = 0}, this);
    journal->setObjectName(QStringLiteral("journalButton"));
    layout->addWidget(journal, 0, Qt::AlignVCenter);
    auto *unlisted = new Button(QStringLiteral("SALIDA SIN LISTA"), [this] { UnlistedExitDialog::open(this); }, true, {},
                                {.left = 8, .top = 0, .right = 8, .bottom = 0}, this);
    unlisted->setObjectName(QStringLiteral("unlistedButton"));
    layout->addWidget(unlisted, 0, Qt::AlignVCenter);

    // The title reads from the guard's chair; the status line under it is a label, read
    // by a screen reader and never in the Tab order.
    auto *titles = new QWidget(this);
    auto *column = new QVBoxLayout(titles);
    column->setContentsMargins(Metrics::kHeaderTextsLeft, 0, Metrics::kHeaderTextsRight, 0);
    column->setSpacing(Metrics::kHeaderTextsGap);
    m_title = new QLabel(QStringLiteral("REGISTRO DE SALIDA"), titles);
    m_title->setObjectName(QStringLiteral("headerTitle"));
    // Ignored keeps the text's own width out of the layout's reckoning: a long title or status
    // cannot widen the row or push the buttons aside.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(Metrics::kHeaderTitlePixels);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    QPalette ink = m_title->palette();
    ink.setColor(QPalette::WindowText, Theme::primaryDark());
    m_title->setPalette(ink);
    column->addWidget(m_title);
    m_status = new QLabel(titles);
    m_status->setObjectName(QStringLiteral("listStatus"));
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setWordWrap(true);
    QFont statusFont = m_status->font();
    statusFont.setPixelSize(Metrics::kHeaderStatusPixels);
    m_status->setFont(statusFont);
    column->addWidget(m_status);
    layout->addWidget(titles, 1, Qt::AlignVCenter);
    // Connected only now that m_status exists. The line depends on both the list and the session,
    // so both are followed, and the direct call fills it before anything has changed.
    connect(&m_provider, &VisitorsListProvider::listStatusChanged, this, &HeaderBar::showStatus);
    SharedObjects::read<LoginProvider>().watch(this, [this] { showStatus(); });
    showStatus();

    // Exits kept at the booth that the site has not taken yet: the guard sees they wait.
    m_pending = new QLabel(this);
    m_pending->setObjectName(QStringLiteral("pendingExits"));
    m_pending->setWordWrap(true);
    // A long text wraps within this width instead of taking more from the title's column.
    m_pending->setMaximumWidth(Metrics::kHeaderPendingWidth);
    QFont pendingFont = m_pending->font();
    pendingFont.setPixelSize(Metrics::kHeaderStatusPixels);
    pendingFont.setWeight(QFont::Bold);
    m_pending->setFont(pendingFont);
    QPalette alert = m_pending->palette();
    alert.setColor(QPalette::WindowText, Theme::error());
    m_pending->setPalette(alert);
    m_pending->hide();
    layout->addWidget(m_pending, 0, Qt::AlignVCenter);
    SharedObjects::read<Exits>().watch(this, [this] { showPending(); });
    showPending();

    QToolButton *close = makeIconButton(Icons::close(palette().color(QPalette::WindowText)), QStringLiteral("Cerrar"),
                                        {.iconSize = Metrics::kIconLarge}, this);
    // Principal finds the button by this name to put it last in the Tab order; under another name
    // that step would be skipped silently.
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QToolButton::clicked, this, [] { ProgramExit::instance().exit(0); });
    layout->addWidget(close, 0, Qt::AlignVCenter);
}

// The session comes before the list: a refused one hides everything else, an offline one hides the
// last failure and the skipped records. `now` is handed in, so the same arguments give the same
// day wording.
QString HeaderBar::statusText(const VisitorsListProvider::ListStatus &status, const QDateTime &now,
                              LoginProvider::State session, int refusedStatus)
{
    // Times as the rows write them; the day too when it is not today's.
    const QDateTime &at = status.listTime;
    // With no valid list time, `today` is false and `time` empty; the branches below test `time`
    // before they use either wording.
    const bool today = at.isValid() && at.date() == now.date();
    const QString time = at.isValid() ? Utils::whenText(at, now) : QString();
    if (session == LoginProvider::State::Refused)
        return QStringLiteral("El servidor rechazó la sesión de esta caseta (código %1): revise la instalación.")
            .arg(refusedStatus);
    if (session == LoginProvider::State::Offline) {
        const QString list = time.isEmpty() ? QString()
                             : today        ? QStringLiteral(": lista de las %1").arg(time)
                                            : QStringLiteral(": lista de %1").arg(time);
        return QStringLiteral("Sin conexión con el servidor%1. Las salidas se guardan en la caseta y se envían solas.")
            .arg(list);
    }
    QString text;
    // No failure and no time means nothing to tell yet, so the line stays empty, even without the
    // skipped count.
    if (status.failure.isEmpty()) {
        if (time.isEmpty())
            return {};
        text = QStringLiteral("Lista actualizada %1").arg(time);
    } else {
        // The list's time is formatted apart and then appended, so a percent sign in the failure
        // text is never taken for its place.
        text = QStringLiteral("Lista sin actualizar: %1").arg(status.failure);
        if (!time.isEmpty())
            text += (today ? QStringLiteral(" (lista de las %1)") : QStringLiteral(" (lista de %1)")).arg(time);
    }
    // Zero adds nothing, 1 has its own singular, and 3 gives " · 3 registros no válidos omitidos".
    if (status.skipped == 1)
        text += QStringLiteral(" · 1 registro no válido omitido");
    else if (status.skipped > 1)
        text += QStringLiteral(" · %1 registros no válidos omitidos").arg(status.skipped);
    return text;
}

// Zero or less gives an empty text, which showPending() takes as the sign to hide the label; 4
// gives "4 salidas pendientes de envío".
QString HeaderBar::pendingText(int count)
{
    if (count <= 0)
        return {};
    return count == 1 ? QStringLiteral("1 salida pendiente de envío")
                      : QStringLiteral("%1 salidas pendientes de envío").arg(count);
}

void HeaderBar::openJournal(QWidget *from)
{
    // Only from the main screen itself: never over a dialog or another page.
    PageStack *stack = PageStack::of(from);
    // The equality is needed for F3, which passes the page itself, since a widget is not its own
    // ancestor. Once the journal is on top neither test holds, so a second press pushes nothing.
    QWidget *top = stack ? stack->top() : nullptr;
    if (top && (top == from || top->isAncestorOf(from)))
        stack->push(new JournalPage);
}

void HeaderBar::showPending()
{
    // One string sets the text, the accessible name and the visibility, so they cannot disagree.
    const QString text = pendingText(SharedObjects::read<Exits>().pendingCount());
    m_pending->setText(text);
    m_pending->setAccessibleName(text);
    m_pending->setVisible(!text.isEmpty());
}

void HeaderBar::showStatus()
{
    const VisitorsListProvider::ListStatus &status = m_provider.listStatus();
    const LoginProvider &login = SharedObjects::read<LoginProvider>();
    const QString text = statusText(status, Clock::current().currentDateTime(), login.state(), login.refusedStatus());
    m_status->setText(text);
    m_status->setAccessibleName(text);
    // A failure, or a booth without its server, stands out from the routine line.
    const bool routine = status.failure.isEmpty() && login.state() != LoginProvider::State::Offline
                         && login.state() != LoginProvider::State::Refused;
    // Changes only the text colour in a copy of the label's palette, and sets it on each call so
    // that the muted colour returns after a failure clears.
    QPalette ink = m_status->palette();
    ink.setColor(QPalette::WindowText, routine ? Theme::muted() : Theme::error());
    m_status->setPalette(ink);
}
