/*
 * Holds the project rows for the view and chooses, on each setRows, between a full model reset and
 * an in-place update. When the rows name the same projects in the same order, they are swapped in
 * and one dataChanged covers every row; anything else resets the model.
 */
#include "reports/statsprojectrows.h"

StatsProjectRows::StatsProjectRows(QObject* parent) : QAbstractListModel(parent) {}

void StatsProjectRows::setRows(std::vector<Row> rows) {
    // Only the project names are compared here, so a change of rate or tax alone keeps the view's
    // rows.
    bool sameProjects = rows.size() == m_rows.size();
    for (std::size_t i = 0; sameProjects && i < rows.size(); ++i)
        sameProjects = rows[i].project == m_rows[i].project;
    if (!sameProjects) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    // Rows equal in every field send no signal at all.
    if (rows == m_rows)
        return;
    m_rows = std::move(rows);
    // An empty list has no valid range for dataChanged.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1));
}

int StatsProjectRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant StatsProjectRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case AmountRole:
        return row.amount;
    case ProjectRole:
        return row.project;
    default:
        return {};
    }
}

QHash<int, QByteArray> StatsProjectRows::roleNames() const {
    return {
        {TitleRole, "title"}, {SubtitleRole, "subtitle"}, {AmountRole, "amount"}, {ProjectRole, "project"}};
}
