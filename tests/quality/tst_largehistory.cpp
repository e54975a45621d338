// A large account on the History tab (real QML, fake backend): 100,000 work logs arrive (a list answer
// of some 20 MB, more than the general answer bound), the tab opens and scrolls to any place, and only
// the cards in view (plus the list's small reuse pool) exist at any time, showing the right records.
#include "../tracking/uitest.h"
#include "fakebackend.h"
#include "qmlharness.h"

#include <QQuickItem>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int logCount = 100000;

// One answer body with `count` logs; log i is project "P<i>".
QByteArray manyLogs(int count) {
    QByteArray body = "[";
    body.reserve(count * 210);
    for (int i = 0; i < count; ++i) {
        if (i)
            body += ',';
        body += "{\"id\":\"log-" + QByteArray::number(i) + "\",\"project_name\":\"P" + QByteArray::number(i) +
                "\",\"start_time\":\"2026-03-05T08:00:00.000\",\"end_time\":\"2026-03-05T16:30:00.000\","
                "\"hourly_rate\":25.0,\"daily_flat_rate\":0.0,\"break_minutes\":30,\"include_break\":false,"
                "\"saved_tax\":21.0}";
    }
    return body + ']';
}

} // namespace

class TestLargeHistory : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<QmlHarness> harness;

    // Every card alive (visible or pooled for reuse), and the projects of the visible ones, top first.
    QList<QQuickItem*> cards() { return ui::findItems(harness->window(), u"historyCard"_s); }
    QStringList visibleProjects() {
        QList<QQuickItem*> shown;
        for (QQuickItem* card : cards())
            if (card->isVisible())
                shown << card;
        std::sort(shown.begin(), shown.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList out;
        for (QQuickItem* card : shown)
            out << card->property("projectName").toString();
        return out;
    }

private slots:
    void initTestCase() {
        initQmlTesting();
        backend = std::make_unique<FakeBackend>();
        backend->setDefault("GET", u"/work-logs"_s, FakeAnswer::raw(manyLogs(logCount), "application/json"));
    }
    void cleanupTestCase() {
        harness.reset();
        backend.reset();
    }

    void opensAndScrollsWithOnlyVisibleCardsAlive() {
        harness = std::make_unique<QmlHarness>(backend->baseUrl());
        runTask(harness->api()._saveTokens(u"t-access"_s, u"t-refresh"_s));
        QQuickWindow* window = harness->loadScreen(u"HistoryScreen.qml"_s);
        QVERIFY(window);
        window->resize(480, 800);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* list = harness->find<QQuickItem>(u"historyList"_s);
        QVERIFY(list);
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), logCount, 60000);
        QVERIFY(harness->scope().existingWorkLogs());
        QCOMPARE(harness->scope().existingWorkLogs()->count(), logCount);

        // About ten 72-px cards fit in the list; the list keeps a few more for reuse, never thousands.
        const int bound = 40;
        QTRY_VERIFY(!visibleProjects().isEmpty());
        QCOMPARE(visibleProjects().first(), u"P0"_s);
        QVERIFY2(cards().size() <= bound, qPrintable(QString::number(cards().size())));

        for (int index : {50000, 99999, 12345, 0}) {
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index),
                                      Q_ARG(int, 1 /* Beginning */));
            QTRY_VERIFY(visibleProjects().contains(u"P%1"_s.arg(index)));
            QVERIFY2(cards().size() <= bound, qPrintable(u"%1 cards at %2"_s.arg(cards().size()).arg(index)));
        }
        // Scrolling by content position, as a flick would, step by step through a stretch of the list.
        const qreal start = list->property("contentY").toReal();
        for (int step = 1; step <= 20; ++step) {
            list->setProperty("contentY", start + step * 400.0);
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(!visibleProjects().isEmpty());
        QVERIFY2(cards().size() <= bound, qPrintable(QString::number(cards().size())));
        QVERIFY2(harness->warnings().isEmpty(), qPrintable(harness->warnings().join(u'\n')));
    }
};

QTEST_MAIN(TestLargeHistory)
#include "tst_largehistory.moc"
