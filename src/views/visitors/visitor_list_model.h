#pragma once

#include "providers/visitors_list_provider.h"

#include <QAbstractListModel>

// The visitors the list shows: the provider's current list, taken whole on each of its
// (coalesced) notifications. The filter stays in the provider; this only presents.
class VisitorListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        EntryDateRole,
        VisitToRole,
        VisitReasonRole,
        TypeLabelRole,
        PlateRole,
    };

    explicit VisitorListModel(VisitorsListProvider &provider, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const Visitor &visitor(int row) const { return m_list->at(row); }
    // Takes the provider's list of this moment.
    void refresh();

private:
    VisitorsListProvider &m_provider;
    VisitorsListProvider::VisitorList m_list; // held: it stays whole while it is shown
};
