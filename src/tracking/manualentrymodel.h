#pragma once

#include "profile/profilecontroller.h"
#include "tracking/knownprojects.h"
#include "tracking/payfields.h"
#include "tracking/stopwatch.h"
#include "ui/screenmodel.h"
#include "worklogs/worklog.h"
#include "worklogs/worklogscontroller.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QStringList>
#include <QTime>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>

// The "ENTRY" dialog: a work log written by hand, new or edited. Created with its dialog, so nothing
// is kept between openings. begin() sets the dialog up from the log to edit or from the defaults.
//
// Redraws: the break, hourly and flat fields show the current values again after each date or time
// pick, paid-break tick or project choice (`redrawn`); the tax and new-project fields keep their text.
// A save in flight disables "SAVE SESSION" (busy) and a second press is ignored.
class ManualEntryModel : public ScreenModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WorkLogsController* store READ store WRITE setStore NOTIFY storeChanged)
    // The display settings: the 12/24-hour form of the time texts.
    Q_PROPERTY(ProfileController* profile READ profile WRITE setProfile NOTIFY profileChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(QStringList projects READ projects NOTIFY changed)
    Q_PROPERTY(int chosenIndex READ chosenIndex NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    // ISO dates ("yyyy-MM-dd") for the date picker: the day it opens on and its selectable range.
    Q_PROPERTY(QString pickerDay READ pickerDay NOTIFY changed)
    Q_PROPERTY(QString firstDay READ firstDay CONSTANT)
    Q_PROPERTY(QString lastDay READ lastDay NOTIFY changed)
    Q_PROPERTY(int startHour READ startHour NOTIFY changed)
    Q_PROPERTY(int startMinute READ startMinute NOTIFY changed)
    Q_PROPERTY(int endHour READ endHour NOTIFY changed)
    Q_PROPERTY(int endMinute READ endMinute NOTIFY changed)
    Q_PROPERTY(QString startText READ startText NOTIFY changed)
    Q_PROPERTY(QString endText READ endText NOTIFY changed)
    Q_PROPERTY(bool use24h READ use24h NOTIFY changed)
    // What the break, hourly and flat fields show after a redraw.
    Q_PROPERTY(QString breakText READ breakText NOTIFY changed)
    Q_PROPERTY(QString hourlyText READ hourlyText NOTIFY changed)
    Q_PROPERTY(QString flatText READ flatText NOTIFY changed)
    Q_PROPERTY(QString taxText READ taxText WRITE setTaxText NOTIFY changed)
    Q_PROPERTY(QString newProjectText READ newProjectText WRITE setNewProjectText NOTIFY changed)
    Q_PROPERTY(bool paidBreak READ paidBreak WRITE setPaidBreak NOTIFY changed)

public:
    explicit ManualEntryModel(QObject* parent = nullptr);

    WorkLogsController* store() const { return m_store; }
    void setStore(WorkLogsController* store);
    ProfileController* profile() const { return m_profile; }
    void setProfile(ProfileController* profile);
    // Where "now" comes from (the defaults of a new entry, the picker's last day); tests move it.
    void setClock(std::shared_ptr<TimerClock> clock) { m_clock = std::move(clock); }

    // Sets the dialog up: from `editLog` when given (read, never changed), else from the defaults.
    // Reads the store's list once for the known projects.
    void begin(const std::optional<WorkLog::Json>& editLog = std::nullopt);

    bool editing() const { return m_editLog.has_value(); }
    QStringList projects() const { return m_projects.names(); }
    int chosenIndex() const { return m_pay.chosenIndex(m_projects); }
    QDate date() const { return m_date; }
    QString dateText() const;
    QString pickerDay() const;
    QString firstDay() const;
    QString lastDay() const;
    int startHour() const { return m_start.hour(); }
    int startMinute() const { return m_start.minute(); }
    int endHour() const { return m_end.hour(); }
    int endMinute() const { return m_end.minute(); }
    QString startText() const { return timeText(m_start, use24h()); }
    QString endText() const { return timeText(m_end, use24h()); }
    bool use24h() const { return m_profile ? m_profile->is24h() : true; }
    QString breakText() const { return m_breakText; }
    QString hourlyText() const { return m_hourlyText; }
    QString flatText() const { return m_flatText; }
    QString taxText() const { return m_pay.taxText; }
    void setTaxText(const QString& text);
    QString newProjectText() const { return m_pay.newProjectName; }
    void setNewProjectText(const QString& text);
    bool paidBreak() const { return m_pay.paidBreak; }
    void setPaidBreak(bool paid);
    std::int64_t breakMinutes() const { return m_pay.breakMinutes; }
    double hourlyRate() const { return m_pay.hourlyRate; }
    double flatRate() const { return m_pay.flatRate; }

    // A drop-down choice: sets the chosen project, copies the tax of its first record, redraws.
    Q_INVOKABLE void chooseProject(int index);
    // A picked day ("yyyy-MM-dd") or time; each redraws. An unreadable day changes nothing.
    Q_INVOKABLE void pickDate(const QString& isoDay);
    Q_INVOKABLE void pickStart(int hour, int minute);
    Q_INVOKABLE void pickEnd(int hour, int minute);
    // Every change of a number field. Break: a whole number, else 0. Rates: a number, else the
    // previous value stays.
    Q_INVOKABLE void editBreak(const QString& text);
    Q_INVOKABLE void editHourly(const QString& text);
    Q_INVOKABLE void editFlat(const QString& text);
    // "SAVE SESSION": creates or updates the log; ignored while a save is under way.
    Q_INVOKABLE void save();
    QCoro::Task<bool> saveAsync();

    // The body "SAVE SESSION" sends.
    WorkLog::Json body() const;

    // "HH:mm" on the 24-hour clock, else the US English short form ("8:05 PM").
    static QString timeText(const QTime& time, bool use24h);
    // The first day the date picker offers.
    static QDate firstSelectableDay() { return QDate(2020, 1, 1); }

signals:
    void storeChanged();
    void profileChanged();
    void changed();
    // The number fields are to show breakText, hourlyText and flatText again.
    void redrawn();
    // The log was stored: the dialog closes.
    void saved();

private:
    void redraw();
    QDate today() const;

    QPointer<WorkLogsController> m_store;
    QPointer<ProfileController> m_profile;
    std::shared_ptr<TimerClock> m_clock;

    std::optional<WorkLog::Json> m_editLog;
    KnownProjects m_projects;
    QDate m_date;
    QTime m_start;
    QTime m_end;
    PayFields m_pay;
    QString m_breakText;
    QString m_hourlyText;
    QString m_flatText;
};
