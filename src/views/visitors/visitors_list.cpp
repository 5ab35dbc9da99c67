#include "visitors_list.h"

#include "image_zoom.h"
#include "visitor_list_model.h"
#include "visitor_list_view.h"
#include "visitor_row.h"
#include "providers/exits.h"
#include "providers/login_provider.h"
#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "widgets/icon_button.h"
#include "widgets/metrics.h"
#include "widgets/action_runner.h"
#include "widgets/icons.h"
#include "widgets/input_text.h"
#include "widgets/notice.h"
#include "widgets/page_stack.h"
#include "widgets/stateful_wrapper.h"
#include "widgets/theme.h"
#include "widgets/utils.h"
#include "util/background.h"

#include <QCoroTask>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// "Reg. salida": the exit, then the list again when the site took it. What the operator is
// told when it did not is the exits'.
QCoro::Task<void> registerThenFetch(VisitorsListProvider &provider, QPointer<QWidget> row, qint64 id)
{
    const ApiResponse response = co_await SharedObjects::read<Exits>().registerExit(row, id);
    if (response.statusCode == 200 && isMounted(row)) {
        co_await provider.getVisitors(row);
        // Ready for the next visitor: the row's button is gone with its visitor.
        if (isMounted(row))
            provider.filterFocus().requestFocus();
    }
}

QCoro::Task<void> fetch(VisitorsListProvider &provider, QPointer<QWidget> context)
{
    co_await provider.getVisitors(context);
}

} // namespace

VisitorsList::VisitorsList(QWidget *parent)
    : QWidget(parent)
    , m_provider(SharedObjects::read<VisitorsListProvider>())
    , m_model(new VisitorListModel(m_provider, this))
{
    setObjectName(QStringLiteral("visitorsList"));
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    const int gap = Metrics::kPanelPadding;
    layout->setContentsMargins(gap, gap, gap, 0);
    layout->setSpacing(gap);
    QToolButton *clear = makeFilter(content);
    layout->addWidget(m_filter);
    m_list = new VisitorListView(m_model, content);
    m_list->setEntry(clear);
    layout->addWidget(makeNoMatch(content));
    layout->addWidget(m_list, 1);
    makeExitNotice();
    connectList();

    auto *wrapper = new StatefulWrapper(
        [this] {
            // Working offline, the list shown is the one the booth kept: there is no server to ask.
            if (SharedObjects::read<LoginProvider>().state() == LoginProvider::State::Offline)
                return;
            ActionRunner::run(this, fetch(m_provider, this), {.name = QStringLiteral("Lista de visitas")});
        },
                                        [&provider = m_provider] { provider.filterFocus().release(); }, content, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(wrapper);
}

// The filter field, with its clear button (returned: the list's Tab order starts there).
QToolButton *VisitorsList::makeFilter(QWidget *content)
{
    QToolButton *clear =
        makeIconButton(Icons::clear(Theme::primaryDark()), QStringLiteral("Borrar filtro"), {.iconSize = Metrics::kIconSmall});
    m_filter = new InputText({.label = QStringLiteral("Filtrar por nombre/dirección/placa/razón"),
                              .leadingIcon = Icons::search(Theme::primaryDark()),
                              .trailingControl = clear,
                              .alignment = Qt::AlignLeft,
                              .onTextChanged = [this](const QString &text) { m_provider.filterVisitors(text); }},
                             m_provider.filterController(), m_provider.filterFocus(), content);
    connect(clear, &QToolButton::clicked, this, [this] {
        m_provider.filterController().clear();
        m_provider.filterVisitors(QString());
    });
    return clear;
}

// A filter that matches nobody says so, rather than showing an empty list that looks like a
// list still coming. A label: read by a screen reader, never in the Tab order.
QLabel *VisitorsList::makeNoMatch(QWidget *content)
{
    m_noMatch = new QLabel(QStringLiteral("Sin resultados"), content);
    m_noMatch->setObjectName(QStringLiteral("noMatch"));
    m_noMatch->setAccessibleName(QStringLiteral("Sin resultados"));
    m_noMatch->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_noMatch->setWordWrap(true);
    m_noMatch->setContentsMargins(0, Metrics::kNoMatchTopMargin, 0, 0);
    m_noMatch->hide();
    return m_noMatch;
}

// The guard hears of every confirmed exit, and of one that went without the camera's
// picture, which nothing else would tell. It floats over the foot of the list: in the
// layout, the rows would jump when it goes, under a pointer about to press one.
void VisitorsList::makeExitNotice()
{
    m_exitNotice = new Notice(this);
    m_exitNotice->setObjectName(QStringLiteral("exitNotice"));
    // The list gives the notice the room at its foot while it shows: no row's "Reg. salida"
    // is ever under it.
    connect(m_exitNotice, &Notice::shownChanged, this, [this](bool shown) {
        if (shown)
            placeNotice();
        else
            m_list->reserveBottom(0);
    });
    Exits &exits = SharedObjects::read<Exits>();
    connect(&exits, &Exits::told, m_exitNotice, [this](const Exits::Tell &tell) { tellGuard(tell); });
    for (const Exits::Tell &tell : exits.takeUntold())
        tellGuard(tell);
    // Back from working offline: said, and the list the server has now, without a wait dialog
    // over the guard's work.
    connect(&SharedObjects::read<LoginProvider>(), &LoginProvider::connected, m_exitNotice, [this] {
        showNotice(QStringLiteral("Conectado con el servidor del sitio"));
        runInBackground(fetch(m_provider, nullptr), "Lista de visitas al volver el servidor");
    });
}

// Notices come and go; a refusal stays until the guard acknowledges it, over whatever page
// is shown.
void VisitorsList::tellGuard(const Exits::Tell &tell)
{
    if (Exits::isDialog(tell.what))
        Utils::instance().showErrorDialog(this, Exits::words(tell));
    else
        showNotice(Exits::words(tell));
}

void VisitorsList::showNotice(const QString &text)
{
    m_exitNotice->showMessage(text);
    placeNotice(); // a new text may take another height
}

void VisitorsList::connectList()
{
    // A filter that matches nobody says so; so does a booth that started without its server
    // and had no list kept.
    const auto showNoMatch = [this] {
        const LoginProvider::State session = SharedObjects::read<LoginProvider>().state();
        const bool noList = m_provider.allVisitors()->isEmpty() && !m_provider.listStatus().listTime.isValid()
                            && (session == LoginProvider::State::Offline || session == LoginProvider::State::Refused);
        const QString text = noList ? QStringLiteral("Sin lista del servidor: registre las salidas con «Salida sin lista».")
                                    : QStringLiteral("Sin resultados");
        if (m_noMatch->text() != text) {
            m_noMatch->setText(text);
            m_noMatch->setAccessibleName(text);
        }
        m_noMatch->setVisible(noList || (m_model->rowCount() == 0 && !m_provider.filterController().text().isEmpty()));
    };
    SharedObjects::read<LoginProvider>().watch(this, showNoMatch);
    showNoMatch();
    connect(m_model, &QAbstractItemModel::modelReset, this, showNoMatch);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, showNoMatch);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, showNoMatch);
    connect(m_list, &VisitorListView::pictureTapped, this, &VisitorsList::openPicture);
    connect(m_list, &VisitorListView::exitRequested, this,
            [this](QPointer<QWidget> row, qint64 id) {
                ActionRunner::run(row, registerThenFetch(m_provider, row, id),
                                  {.name = QStringLiteral("Registro de salida"),
                                   .failureMessage = Exits::words({.what = Exits::Told::NotConfirmed})});
            });
}

