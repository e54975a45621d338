#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

// The project lines of the Reports tab as a list for the view. A new set of lines with the same
// projects in the same order changes the rows in place, so typing in the rate field does not rebuild
// the view's rows.
class StatsProjectRows : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    struct Row {
        QString project;
        QString title;    // "Alpha (TOTAL)"
        QString subtitle; // "08:30 hours | Tax 21.0%"
        QString amount;   // "€96.50"
        bool operator==(const Row&) const = default;
    };
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, AmountRole, ProjectRole };

    explicit StatsProjectRows(QObject* parent = nullptr);

    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<Row> m_rows;
};
