// The finish-session and entry dialogs on the real QML, offscreen, against the fake backend: stop and
// SAVE put a new card on the History tab, a card tap edits with PUT, a failed save keeps the dialog
// and its entries, a double press sends one request, Escape and a click outside close without
// sending, the pickers keep to their range and follow the 12/24-hour setting, and every control is
// named for a screen reader.
#include "fakebackend.h"
#include "messagelog.h"
#include "qmlharness.h"
#include "uitest.h"

#include <QQuickItem>
#include <QtTest>

namespace {

// Collection path: GET lists the logs and POST creates one; an edit goes to this path plus the
// log's id, as in /work-logs/log-7.
const QString workLogsPath = QStringLiteral("/work-logs");

// The one existing log. It ends on the day after it starts and has an unpaid break. Its fields are
// what the edit dialog is expected to show prefilled, and what the exact PUT body is compared
// against.
Json nightShift() {
    Json out = Json::object();
    out["id"] = "log-7";
    out["project_name"] = "Night shift";
    out["start_time"] = "2026-02-20T21:15:00.000";
    out["end_time"] = "2026-02-21T05:45:00.000";
    out["hourly_rate"] = 25;
    out["daily_flat_rate"] = 0;
    out["break_minutes"] = 45;
    out["include_break"] = false;
    out["saved_tax"] = 10;
    return out;
}

// A copy of the night shift with a new id and name. It stands for the server's answer to a create
// and, later, for the second entry of the reloaded list.
Json clientPortal() {
    Json out = nightShift();
    out["id"] = "new-1";
    out["project_name"] = "Client portal";
    return out;
}

} // namespace

