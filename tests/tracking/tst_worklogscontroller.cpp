// The work-logs store against the fake backend: first load, failed loads, overlapping loads answered
// out of order, disposal during a load, and the refresh signal.
#include "fakebackend.h"
#include "messagelog.h"
#include "tracking/historymodel.h"
#include "worklogs/tarvenrefresh.h"
#include "worklogs/worklogscontroller.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString workLogsPath = QStringLiteral("/work-logs");

// Records in the service's own forms: unknown keys, integer and floating numbers, key order.
Json sampleLogs(const char* project, int count = 2) {
    Json logs = Json::array();
    for (int i = 0; i < count; ++i) {
        Json log = Json::object();
        log["id"] = std::string(project) + "-" + std::to_string(i);
        log["project_name"] = project;
        log["start_time"] = "2026-03-05T08:00:00.000";
        log["end_time"] = "2026-03-05T16:30:00.000";
        log["hourly_rate"] = 25;
        log["daily_flat_rate"] = 0.0;
        log["break_minutes"] = 30;
        log["include_break"] = false;
        log["saved_tax"] = 21.0;
        log["zz_unknown"] = Json{{"kept", true}};
        log["created_at"] = "2026-03-05T16:31:02Z";
        logs.push_back(log);
    }
    return logs;
}

std::string dump(const std::vector<Json>& logs) {
    Json array = Json::array();
    for (const Json& log : logs)
        array.push_back(log);
    return array.dump();
}

} // namespace

