#pragma once

#include "journal/exit_journal.h"
#include "models/visitor.h"
#include "net/api_response.h"
#include "observable.h"
#include "util/focus_handle.h"
#include "util/text_holder.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

struct ExitOutcome;

// The visitors inside: the last list fetched, the part the filter lets through, and the
// filter field's text and focus.
class VisitorsListProvider : public Observable
{
    Q_OBJECT
public:
    using VisitorList = std::shared_ptr<const QList<Visitor>>;

    VisitorsListProvider();

    // Either the very list of allVisitors() (empty filter) or a subset in the same order.
    const VisitorList &visitors() const { return m_visitors; }
    const VisitorList &allVisitors() const { return m_allVisitors; }
    TextHolder &filterController() { return m_filterController; }
    FocusHandle &filterFocus() { return m_filterFocus; }

    // Fetches the list; on 200 both lists are replaced and listeners told once.
    QCoro::Task<ApiResponse> getVisitors(QPointer<QWidget> context);

    // How the last fetch went, for the guard: when the list shown came, and why the last
    // fetch did not bring a new one (empty when it did).
    struct ListStatus
    {
        QDateTime listTime; // invalid until a list came
        QString failure;
        int skipped = 0; // records of the list shown left out as not good visitors
    };
    const ListStatus &listStatus() const { return m_status; }
    // Why a fetch brought no list, in words for the guard.
    static QString fetchFailureReason(const ApiResponse &response);
    void filterVisitors(const QString &text);
    // Takes a whole new list (as a successful fetch does), filters it with the current
    // filter text and tells listeners once.
    void replaceVisitors(QList<Visitor> visitors);
    // Registers one exit with a picture from the gate camera; the caller fetches again.
    // The exit is in the booth's journal before it leaves. One that got no answer stays
    // there, waiting to go again (exitKept); when the site refuses it (any status but 200),
    // or it went unanswered without a journal, the "Error" dialog says so.
    // Settings that cannot be read end it before anything is sent, with an OperatorError
    // that says so; whoever runs it shows that.
    QCoro::Task<ApiResponse> registerExit(QPointer<QWidget> context, qint64 id);
    // What the operator reads when the site did not confirm an exit: not registered (it
    // answered otherwise, or the request never left), or not known (sent, no answer).
    static QString exitNotRegisteredMessage(const ApiResponse &response);
    // After an exit whose outcome is unknown: the list is fetched, without a wait dialog,
    // until the server answers (every kRefreshPause, kRefreshTries times at most).
    static constexpr std::chrono::seconds kRefreshPause{5};
    static constexpr int kRefreshTries = 60;

    // The plate read at the gate now, if any, kept with each exit's record.
    void setPlateInView(std::function<QString()> plateInView) { m_plateInView = std::move(plateInView); }

    // Where the exit picture is kept: "temp_img.jpg" in the temporary directory.
    static QString exitPicturePath();

signals:
    void listStatusChanged();
    // The site confirmed an exit; withPicture is false when the camera gave none.
    void exitRegistered(qint64 id, const QString &name, bool withPicture);
    // The site did not answer an exit; the booth keeps it and sends it again by itself.
    void exitKept(qint64 id, const QString &name);

private:
    // Lower-cased texts of one visitor, aligned with allVisitors().
    struct SearchText
    {
        QString name;
        QString visitTo;
        QString visitReason;
        QString plate; // hyphens removed
    };
    using SearchIndex = std::shared_ptr<const std::vector<SearchText>>;
    // A list reply turned into records and their search texts, or why it could not be.
    struct Fetched
    {
        QList<Visitor> visitors;
        QStringList skipped;
        SearchIndex index;
        std::string error;
    };

    static SearchIndex buildIndex(const QList<Visitor> &visitors);
    static Fetched prepare(const ApiResponse::Json *reply);
    void take(QList<Visitor> visitors, SearchIndex index);

    void refreshOnceTheServerAnswers();
    // The guard hears how an exit went: the notice of a registered or kept exit, or the
    // "Error" dialog.
    void tellExitOutcome(const QPointer<QWidget> &context, const ExitJournal::Exit &exit, bool withPicture,
                         const ExitOutcome &outcome, bool kept);

    void setFailure(const QString &failure);

    bool m_refreshing = false;
    ListStatus m_status;
    VisitorList m_visitors;
    VisitorList m_allVisitors;
    SearchIndex m_index;
    std::function<QString()> m_plateInView;
    TextHolder m_filterController;
    FocusHandle m_filterFocus;
};
