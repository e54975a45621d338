// The Reports tab on the real QML against the fake backend: the busy indicator during the first load,
// the sums following the rate field as it is typed, choosing a project in the drop-down, the save and
// the reload, the report and backup hooks, sign-out, and every control's accessible name.
#include "fakebackend.h"
#include "qmlharness.h"
#include "reports/statsscreenmodel.h"
#include "reportsfixture.h"
#include "uitest.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

using reports::bulkPath;
using reports::dayTime;
using reports::workLog;
using reports::workLogsPath;

namespace {

// The rate and tax parameters let a second answer carry other values for Alpha (18 and 10 on
// reload). "Old" is 90 days back, outside the 30-day opening period, but still a project name.
Json demoLogs(double alphaRate = 15, double alphaTax = 21) {
    return Json::array({
        workLog("Alpha", dayTime(-1, "09:00:00"), dayTime(-1, "17:30:00"), alphaRate, alphaTax, 30),
        workLog("Beta", dayTime(-2, "08:00:00"), dayTime(-2, "10:00:00"), 10, 7.5, 0, false, 100),
        workLog("Alpha", dayTime(-3, "09:00:00"), dayTime(-3, "10:00:00"), alphaRate, alphaTax),
        workLog("Old", dayTime(-90, "09:00:00"), dayTime(-90, "10:00:00")),
    });
}

// The project rows that are drawn, top to bottom, as "title|subtitle|amount".
QStringList drawnRows(QQuickWindow* window) {
    // Only visible rows are collected, so a hidden row item does not show up in the result.
    QList<QQuickItem*> rows;
    for (QQuickItem* item : ui::findItems(window, QStringLiteral("projectRow")))
        if (item->isVisible())
            rows << item;
    // Rows are sorted by scene y so the list follows the screen order rather than the order in
    // which findItems returns them.
    std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    // Fields are joined with '|'. The subtitle itself contains " | ", so the expected strings have
    // more separators than fields.
    QStringList out;
    for (QQuickItem* row : rows)
        out << row->property("title").toString() + u'|' + row->property("subtitle").toString() + u'|' +
                   row->property("amount").toString();
    return out;
}

// A visible entry of an open drop-down list with this text.
QQuickItem* popupEntry(QQuickItem* root, const QString& text) {
    // A depth-first search returning the first visible button whose text matches. The ComboBox
    // itself is ruled out so only list entries match.
    if (!root)
        return nullptr;
    if (root->inherits("QQuickAbstractButton") && !root->inherits("QQuickComboBox") && root->isVisible() &&
        root->property("text").toString() == text)
        return root;
    const auto children = root->childItems();
    for (QQuickItem* child : children)
        if (QQuickItem* found = popupEntry(child, text))
            return found;
    return nullptr;
}

} // namespace

class TestStatsScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<QmlHarness> m_harness;
    QQuickWindow* m_window = nullptr;

    // Each call builds a new harness on the fake backend's URL. Saving tokens first, and waiting
    // for it, makes the screen load signed in. It returns false if the screen fails to load or its
    // window is never exposed.
    bool openStats() {
        m_harness = std::make_unique<QmlHarness>(m_backend->baseUrl());
        QCoro::waitFor(m_harness->api()._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
        m_window = m_harness->loadScreen(QStringLiteral("StatsScreen.qml"));
        return m_window && QTest::qWaitForWindowExposed(m_window);
    }
    QQuickItem* item(const char* name) { return ui::findItem(m_window, QString::fromLatin1(name)); }
    QString text(const char* name) {
        QQuickItem* found = item(name);
        // A missing item yields "<missing>", so a comparison fails with a readable value instead
        // of dereferencing null.
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    StatsScreenModel* model() { return m_harness->find<StatsScreenModel>(QStringLiteral("statsModel")); }

private slots:
    void initTestCase() { initQmlTesting(); }
    // Every test gets a fresh backend, so queued and default answers never carry over.
    void init() { m_backend = std::make_unique<FakeBackend>(); }
    // Any QML warning fails the test. The harness goes first, pending events run, and only then is
    // the backend removed.
    void cleanup() {
        if (m_harness)
            QVERIFY2(m_harness->warnings().isEmpty(), qPrintable(m_harness->warnings().join(u'\n')));
        m_harness.reset();
        QCoreApplication::processEvents();
        m_backend.reset();
    }

    void busyDuringFirstLoadThenSums() {
        // The 500 ms delay keeps the first load pending long enough to see the progress item shown
        // and the content hidden.
        FakeAnswer slow = FakeAnswer::json(demoLogs());
        slow.delayMs = 500;
        m_backend->enqueue("GET", workLogsPath, slow);
        QVERIFY(openStats());
        QVERIFY(item("statsProgress")->isVisible());
        QVERIFY(!item("statsContent")->isVisible());

        QTRY_VERIFY(item("statsContent")->isVisible());
        QVERIFY(!item("statsProgress")->isVisible());
        // Alpha: 8 h + 1 h at 15, 21 %; Beta: flat 100 at 7.5 %. "Old" is outside the 30 days.
        QCOMPARE(text("totalText"), QStringLiteral("11:00 TOTAL H:M"));
        // Alpha 9 h × 15 = 135 − 28.35 = 106.65, plus Beta 92.50, gives 199.15.
        QCOMPARE(text("netText"), QStringLiteral("NET: €199.15"));
        QCOMPARE(drawnRows(m_window),
                 (QStringList{QStringLiteral("Alpha (TOTAL)|09:00 hours | Tax 21.0%|€106.65"),
                              QStringLiteral("Beta (TOTAL)|02:00 hours | Tax 7.5%|€92.50")}));
        // "Old" is offered although it has no log in the period.
        QCOMPARE(model()->projectChoices(), (QStringList{QStringLiteral("All"), QStringLiteral("Alpha"),
                                                         QStringLiteral("Beta"), QStringLiteral("Old")}));
        QCOMPARE(text("projectBox"), QString()); // a ComboBox has no text; it shows displayText
        QCOMPARE(item("projectBox")->property("displayText").toString(), QStringLiteral("All"));
    }

    void emptyListShowsZeros() {
        m_backend->setDefault("GET", workLogsPath, FakeAnswer::json(Json::array()));
        QVERIFY(openStats());
        QTRY_VERIFY(item("statsContent")->isVisible());
        QCOMPARE(text("totalText"), QStringLiteral("00:00 TOTAL H:M"));
        QCOMPARE(text("netText"), QStringLiteral("NET: €0.00"));
        QVERIFY(drawnRows(m_window).isEmpty());
        // Download stays enabled with nothing to report.
        QVERIFY(item("downloadButton")->isEnabled());
    }

    void typingInRateFieldResumsAtOnce() {
        m_backend->setDefault("GET", workLogsPath, FakeAnswer::json(demoLogs()));
        QVERIFY(openStats());
        QTRY_COMPARE(text("netText"), QStringLiteral("NET: €199.15"));
        QVERIFY(m_harness->type(QStringLiteral("rateField"), QStringLiteral("2")));
        // No waiting: each keystroke has re-summed before the next event.
        QCOMPARE(text("netText"), QStringLiteral("NET: €106.72")); // 9 h × 2 at 21 % + 92.50
        QTest::keyClick(m_window, '0');
        // The field now reads "20": 180 − 37.80 = 142.20, plus 92.50, gives 234.70.
        QCOMPARE(text("netText"), QStringLiteral("NET: €234.70")); // 9 h × 20
        QCOMPARE(drawnRows(m_window).first(),
                 QStringLiteral("Alpha (TOTAL)|09:00 hours | Tax 21.0%|€142.20"));
        QVERIFY(m_harness->type(QStringLiteral("taxField"), QStringLiteral("0")));
        // With tax 0 there is no deduction: 180 + 100 = 280.
        QCOMPARE(text("netText"), QStringLiteral("NET: €280.00"));
        // Emptied: each log's own values again.
        QTest::keyClick(m_window, Qt::Key_Backspace);
        // Backspace empties the tax field, so each log's own tax applies again.
        QCOMPARE(text("netText"), QStringLiteral("NET: €234.70"));
        // Typing an empty string only focuses the rate field; the two backspaces then remove "20".
        m_harness->type(QStringLiteral("rateField"), QString());
        QTest::keyClick(m_window, Qt::Key_Backspace);
        QTest::keyClick(m_window, Qt::Key_Backspace);
        QCOMPARE(text("rateField"), QString());
        QCOMPARE(text("netText"), QStringLiteral("NET: €199.15"));
    }

    void chooseProjectFillsThenSaveAndReload() {
        m_backend->enqueue("GET", workLogsPath, FakeAnswer::json(demoLogs()));
        FakeAnswer reload = FakeAnswer::json(demoLogs(18, 10));
        reload.delayMs = 300;
        m_backend->enqueue("GET", workLogsPath, reload);
        m_backend->setDefault("PATCH", bulkPath, FakeAnswer::json({{"updated", 2}}));
        QVERIFY(openStats());
        QTRY_COMPARE(text("netText"), QStringLiteral("NET: €199.15"));

        // The drop-down, with the mouse.
        QVERIFY(m_harness->click(QStringLiteral("projectBox")));
        QQuickItem* alpha = nullptr;
        // The popup entries appear asynchronously after the click, so the search is retried until
        // "Alpha" exists.
        QTRY_VERIFY((alpha = popupEntry(m_window->contentItem(), QStringLiteral("Alpha"))));
        QTest::qWait(300); // the list's opening transition
        ui::click(alpha);
        QTRY_COMPARE(item("projectBox")->property("displayText").toString(), QStringLiteral("Alpha"));
        QCOMPARE(text("rateField"), QStringLiteral("15.0"));
        QCOMPARE(text("taxField"), QStringLiteral("21.0"));
        QCOMPARE(drawnRows(m_window),
                 QStringList{QStringLiteral("Alpha (TOTAL)|09:00 hours | Tax 21.0%|€106.65")});

        // New rate and tax typed: the net follows; the row keeps its first log's tax.
        QVERIFY(m_harness->type(QStringLiteral("rateField"), QString()));
        // Four backspaces after End remove the four characters of the filled "15.0"; the same is
        // done for "21.0" below.
        QTest::keyClick(m_window, Qt::Key_End);
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(m_window, Qt::Key_Backspace);
        QTest::keyClick(m_window, '1');
        QTest::keyClick(m_window, '8');
        QVERIFY(m_harness->type(QStringLiteral("taxField"), QString()));
        QTest::keyClick(m_window, Qt::Key_End);
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(m_window, Qt::Key_Backspace);
        QTest::keyClick(m_window, '1');
        QTest::keyClick(m_window, '0');
        QCOMPARE(text("rateField"), QStringLiteral("18"));
        QCOMPARE(text("taxField"), QStringLiteral("10"));
        // 9 h × 18 = 162, less 10 % = 145.80.
        QCOMPARE(text("netText"), QStringLiteral("NET: €145.80")); // 9 h × 18 at 10 %
        QCOMPARE(drawnRows(m_window),
                 QStringList{QStringLiteral("Alpha (TOTAL)|09:00 hours | Tax 21.0%|€127.98")});

        QCOMPARE(ui::accessibleName(item("saveButton")), QStringLiteral("Save"));
        QVERIFY(m_harness->click(QStringLiteral("saveButton")));
        QTRY_COMPARE(m_backend->count("PATCH", bulkPath), 1);
        // One bulk PATCH sends the project with the typed rate and tax as numbers.
        QCOMPARE(m_backend->requests("PATCH", bulkPath).first().json(),
                 Json::parse(R"({"project_name":"Alpha","saved_tax":10.0,"hourly_rate":18.0})"));
        // After the reload the logs carry the saved values: the total stays, the row shows the new tax.
        QTRY_COMPARE(m_backend->count("GET", workLogsPath), 2);
        // The reload answer carries 18 and 10 %, so the row becomes 162 − 16.20 = 145.80, matching
        // the total.
        QTRY_COMPARE(drawnRows(m_window),
                     QStringList{QStringLiteral("Alpha (TOTAL)|09:00 hours | Tax 10.0%|€145.80")});
        QCOMPARE(text("netText"), QStringLiteral("NET: €145.80"));
        QCOMPARE(text("rateField"), QStringLiteral("18"));
        // After the reload, the field text is no longer marked as an edit.
        QVERIFY(!model()->rateEdited());
    }

    void hooksAndSignOut() {
        m_backend->setDefault("GET", workLogsPath, FakeAnswer::json(demoLogs()));
        m_backend->setDefault("POST", QStringLiteral("/auth/logout"), FakeAnswer::empty(204));
        QVERIFY(openStats());
        QTRY_VERIFY(item("statsContent")->isVisible());
        QObject* screen = item("statsScreen");
        // Old-style string signatures are used because the signals are declared in QML on the
        // screen item.
        QSignalSpy download(screen, SIGNAL(downloadRequested()));
        QSignalSpy backup(screen, SIGNAL(backupRequested(bool)));

        // Both click and press must trigger the hooks. Export sends true to backupRequested and
        // import sends false.
        QVERIFY(m_harness->click(QStringLiteral("downloadButton")));
        QCOMPARE(download.count(), 1);
        QVERIFY(m_harness->click(QStringLiteral("exportDataButton")));
        QVERIFY(m_harness->press(QStringLiteral("importDataButton")));
        QCOMPARE(backup.count(), 2);
        QCOMPARE(backup.at(0).at(0).toBool(), true);
        QCOMPARE(backup.at(1).at(0).toBool(), false);
        QVERIFY(m_harness->press(QStringLiteral("downloadButton")));
        QCOMPARE(download.count(), 2);

        // Sign-out posts to the logout path, and the auth status then turns to loggedOut.
        QVERIFY(m_harness->press(QStringLiteral("signOutButton")));
        QTRY_COMPARE(m_backend->count("POST", QStringLiteral("/auth/logout")), 1);
        QTRY_COMPARE(m_harness->auth().status(), AuthController::loggedOut);
    }

    // The rate field's name carries the currency symbol, "€/h" here, since the demo profile uses
    // €.
    void accessibleNames_data() {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("name");
        QTest::newRow("sign out") << "signOutButton"
                                  << "Sign out";
        QTest::newRow("calculator") << "calculatorButton"
                                    << "Quick calculator";
        QTest::newRow("project") << "projectBox"
                                 << "Project";
        QTest::newRow("calendar") << "calendarButton"
                                  << "Choose period";
        QTest::newRow("rate") << "rateField"
                              << "€/h";
        QTest::newRow("tax") << "taxField"
                             << "%";
        QTest::newRow("save") << "saveButton"
                              << "Save";
        QTest::newRow("download") << "downloadButton"
                                  << "DOWNLOAD";
        QTest::newRow("export") << "exportDataButton"
                                << "EXPORT DATA";
        QTest::newRow("import") << "importDataButton"
                                << "IMPORT DATA";
    }
    void accessibleNames() {
        QFETCH(QString, objectName);
        QFETCH(QString, name);
        // Each row opens the screen anew and waits for the content before reading a name.
        m_backend->setDefault("GET", workLogsPath, FakeAnswer::json(demoLogs()));
        QVERIFY(openStats());
        QTRY_VERIFY(item("statsContent")->isVisible());
        QQuickItem* control = ui::findItem(m_window, objectName);
        QVERIFY(control);
        QCOMPARE(ui::accessibleName(control), name);
    }
};

// QML needs a GUI application, so this test uses QTEST_MAIN.
QTEST_MAIN(TestStatsScreen)
#include "tst_stats_screen.moc"
