#pragma once

#include "auth/authcontroller.h"
#include "profile/profilecontroller.h"
#include "reports/reportselection.h"
#include "reports/statsprojectrows.h"
#include "reports/statssums.h"
#include "ui/screenmodel.h"
#include "worklogs/worklogscontroller.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QVariant>

#include <cstdint>
#include <optional>

class CalendarModel;

// State of the Reports tab while it is on show: the period, the chosen project, the rate and tax
// fields with their overrides, the quick calculator's texts, and everything the tab shows worked out
// from them and the work-logs store. Created by StatsScreen, so each visit of the tab starts afresh.
//
// The store's records are read once per delivered list (Stats::PreparedLogs); every change of the
// state or of the settings then sums the prepared list again.
class StatsScreenModel : public ScreenModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WorkLogsController* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(ProfileController* profile READ profile WRITE setProfile NOTIFY profileChanged)
    Q_PROPERTY(AuthController* auth READ auth WRITE setAuth NOTIFY authChanged)

    // The store is loading and has nothing yet: the tab shows only its busy indicator.
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY viewChanged)
    // "37:30 TOTAL H:M"
    Q_PROPERTY(QString totalText READ totalText NOTIFY viewChanged)
    // "NET: €96.50"
    Q_PROPERTY(QString netText READ netText NOTIFY viewChanged)
    // Entries of the project drop-down: "All", then every project name of the store's list.
    Q_PROPERTY(QStringList projectChoices READ projectChoices NOTIFY viewChanged)
    // The entry of the chosen project: 0 for "All", -1 when the chosen name is no longer listed.
    Q_PROPERTY(int projectChoice READ projectChoice NOTIFY viewChanged)
    // What the drop-down shows: the chosen project (also when no longer listed), or "All".
    Q_PROPERTY(QString projectLabel READ projectLabel NOTIFY viewChanged)
    Q_PROPERTY(QString currencySymbol READ currencySymbol NOTIFY viewChanged)
    // Label of the rate field: the currency symbol and "/h".
    Q_PROPERTY(QString rateLabel READ rateLabel NOTIFY viewChanged)
    Q_PROPERTY(QString rateText READ rateText NOTIFY fieldsChanged)
    Q_PROPERTY(QString taxText READ taxText NOTIFY fieldsChanged)
    Q_PROPERTY(StatsProjectRows* rows READ rows CONSTANT)
    // A project save is waiting for the service; the save button is disabled meanwhile.
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

    // The quick calculator: its three texts (kept while the tab lives) and its two results.
    Q_PROPERTY(QString calcHoursText READ calcHoursText WRITE setCalcHoursText NOTIFY calculatorChanged)
    Q_PROPERTY(QString calcRateText READ calcRateText WRITE setCalcRateText NOTIFY calculatorChanged)
    Q_PROPERTY(QString calcTaxText READ calcTaxText WRITE setCalcTaxText NOTIFY calculatorChanged)
    Q_PROPERTY(QString calcRateLabel READ calcRateLabel NOTIFY viewChanged)
    Q_PROPERTY(QString calcGrossText READ calcGrossText NOTIFY calculatorChanged)
    Q_PROPERTY(QString calcNetText READ calcNetText NOTIFY calculatorChanged)

