#pragma once

#include <QWidget>

class QLabel;
class VisitorsListProvider;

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
    // "Lista actualizada 17:32", or "Lista sin actualizar: <why> (lista de las 17:32)".
    static QString statusText(const QString &failure, const QDateTime &listTime);

private:
    void showStatus();

    VisitorsListProvider &m_provider;
    QLabel *m_title;
    QLabel *m_status;
};
