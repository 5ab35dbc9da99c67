#pragma once

#include "journal/exit_journal.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// The site administrator's record of a booth, as a PDF: a first page that sums up the days
// asked for, then one page for each day (more when its exits to look at do not fit): the
// exits per hour, how each ended, how many had no picture, when the site's server did not
// answer and how long an exit waited at the most, and the refused exits and those of cars not
// on the list, one per line. No picture of anyone is in it. Written without a display.
struct JournalReport
{
    QString booth;
    QString site;                      // the site server's address, as the booth has it
    QDate firstDay;                    // the days reported, local
    QDate lastDay;
    QDateTime now;                     // when it is made: what still waits has waited until then
    QList<ExitJournal::Record> records; // as ExitJournal::since() gives them, without pictures

    // The whole PDF; its pages come in order and each says which of how many it is.
    QByteArray pdf() const;
    // Written whole in one step; false with `error` set when it could not be.
    bool write(const QString &path, QString *error) const;
};
