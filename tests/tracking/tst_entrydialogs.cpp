// The finish-session and manual-entry view models against the fake backend: the bodies they send
// (project fallbacks, number fields, overnight end, create vs update), the stopwatch capture in each
// timer state, the refresh after success, a failed save that changes nothing, and one request per
// double press.
#include "fakebackend.h"
#include "faketimerclock.h"
#include "messagelog.h"
#include "qmlharness.h"
#include "tracking/finishsessionmodel.h"
#include "tracking/manualentrymodel.h"
#include "worklogs/tarvenrefresh.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Path of the collection: new logs are POSTed here, while an edit goes to this path followed by
// the log id.
const QString workLogsPath = QStringLiteral("/work-logs");

// Builds one stored log with fixed times and rates; a null tax leaves the saved_tax key out, which
// is how Gamma ends up without one.
Json log(const std::string& id, const std::string& project, const Json& tax) {
    Json out = Json::object();
    out["id"] = id;
    out["project_name"] = project;
    out["start_time"] = "2026-03-02T08:00:00.000";
    out["end_time"] = "2026-03-02T16:00:00.000";
    out["hourly_rate"] = 25.0;
    out["daily_flat_rate"] = 0.0;
    out["break_minutes"] = 30;
    out["include_break"] = false;
    if (!tax.is_null())
        out["saved_tax"] = tax;
    return out;
}

// The store's list: Alpha (integer tax), Beta twice (the first one counts), Gamma without saved_tax.
Json knownLogs() {
    // Order matters: the projects are expected as Alpha, Beta, Gamma, one per name, and a
    // project's tax comes from its first log, so Beta gives 12.5 and not 30.0.
    return Json::array({log("a1", "Alpha", 21), log("b1", "Beta", 12.5), log("a2", "Alpha", 7.0),
                        log("b2", "Beta", 30.0), log("g1", "Gamma", nullptr)});
}

// The log the edit rows open: integer tax 10, rates that arrive as integers.
Json editedLog() {
    Json out = Json::object();
    out["id"] = "log-7";
    out["project_name"] = "Night shift";
    out["start_time"] = "2026-02-20T21:15:00.000";
    out["end_time"] = "2026-02-21T05:45:00.000";
    out["hourly_rate"] = 25;
    out["daily_flat_rate"] = 0;
    out["break_minutes"] = 45;
    out["include_break"] = true;
    out["saved_tax"] = 10;
    // created_at is part of the log but never appears in the expected PUT bodies, which carry only
    // the editable fields and no id.
    out["created_at"] = "2026-02-21T06:00:00Z";
    return out;
}

// Turns UTF-8 literals into a QStringList, for action columns and for comparing project lists.
QStringList strings(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* text : texts)
        out << QString::fromUtf8(text);
    return out;
}

// Local wall-clock minute of an instant, in the client's date-time form.
QString localMinuteText(std::chrono::system_clock::time_point at) {
    // Truncates the instant to whole seconds, reads it in local time and zeroes seconds and
    // milliseconds, which is the form a new entry's start and end take when left at the current
    // minute.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm")) + QStringLiteral(":00.000");
}

// Applies one scripted user action ("key=value") to the manual entry model.
void apply(ManualEntryModel& entry, const QString& action) {
    // Everything before the first '=' is the key and the rest is the value, so a value may be
    // empty as in "name="; without any '=', left(-1) gives the whole action, which lands in the
    // unknown-action branch.
    const qsizetype eq = action.indexOf(u'=');
    const QString key = action.left(eq);
    const QString value = action.mid(eq + 1);
    // A name not in the list gives -1 from indexOf, which is passed to chooseProject as it is.
    if (key == u"project")
        entry.chooseProject(static_cast<int>(entry.projects().indexOf(value)));
    else if (key == u"name")
        entry.setNewProjectText(value);
    else if (key == u"date")
        entry.pickDate(value);
    else if (key == u"start" || key == u"end") {
        // The typed HH:mm is split into the hour and minute that pickStart and pickEnd take.
        const QTime time = QTime::fromString(value, QStringLiteral("HH:mm"));
        key == u"start" ? entry.pickStart(time.hour(), time.minute())
                        : entry.pickEnd(time.hour(), time.minute());
    } else if (key == u"break")
        entry.editBreak(value);
    else if (key == u"hourly")
        entry.editHourly(value);
    else if (key == u"flat")
        entry.editFlat(value);
    else if (key == u"tax")
        entry.setTaxText(value);
    else if (key == u"paid")
        entry.setPaidBreak(value == u"1");
    else
        QFAIL(qPrintable(QStringLiteral("unknown action ") + action));
}

} // namespace