void VisitorsList::showPlateOf(qint64 id, const QString &plate)
{
    m_provider.filterController().setText(plate);
    m_provider.filterVisitors(plate);
    // The list takes the filtered visitors at once, not at the provider's next round.
    m_model->refresh();
    int row = -1;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        if (m_model->visitor(i).id == id) {
            row = i;
            break;
        }
    }
    if (row < 0)
        return;
    m_list->ensureVisible(row);
    // The row's widget is bound once the list has laid the rows out.
    QTimer::singleShot(0, m_list, [list = m_list, model = m_model, row, id] {
        if (row >= model->rowCount() || model->visitor(row).id != id)
            return;
        list->ensureVisible(row);
        if (VisitorRow *widget = list->rowWidget(row); widget && widget->exitButton())
            widget->exitButton()->setFocus(Qt::ShortcutFocusReason);
    });
}

void VisitorsList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeNotice();
}

void VisitorsList::placeNotice()
{
    const int gap = Metrics::kPanelPadding;
    const int width = std::max(0, this->width() - 2 * gap);
    const int height = m_exitNotice->heightForWidth(width);
    m_exitNotice->setGeometry(gap, this->height() - height - gap, width, height);
    m_exitNotice->raise();
    if (m_exitNotice->isVisible())
        m_list->reserveBottom(height + gap);
}

void VisitorsList::openPicture(const QString &path)
{
    if (PageStack *stack = PageStack::of(this))
        stack->push(new ImageZoom(path));
}