public:
    explicit StatsScreenModel(QObject* parent = nullptr);

    WorkLogsController* store() const { return m_store; }
    void setStore(WorkLogsController* store);
    ProfileController* profile() const { return m_profile; }
    void setProfile(ProfileController* profile);
    AuthController* auth() const { return m_auth; }
    void setAuth(AuthController* auth);

    bool showProgress() const;
    QString totalText() const;
    QString netText() const;
    QStringList projectChoices() const;
    int projectChoice() const;
    QString projectLabel() const;
    QString currencySymbol() const;
    QString rateLabel() const;
    QString rateText() const { return m_rateInput; }
    QString taxText() const { return m_taxInput; }
    StatsProjectRows* rows() const { return m_rows; }
    bool saving() const { return m_saving; }

    QString calcHoursText() const { return m_calcHoursInput; }
    void setCalcHoursText(const QString& text);
    QString calcRateText() const { return m_calcRateInput; }
    void setCalcRateText(const QString& text);
    QString calcTaxText() const { return m_calcTaxInput; }
    void setCalcTaxText(const QString& text);
    QString calcRateLabel() const;
    QString calcGrossText() const;
    QString calcNetText() const;

    // Chooses an entry of the drop-down: 0 is "All" (nothing else changes); a project also fills the
    // rate and tax fields from the first record of that project in the store's whole list.
    Q_INVOKABLE void chooseProject(int choice);
    // The user edited the rate field: its number (0 when the text is not a number with a point as
    // separator) becomes the rate, and the rate override is marked as set.
    Q_INVOKABLE void editRate(const QString& text);
    // The user edited the tax field: its number (0 when not a number) becomes the tax.
    Q_INVOKABLE void editTax(const QString& text);
    // The period becomes the range picked in the calendar dialog, when it has both ends.
    Q_INVOKABLE void applyRange(CalendarModel* calendar);
    // Stores the rate and tax on every record of the chosen project, then clears the rate-edited
    // mark and fires the refresh signal. With "All" chosen nothing is sent, but the mark is cleared
    // and the signal fires. A failed request changes nothing and fires nothing. Ignored while a save
    // is under way.
    Q_INVOKABLE void save();
    // Signs out through the session controller.
    Q_INVOKABLE void signOut();

    // The period: from `first` at 00:00:00 to `last` at 23:59:59, local time.
    void setPeriod(const QDate& first, const QDate& last);
    QDateTime periodStart() const { return m_periodStart; }
    QDateTime periodEnd() const { return m_periodEnd; }
    std::optional<QString> selectedProject() const { return m_selectedProject; }
    double rateValue() const { return m_rateValue; }
    double taxValue() const { return m_taxValue; }
    bool rateEdited() const { return m_rateEdited; }
    // The overrides in force: the rate while the field was edited and is not empty, the tax while
    // its field is not empty.
    std::optional<double> rateOverride() const;
    std::optional<double> taxOverride() const;
    const Stats::Sums& sums() const { return m_sums; }
    // The current selection for the PDF work report.
    ReportSelection reportSelection() const;
    // The same, for QML: a QVariant holding the ReportSelection, as ReportExporter.download takes it.
    Q_INVOKABLE QVariant reportSelectionValue() const { return QVariant::fromValue(reportSelection()); }

signals:
    void storeChanged();
    void profileChanged();
    void authChanged();
    void viewChanged();
    void fieldsChanged();
    void calculatorChanged();
    void savingChanged();

private:
    void onStoreChanged();
    void prepare();
    void recompute();
    void setSaving(bool saving);
    Stats::Selection currentSelection() const;
    QCoro::Task<> _saveProject(QString project, double rate, double tax);

    QPointer<WorkLogsController> m_store;
    QPointer<ProfileController> m_profile;
    QPointer<AuthController> m_auth;
    StatsProjectRows* m_rows = nullptr;

    // The tab's state.
    double m_taxValue = 0.0;
    double m_rateValue = 0.0;
    bool m_rateEdited = false;
    QString m_taxInput;
    QString m_rateInput;
    QString m_calcHoursInput;
    QString m_calcRateInput;
    QString m_calcTaxInput = QStringLiteral("21");
    QDateTime m_periodStart;
    QDateTime m_periodEnd;
    std::optional<QString> m_selectedProject;

    // Worked out from the store's list and the state.
    Stats::PreparedLogs m_prepared;
    std::uint64_t m_preparedRevision = 0;
    bool m_prepareDone = false;
    Stats::Sums m_sums;
    bool m_showProgress = false;
    bool m_saving = false;
};