// Runs the dialog models against a fake backend, a real ApiClient and a WorkLogsController loaded
// with known logs; the whole set is rebuilt before each test function, so requests and store
// contents never carry over.
class TestEntryDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<WorkLogsController> m_store;
    // Shared so the models and each TimerController read the same clock the test advances.
    std::shared_ptr<FakeTimerClock> m_clock;

    // Serves logs as the list answer, refreshes the store through it and checks every log arrived,
    // then forgets those requests so later checks count only what the test itself sends.
    void loadStore(const Json& logs) {
        m_backend->setDefault("GET", workLogsPath, FakeAnswer::json(logs));
        runTask(m_store->refresh());
        QCOMPARE(m_store->count(), static_cast<int>(logs.size()));
        m_backend->clearRequests();
    }
    // The one POST or PUT the backend received.
    FakeRequest onlyWrite() {
        // Any count other than one is logged and returns an empty request, whose method and body
        // then fail the caller's comparisons.
        FakeRequest found;
        int writes = 0;
        for (const FakeRequest& r : m_backend->requests())
            if (r.method == "POST" || r.method == "PUT") {
                found = r;
                ++writes;
            }
        if (writes != 1)
            qWarning() << "writes:" << writes;
        return writes == 1 ? found : FakeRequest{};
    }