// Each test gets a fresh fake backend from init and a harness from show; cleanup destroys the
// harness before the backend whose URL it was built with.
class TestEntryDialogsUi : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    // Null until show runs; every helper below dereferences it, so they are only for use after
    // show.
    std::unique_ptr<QmlHarness> m_h;

    // Builds a harness on the fake backend's URL, stores tokens, then loads the screen. Returns
    // null when loading fails or the window is never exposed, so QVERIFY(show(...)) stops the test
    // early.
    QQuickWindow* show(const char* screen) {
        m_h = std::make_unique<QmlHarness>(m_backend->baseUrl());
        // Blocks until the tokens are stored, so the requests the screen sends as soon as it loads
        // already carry them.
        QCoro::waitFor(m_h->api()._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
        QQuickWindow* window = m_h->loadScreen(QString::fromLatin1(screen));
        if (!window || !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }
    // Looks up by objectName; null when nothing has that name, for example after a dialog has been
    // destroyed.
    QQuickItem* item(const char* name) const { return m_h->find<QQuickItem>(QString::fromLatin1(name)); }
    // Whether the popup with this objectName exists and is fully open.
    bool shown(const char* name) const {
        // Looked up as a QObject because a Qt Quick Controls Popup is not a QQuickItem; a missing
        // popup counts as not shown.
        QObject* popup = m_h->find<QObject>(QString::fromLatin1(name));
        return popup && popup->property("opened").toBool();
    }
    // Whether it is on screen at all (also while it opens or closes).
    bool visible(const char* name) const {
        QObject* popup = m_h->find<QObject>(QString::fromLatin1(name));
        return popup && popup->property("visible").toBool();
    }
    // A missing item yields a marker with its name instead of an empty string, so a failed
    // QCOMPARE says which field was not found.
    QString text(const char* name) const {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString()
                     : QStringLiteral("<missing %1>").arg(QLatin1String(name));
    }
    // Replaces the text of a field as a user would: select all, then type.
    bool retype(const char* name, const QString& value) {
        QQuickItem* field = item(name);
        if (!field)
            return false;
        // Focus first so the following key events reach this field, and select all so the typed
        // text replaces the old value instead of adding to it.
        field->forceActiveFocus();
        QMetaObject::invokeMethod(field, "selectAll");
        // Typing an empty string would send no keys, so Delete removes the selection instead.
        if (value.isEmpty()) {
            QTest::keyClick(m_h->window(), Qt::Key_Delete);
            return true;
        }
        return m_h->type(QString::fromLatin1(name), value);
    }
    // All QML warnings joined into one message for QVERIFY2, so a failure lists them.
    QString noWarnings() const { return m_h->warnings().join(u'\n'); }

private slots:
    // Runs once before the first test of the run.
    void initTestCase() { initQmlTesting(); }
    // Defaults for every test: GET lists only the night shift, POST answers 201 with the client
    // portal log, PUT to log-7 echoes the night shift. A test overrides one by calling setDefault
    // again for the same method and path.
    void init() {
        m_backend = std::make_unique<FakeBackend>();
        m_backend->setDefault("GET", workLogsPath, FakeAnswer::json(Json::array({nightShift()})));
        m_backend->setDefault("POST", workLogsPath, FakeAnswer::json(clientPortal(), 201));
        m_backend->setDefault("PUT", QStringLiteral("/work-logs/log-7"), FakeAnswer::json(nightShift()));
    }
    void cleanup() {
        m_h.reset();
        m_backend.reset();
    }

    // The product's main path: a timed session saved from the stop button appears in History.
    void stopThenSaveShowsTheNewCard() {
        QVERIFY(show("MainContainer.qml"));
        // Waits for the first list of one log, so the later count of two proves that a reload
        // happened after the save.
        QTRY_COMPARE(m_h->scope().workLogs()->count(), 1);
        QVERIFY(m_h->click(QStringLiteral("playButton")));
        QVERIFY(m_h->click(QStringLiteral("stopButton")));
        QTRY_VERIFY(shown("finishDialog"));
        QVERIFY(!m_h->scope().timer()->workRunning()); // held behind the dialog
        // The finish dialog's tax starts at 21, not at the existing log's saved_tax of 10.
        QCOMPARE(text("finishTaxField"), QStringLiteral("21"));

        QVERIFY(m_h->type(QStringLiteral("finishNewProject"), QStringLiteral("Client portal")));
        QVERIFY(m_h->type(QStringLiteral("finishHourlyField"), QStringLiteral("25")));
        // The next list holds the new log.
        m_backend->setDefault("GET", workLogsPath,
                              FakeAnswer::json(Json::array({clientPortal(), nightShift()})));
        // The GET default was switched just before, so the reload that follows the save returns
        // both logs.
        QVERIFY(m_h->click(QStringLiteral("finishSaveButton")));
        QTRY_VERIFY(!visible("finishDialog"));
        // Exactly one create, and its JSON carries what was typed.
        const auto posts = m_backend->requests("POST", workLogsPath);
        QCOMPARE(posts.size(), 1);
        const Json body = posts.first().json();
        QCOMPARE(body["project_name"], Json("Client portal"));
        // The typed "25" is sent as a number, which compares equal to 25.0.
        QCOMPARE(body["hourly_rate"], Json(25.0));
        // A successful save resets the stopwatch: the display returns to zero and there is no
        // start time.
        QCOMPARE(m_h->scope().timer()->time(), QStringLiteral("00:00:00"));
        QVERIFY(!m_h->scope().timer()->startTime());
        // The reload after the save delivers the two-log list set above.
        QTRY_COMPARE(m_h->scope().workLogs()->count(), 2);

        // Collects every card's project label and checks only that the new one is among them; card
        // order is not compared.
        QVERIFY(m_h->click(QStringLiteral("tabHistory")));
        QTRY_VERIFY(item("historyCard"));
        QStringList projects;
        for (QQuickItem* card : ui::findItems(m_h->window(), QStringLiteral("historyCard")))
            projects << ui::findItem(card, QStringLiteral("projectLabel"))->property("text").toString();
        QVERIFY2(projects.contains(QStringLiteral("Client portal")), qPrintable(projects.join(u',')));
        QVERIFY2(m_h->warnings().isEmpty(), qPrintable(noWarnings()));
    }

    void cardTapEditsWithPut() {
        QVERIFY(show("HistoryScreen.qml"));
        QTRY_VERIFY(item("historyCard"));
        // GET count before saving, so a single reload after the save can be counted.
        const int loads = m_backend->count("GET", workLogsPath);
        ui::click(item("historyCard"));
        QTRY_VERIFY(shown("manualEntryDialog"));
        QCOMPARE(text("entryNewProject"), QStringLiteral("Night shift"));
        QCOMPARE(text("entryTaxField"), QStringLiteral("10"));
        QCOMPARE(text("entryBreakField"), QStringLiteral("45"));
        // Rates come back with one decimal ("25.0") and times as hh:mm. The end shows 05:45 even
        // though it falls on the next day.
        QCOMPARE(text("entryHourlyField"), QStringLiteral("25.0"));
        QCOMPARE(text("entryFlatField"), QStringLiteral("0.0"));
        QCOMPARE(text("entryStartText"), QStringLiteral("21:15"));
        QCOMPARE(text("entryEndText"), QStringLiteral("05:45"));
        // The date button's accessible name carries the start's day in yyyy-MM-dd form.
        QCOMPARE(ui::accessibleName(item("entryDateButton")), QStringLiteral("Date: 2026-02-20"));

        // An unreadable rate keeps the last value; a redraw (tick of Paid Break) shows it again.
        QVERIFY(retype("entryHourlyField", QStringLiteral("12,5")));
        QVERIFY(m_h->click(QStringLiteral("entryPaidBreak")));
        // 12.0, neither 25.0 nor 12.5: the value read before the comma is kept, and the redraw
        // triggered by the checkbox shows it with one decimal.
        QCOMPARE(text("entryHourlyField"), QStringLiteral("12.0"));

        // Saving an edit sends PUT to the log's own path, not a POST.
        QVERIFY(m_h->click(QStringLiteral("entrySaveButton")));
        QTRY_VERIFY(!visible("manualEntryDialog"));
        const auto puts = m_backend->requests("PUT", QStringLiteral("/work-logs/log-7"));
        QCOMPARE(puts.size(), 1);
        // The whole body is compared as text, so key order and number format are part of the
        // check. Rates and tax are written with a decimal, the break as an integer, and
        // include_break is now true from the Paid Break tick.
        QCOMPARE(
            QString::fromUtf8(puts.first().body),
            QStringLiteral(
                R"({"project_name":"Night shift","start_time":"2026-02-20T21:15:00.000","end_time":"2026-02-21T05:45:00.000","hourly_rate":12.0,"daily_flat_rate":0.0,"break_minutes":45,"include_break":true,"saved_tax":10.0})"));
        QCOMPARE(m_backend->count("POST", workLogsPath), 0);
        // Exactly one reload follows a successful edit.
        QTRY_COMPARE(m_backend->count("GET", workLogsPath), loads + 1);
        // After a successful save the dialog is destroyed, not only hidden.
        QTRY_VERIFY(!m_h->find<QObject>(QStringLiteral("manualEntryDialog")));
        QVERIFY2(m_h->warnings().isEmpty(), qPrintable(noWarnings()));
    }

    void failedSaveKeepsTheDialogAndItsEntries() {
        // Collects log messages from here on, so the save error can be counted below.
        MessageLog messages;
        // Every edit save fails with 500 and a server message.
        m_backend->setDefault("PUT", QStringLiteral("/work-logs/log-7"),
                              FakeAnswer::json({{"message", "Database down"}}, 500));
        QVERIFY(show("HistoryScreen.qml"));
        QTRY_VERIFY(item("historyCard"));
        const int loads = m_backend->count("GET", workLogsPath);
        ui::click(item("historyCard"));
        QTRY_VERIFY(shown("manualEntryDialog"));
        QVERIFY(retype("entryTaxField", QStringLiteral("19.5")));
        QVERIFY(retype("entryNewProject", QStringLiteral("Renamed")));
        QVERIFY(m_h->click(QStringLiteral("entrySaveButton")));
        QTRY_COMPARE(m_backend->count("PUT", QStringLiteral("/work-logs/log-7")), 1);
        // The save button is enabled again once the failed request has finished.
        QTRY_VERIFY(item("entrySaveButton")->isEnabled());
        // A short pause, so that a late close would have had time to happen before the checks.
        QTest::qWait(100);
        // The dialog stays open and keeps both typed values, so the user can retry.
        QVERIFY(shown("manualEntryDialog"));
        QCOMPARE(text("entryTaxField"), QStringLiteral("19.5"));
        QCOMPARE(text("entryNewProject"), QStringLiteral("Renamed"));
        // A failed save triggers no reload.
        QCOMPARE(m_backend->count("GET", workLogsPath), loads);
        // The failure shows no message bar. It appears only as one log line that joins a fixed
        // prefix with the server's message.
        QVERIFY(!m_h->messageBar()->shown());
        QCOMPARE(messages.startingWith(QStringLiteral("WorkLog save error: Database down")).size(), 1);
    }

    void doublePressSendsOneRequest() {
        // The create answer is held back 400 ms, so the extra presses land while the first request
        // is still pending.
        FakeAnswer slow = FakeAnswer::json(clientPortal(), 201);
        slow.delayMs = 400;
        m_backend->setDefault("POST", workLogsPath, slow);
        QVERIFY(show("TimerScreen.qml"));
        QVERIFY(m_h->click(QStringLiteral("manualEntryButton")));
        QTRY_VERIFY(shown("manualEntryDialog"));
        QVERIFY(m_h->click(QStringLiteral("entrySaveButton")));
        // The button is disabled at once by the first click. A mouse click and a screen reader
        // press on it must both be ignored.
        QVERIFY(!item("entrySaveButton")->isEnabled());
        ui::click(item("entrySaveButton"));
        QVERIFY(ui::accessiblePress(item("entrySaveButton")));
        QTRY_VERIFY(!visible("manualEntryDialog"));
        // Waits after the close, so a queued second request would have reached the backend before
        // the count.
        QTest::qWait(200);
        QCOMPARE(m_backend->count("POST", workLogsPath), 1);

        // The finish dialog too.
        QVERIFY(m_h->click(QStringLiteral("stopButton")));
        QTRY_VERIFY(shown("finishDialog"));
        QVERIFY(m_h->click(QStringLiteral("finishSaveButton")));
        ui::click(item("finishSaveButton"));
        QVERIFY(ui::accessiblePress(item("finishSaveButton")));
        QTRY_VERIFY(!visible("finishDialog"));
        QTest::qWait(200);
        QCOMPARE(m_backend->count("POST", workLogsPath), 2);
    }

    // Five rows: both dialogs with Escape and with a click outside, plus the entry dialog's close
    // button, which only that dialog has.
    void closingSendsNothing_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("how");
        QTest::newRow("finish: Escape") << "finishDialog"
                                        << "escape";
        QTest::newRow("finish: click outside") << "finishDialog"
                                               << "outside";
        QTest::newRow("entry: Escape") << "manualEntryDialog"
                                       << "escape";
        QTest::newRow("entry: click outside") << "manualEntryDialog"
                                              << "outside";
        QTest::newRow("entry: close button") << "manualEntryDialog"
                                             << "close";
    }
    void closingSendsNothing() {
        QFETCH(QString, dialog);
        QFETCH(QString, how);
        QVERIFY(show("TimerScreen.qml"));
        TimerController* timer = m_h->scope().timer();
        // The finish dialog is reached through stop, the entry dialog through its own button.
        const bool finish = dialog == u"finishDialog";
        QVERIFY(m_h->click(finish ? QStringLiteral("stopButton") : QStringLiteral("manualEntryButton")));
        QTRY_VERIFY(shown(qPrintable(dialog)));
        // The start time is taken while the dialog is open and compared after it closes.
        const auto start = timer->startTime();
        // An edit is typed so that closing has something it could wrongly send.
        QVERIFY(retype(finish ? "finishTaxField" : "entryTaxField", QStringLiteral("5")));
        if (how == u"escape")
            QTest::keyClick(m_h->window(), Qt::Key_Escape);
        else if (how == u"outside")
            QTest::mouseClick(m_h->window(), Qt::LeftButton, {}, QPoint(4, 4));
        else
            QVERIFY(m_h->click(QStringLiteral("entryCloseButton")));
        QTRY_VERIFY(!visible(qPrintable(dialog)));
        // Waits after closing, so any request sent late would be counted.
        QTest::qWait(100);
        QCOMPARE(m_backend->count("POST", workLogsPath), 0);
        if (finish) {
            // The session stays on the stopwatch with its start; the typed tax stays on the tab.
            QVERIFY(timer->startTime());
            QCOMPARE(timer->startTime(), start);
            QCOMPARE(m_h->find<QObject>(QStringLiteral("finishModel"))->property("taxText").toString(),
                     QStringLiteral("5"));
        }
    }

    // Each row sets the clock setting, the number of hour marks on the dial, and the expected
    // start time after the keyboard steps. For example: 21:15, one hour up gives 22, fifteen
    // minutes up gives 30, so 22:30, or 10:30 PM on a 12-hour clock.
    void timePickerFollowsTheClockSetting_data() {
        QTest::addColumn<bool>("is24h");
        QTest::addColumn<int>("hourMarks");
        QTest::addColumn<QString>("picked");
        QTest::newRow("24-hour") << true << 24 << "22:30";
        QTest::newRow("12-hour") << false << 12 << "10:30 PM";
    }
    void timePickerFollowsTheClockSetting() {
        QFETCH(bool, is24h);
        QFETCH(int, hourMarks);
        QFETCH(QString, picked);
        // The profile supplies the currency symbol and the 12/24-hour setting.
        m_backend->setDefault("GET", QStringLiteral("/profiles/me"),
                              FakeAnswer::json({{"currency", "$"}, {"is_24h", is24h}}));
        QVERIFY(show("HistoryScreen.qml"));
        // The profile load runs to completion before the dialog opens, so the setting already
        // applies when the times are drawn.
        runTask(m_h->scope().profile()->loadProfileAsync());
        QCOMPARE(m_h->scope().profile()->is24h(), is24h);
        QTRY_VERIFY(item("historyCard"));
        ui::click(item("historyCard"));
        QTRY_VERIFY(shown("manualEntryDialog"));
        QCOMPARE(text("entryStartText"), is24h ? QStringLiteral("21:15") : QStringLiteral("9:15 PM"));
        // The hourly field's accessible name uses the profile's currency symbol.
        QCOMPARE(ui::accessibleName(item("entryHourlyField")), QStringLiteral("$/h"));

        QVERIFY(m_h->click(QStringLiteral("entryStartButton")));
        QTRY_VERIFY(shown("timePicker"));
        // Counts which of hourMark0 to hourMark23 exist: all 24 on a 24-hour dial, 12 on a 12-hour
        // one.
        int marks = 0;
        for (int h = 0; h < 24; ++h)
            marks += item(qPrintable(QStringLiteral("hourMark%1").arg(h))) ? 1 : 0;
        QCOMPARE(marks, hourMarks);
        QCOMPARE(item("timePickerAm")->isVisible(), !is24h);
        QCOMPARE(text("timePickerHour"), is24h ? QStringLiteral("21") : QStringLiteral("9"));

        // Keyboard: one hour up, over to the minutes, fifteen up, Enter.
        QTest::keyClick(m_h->window(), Qt::Key_Up);
        QTest::keyClick(m_h->window(), Qt::Key_Right);
        for (int k = 0; k < 15; ++k)
            QTest::keyClick(m_h->window(), Qt::Key_Up);
        QTest::keyClick(m_h->window(), Qt::Key_Return);
        QTRY_VERIFY(!visible("timePicker"));
        QVERIFY(shown("manualEntryDialog"));
        QCOMPARE(text("entryStartText"), picked);

        // The dial: a click on a mark chooses the hour, then the minute.
        QVERIFY(m_h->click(QStringLiteral("entryEndButton")));
        QTRY_VERIFY(shown("timePicker"));
        // A click on an hour moves the dial to the minutes, hence the wait for a minute mark
        // before clicking it.
        QVERIFY(m_h->click(QStringLiteral("hourMark7")));
        QTRY_VERIFY(item("minuteMark20"));
        QVERIFY(m_h->click(QStringLiteral("minuteMark20")));
        // Escape cancels the picker only.
        QTest::keyClick(m_h->window(), Qt::Key_Escape);
        QTRY_VERIFY(!visible("timePicker"));
        QVERIFY(shown("manualEntryDialog"));
        // The picker was cancelled, so the end is unchanged.
        QCOMPARE(text("entryEndText"), is24h ? QStringLiteral("05:45") : QStringLiteral("5:45 AM"));
        QVERIFY(m_h->click(QStringLiteral("entryEndButton")));
        QTRY_VERIFY(shown("timePicker"));
        QVERIFY(m_h->click(QStringLiteral("hourMark7")));
        QVERIFY(m_h->click(QStringLiteral("minuteMark20")));
        // OK commits the dial's choice: 7 and 20 become 07:20, or 7:20 AM.
        QVERIFY(m_h->click(QStringLiteral("timePickerOk")));
        QTRY_VERIFY(!visible("timePicker"));
        QCOMPARE(text("entryEndText"), is24h ? QStringLiteral("07:20") : QStringLiteral("7:20 AM"));
        // After a picker the dialog has the keyboard again: Escape closes it without saving.
        QTest::keyClick(m_h->window(), Qt::Key_Escape);
        QTRY_VERIFY(!visible("manualEntryDialog"));
        // The dialog was closed with Escape, so no PUT was sent.
        QCOMPARE(m_backend->count("PUT", QStringLiteral("/work-logs/log-7")), 0);
        QVERIFY2(m_h->warnings().isEmpty(), qPrintable(noWarnings()));
    }

    // The date picker offers 1 January 2020 to today, and the keyboard moves within that range.
    void datePickerRange() {
        QVERIFY(show("TimerScreen.qml"));
        QVERIFY(m_h->click(QStringLiteral("manualEntryButton")));
        QTRY_VERIFY(shown("manualEntryDialog"));
        // A new manual entry starts on today's date.
        const QDate today = QDate::currentDate();
        QCOMPARE(ui::accessibleName(item("entryDateButton")),
                 QStringLiteral("Date: ") + today.toString(QStringLiteral("yyyy-MM-dd")));
        QVERIFY(m_h->click(QStringLiteral("entryDateButton")));
        QTRY_VERIFY(shown("datePicker"));
        // Finds a day cell by its date-based objectName; null when that day is not in the month on
        // show.
        const auto day = [this](const QDate& d) {
            return item(qPrintable(QStringLiteral("day-") + d.toString(QStringLiteral("yyyy-MM-dd"))));
        };
        QVERIFY(day(today) && day(today)->isEnabled());
        // Tomorrow may fall in the next month and have no cell, hence the check before using it.
        if (day(today.addDays(1)))
            QVERIFY(!day(today.addDays(1))->isEnabled());
        // The month after today cannot be reached.
        QVERIFY(!item("nextMonth")->isEnabled());
        // Right stays on today; Left goes to yesterday; Enter picks it.
        QTest::keyClick(m_h->window(), Qt::Key_Right);
        QTest::keyClick(m_h->window(), Qt::Key_Left);
        QTest::keyClick(m_h->window(), Qt::Key_Return);
        QTRY_VERIFY(!visible("datePicker"));
        QCOMPARE(ui::accessibleName(item("entryDateButton")),
                 QStringLiteral("Date: ") + today.addDays(-1).toString(QStringLiteral("yyyy-MM-dd")));

        // Far back: Page Up stops at January 2020.
        QVERIFY(m_h->click(QStringLiteral("entryDateButton")));
        QTRY_VERIFY(shown("datePicker"));
        // More Page Up presses than months back to January 2020, so the extra ones must stop at
        // the limit. For example, in March 2026 the count is 6*12+3+2 = 77 presses against 74
        // months back.
        const int monthsBack = (today.year() - 2020) * 12 + today.month() + 2;
        for (int k = 0; k < monthsBack; ++k)
            QTest::keyClick(m_h->window(), Qt::Key_PageUp);
        // A Left key here must also keep the view in January 2020.
        QTest::keyClick(m_h->window(), Qt::Key_Left);
        QCOMPARE(text("monthTitle"), QStringLiteral("January 2020"));
        QVERIFY(!item("previousMonth")->isEnabled());
        // The first day of the range is itself selectable.
        QVERIFY(day(QDate(2020, 1, 1))->isEnabled());
        QVERIFY(m_h->click(QStringLiteral("day-2020-01-02")));
        QVERIFY(m_h->click(QStringLiteral("datePickerOk")));
        QTRY_VERIFY(!visible("datePicker"));
        QCOMPARE(ui::accessibleName(item("entryDateButton")), QStringLiteral("Date: 2020-01-02"));
    }

    // Escape twice in quick succession (picker, then dialog) leaves the window usable.
    void escapeFromPickerThenDialog() {
        QVERIFY(show("TimerScreen.qml"));
        QVERIFY(m_h->click(QStringLiteral("manualEntryButton")));
        QTRY_VERIFY(shown("manualEntryDialog"));
        QVERIFY(m_h->click(QStringLiteral("entryDateButton")));
        QTRY_VERIFY(shown("datePicker"));
        QTest::keyClick(m_h->window(), Qt::Key_Escape);
        QTest::keyClick(m_h->window(), Qt::Key_Escape);
        // The second Escape closes and destroys the dialog even though it follows the picker's at
        // once.
        QTRY_VERIFY(!m_h->find<QObject>(QStringLiteral("manualEntryDialog")));
        // The timer screen still takes clicks afterwards.
        QVERIFY(m_h->click(QStringLiteral("playButton")));
        QVERIFY(m_h->scope().timer()->workRunning());
    }

    // Each row gives the button that opens a dialog, a control in it, and the accessible name
    // expected for that control. The rate names carry the € symbol, since no profile with a
    // currency is set up in these tests.
    void screenReaderNames_data() {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("name");
        const QString stop = QStringLiteral("stopButton");
        const QString manual = QStringLiteral("manualEntryButton");
        QTest::newRow("finish project") << stop << "finishProjectBox"
                                        << "Project";
        QTest::newRow("finish new name") << stop << "finishNewProject"
                                         << "New Project Name";
        QTest::newRow("finish tax") << stop << "finishTaxField"
                                    << "Tax %";
        QTest::newRow("finish paid break") << stop << "finishPaidBreak"
                                           << "Paid Break";
        QTest::newRow("finish hourly") << stop << "finishHourlyField"
                                       << "€/hour";
        QTest::newRow("finish flat") << stop << "finishFlatField"
                                     << "€/flat";
        QTest::newRow("finish discard") << stop << "finishDiscardButton"
                                        << "DISCARD";
        QTest::newRow("finish save") << stop << "finishSaveButton"
                                     << "SAVE";
        QTest::newRow("entry close") << manual << "entryCloseButton"
                                     << "Close";
        QTest::newRow("entry new project") << manual << "entryNewProject"
                                           << "New Project";
        QTest::newRow("entry break") << manual << "entryBreakField"
                                     << "Break (m)";
        QTest::newRow("entry hourly") << manual << "entryHourlyField"
                                      << "€/h";
        QTest::newRow("entry flat") << manual << "entryFlatField"
                                    << "€/flat";
        QTest::newRow("entry tax") << manual << "entryTaxField"
                                   << "Tax %";
        QTest::newRow("entry paid break") << manual << "entryPaidBreak"
                                          << "Paid Break";
        QTest::newRow("entry save") << manual << "entrySaveButton"
                                    << "SAVE SESSION";
    }
    void screenReaderNames() {
        QFETCH(QString, opener);
        QFETCH(QString, objectName);
        QFETCH(QString, name);
        QVERIFY(show("TimerScreen.qml"));
        QVERIFY(m_h->click(opener));
        // Waits until the control both exists and is visible, as the dialog's items appear only
        // after the click.
        QTRY_VERIFY(item(qPrintable(objectName)));
        QTRY_VERIFY(item(qPrintable(objectName))->isVisible());
        QCOMPARE(ui::accessibleName(item(qPrintable(objectName))), name);
    }

    // A screen reader's press on Paid Break ticks it and redraws like a click.
    void screenReaderTicksPaidBreak() {
        QVERIFY(show("TimerScreen.qml"));
        QVERIFY(m_h->click(QStringLiteral("manualEntryButton")));
        QTRY_VERIFY(shown("manualEntryDialog"));
        // A screen reader press on the checkbox sets checked, as a click would.
        QVERIFY(ui::accessiblePress(item("entryPaidBreak")));
        QVERIFY(item("entryPaidBreak")->property("checked").toBool());
        QVERIFY(ui::accessiblePress(item("entrySaveButton")));
        QTRY_COMPARE(m_backend->count("POST", workLogsPath), 1);
        // The created log carries include_break true from the ticked box.
        QCOMPARE(m_backend->requests("POST", workLogsPath).first().json()["include_break"], Json(true));
    }
};

QTEST_MAIN(TestEntryDialogsUi)
#include "tst_entrydialogsui.moc"
