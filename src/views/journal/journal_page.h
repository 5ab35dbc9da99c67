#pragma once

#include "journal/exit_journal.h"
#include "widgets/pushed_page.h"

class QLabel;
class QVBoxLayout;

// The page "SALIDAS": the exits pressed at this booth in the last 24 hours, those still
// waiting to be sent on top, then the newest first. Each says when, who, the plate and how
// it ended, with the camera's picture (it opens full size). Back, or Escape, returns.
class JournalPage : public PushedPage
{
    Q_OBJECT
public:
    explicit JournalPage(QWidget *parent = nullptr);

    static constexpr std::chrono::hours kShown{24};
    // The entries shown (each a frame); empty until the journal answered.
    QList<QWidget *> entries() const;

private:
    void fill(const QList<ExitJournal::Record> &records);
    QWidget *makeEntry(const ExitJournal::Record &record);

    QWidget *m_list;
    QVBoxLayout *m_rows;
    QLabel *m_message;
};