private slots:
    // By default a POST answers 201 with a new id; tests that need a refusal or a delay replace
    // this answer.
    void init() {
        m_backend = std::make_unique<FakeBackend>();
        m_backend->setDefault("POST", workLogsPath, FakeAnswer::json({{"id", "new-1"}}, 201));
        m_api = std::make_unique<ApiClient>(m_backend->baseUrl(), std::make_unique<MemoryTokenStorage>());
        QCoro::waitFor(m_api->_saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
        m_store = std::make_unique<WorkLogsController>(*m_api);
        // A fresh fake clock per test keeps one test's advances out of the next.
        m_clock = std::make_shared<FakeTimerClock>();
        loadStore(knownLogs());
    }
    // Torn down in reverse order of creation: the store was built on the API client, and the
    // client on the backend's address.
    void cleanup() {
        m_store.reset();
        m_api.reset();
        m_backend.reset();
    }

    // Each row scripts user actions on a new or edited entry and gives the method, path and exact
    // JSON text expected from the one save.
    void manualEntryBodies_data() {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        // "$NOW" stands for the current minute.
        QTest::addColumn<QString>("body");

        const QString post = QStringLiteral("POST");
        // With no actions, a new entry starts and ends at the current minute, under the project
        // name Manual, with a 60-minute break and a 21.0 tax.
        QTest::newRow("new entry unchanged")
            << false << strings({}) << post << workLogsPath
            << R"({"project_name":"Manual","start_time":"$NOW","end_time":"$NOW","hourly_rate":0.0,"daily_flat_rate":0.0,"break_minutes":60,"include_break":false,"saved_tax":21.0})";
        // An end before the start is moved to the next day: 22:00 to 06:00 becomes eight hours
        // spanning midnight.
        QTest::newRow("22:00 to 06:00 ends the next day")
            << false << strings({"date=2026-03-05", "start=22:00", "end=06:00"}) << post << workLogsPath
            << R"({"project_name":"Manual","start_time":"2026-03-05T22:00:00.000","end_time":"2026-03-06T06:00:00.000","hourly_rate":0.0,"daily_flat_rate":0.0,"break_minutes":60,"include_break":false,"saved_tax":21.0})";
        // Equal start and end are not pushed a day forward, so a zero-length entry is sent as it
        // is.
        QTest::newRow("end equal to start stays")
            << false << strings({"date=2026-02-28", "start=08:00", "end=08:00", "paid=1"}) << post
            << workLogsPath
            << R"({"project_name":"Manual","start_time":"2026-02-28T08:00:00.000","end_time":"2026-02-28T08:00:00.000","hourly_rate":0.0,"daily_flat_rate":0.0,"break_minutes":60,"include_break":true,"saved_tax":21.0})";
        // "12,5" with a comma is not read, so the hourly rate stays 12; " 1.50 " is read despite
        // its spaces as 1.5, and the empty flat that follows leaves it there.
        QTest::newRow("unreadable rate keeps the last readable one")
            << false
            << strings({"date=2026-03-05", "start=08:00", "end=16:00", "hourly=12", "hourly=12,5",
                        "flat= 1.50 ", "flat="})
            << post << workLogsPath
            << R"({"project_name":"Manual","start_time":"2026-03-05T08:00:00.000","end_time":"2026-03-05T16:00:00.000","hourly_rate":12.0,"daily_flat_rate":1.5,"break_minutes":60,"include_break":false,"saved_tax":21.0})";
        // Unlike the rates, an unreadable tax or a fractional break does not keep the earlier
        // value but becomes 0.
        QTest::newRow("unreadable tax and break give 0")
            << false << strings({"date=2026-03-05", "start=08:00", "end=09:00", "tax=abc", "break=30.5"})
            << post << workLogsPath
            << R"({"project_name":"Manual","start_time":"2026-03-05T08:00:00.000","end_time":"2026-03-05T09:00:00.000","hourly_rate":0.0,"daily_flat_rate":0.0,"break_minutes":0,"include_break":false,"saved_tax":0.0})";
        // Choosing Beta copies the tax of Beta's first stored log, 12.5, over the 21 default.
        QTest::newRow("chosen project and its first tax")
            << false << strings({"date=2026-03-05", "start=08:00", "end=09:00", "project=Beta"}) << post
            << workLogsPath
            << R"({"project_name":"Beta","start_time":"2026-03-05T08:00:00.000","end_time":"2026-03-05T09:00:00.000","hourly_rate":0.0,"daily_flat_rate":0.0,"break_minutes":60,"include_break":false,"saved_tax":12.5})";
        // The typed name is sent untrimmed and beats the choice, while the tax still comes from
        // Alpha.
        QTest::newRow("typed name over chosen project")
            << false
            << strings({"date=2026-03-05", "start=08:00", "end=09:00", "project=Alpha", "name= Typed "})
            << post << workLogsPath
            << R"({"project_name":" Typed ","start_time":"2026-03-05T08:00:00.000","end_time":"2026-03-05T09:00:00.000","hourly_rate":0.0,"daily_flat_rate":0.0,"break_minutes":60,"include_break":false,"saved_tax":21.0})";
        // Gamma has no saved_tax, so choosing it after typing leaves 19 in place.
        QTest::newRow("project without saved_tax keeps the typed tax")
            << false << strings({"date=2026-03-05", "start=08:00", "end=09:00", "tax=19", "project=Gamma"})
            << post << workLogsPath
            << R"({"project_name":"Gamma","start_time":"2026-03-05T08:00:00.000","end_time":"2026-03-05T09:00:00.000","hourly_rate":0.0,"daily_flat_rate":0.0,"break_minutes":60,"include_break":false,"saved_tax":19.0})";
        // An edit is a PUT to the log's own path; the integer rate and tax arrive as 25 and 10 and
        // go out as 25.0 and 10.0.
        QTest::newRow("edit unchanged: integer tax 10 saves 10.0")
            << true << strings({}) << QStringLiteral("PUT") << QStringLiteral("/work-logs/log-7")
            << R"({"project_name":"Night shift","start_time":"2026-02-20T21:15:00.000","end_time":"2026-02-21T05:45:00.000","hourly_rate":25.0,"daily_flat_rate":0.0,"break_minutes":45,"include_break":true,"saved_tax":10.0})";
        // In edit mode the log's name fills the name field, so choosing Beta changes only the tax.
        QTest::newRow("edit: a project choice copies its tax, the name field still wins")
            << true << strings({"project=Beta"}) << QStringLiteral("PUT")
            << QStringLiteral("/work-logs/log-7")
            << R"({"project_name":"Night shift","start_time":"2026-02-20T21:15:00.000","end_time":"2026-02-21T05:45:00.000","hourly_rate":25.0,"daily_flat_rate":0.0,"break_minutes":45,"include_break":true,"saved_tax":12.5})";
        // Clearing the name lets the choice through; 20:00 lies before the 21:15 start, so the end
        // lands on the following day.
        QTest::newRow("edit: emptied name falls back to the chosen project")
            << true << strings({"name=", "project=Alpha", "end=20:00"}) << QStringLiteral("PUT")
            << QStringLiteral("/work-logs/log-7")
            << R"({"project_name":"Alpha","start_time":"2026-02-20T21:15:00.000","end_time":"2026-02-21T20:00:00.000","hourly_rate":25.0,"daily_flat_rate":0.0,"break_minutes":45,"include_break":true,"saved_tax":21.0})";
    }
    // The PUT answer is the edited log so edit rows succeed; POST keeps the answer set in init.
    void manualEntryBodies() {
        QFETCH(bool, edit);
        QFETCH(QStringList, actions);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, body);
        m_backend->setDefault("PUT", QStringLiteral("/work-logs/log-7"), FakeAnswer::json(editedLog()));

        ManualEntryModel entry;
        entry.setClock(m_clock);
        entry.setStore(m_store.get());
        entry.begin(edit ? std::optional<Json>(editedLog()) : std::nullopt);
        for (const QString& action : actions)
            apply(entry, action);
        // The spies start after the actions, so only signals from the save itself are counted.
        QSignalSpy refreshed(m_store->refreshSignal(), &TarvenRefresh::fired);
        QSignalSpy saved(&entry, &ManualEntryModel::saved);
        QVERIFY(runTask(entry.saveAsync()));

        const FakeRequest request = onlyWrite();
        QCOMPARE(QString::fromLatin1(request.method), method);
        QCOMPARE(request.path, path);
        // $NOW comes from the fake clock, which has not moved since begin(), so it is the minute
        // the model read.
        body.replace(QStringLiteral("$NOW"), localMinuteText(m_clock->systemNow()));
        // Byte for byte: key order, 21.0 against 21, no id.
        QCOMPARE(QString::fromUtf8(request.body), body);
        QCOMPARE(saved.count(), 1);
        // The refresh can arrive later through the event loop, so it is polled, while saved is
        // checked at once.
        QTRY_COMPARE(refreshed.count(), 1);
        QVERIFY(!entry.busy());
    }

    // The field texts of an edited log, and what a redraw puts back into the number fields.
    void manualEntryFieldsAndRedraw() {
        ManualEntryModel entry;
        entry.setClock(m_clock);
        entry.setStore(m_store.get());
        QSignalSpy redrawn(&entry, &ManualEntryModel::redrawn);
        entry.begin(editedLog());
        QCOMPARE(redrawn.count(), 1);
        // Only projects from stored logs are offered, each name once, in the order first seen.
        QCOMPARE(entry.projects(), (strings({"Alpha", "Beta", "Gamma"})));
        QCOMPARE(entry.chosenIndex(), -1); // "Night shift" is not among the items
        QCOMPARE(entry.newProjectText(), QStringLiteral("Night shift"));
        QCOMPARE(entry.taxText(), QStringLiteral("10"));
        QCOMPARE(entry.dateText(), QStringLiteral("2026-02-20"));
        QCOMPARE(entry.startText(), QStringLiteral("21:15"));
        QCOMPARE(entry.endText(), QStringLiteral("05:45"));
        QCOMPARE(entry.breakText(), QStringLiteral("45"));
        // The integer rates come back with one decimal, while the integer tax keeps its text "10".
        QCOMPARE(entry.hourlyText(), QStringLiteral("25.0"));
        QCOMPARE(entry.flatText(), QStringLiteral("0.0"));
        QVERIFY(entry.paidBreak());

        // Typing changes values, not the shown texts; the next redraw shows the values read.
        entry.editHourly(QStringLiteral("12"));
        entry.editHourly(QStringLiteral("12,5"));
        entry.editFlat(QStringLiteral("1.50"));
        entry.editBreak(QStringLiteral("abc"));
        entry.setTaxText(QStringLiteral("1.50"));
        // Typing alone emits no redraw; setPaidBreak does, and that redraw shows the values read:
        // 12 because "12,5" was not read, 1.5 from "1.50" and 0 from "abc".
        QCOMPARE(redrawn.count(), 1);
        entry.setPaidBreak(false);
        QCOMPARE(redrawn.count(), 2);
        QCOMPARE(entry.hourlyText(), QStringLiteral("12.0"));
        QCOMPARE(entry.flatText(), QStringLiteral("1.5"));
        QCOMPARE(entry.breakText(), QStringLiteral("0"));
        QCOMPARE(entry.taxText(), QStringLiteral("1.50")); // kept as typed

        // Choosing Beta redraws again and shows Beta's first saved tax.
        entry.chooseProject(1);
        QCOMPARE(entry.chosenIndex(), 1);
        QCOMPARE(entry.taxText(), QStringLiteral("12.5"));
        QCOMPARE(redrawn.count(), 3);
    }

    void timeTexts_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("h24");
        QTest::addColumn<QString>("h12");
        QTest::newRow("midnight") << QTime(0, 5) << "00:05"
                                  << "12:05 AM";
        QTest::newRow("morning") << QTime(8, 7) << "08:07"
                                 << "8:07 AM";
        QTest::newRow("noon") << QTime(12, 0) << "12:00"
                              << "12:00 PM";
        QTest::newRow("evening") << QTime(22, 30) << "22:30"
                                 << "10:30 PM";
    }
    // The 12-hour form drops the hour's leading zero, writes hour 0 as 12 AM and hour 12 as 12 PM.
    void timeTexts() {
        QFETCH(QTime, time);
        QFETCH(QString, h24);
        QFETCH(QString, h12);
        QCOMPARE(ManualEntryModel::timeText(time, true), h24);
        QCOMPARE(ManualEntryModel::timeText(time, false), h12);
    }

    // Only days from 1 January 2020 to today are taken; a log outside that range opens the picker on
    // the nearest day it offers and keeps its own date until a day is picked.
    void dateRange() {
        ManualEntryModel entry;
        entry.setClock(m_clock);
        const QString today = entry.lastDay();
        QCOMPARE(entry.firstDay(), QStringLiteral("2020-01-01"));
        Json old = editedLog();
        old["start_time"] = "2019-06-30T08:00:00.000";
        entry.begin(old);
        QCOMPARE(entry.dateText(), QStringLiteral("2019-06-30"));
        // The log keeps its own date text while the picker opens on the first day it offers.
        QCOMPARE(entry.pickerDay(), QStringLiteral("2020-01-01"));
        Json future = editedLog();
        future["start_time"] = "2031-01-01T08:00:00.000";
        entry.begin(future);
        QCOMPARE(entry.pickerDay(), today);
        // Both picks fall outside the range, the day before the first day and the day after today,
        // so neither replaces the log's date.
        entry.pickDate(QStringLiteral("2019-12-31"));
        entry.pickDate(QDate::fromString(today, Qt::ISODate).addDays(1).toString(Qt::ISODate));
        QCOMPARE(entry.dateText(), QStringLiteral("2031-01-01"));
        entry.pickDate(QStringLiteral("2020-01-01"));
        QCOMPARE(entry.dateText(), QStringLiteral("2020-01-01"));
    }

    // Opening the finish dialog in each stopwatch state: what is captured, what toggle leaves behind,
    // and the body SAVE sends.
    void finishInEachTimerState_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("breakMinutes");
        QTest::addColumn<bool>("workRunsBehindDialog");
        QTest::newRow("idle") << "idle" << 0 << true;
        QTest::newRow("working") << "working" << 0 << false;
        QTest::newRow("held") << "held" << 0 << true;
        QTest::newRow("on break 4 min 50 s") << "break" << 4 << true;
    }
    void finishInEachTimerState() {
        QFETCH(QString, state);
        QFETCH(int, breakMinutes);
        QFETCH(bool, workRunsBehindDialog);
        using namespace std::chrono;
        // The timer and both models share m_clock, so each advance moves them all together.
        TimerController timer(m_clock);
        // Adding 123456 µs gives the start a fractional second, which the body must keep to the
        // microsecond.
        m_clock->advance(microseconds(123456)); // the start has microseconds
        const auto started = m_clock->systemNow();
        // Idle never toggles; the other states start work and let 20 minutes pass, after which
        // held toggles again and break pauses for 4 min 50 s.
        if (state != u"idle") {
            timer.toggle();
            m_clock->advance(minutes(20));
        }
        if (state == u"held")
            timer.toggle();
        if (state == u"break") {
            timer.pause();
            m_clock->advance(minutes(4) + seconds(50));
        }
        const auto stopped = m_clock->systemNow();

        FinishSessionModel finish;
        finish.setClock(m_clock);
        finish.setStore(m_store.get());
        finish.setTimer(&timer);
        finish.open();
        QCOMPARE(finish.breakMinutes(), breakMinutes);
        QCOMPARE(timer.workRunning(), workRunsBehindDialog);
        // Opening ends any break, whatever state it was in.
        QVERIFY(!timer.onBreak());
        QCOMPARE(finish.projects(), (strings({"Alpha", "Beta", "Gamma"})));

        // The save comes 75 s and 5 µs after opening, and the end time is taken at the save, not
        // at open.
        m_clock->advance(seconds(75) + microseconds(5));
        const auto savedAt = m_clock->systemNow();
        QSignalSpy refreshed(m_store->refreshSignal(), &TarvenRefresh::fired);
        QVERIFY(runTask(finish.saveAsync()));
        const Json body = onlyWrite().json();
        // Idle has no start, so its start is the moment before open; the other states send the
        // start the stopwatch captured.
        QCOMPARE(
            QString::fromStdString(body.dump()),
            QString::fromStdString(Json{
                {"project_name", "Unnamed"},
                {"start_time", WorkLog::writeDateTime(state == u"idle" ? stopped : started).toStdString()},
                {"end_time", WorkLog::writeDateTime(savedAt).toStdString()},
                {"hourly_rate", 0.0},
                {"daily_flat_rate", 0.0},
                {"break_minutes", breakMinutes},
                {"include_break", false},
                {"saved_tax", 21.0}}.dump()));
        if (state != u"idle")
            QVERIFY(body["start_time"].get<std::string>().ends_with(".123456"));
        // Saved: both clocks back to zero, the store told to reload.
        QCOMPARE(timer.time(), QStringLiteral("00:00:00"));
        QCOMPARE(timer.bTime(), QStringLiteral("00:00:00"));
        QVERIFY(!timer.startTime());
        QTRY_COMPARE(refreshed.count(), 1);
    }

    // Each row scripts finish-dialog actions and gives the project name, the tax text shown and
    // the three numbers the body must carry.
    void finishBodies_data() {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("taxShown");
        QTest::addColumn<double>("hourly");
        QTest::addColumn<double>("flat");
        QTest::addColumn<double>("tax");
        QTest::newRow("neither name nor project") << strings({}) << "Unnamed"
                                                  << "21" << 0.0 << 0.0 << 21.0;
        QTest::newRow("typed name over chosen project") << strings({"project=Beta", "name=Typed"}) << "Typed"
                                                        << "12.5" << 0.0 << 0.0 << 12.5;
        // The tax text shows "21" as stored, yet the body still carries it as a float.
        QTest::newRow("integer tax copied as integer") << strings({"project=Alpha"}) << "Alpha"
                                                       << "21" << 0.0 << 0.0 << 21.0;
        QTest::newRow("project without saved_tax keeps the tax")
            << strings({"tax=9", "project=Gamma"}) << "Gamma"
            << "9" << 0.0 << 0.0 << 9.0;
        // "12,5" is not a number here, so the flat rate stays 0; the unreadable tax is shown as
        // typed but sent as 0.0.
        QTest::newRow("unreadable numbers give 0")
            << strings({"hourly=abc", "flat=12,5", "tax=abc"}) << "Unnamed"
            << "abc" << 0.0 << 0.0 << 0.0;
        // The second hourly value, spaces and all, replaces the first.
        QTest::newRow("rates as typed") << strings({"hourly=12", "hourly= 18.25 ", "flat=100"}) << "Unnamed"
                                        << "21" << 18.25 << 100.0 << 21.0;
    }
    void finishBodies() {
        QFETCH(QStringList, actions);
        QFETCH(QString, project);
        QFETCH(QString, taxShown);
        QFETCH(double, hourly);
        QFETCH(double, flat);
        QFETCH(double, tax);
        TimerController timer(m_clock);
        FinishSessionModel finish;
        finish.setClock(m_clock);
        finish.setStore(m_store.get());
        finish.setTimer(&timer);
        finish.open();
        for (const QString& action : actions) {
            // The key is the text before the first '=' and the value everything after it.
            const QString key = action.section(u'=', 0, 0);
            const QString value = action.section(u'=', 1);
            if (key == u"project")
                finish.chooseProject(static_cast<int>(finish.projects().indexOf(value)));
            else if (key == u"name")
                finish.setNewProjectName(value);
            else if (key == u"tax")
                finish.setTaxText(value);
            else if (key == u"hourly")
                finish.editHourly(value);
            else if (key == u"flat")
                finish.editFlat(value);
        }
        QCOMPARE(finish.taxText(), taxShown);
        QVERIFY(runTask(finish.saveAsync()));
        const Json body = onlyWrite().json();
        QCOMPARE(QString::fromStdString(body["project_name"].get<std::string>()), project);
        QCOMPARE(body["hourly_rate"].get<double>(), hourly);
        QCOMPARE(body["daily_flat_rate"].get<double>(), flat);
        QCOMPARE(body["saved_tax"].get<double>(), tax);
        // saved_tax must be a JSON float even when its source was an integer.
        QVERIFY(body["saved_tax"].is_number_float());
    }

    // DISCARD clears the clocks and sends nothing; a dismissal keeps the session, and the next stop
    // captures the same start again. The Tracker inputs outlive the dialog.
    void discardAndDismissal() {
        using namespace std::chrono;
        TimerController timer(m_clock);
        timer.toggle();
        const auto started = timer.startTime();
        m_clock->advance(minutes(3));
        FinishSessionModel finish;
        finish.setClock(m_clock);
        finish.setStore(m_store.get());
        finish.setTimer(&timer);
        finish.open();
        finish.setNewProjectName(QStringLiteral("Kept"));
        finish.editHourly(QStringLiteral("30"));
        finish.setPaidBreak(true);
        // Dismissed: nothing happens; the next stop resumes the held session and captures again.
        finish.open();
        QCOMPARE(timer.startTime(), started);
        QVERIFY(timer.workRunning());
        // Reopening resets the hourly rate and the paid-break flag but keeps the typed project
        // name.
        QCOMPARE(finish.hourlyRate(), 0.0);
        QVERIFY(!finish.paidBreak());
        QCOMPARE(finish.newProjectName(), QStringLiteral("Kept"));
        // Discard clears the stopwatch, and no request of any kind reaches the backend.
        finish.discard();
        QVERIFY(!timer.startTime());
        QVERIFY(!timer.workRunning());
        QCOMPARE(timer.time(), QStringLiteral("00:00:00"));
        QCOMPARE(m_backend->requests().size(), 0);
    }

    // A refused save: no refresh, the entries stay, the stopwatch keeps the session, one diagnostic
    // line, and the button comes back for another try.
    void failedSavesChangeNothing() {
        // Installed first so the diagnostic lines of both refused saves are caught.
        MessageLog messages;
        // Every POST now gets a 500 whose message must show up in each diagnostic line.
        m_backend->setDefault("POST", workLogsPath, FakeAnswer::json({{"message", "Database down"}}, 500));
        QSignalSpy refreshed(m_store->refreshSignal(), &TarvenRefresh::fired);

        TimerController timer(m_clock);
        timer.toggle();
        FinishSessionModel finish;
        finish.setClock(m_clock);
        finish.setStore(m_store.get());
        finish.setTimer(&timer);
        finish.open();
        finish.setNewProjectName(QStringLiteral("Client"));
        QSignalSpy finishSaved(&finish, &FinishSessionModel::saved);
        // The refused save keeps the running session and the typed name, frees the button and
        // emits no saved signal.
        QVERIFY(!runTask(finish.saveAsync()));
        QVERIFY(timer.startTime());
        QCOMPARE(finish.newProjectName(), QStringLiteral("Client"));
        QVERIFY(!finish.busy());
        QCOMPARE(finishSaved.count(), 0);

        ManualEntryModel entry;
        entry.setClock(m_clock);
        entry.setStore(m_store.get());
        entry.begin();
        entry.setTaxText(QStringLiteral("7"));
        entry.editHourly(QStringLiteral("40"));
        // The body is snapshotted so the check after the refused save covers every field at once.
        const Json before = entry.body();
        QSignalSpy entrySaved(&entry, &ManualEntryModel::saved);
        QVERIFY(!runTask(entry.saveAsync()));
        QCOMPARE(entry.body(), before);
        QCOMPARE(entrySaved.count(), 0);
        QVERIFY(!entry.busy());

        // A short wait gives any stray refresh a chance to fire before its absence is checked.
        QTest::qWait(50);
        QCOMPARE(refreshed.count(), 0);
        QCOMPARE(messages.startingWith(QStringLiteral("Session save error: Database down")).size(), 1);
        QCOMPARE(messages.startingWith(QStringLiteral("WorkLog save error: Database down")).size(), 1);
        // Two POSTs, one per model, with no retry.
        QCOMPARE(m_backend->count("POST", workLogsPath), 2);
    }

    // A second press while the request is under way sends nothing more; after the answer the button
    // works again.
    void doublePressSendsOneRequest() {
        // A 300 ms delay keeps the first request open while the second press arrives.
        FakeAnswer slow = FakeAnswer::json({{"id", "new-1"}}, 201);
        slow.delayMs = 300;
        m_backend->setDefault("POST", workLogsPath, slow);
        ManualEntryModel entry;
        entry.setStore(m_store.get());
        entry.begin();
        QSignalSpy saved(&entry, &ManualEntryModel::saved);
        entry.save();
        // busy turns on before the answer arrives, and the second press is ignored while it is
        // set.
        QVERIFY(entry.busy());
        entry.save();
        QTRY_COMPARE(saved.count(), 1);
        QVERIFY(!entry.busy());
        QCOMPARE(m_backend->count("POST", workLogsPath), 1);

        TimerController timer(m_clock);
        FinishSessionModel finish;
        finish.setClock(m_clock);
        finish.setStore(m_store.get());
        finish.setTimer(&timer);
        finish.open();
        QSignalSpy finishSaved(&finish, &FinishSessionModel::saved);
        finish.save();
        finish.save();
        QTRY_COMPARE(finishSaved.count(), 1);
        // The extra wait outlasts the delay so a late second request would still be counted; the
        // total of 2 includes the manual entry's one.
        QTest::qWait(400);
        QCOMPARE(m_backend->count("POST", workLogsPath), 2);
    }

    // DISCARD and a new session while a save is under way: the answer must not clear the new session.
    void lateAnswerLeavesANewSessionAlone() {
        using namespace std::chrono;
        // The delay lets the test discard and start a new session before the first save's answer
        // arrives.
        FakeAnswer slow = FakeAnswer::json({{"id", "new-1"}}, 201);
        slow.delayMs = 300;
        m_backend->setDefault("POST", workLogsPath, slow);
        TimerController timer(m_clock);
        timer.toggle();
        FinishSessionModel finish;
        finish.setClock(m_clock);
        finish.setStore(m_store.get());
        finish.setTimer(&timer);
        finish.open();
        finish.save();
        finish.discard();
        m_clock->advance(seconds(5));
        timer.toggle();
        const auto newStart = timer.startTime();
        QTRY_COMPARE(m_backend->count("POST", workLogsPath), 1);
        QTRY_VERIFY(!finish.busy());
        // The late answer must leave the new session's start and its running work time untouched.
        QCOMPARE(timer.startTime(), newStart);
        QVERIFY(timer.workRunning());
    }
};

// Generates main() for this test class; the moc include below supplies the Q_OBJECT code for a
// class declared in a .cpp file.
QTEST_MAIN(TestEntryDialogs)
#include "tst_entrydialogs.moc"
