#pragma once

#include "worklogs/worklogscontroller.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

// The History tab's list: one row per record of the work-logs store, in the store's order. Rows
// reference the store's records; a card's texts are computed when the view asks for them, so a list
// of any length costs nothing until its cards are drawn. Created by the screen, dies with it.
class HistoryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WorkLogsController* store READ store WRITE setStore NOTIFY storeChanged)
    // The store is loading and has nothing to show yet: the screen shows only its progress indicator.
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY showProgressChanged)

public:
    enum Role { ProjectNameRole = Qt::UserRole + 1, DetailRole, LogIdRole };

    explicit HistoryModel(QObject* parent = nullptr);

    WorkLogsController* store() const { return m_store; }
    void setStore(WorkLogsController* store);
    bool showProgress() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Deletes the row's work log on the service; after success the refresh signal fires and the card
    // goes when the reload arrives. A failure is logged and changes nothing.
    Q_INVOKABLE void deleteLog(int row);

    // Second line of a card: "MMM d" of the start in US English, " • ", the worked hours as HH:MM,
    // " hours". Undefined hours show "--:--"; an unreadable start shows "--" for the date.
    static QString detailText(const Json& log);

signals:
    void storeChanged();
    void showProgressChanged();

private:
    void onStoreChanged();
    static QCoro::Task<> deleteWorkLog(ApiClient* api, QPointer<TarvenRefresh> refresh, QString id);

    QPointer<WorkLogsController> m_store;
    std::uint64_t m_revision = 0;
    bool m_showProgress = false;
    // Row count the view knows of; the store's list may already have been replaced.
    int m_rows = 0;
};
