#pragma once

#include "providers/exits.h"

#include <QPointer>
#include <QWidget>

class InputText;
class QLabel;
class QToolButton;
class Notice;
class VisitorListModel;
class VisitorListView;
class VisitorsListProvider;

// The visitors inside, with the filter field above them. Holds no data: it shows the
// provider's lists and calls its operations. Once shown it fetches the list; when it goes
// it lets go of the filter field's focus.
class VisitorsList : public QWidget
{
    Q_OBJECT
public:
    explicit VisitorsList(QWidget *parent = nullptr);

    InputText *filterField() const { return m_filter; }
    VisitorListView *list() const { return m_list; }
    VisitorListModel *model() const { return m_model; }
    QLabel *noMatch() const { return m_noMatch; }
    // What came of the last exit, for a few seconds.
    Notice *exitNotice() const { return m_exitNotice; }
    // Filters the list by a plate and puts the keyboard on the "Reg. salida" of the visitor
    // with this id, when the filter shows it.
    void showPlateOf(qint64 id, const QString &plate);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *makeFilter(QWidget *content);
    QLabel *makeNoMatch(QWidget *content);
    void makeExitNotice();
    void connectList();
    void openPicture(const QString &path);
    void placeNotice();
    void showNotice(const QString &text);
    void tellGuard(const Exits::Tell &tell);

    VisitorsListProvider &m_provider;
    VisitorListModel *m_model;
    InputText *m_filter;
    VisitorListView *m_list;
    QLabel *m_noMatch;
    Notice *m_exitNotice;
};
