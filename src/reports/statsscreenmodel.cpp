/*
 * Drives the Reports tab. It keeps the period, the chosen project, the typed rate and tax
 * overrides and the quick calculator inputs, and turns the store's logs into sums, project rows
 * and a report selection. prepare reads the store's list into m_prepared once per store revision,
 * and recompute sums that snapshot over currentSelection, refreshes the rows and notifies the view
 * after each input change. Saving sends the rate and tax for the chosen project in one bulk
 * update, then fires the session's refresh so the store reloads.
 */
#include "reports/statsscreenmodel.h"

#include "reports/calendarmodel.h"
#include "reports/quickcalculator.h"
#include "worklogs/tarvenrefresh.h"
#include "worklogs/tarvenutils.h"
#include "worklogs/worklog.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStats, "tarven.reports")

namespace {

// The default period reaches back 30 × 24 hours from the moment the tab opens.
constexpr qint64 defaultPeriodSeconds = 2592000;

// The first entry in the project choices, and the label shown when no project is chosen.
const QString allProjects = QStringLiteral("All");

} // namespace

// The default period runs from the default span before now to 23:59:59 today; the row model is a
// child of this object.
StatsScreenModel::StatsScreenModel(QObject* parent)
    : ScreenModel(parent), m_rows(new StatsProjectRows(this)),
      m_periodStart(QDateTime::currentDateTime().addSecs(-defaultPeriodSeconds)),
      m_periodEnd(QDate::currentDate(), QTime(23, 59, 59)) {}

void StatsScreenModel::setStore(WorkLogsController* store) {
    if (store == m_store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        connect(m_store, &WorkLogsController::changed, this, &StatsScreenModel::onStoreChanged);
        // The store goes with the session (sign-out): nothing of its list stays on show.
        connect(m_store, &QObject::destroyed, this, [this] {
            // The store is gone, so the prepared snapshot is cleared and the sums are recomputed
            // from nothing.
            m_prepared = {};
            m_prepareDone = false;
            recompute();
        });
    }
    // The new store's list is read and summed at once.
    prepare();
    recompute();
    emit storeChanged();
}

void StatsScreenModel::setProfile(ProfileController* profile) {
    if (profile == m_profile)
        return;
    if (m_profile)
        disconnect(m_profile, nullptr, this, nullptr);
    m_profile = profile;
    if (m_profile)
        connect(m_profile, &ProfileController::changed, this, &StatsScreenModel::recompute);
    recompute();
    emit profileChanged();
}

void StatsScreenModel::setAuth(AuthController* auth) {
    if (auth == m_auth)
        return;
    m_auth = auth;
    emit authChanged();
}

void StatsScreenModel::onStoreChanged() {
    // Loading changes notify as well; only a new list is read again.
    if (!m_prepareDone || (m_store && m_store->revision() != m_preparedRevision))
        prepare();
    recompute();
}

void StatsScreenModel::prepare() {
    // Without a store the snapshot is empty and counts as not prepared.
    if (!m_store) {
        m_prepared = {};
        m_prepareDone = false;
        return;
    }
    m_prepared = Stats::PreparedLogs(m_store->logs());
    // The revision identifies the list that was read, which onStoreChanged and reportSelection
    // compare against.
    m_preparedRevision = m_store->revision();
    m_prepareDone = true;
}

Stats::Selection StatsScreenModel::currentSelection() const {
    Stats::Selection selection;
    selection.startMicros = Stats::localMicros(m_periodStart);
    selection.endMicros = Stats::localMicros(m_periodEnd);
    selection.project = m_selectedProject;
    selection.rateOverride = rateOverride();
    selection.taxOverride = taxOverride();
    return selection;
}

void StatsScreenModel::recompute() {
    m_sums = Stats::sum(m_prepared, currentSelection());
    // The spinner shows only while the store is loading and has no logs yet.
    m_showProgress = m_store && m_store->isLoading() && m_store->logs().empty();

    const QString symbol = currencySymbol();
    const auto& names = m_prepared.projectNames();
    std::vector<StatsProjectRows::Row> rows;
    rows.reserve(m_sums.lines.size());
    for (const Stats::ProjectLine& line : m_sums.lines) {
        // line.project is a position in projectNames.
        const QString& name = names[static_cast<std::size_t>(line.project)];
        rows.push_back({name, name + QStringLiteral(" (TOTAL)"),
                        TarvenUtils::formatDuration(line.hours) + QStringLiteral(" hours | Tax ") +
                            WorkLog::floatingText(line.taxPercent) + QLatin1Char('%'),
                        symbol + Stats::amountText(line.net)});
    }
    m_rows->setRows(std::move(rows));
    emit viewChanged();
    // The calculator's results carry the currency symbol too.
    emit calculatorChanged();
}

