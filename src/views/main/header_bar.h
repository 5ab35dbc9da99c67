#pragma once

#include "providers/login_provider.h"
#include "providers/visitors_list_provider.h"

#include <QCoroTask>
#include <QPointer>

#include <QWidget>

class QLabel;

// The main screen's heading: "ACTUALIZAR VISITANTES" (fetches the list), "SALIDAS" (the
// booth's journal of exits), "SALIDA SIN LISTA" (a car whose visitor is not listed), the title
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
    // Working without the server: "Sin conexión con el servidor: lista de las 1:58 AM. Las
    // salidas se guardan en la caseta y se envían solas."; the login key refused: "El servidor
    // rechazó la sesión de esta caseta (código N): revise la instalación."
    static QString statusText(const VisitorsListProvider::ListStatus &status, const QDateTime &now,
                              LoginProvider::State session = LoginProvider::State::SignedIn, int refusedStatus = 0);
    // "N salidas pendientes de envío"; empty when none waits.
    static QString pendingText(int count);
    QLabel *pendingExits() const { return m_pending; }
    // "SALIDAS" (and F3): the journal page over the page of `from`.
    static void openJournal(QWidget *from);
    // "ACTUALIZAR VISITANTES" (and F1): the list fetched again, or, working without the
    // server, a sign-in tried at once.
    static QCoro::Task<void> refresh(QPointer<QWidget> context);

private:
    void showStatus();
    void showPending();

    VisitorsListProvider &m_provider;
    QLabel *m_title;
    QLabel *m_status;
    QLabel *m_pending;
};
