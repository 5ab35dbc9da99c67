#pragma once

#include "journal/exit_journal.h"
#include "widgets/pushed_page.h"

#include <QCoroTask>
#include <QPointer>

#include <chrono>

class ExitsChart;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The page "SALIDAS": above, what the last 24 hours came to (how many exits and how each
// ended, and a chart of them by the hour); below, every exit still waiting to be sent, on top,
// and the others pressed at this booth in the last 24 hours, newest first. Each says who, when, the plate and how it
// ended, with the camera's picture (it opens full size). A car registered without its visitor
// on the list says so, and when the list fetched last holds exactly one visitor whose plate
// matches, offers "¿Es <nombre> (<destino>)? Registrar su salida": the guard decides. Back, or
// Escape, returns.
//
// An exit settled while the page shows (a waiting one sent by itself) says so in its entry,
// where it stands. However long the day was, the page never holds the window up nor keeps the
// day's pictures:
// the entries are made a few at a time, their small pictures are decoded off the UI thread
// (from the thumbnail kept with the record, or the picture decoded at that size), and a full
// picture is read and decoded only when the guard opens it.
class JournalPage : public PushedPage
{
    Q_OBJECT
public:
    explicit JournalPage(QWidget *parent = nullptr);

    static constexpr std::chrono::hours kShown{24};
    // The entries shown (each a frame); empty until the journal answered.
    QList<QWidget *> entries() const;
    // Every entry made and every small picture in place.
    bool isComplete() const { return m_complete; }
    // The last 24 hours summed up: the totals' line and the chart.
    QLabel *totals() const { return m_totals; }
    ExitsChart *chart() const { return m_chart; }

signals:
    void completed();

private:
    QCoro::Task<void> load();
    QCoro::Task<void> follow();
    QWidget *makeEntry(const ExitJournal::Record &record, const QDateTime &now, QToolButton **picture);
    QWidget *makeSuggestion(const ExitJournal::Record &record, QWidget *entry);
    void describe(QLabel *text, const ExitJournal::Record &record, const QDateTime &now);
    void openPicture(const ExitJournal::Record &record);
    void sumUp(const QList<ExitJournal::Record> &records, const QDateTime &now);

    struct Shown
    {
        ExitJournal::Record record;
        QPointer<QLabel> text;
        QPointer<QWidget> suggestion; // a car not on the list: the visitor it may be
    };
    QList<Shown> m_shown;
    bool m_following = false;
    bool m_followAgain = false;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    QLabel *m_message;
    QLabel *m_totals;
    ExitsChart *m_chart;
    bool m_complete = false;
};
