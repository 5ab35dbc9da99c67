#pragma once

#include "models/visitor.h"
#include "net/api_response.h"
#include "observable.h"
#include "util/focus_handle.h"
#include "util/text_holder.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class Completion;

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
        int skipped = 0;   // records of the list shown left out as not good visitors
        bool kept = false; // the list shown is the one the booth kept, not one just fetched
    };
    const ListStatus &listStatus() const { return m_status; }
    // Why a fetch brought no list, in words for the guard.
    static QString fetchFailureReason(const ApiResponse &response);
    void filterVisitors(const QString &text);
    // Takes a whole new list (as a successful fetch does), filters it with the current
    // filter text and tells listeners once.
    void replaceVisitors(QList<Visitor> visitors);

    // A list fetched now, for whoever must know who is inside at this moment (the exits that
    // wait): without a wait dialog, and taken as any fetch is.
    struct FreshList
    {
        bool ok = false;      // a list came
        QSet<qint64> inside;  // every visitor it names, those left out as unreadable too
        bool complete = true; // false when it left out a record whose id it could not read
        bool holds(qint64 id) const { return inside.contains(id); }
        // The list says the visitor has left: it named everyone it holds, and not them.
        bool showsGone(qint64 id) const { return ok && complete && !inside.contains(id); }
    };
    QCoro::Task<FreshList> freshList();

    // The last whole list, kept in the journal for a start without the site's server: taken
    // as the list shown (its time as the list's time) when there is one for this site, not
    // older than the installation's "offlineListHours". False when there is none.
    QCoro::Task<bool> takeKeptList();
    // The kept list of the site at `site` read and made ready aside (at the press of "Iniciar
    // sesion", while the camera is tested), so that takeKeptList() has it at once; dropped once
    // a list is fetched.
    void prepareKeptList(const QString &site);

signals:
    void listStatusChanged();
    // A new list was taken (a fetch that brought one, or replaceVisitors()).
    void listTaken();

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
        QSet<qint64> skippedIds;
        bool skippedWithoutId = false;
        SearchIndex index;
        std::string error;
    };

    static SearchIndex buildIndex(const QList<Visitor> &visitors);
    static Fetched prepare(const ApiResponse::Json *reply);
    void take(QList<Visitor> visitors, SearchIndex index);

    void setFailure(const QString &failure);
    // Every whole list fetched is kept, replacing the one before; one at a time, in order.
    void keep();
    QCoro::Task<void> keeping();
    struct Prepared
    {
        QDateTime takenAt;
        QList<Visitor> visitors;
        SearchIndex index;
    };
    QCoro::Task<void> preparing(QString site, std::shared_ptr<Completion> done);

    ListStatus m_status;
    bool m_keeping = false;
    bool m_keepAgain = false;
    std::shared_ptr<Completion> m_preparing;
    QString m_preparingSite;
    std::optional<Prepared> m_prepared;
    QSet<qint64> m_skippedIds;
    bool m_skippedWithoutId = false;
    VisitorList m_visitors;
    VisitorList m_allVisitors;
    SearchIndex m_index;
    TextHolder m_filterController;
    FocusHandle m_filterFocus;
};
