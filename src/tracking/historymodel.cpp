/*
 * Keeps the History list in step with the work-logs store. setStore wires the store's changed and
 * destroyed signals. onStoreChanged resets the rows only when the store's revision moves, and
 * data() builds each card's texts from the store's current list when the view asks. m_rows is the
 * count the view was last told of, so data() checks rows against the store's live count. The
 * showProgress signal fires only when the computed value flips. A delete runs as a coroutine that
 * is started and not awaited, and it holds only the client pointer, a guarded refresh signal and
 * the id.
 */
#include "tracking/historymodel.h"

#include "worklogs/tarvenrefresh.h"
#include "worklogs/tarvenutils.h"
#include "worklogs/worklog.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHistory, "tarven.history")

namespace {

// "MMM" in US English, whatever the system's language.
const char* const monthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

HistoryModel::HistoryModel(QObject* parent) : QAbstractListModel(parent) {}

void HistoryModel::setStore(WorkLogsController* store) {
    // Setting the same store again returns before any reset, so the view is not rebuilt for
    // nothing.
    if (store == m_store)
        return;
    beginResetModel();
    // Drops every connection from the old store to this model, the destroyed lambda included, so
    // the old store's later signals cannot touch these rows.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        connect(m_store, &WorkLogsController::changed, this, &HistoryModel::onStoreChanged);
        // A store deleted under the screen (sign-out) leaves no rows behind that point at it.
        connect(m_store, &QObject::destroyed, this, [this] {
            // With the store gone there is nothing to show or load, so the rows go to zero and the
            // progress flag is cleared directly.
            beginResetModel();
            m_rows = 0;
            endResetModel();
            if (m_showProgress) {
                m_showProgress = false;
                emit showProgressChanged();
            }
        });
        // Remembering the revision now means the next changed signal that brings no new list does
        // not reset the rows.
        m_revision = m_store->revision();
    }
    m_rows = m_store ? m_store->count() : 0;
    endResetModel();
    emit storeChanged();
    // Computed after the reset, so a screen that gets a loading, empty store starts on its
    // progress indicator.
    const bool progress = showProgress();
    if (progress != m_showProgress) {
        m_showProgress = progress;
        emit showProgressChanged();
    }
}

bool HistoryModel::showProgress() const {
    // Only an empty list counts: a reload over cards already shown keeps the cards on screen
    // instead of the indicator.
    return m_store && m_store->isLoading() && m_store->count() == 0;
}

void HistoryModel::onStoreChanged() {
    // Loading changes notify too; only a replaced list resets the rows.
    if (m_store && m_store->revision() != m_revision) {
        beginResetModel();
        m_revision = m_store->revision();
        m_rows = m_store->count();
        endResetModel();
    }
    const bool progress = showProgress();
    if (progress != m_showProgress) {
        m_showProgress = progress;
        emit showProgressChanged();
    }
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    // Checked against the store's count, not m_rows, because the list may already be shorter than
    // the view believes before the reset reaches it.
    if (!m_store || !index.isValid() || index.row() >= m_store->count())
        return {};
    const Json& log = m_store->logs()[static_cast<std::size_t>(index.row())];
    switch (role) {
    case ProjectNameRole:
        return WorkLog::textField(log, "project_name");
    case DetailRole:
        return detailText(log);
    case LogIdRole:
        return WorkLog::idText(log);
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryModel::roleNames() const {
    return {{ProjectNameRole, "projectName"}, {DetailRole, "detail"}, {LogIdRole, "logId"}};
}

QString HistoryModel::detailText(const Json& log) {
    QString date = QStringLiteral("--");
    if (log.is_object()) {
        const auto start = log.find("start_time");
        if (start != log.end()) {
            if (const auto read = WorkLog::readDateTime(*start))
                date = QString::fromLatin1(monthAbbreviations[read->date.month() - 1]) + QLatin1Char(' ') +
                       QString::number(read->date.day());
        }
    }
    const auto hours = WorkLog::workedHours(log);
    const QString duration = hours ? TarvenUtils::formatDuration(*hours) : TarvenUtils::undefinedDuration();
    return date + QStringLiteral(" \u2022 ") + duration + QStringLiteral(" hours");
}

void HistoryModel::deleteLog(int row) {
    if (!m_store || row < 0 || row >= m_store->count())
        return;
    // The id is read now, while the row still points at this record; the coroutine gets only
    // values that outlive the model.
    deleteWorkLog(&m_store->api(), m_store->refreshSignal(),
                  WorkLog::idText(m_store->logs()[static_cast<std::size_t>(row)]));
}

// Static with its inputs by value: the screen (and this model) may be gone before the answer, and
// the refresh must still fire, since the service has changed.
QCoro::Task<> HistoryModel::deleteWorkLog(ApiClient* api, QPointer<TarvenRefresh> refresh, QString id) {
    // Any exception ends the task here with a warning and no refresh, so the card stays until some
    // other reload.
    try {
        co_await api->deleteWorkLog(id);
    } catch (const std::exception& e) {
        qCWarning(lcHistory).noquote() << QStringLiteral("WorkLog delete error: ") + failureText(e);
        co_return;
    } catch (...) {
        qCWarning(lcHistory).noquote() << QStringLiteral("WorkLog delete error: unknown error");
        co_return;
    }
    // The refresh object may be deleted while the request is under way; the QPointer is then null
    // and nothing fires.
    if (refresh)
        refresh->fire();
}