bool StatsScreenModel::showProgress() const {
    return m_showProgress;
}

QString StatsScreenModel::totalText() const {
    return TarvenUtils::formatDuration(m_sums.totalHours) + QStringLiteral(" TOTAL H:M");
}

QString StatsScreenModel::netText() const {
    return QStringLiteral("NET: ") + currencySymbol() + Stats::amountText(m_sums.net);
}

QStringList StatsScreenModel::projectChoices() const {
    QStringList choices{allProjects};
    for (const QString& name : m_prepared.projectNames())
        choices << name;
    return choices;
}

// Choice 0 is "All" and project i is choice i + 1; a chosen project that is no longer in the list
// gives −1.
int StatsScreenModel::projectChoice() const {
    if (!m_selectedProject)
        return 0;
    const int index = m_prepared.projectIndex(*m_selectedProject);
    return index < 0 ? -1 : index + 1;
}

QString StatsScreenModel::projectLabel() const {
    return m_selectedProject.value_or(allProjects);
}

QString StatsScreenModel::currencySymbol() const {
    // The fallback symbol when no profile is set.
    return m_profile ? m_profile->currencySymbol() : QStringLiteral("€");
}

QString StatsScreenModel::rateLabel() const {
    return currencySymbol() + QStringLiteral("/h");
}

std::optional<double> StatsScreenModel::rateOverride() const {
    // The typed rate overrides only after the user has edited it, while any non-empty tax text
    // overrides, including text filled in by chooseProject.
    if (m_rateEdited && !m_rateInput.isEmpty())
        return m_rateValue;
    return std::nullopt;
}

std::optional<double> StatsScreenModel::taxOverride() const {
    if (!m_taxInput.isEmpty())
        return m_taxValue;
    return std::nullopt;
}

void StatsScreenModel::chooseProject(int choice) {
    const auto& names = m_prepared.projectNames();
    // Valid choices run from 0 to names.size(); anything outside that range is ignored.
    if (choice < 0 || choice > static_cast<int>(names.size()))
        return;
    if (choice == 0) {
        m_selectedProject.reset();
        recompute();
        return;
    }
    const int project = choice - 1;
    m_selectedProject = names[static_cast<std::size_t>(project)];
    // Filling the fields is not a user edit: the rate-edited mark stays as it is.
    if (const auto first = m_prepared.firstOfProject(project)) {
        const Stats::PreparedLog& log = m_prepared.logs()[*first];
        m_taxValue = log.savedTax;
        m_taxInput = WorkLog::floatingText(log.savedTax);
        m_rateValue = log.hourlyRate;
        m_rateInput = WorkLog::floatingText(log.hourlyRate);
        emit fieldsChanged();
    }
    recompute();
}

void StatsScreenModel::editRate(const QString& text) {
    m_rateInput = text;
    // Text that cannot be read as a number counts as 0.
    m_rateValue = WorkLog::readTypedNumber(text).value_or(0.0);
    m_rateEdited = true;
    emit fieldsChanged();
    recompute();
}

void StatsScreenModel::editTax(const QString& text) {
    m_taxInput = text;
    m_taxValue = WorkLog::readTypedNumber(text).value_or(0.0);
    emit fieldsChanged();
    recompute();
}

void StatsScreenModel::setPeriod(const QDate& first, const QDate& last) {
    if (!first.isValid() || !last.isValid())
        return;
    // The period covers whole days, from the start of the first day to 23:59:59 on the last.
    m_periodStart = first.startOfDay();
    m_periodEnd = QDateTime(last, QTime(23, 59, 59));
    recompute();
}

void StatsScreenModel::applyRange(CalendarModel* calendar) {
    // Both ends of the calendar range must be set.
    if (!calendar || !calendar->rangeStart() || !calendar->rangeEnd())
        return;
    setPeriod(*calendar->rangeStart(), *calendar->rangeEnd());
}

