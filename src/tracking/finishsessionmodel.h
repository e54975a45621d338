#pragma once

#include "tracking/knownprojects.h"
#include "tracking/payfields.h"
#include "tracking/stopwatch.h"
#include "tracking/timercontroller.h"
#include "ui/screenmodel.h"
#include "worklogs/worklog.h"
#include "worklogs/worklogscontroller.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

// The "FINISH SESSION" dialog of the Tracker tab. Created by the tab, so the three inputs that
// outlive one dialog (chosen project, new project name, tax text) live exactly as long as the tab.
// open() captures the session from the stopwatch; save() turns it into a new work log.
//
// A save in flight disables SAVE (busy) and a second press is ignored, so one session is stored once.
class FinishSessionModel : public ScreenModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WorkLogsController* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(TimerController* timer READ timer WRITE setTimer NOTIFY timerChanged)
    // Tracker tab inputs.
    Q_PROPERTY(QString newProjectName READ newProjectName WRITE setNewProjectName NOTIFY fieldsChanged)
    Q_PROPERTY(QString taxText READ taxText WRITE setTaxText NOTIFY fieldsChanged)
    Q_PROPERTY(QString chosenProject READ chosenProject NOTIFY fieldsChanged)
    Q_PROPERTY(bool hasChosenProject READ hasChosenProject NOTIFY fieldsChanged)
    // Index of the chosen project among `projects`, -1 when none is chosen or it is not offered.
    Q_PROPERTY(int chosenIndex READ chosenIndex NOTIFY fieldsChanged)
    // One dialog's values.
    Q_PROPERTY(QStringList projects READ projects NOTIFY captured)
    Q_PROPERTY(bool paidBreak READ paidBreak WRITE setPaidBreak NOTIFY fieldsChanged)
    Q_PROPERTY(double hourlyRate READ hourlyRate NOTIFY fieldsChanged)
    Q_PROPERTY(double flatRate READ flatRate NOTIFY fieldsChanged)
    Q_PROPERTY(int breakMinutes READ breakMinutes NOTIFY captured)

public:
    explicit FinishSessionModel(QObject* parent = nullptr);

    WorkLogsController* store() const { return m_store; }
    void setStore(WorkLogsController* store);
    TimerController* timer() const { return m_timer; }
    void setTimer(TimerController* timer);
    // Where "now" comes from (the session's end, or its start when it never ran); tests move it.
    void setClock(std::shared_ptr<TimerClock> clock) { m_clock = std::move(clock); }

    QString newProjectName() const { return m_pay.newProjectName; }
    void setNewProjectName(const QString& text);
    QString taxText() const { return m_pay.taxText; }
    void setTaxText(const QString& text);
    QString chosenProject() const { return m_pay.chosenProject.value_or(QString()); }
    bool hasChosenProject() const { return m_pay.chosenProject.has_value(); }
    int chosenIndex() const { return m_pay.chosenIndex(m_projects); }
    QStringList projects() const { return m_projects.names(); }
    bool paidBreak() const { return m_pay.paidBreak; }
    void setPaidBreak(bool paid);
    double hourlyRate() const { return m_pay.hourlyRate; }
    double flatRate() const { return m_pay.flatRate; }
    int breakMinutes() const { return static_cast<int>(m_pay.breakMinutes); }

    // The stop button: takes the session's start and break minutes, applies toggle once, clears the
    // rates and the paid break, and reads the known projects from the store.
    Q_INVOKABLE void open();
    // A drop-down choice: sets the chosen project and copies the tax of its first record.
    Q_INVOKABLE void chooseProject(int index);
    // Every change of the rate fields: the typed number, or 0 when the text is empty or not a number.
    Q_INVOKABLE void editHourly(const QString& text);
    Q_INVOKABLE void editFlat(const QString& text);
    // DISCARD: clears the stopwatch; nothing is sent.
    Q_INVOKABLE void discard();
    // SAVE: sends the new work log; ignored while a save is under way.
    Q_INVOKABLE void save();
    // The same, ending when the service has answered; true when the log was stored.
    QCoro::Task<bool> saveAsync();

    // The body SAVE sends, with `end` as the session's end.
    WorkLog::Json body(std::chrono::system_clock::time_point end) const;

signals:
    void storeChanged();
    void timerChanged();
    void fieldsChanged();
    // The stop button captured a session (the per-dialog values are fresh).
    void captured();
    // The session was stored: the dialog closes.
    void saved();

private:
    QPointer<WorkLogsController> m_store;
    QPointer<TimerController> m_timer;
    std::shared_ptr<TimerClock> m_clock;

    // Chosen project, new project name and tax text outlive one dialog; the rest is per dialog.
    PayFields m_pay;
    std::chrono::system_clock::time_point m_sessionStart{};
    KnownProjects m_projects;
    std::uint64_t m_openings = 0;
};
