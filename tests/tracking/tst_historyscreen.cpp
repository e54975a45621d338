// The History tab on the real QML against the fake backend: the progress indicator during the first
// load, the cards and their second line, deleting, the card tap hook, and that only visible cards
// exist.
#include "fakebackend.h"
#include "messagelog.h"
#include "qmlharness.h"
#include "worklogs/tarvenrefresh.h"
#include "uitest.h"

#include <QQuickItem>
#include <QtTest>

namespace {

// Collection path for listing logs; a delete goes to this path plus the log's id.
const QString workLogsPath = QStringLiteral("/work-logs");

// Builds one log with fixed rates and tax; only id, project, times, break and whether the break is
// paid vary.
Json workLog(const std::string& id, const std::string& project, const std::string& start,
             const std::string& end, int breakMinutes, bool paid) {
    Json log = Json::object();
    log["id"] = id;
    log["project_name"] = project;
    log["start_time"] = start;
    log["end_time"] = end;
    log["hourly_rate"] = 25.0;
    log["daily_flat_rate"] = 0.0;
    log["break_minutes"] = breakMinutes;
    log["include_break"] = paid;
    log["saved_tax"] = 21;
    return log;
}

// Four logs. Two Alpha shifts differ only in the paid break, one shift runs over midnight, and one
// has an end time that cannot be read. Each one drives a different second line on its card.
Json demoLogs() {
    return Json::array({
        workLog("a1", "Alpha", "2026-03-05T08:00:00.000", "2026-03-05T16:30:00.000", 30, false),
        workLog("a2", "Alpha", "2026-03-05T08:00:00.000", "2026-03-05T16:30:00.000", 30, true),
        workLog("b1", "Night shift", "2026-12-31T22:00:00.000", "2027-01-01T06:15:00.000", 0, false),
        workLog("c1", "Broken", "2026-09-01T08:00:00.000", "later", 0, false),
    });
}

// The cards that are drawn, top to bottom.
QList<QQuickItem*> visibleCards(QQuickWindow* window) {
    QList<QQuickItem*> cards;
    const auto items = ui::findItems(window, QStringLiteral("historyCard"));
    for (QQuickItem* item : items)
        if (item->isVisible())
            cards << item;
    std::sort(cards.begin(), cards.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    return cards;
}

// An empty string when the card has no such label.
QString childText(QQuickItem* card, const char* name) {
    auto* label = ui::findItem(card, QString::fromLatin1(name));
    return label ? label->property("text").toString() : QString();
}

} // namespace

class TestHistoryScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<QmlHarness> m_harness;

