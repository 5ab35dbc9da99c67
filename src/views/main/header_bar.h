#pragma once

#include "providers/visitors_list_provider.h"

#include <QWidget>

class QLabel;

// The main screen's heading: "ACTUALIZAR VISITANTES" (fetches the list), the title
// "REGISTRO DE SALIDA" with a line under it that says how the last fetch of the list went,
// and the close button that ends the program at once.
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

private:
    void showStatus();

    VisitorsListProvider &m_provider;
    QLabel *m_title;
    QLabel *m_status;
};