class TestWorkLogsController : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<ApiClient> m_api;

    // A client of a fresh fake backend, signed in.
    void signedIn() {
        m_backend = std::make_unique<FakeBackend>();
        m_api = std::make_unique<ApiClient>(m_backend->baseUrl(), std::make_unique<MemoryTokenStorage>());
        QCoro::waitFor(m_api->_saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
    }

private slots:
    void init() { signedIn(); }
    void cleanup() {
        // Let queued refresh signals of one test die before the next.
        QCoreApplication::processEvents();
        m_api.reset();
        m_backend.reset();
    }

    void firstLoadKeepsRecordsUnchanged() {
        const Json logs = sampleLogs("Alpha");
        m_backend->enqueue("GET", workLogsPath, FakeAnswer::json(logs));
        WorkLogsController store(*m_api);
        QSignalSpy changed(&store, &WorkLogsController::changed);
        QVERIFY(!store.isLoading());
        QCOMPARE(store.count(), 0);

        store.attach();
        QVERIFY(store.isLoading());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store.count(), 0);

        QTRY_VERIFY(!store.isLoading());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(dump(store.logs()), logs.dump());
        const auto requests = m_backend->requests("GET", workLogsPath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().header("Authorization"), QByteArray("Bearer t-access"));
    }

    void failedLoadKeepsListAndLogsOneLine_data() {
        QTest::addColumn<bool>("loadFirst");
        QTest::addColumn<int>("status"); // 0: connection cut
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // the whole line, or its prefix when empty
        QTest::newRow("service refuses, list kept")
            << true << 500 << QByteArray(R"({"message":"Database down"})")
            << QStringLiteral("WorkLogs refresh error: Database down");
        QTest::newRow("service refuses, empty list stays empty")
            << false << 503 << QByteArray() << QStringLiteral("WorkLogs refresh error: HTTP 503");
        QTest::newRow("not an array") << true << 200 << QByteArray(R"({"logs":[]})") << QString();
        QTest::newRow("element not an object")
            << true << 200 << QByteArray(R"([{"id":"a"}, 3])") << QString();
        QTest::newRow("service unreachable") << true << 0 << QByteArray() << QString();
    }
    void failedLoadKeepsListAndLogsOneLine() {
        QFETCH(bool, loadFirst);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);

        const Json logs = sampleLogs("Alpha");
        if (loadFirst)
            m_backend->enqueue("GET", workLogsPath, FakeAnswer::json(logs));
        FakeAnswer failure =
            FakeAnswer::raw(body, body.isEmpty() ? QByteArray() : "application/json", status);
        failure.cut = status == 0;
        m_backend->setDefault("GET", workLogsPath, failure);

        WorkLogsController store(*m_api);
        if (loadFirst) {
            store.attach();
            QTRY_VERIFY(!store.isLoading());
            QCOMPARE(store.count(), 2);
        }
        const std::uint64_t revision = store.revision();

        MessageLog log;
        QSignalSpy changed(&store, &WorkLogsController::changed);
        if (loadFirst)
            store.refresh();
        else
            store.attach();
        QVERIFY(store.isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading(), 10000);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(store.revision(), revision);
        QCOMPARE(dump(store.logs()), loadFirst ? logs.dump() : std::string("[]"));

        const QStringList lines = log.startingWith(QStringLiteral("WorkLogs refresh error: "));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().size() > QStringLiteral("WorkLogs refresh error: ").size(),
                 qPrintable(lines.first()));
        if (!expected.isEmpty())
            QCOMPARE(lines.first(), expected);
    }

    // Two loads whose answers arrive in the other order: the list ends with the answer to the load
    // started last, and isLoading stays true until both have ended.
    void overlappingLoadsAnsweredInReverseOrder() {
        const Json before = sampleLogs("Before", 3);
        const Json after = sampleLogs("After", 1);
        FakeAnswer slow = FakeAnswer::json(before);
        slow.delayMs = 600;
        m_backend->enqueue("GET", workLogsPath, slow);
        m_backend->enqueue("GET", workLogsPath, FakeAnswer::json(after));

        WorkLogsController store(*m_api);
        QSignalSpy changed(&store, &WorkLogsController::changed);
        store.attach();
        // The second load starts once the first request has reached the service (a change in between).
        QTRY_COMPARE(m_backend->count("GET", workLogsPath), 1);
        tarvenRefresh();
        QTRY_COMPARE(m_backend->count("GET", workLogsPath), 2);

        QTRY_COMPARE(changed.count(), 3); // two starts, the second load's end
        QCOMPARE(dump(store.logs()), after.dump());
        QVERIFY(store.isLoading());

        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 4, 5000);
        QVERIFY(!store.isLoading());
        QCOMPARE(dump(store.logs()), after.dump());
    }

    void overlappingLoadsAnsweredInOrder() {
        const Json before = sampleLogs("Before", 3);
        const Json after = sampleLogs("After", 1);
        m_backend->enqueue("GET", workLogsPath, FakeAnswer::json(before));
        FakeAnswer slow = FakeAnswer::json(after);
        slow.delayMs = 400;
        m_backend->enqueue("GET", workLogsPath, slow);

        WorkLogsController store(*m_api);
        store.attach();
        QTRY_COMPARE(m_backend->count("GET", workLogsPath), 1);
        store.refresh();
        QTRY_COMPARE(store.count(), 3);
        QVERIFY(store.isLoading());
        QTRY_VERIFY(!store.isLoading());
        QCOMPARE(dump(store.logs()), after.dump());
    }

    // The later load fails: the earlier answer, the freshest there is, is kept.
    void laterLoadFailsEarlierAnswerKept() {
        const Json before = sampleLogs("Before", 2);
        FakeAnswer slow = FakeAnswer::json(before);
        slow.delayMs = 400;
        m_backend->enqueue("GET", workLogsPath, slow);
        m_backend->enqueue("GET", workLogsPath, FakeAnswer::json({{"message", "nope"}}, 500));
        MessageLog log;
        WorkLogsController store(*m_api);
        store.attach();
        QTRY_COMPARE(m_backend->count("GET", workLogsPath), 1);
        store.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading(), 5000);
        QCOMPARE(dump(store.logs()), before.dump());
        QCOMPARE(log.startingWith(QStringLiteral("WorkLogs refresh error: ")).size(), 1);
    }

    void disposedStoreDropsItsLoad() {
        FakeAnswer slow = FakeAnswer::json(sampleLogs("Alpha"));
        slow.delayMs = 300;
        m_backend->setDefault("GET", workLogsPath, slow);
        MessageLog log;

        WorkLogsController store(*m_api);
        store.attach();
        QTRY_COMPARE(m_backend->count("GET", workLogsPath), 1);
        store.dispose();
        QSignalSpy changed(&store, &WorkLogsController::changed);
        QTest::qWait(700);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(store.count(), 0);
        QCOMPARE(store.revision(), std::uint64_t(0));

        // No longer listening: a refresh signal sends nothing.
        tarvenRefresh();
        QTest::qWait(100);
        QCOMPARE(m_backend->count("GET", workLogsPath), 1);
        QVERIFY(log.warnings().isEmpty());
    }

    // The scope disposes the store and deletes it later; the answer then finds no store at all.
    void storeDeletedDuringLoad() {
        FakeAnswer slow = FakeAnswer::json(sampleLogs("Alpha"));
        slow.delayMs = 200;
        m_backend->setDefault("GET", workLogsPath, slow);
        QPointer<WorkLogsController> store = new WorkLogsController(*m_api);
        store->attach();
        QTRY_COMPARE(m_backend->count("GET", workLogsPath), 1);
        store->dispose();
        store->deleteLater();
        QTRY_VERIFY(store.isNull());
        QTest::qWait(500); // the answer arrives and is dropped without touching the deleted store
    }

    // The History list model resets its rows only when the store's list was replaced, shows progress only
    // while the first list is awaited, and lets go of a deleted store.
    void historyModelFollowsTheStore() {
        FakeAnswer slow = FakeAnswer::json(sampleLogs("Alpha"));
        slow.delayMs = 300;
        m_backend->enqueue("GET", workLogsPath, slow);
        m_backend->setDefault("GET", workLogsPath, FakeAnswer::json({{"message", "down"}}, 500));
        MessageLog log;
        auto* store = new WorkLogsController(*m_api);
        HistoryModel model;
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy progress(&model, &HistoryModel::showProgressChanged);
        store->attach();
        model.setStore(store);
        resets.clear();
        QVERIFY(model.showProgress());
        QCOMPARE(model.rowCount(), 0);

        QTRY_COMPARE(model.rowCount(), 2);
        QVERIFY(!model.showProgress());
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.data(model.index(1), HistoryModel::ProjectNameRole).toString(),
                 QStringLiteral("Alpha"));
        QCOMPARE(model.data(model.index(1), HistoryModel::LogIdRole).toString(), QStringLiteral("Alpha-1"));
        QCOMPARE(model.data(model.index(1), HistoryModel::DetailRole).toString(),
                 QStringLiteral("Mar 5 \u2022 08:00 hours"));

        // A failed reload keeps the rows and shows no progress over them.
        const int progressChanges = progress.count();
        store->refresh();
        QVERIFY(store->isLoading());
        QVERIFY(!model.showProgress());
        QTRY_VERIFY(!store->isLoading());
        QCOMPARE(resets.count(), 1);
        QCOMPARE(progress.count(), progressChanges);
        QCOMPARE(model.rowCount(), 2);

        store->dispose();
        delete store;
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.data(model.index(0), HistoryModel::ProjectNameRole).isValid());
    }

    void refreshSignalBeforeStoreExistsIsLost() {
        m_backend->setDefault("GET", workLogsPath, FakeAnswer::json(Json::array()));
        tarvenRefresh();
        QCoreApplication::processEvents();
        WorkLogsController store(*m_api);
        store.attach();
        QTRY_VERIFY(!store.isLoading());
        QTest::qWait(100);
        QCOMPARE(m_backend->count("GET", workLogsPath), 1);
    }

    void refreshSignalReloadsOncePerFiring() {
        m_backend->setDefault("GET", workLogsPath, FakeAnswer::json(Json::array()));
        WorkLogsController store(*m_api);
        store.attach();
        store.attach(); // a second attach loads again but does not subscribe twice
        QTRY_COMPARE(m_backend->count("GET", workLogsPath), 2);
        QTRY_VERIFY(!store.isLoading());

        tarvenRefresh();
        // Delivery is deferred: nothing has started when fire() returns.
        QVERIFY(!store.isLoading());
        QTRY_COMPARE(m_backend->count("GET", workLogsPath), 3);
        // Two firings in quick succession: two loads, both requests sent.
        tarvenRefresh();
        tarvenRefresh();
        QTRY_COMPARE(m_backend->count("GET", workLogsPath), 5);
        QTRY_VERIFY(!store.isLoading());
        QTest::qWait(100);
        QCOMPARE(m_backend->count("GET", workLogsPath), 5);
    }
};

QTEST_GUILESS_MAIN(TestWorkLogsController)
#include "tst_worklogscontroller.moc"