    // Returns null when the window is not exposed; a null window from loadScreen is returned as it
    // is.
    QQuickWindow* openHistory() {
        m_harness = std::make_unique<QmlHarness>(m_backend->baseUrl());
        QCoro::waitFor(m_harness->api()._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
        QQuickWindow* window = m_harness->loadScreen(QStringLiteral("HistoryScreen.qml"));
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }
    QQuickItem* item(const char* name) { return m_harness->find<QQuickItem>(QString::fromLatin1(name)); }

private slots:
    void initTestCase() { initQmlTesting(); }
    void init() { m_backend = std::make_unique<FakeBackend>(); }
    // Every test fails on any QML warning it caused. The events queued by tearing down the harness
    // are processed while the backend still exists.
    void cleanup() {
        if (m_harness)
            QVERIFY2(m_harness->warnings().isEmpty(), qPrintable(m_harness->warnings().join(u'\n')));
        m_harness.reset();
        QCoreApplication::processEvents();
        m_backend.reset();
    }

    void progressDuringFirstLoadThenCards() {
        FakeAnswer slow = FakeAnswer::json(demoLogs());
        slow.delayMs = 600;
        // A queued answer serves one request; it is held back 600 ms so the loading state can be
        // checked.
        m_backend->enqueue("GET", workLogsPath, slow);
        QQuickWindow* window = openHistory();
        QVERIFY(window);
        // While the first load is pending, the progress indicator shows and the list is hidden.
        QVERIFY(item("historyProgress")->isVisible());
        QVERIFY(!item("historyList")->isVisible());
        QVERIFY(visibleCards(window).isEmpty());

        QTRY_VERIFY(!item("historyProgress")->isVisible());
        QVERIFY(item("historyList")->isVisible());
        QTRY_COMPARE(visibleCards(window).size(), 4);
        const auto cards = visibleCards(window);
        // Second lines from the demo logs: 08:00 to 16:30 is 8:30, minus an unpaid 30-minute break
        // gives 08:00, a paid one keeps 08:30. 22:00 to 06:15 gives 08:15, and an unreadable end
        // gives --:--.
        const QStringList expected = {
            QStringLiteral("Alpha|Mar 5 \u2022 08:00 hours"),
            QStringLiteral("Alpha|Mar 5 \u2022 08:30 hours"),
            QStringLiteral("Night shift|Dec 31 \u2022 08:15 hours"),
            QStringLiteral("Broken|Sep 1 \u2022 --:-- hours"),
        };
        for (int i = 0; i < cards.size(); ++i)
            QCOMPARE(childText(cards[i], "projectLabel") + u'|' + childText(cards[i], "detailLabel"),
                     expected[i]);
        // A screen reader hears the card's text and the delete button's purpose.
        QCOMPARE(ui::accessibleName(cards[0]), QStringLiteral("Alpha Mar 5 \u2022 08:00 hours"));
        QCOMPARE(ui::accessibleName(ui::findItem(cards[0], QStringLiteral("deleteButton"))),
                 QStringLiteral("Delete"));
    }

    // An empty answer still shows the list, with no cards and no progress indicator.
    void emptyListShowsEmptyArea() {
        m_backend->setDefault("GET", workLogsPath, FakeAnswer::json(Json::array()));
        QQuickWindow* window = openHistory();
        QVERIFY(window);
        QTRY_VERIFY(!item("historyProgress")->isVisible());
        QVERIFY(visibleCards(window).isEmpty());
        QVERIFY(item("historyList")->isVisible());
    }

    void reloadKeepsOldListOnScreen() {
        // The first load answers with four logs; the second, delayed, with only the night shift.
        m_backend->enqueue("GET", workLogsPath, FakeAnswer::json(demoLogs()));
        FakeAnswer slow = FakeAnswer::json(Json::array({demoLogs()[2]}));
        slow.delayMs = 500;
        m_backend->enqueue("GET", workLogsPath, slow);
        QQuickWindow* window = openHistory();
        QTRY_COMPARE(visibleCards(window).size(), 4);
        // A refresh starts a second load. The progress indicator stays hidden and the four old
        // cards remain until the one-card list arrives.
        tarvenRefresh();
        QTRY_VERIFY(m_harness->scope().existingWorkLogs()->isLoading());
        QVERIFY(!item("historyProgress")->isVisible());
        QCOMPARE(visibleCards(window).size(), 4);
        QTRY_COMPARE(visibleCards(window).size(), 1);
        QCOMPARE(childText(visibleCards(window)[0], "projectLabel"), QStringLiteral("Night shift"));
    }

    void deleteSendsDeleteAndCardGoesAfterReload() {
        const Json logs = demoLogs();
        m_backend->enqueue("GET", workLogsPath, FakeAnswer::json(logs));
        // The reload answer is the list without a1, held back so the card can be checked while it
        // is pending.
        Json rest = logs;
        rest.erase(rest.begin());
        FakeAnswer reload = FakeAnswer::json(rest);
        reload.delayMs = 400;
        m_backend->enqueue("GET", workLogsPath, reload);
        m_backend->setDefault("DELETE", QStringLiteral("/work-logs/a1"), FakeAnswer::empty(204));

        QQuickWindow* window = openHistory();
        QTRY_COMPARE(visibleCards(window).size(), 4);
        ui::click(ui::findItem(visibleCards(window)[0], QStringLiteral("deleteButton")));
        QTRY_COMPARE(m_backend->count("DELETE", QStringLiteral("/work-logs/a1")), 1);
        // The delete carries the stored access token as a Bearer header.
        QCOMPARE(
            m_backend->requests("DELETE", QStringLiteral("/work-logs/a1")).first().header("Authorization"),
            QByteArray("Bearer t-access"));
        // The card stays until the reload has arrived.
        QTRY_COMPARE(m_backend->count("GET", workLogsPath), 2);
        QCOMPARE(visibleCards(window).size(), 4);
        // After the reload the top card is a2, the paid-break Alpha shift.
        QTRY_COMPARE(visibleCards(window).size(), 3);
        QCOMPARE(childText(visibleCards(window)[0], "detailLabel"),
                 QStringLiteral("Mar 5 \u2022 08:30 hours"));
    }

    void failedDeleteKeepsCardAndLogs() {
        m_backend->setDefault("GET", workLogsPath, FakeAnswer::json(demoLogs()));
        // Deleting b1, the third card, is refused with 403 and a message.
        m_backend->setDefault("DELETE", QStringLiteral("/work-logs/b1"),
                              FakeAnswer::json({{"message", "Not yours"}}, 403));
        QQuickWindow* window = openHistory();
        QTRY_COMPARE(visibleCards(window).size(), 4);
        MessageLog log;
        // The screen reader's press works as a click.
        QVERIFY(ui::accessiblePress(ui::findItem(visibleCards(window)[2], QStringLiteral("deleteButton"))));
        // The failure is logged once, as a fixed prefix joined with the server's message.
        QTRY_COMPARE(log.warnings().size(), 1);
        QCOMPARE(log.warnings().first(), QStringLiteral("WorkLog delete error: Not yours"));
        QTest::qWait(200);
        QCOMPARE(m_backend->count("GET", workLogsPath), 1); // no refresh fired
        QCOMPARE(visibleCards(window).size(), 4);
    }

    // The edit dialog is opened from the screen's editRequested signal.
    void cardTapAsksForEdit() {
        m_backend->setDefault("GET", workLogsPath, FakeAnswer::json(demoLogs()));
        QQuickWindow* window = openHistory();
        QTRY_COMPARE(visibleCards(window).size(), 4);
        QSignalSpy edit(item("historyScreen"), SIGNAL(editRequested(int, QString)));
        const auto cards = visibleCards(window);
        QQuickItem* card = cards[1];
        // A click 40 pixels into the card at half its height.
        QTest::mouseClick(window, Qt::LeftButton, {},
                          card->mapToScene(QPointF(40, card->height() / 2)).toPoint());
        QCOMPARE(edit.count(), 1);
        // The signal carries the card's index and its log id: 1 and a2 for the second card.
        QCOMPARE(edit.first().at(0).toInt(), 1);
        QCOMPARE(edit.first().at(1).toString(), QStringLiteral("a2"));
        // A screen reader press on a card requests an edit as a click does.
        QVERIFY(ui::accessiblePress(cards[2]));
        QCOMPARE(edit.count(), 2);
        QCOMPARE(edit.last().at(1).toString(), QStringLiteral("b1"));
        // Only the initial GET reached the backend.
        QCOMPARE(m_backend->requests().size(), 1); // a tap deletes nothing
    }

    void onlyVisibleCardsExist() {
        Json logs = Json::array();
        // 5000 logs, far more than fit on screen.
        for (int i = 0; i < 5000; ++i)
            logs.push_back(workLog("id-" + std::to_string(i), "Project " + std::to_string(i),
                                   "2026-03-05T08:00:00.000", "2026-03-05T09:00:00.000", 0, false));
        m_backend->setDefault("GET", workLogsPath, FakeAnswer::json(logs));
        QQuickWindow* window = openHistory();
        auto* list = item("historyList");
        QTRY_COMPARE(list->property("count").toInt(), 5000);
        const auto allCards = [window] {
            return ui::findItems(window, QStringLiteral("historyCard")).size();
        };
        // Fewer than 30 cards exist at the top of a 5000-row list, so delegates are created only
        // for the rows in view.
        QVERIFY2(allCards() < 30, qPrintable(QString::number(allCards())));
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        // After jumping to the end, the last visible card is the last log, and the number of cards
        // stays under 30.
        QTRY_COMPARE(childText(visibleCards(window).last(), "projectLabel"), QStringLiteral("Project 4999"));
        QVERIFY2(allCards() < 30, qPrintable(QString::number(allCards())));
    }
};

QTEST_MAIN(TestHistoryScreen)
#include "tst_historyscreen.moc"
