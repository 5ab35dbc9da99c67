#pragma once

#include "providers/visitors_list_provider.h"

#include <QWidget>

class QLabel;

// The main screen's heading: "ACTUALIZAR VISITANTES" (fetches the list), "SALIDAS" (the
// booth's journal of exits), the title
// "REGISTRO DE SALIDA" with a line under it that says how the last fetch of the list went,
// how many exits wait at the booth to be sent, and the close button that ends the program at once.
class HeaderBar : public QWidget
{
    Q_OBJECT
public:
    explicit HeaderBar(QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }
    QLabel *listStatus() const { return m_status; }
    // "Lista actualizada 5:32 PM", or "Lista sin actualizar: <why> (lista de las 5:32 PM)", the
    // day too when the list is not from `now`'s ("lista de Dec 15, 11:50 PM"), and how many
    // records were left out of it.
    static QString statusText(const VisitorsListProvider::ListStatus &status, const QDateTime &now);
    // "N salidas pendientes de envío"; empty when none waits.
    static QString pendingText(int count);
    QLabel *pendingExits() const { return m_pending; }
    // "SALIDAS" (and F3): the journal page over the page of `from`.
    static void openJournal(QWidget *from);

private:
    void showStatus();
    void showPending();

    VisitorsListProvider &m_provider;
    QLabel *m_title;
    QLabel *m_status;
    QLabel *m_pending;
};