void StatsScreenModel::setSaving(bool saving) {
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged();
}

void StatsScreenModel::save() {
    // One request per save: a second press while the service has not answered yet is not a second
    // save (the button is disabled meanwhile; this covers a double click and a screen reader).
    if (m_saving)
        return;
    // The task is started and not awaited; with no project chosen the project is empty and no
    // request is sent.
    _saveProject(m_selectedProject.value_or(QString()), m_rateValue, m_taxValue);
}

QCoro::Task<> StatsScreenModel::_saveProject(QString project, double rate, double tax) {
    // The model may be destroyed while the request is awaited, so every later use goes through
    // this pointer.
    QPointer<StatsScreenModel> self(this);
    // Taken now: the refresh belongs to the session in which the save started.
    QPointer<TarvenRefresh> refresh = m_store ? m_store->refreshSignal() : nullptr;
    // With no project chosen, nothing is sent; the code only clears the rate-edited mark,
    // recomputes and fires the refresh.
    if (m_selectedProject) {
        if (!m_store)
            co_return;
        ApiClient* api = &m_store->api();
        setSaving(true);
        try {
            co_await api->bulkUpdateWorkLogsByProject(project, rate, tax);
        } catch (...) {
            // Nothing is shown: the tab keeps the typed values as overrides over the unchanged logs.
            logFailure(lcStats(), QStringLiteral("Project save error: "), std::current_exception());
            if (self)
                self->setSaving(false);
            co_return;
        }
        if (self)
            self->setSaving(false);
    }
    if (self) {
        // After a save the typed rate is no longer an override, while a non-empty tax text still
        // is.
        self->m_rateEdited = false;
        self->recompute();
    }
    // The service has changed, so the store reloads even when the tab has gone meanwhile.
    if (refresh)
        refresh->fire();
}

void StatsScreenModel::signOut() {
    if (m_auth)
        m_auth->logout();
}

void StatsScreenModel::setCalcHoursText(const QString& text) {
    if (text == m_calcHoursInput)
        return;
    m_calcHoursInput = text;
    emit calculatorChanged();
}

void StatsScreenModel::setCalcRateText(const QString& text) {
    if (text == m_calcRateInput)
        return;
    m_calcRateInput = text;
    emit calculatorChanged();
}

void StatsScreenModel::setCalcTaxText(const QString& text) {
    if (text == m_calcTaxInput)
        return;
    m_calcTaxInput = text;
    emit calculatorChanged();
}

QString StatsScreenModel::calcRateLabel() const {
    return QStringLiteral("Rate ") + currencySymbol() + QStringLiteral("/h");
}

QString StatsScreenModel::calcGrossText() const {
    // The calculator is computed again on each read, not cached.
    const auto result = QuickCalculator::compute(m_calcHoursInput, m_calcRateInput, m_calcTaxInput);
    return currencySymbol() + Stats::amountText(result.gross);
}

QString StatsScreenModel::calcNetText() const {
    const auto result = QuickCalculator::compute(m_calcHoursInput, m_calcRateInput, m_calcTaxInput);
    return currencySymbol() + Stats::amountText(result.net);
}

ReportSelection StatsScreenModel::reportSelection() const {
    ReportSelection selection;
    const Stats::Selection current = currentSelection();
    // selectedPositions are positions in the prepared snapshot, so logs are copied only when that
    // snapshot matches the store's current revision. Otherwise the selection has no logs but still
    // carries the sums.
    if (m_store && m_prepareDone && m_store->revision() == m_preparedRevision) {
        const auto& logs = m_store->logs();
        for (const std::size_t position : Stats::selectedPositions(m_prepared, current))
            selection.logs.push_back(logs[position]);
    }
    selection.rateOverride = current.rateOverride;
    selection.taxOverride = current.taxOverride;
    selection.title = m_selectedProject.value_or(QStringLiteral("Work Report"));
    // The sums come from the last recompute, so they match the tab's figures rather than the
    // copied logs.
    selection.gross = m_sums.gross;
    selection.totalHours = m_sums.totalHours;
    selection.net = m_sums.net;
    selection.totalTax = m_sums.totalTax;
    selection.currencySymbol = currencySymbol();
    return selection;
}
