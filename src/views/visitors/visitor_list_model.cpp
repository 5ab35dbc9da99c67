/*
 * Presents the provider's visitors as rows and roles. The constructor takes the current list and
 * subscribes; each notification runs refresh(), which swaps the held list inside a model reset, so
 * that attached views read everything anew. Between resets, row numbers refer to the same held
 * list.
 */
#include "visitor_list_model.h"

VisitorListModel::VisitorListModel(VisitorsListProvider &provider, QObject *parent)
    : QAbstractListModel(parent)
    , m_provider(provider)
    , m_list(provider.visitors())
{
    provider.watch(this, [this] { refresh(); });
}

void VisitorListModel::refresh()
{
    beginResetModel();
    m_list = m_provider.visitors();
    endResetModel();
}

int VisitorListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_list->size());
}

QVariant VisitorListModel::data(const QModelIndex &index, int role) const
{
    // Turns away an index of another model, or one past the end, so that at() below gets a row
    // that exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Visitor &v = m_list->at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return v.name;
    case IdRole:
        return v.id;
    case EntryDateRole:
        // Without an entry date the answer is an invalid QVariant, which a reader can tell from a
        // date.
        return v.entryDate ? QVariant(*v.entryDate) : QVariant();
    case VisitToRole:
        return v.visitTo;
    case VisitReasonRole:
        return v.visitReason;
    case TypeLabelRole:
        return v.typeLabel;
    case PlateRole:
        return v.plate;
    default:
        return {};
    }
}

QHash<int, QByteArray> VisitorListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(EntryDateRole, "entryDate");
    names.insert(VisitToRole, "visitTo");
    names.insert(VisitReasonRole, "visitReason");
    names.insert(TypeLabelRole, "typeLabel");
    names.insert(PlateRole, "plate");
    return names;
}
