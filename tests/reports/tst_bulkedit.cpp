// The per-project bulk edit of the Reports tab against the fake backend: filling the fields from the
// project's first log, the PATCH body, the refresh after success, "All" (nothing sent, refresh still
// fired), a failed save (overrides kept, nothing fired) and one request per save.
#include "messagelog.h"
#include "reports/statsscreenmodel.h"
#include "reportsfixture.h"
#include "worklogs/tarvenrefresh.h"

#include <QSignalSpy>
#include <QtTest>

using reports::bulkPath;
using reports::dayTime;
using reports::workLog;
using reports::workLogsPath;

namespace {

Json projectLogs() {
    Json later = workLog("Alpha", dayTime(-1, "09:00:00"), dayTime(-1, "11:00:00"), 30, 10);
    return Json::array({
        workLog("Beta", dayTime(-2, "09:00:00"), dayTime(-2, "10:00:00"), 12.5, 7.5),
        // Alpha's first log lies outside the period: the fill still takes it.
        workLog("Alpha", dayTime(-50, "09:00:00"), dayTime(-50, "10:00:00"), 15, 21),
        later,
        workLog("Flat", dayTime(-3, "09:00:00"), dayTime(-3, "10:00:00"), 0, 21, 0, false, 200),
    });
}

} // namespace

class TestBulkEdit : public QObject {
    Q_OBJECT

    std::unique_ptr<reports::SignedInStore> m_service;
    std::unique_ptr<StatsScreenModel> m_model;

    void open(const Json& logs) {
        m_service = std::make_unique<reports::SignedInStore>(logs);
        m_model = std::make_unique<StatsScreenModel>();
        m_model->setStore(m_service->store.get());
    }
    int gets() const { return m_service->backend.count("GET", workLogsPath); }

private slots:
    void cleanup() {
        m_model.reset();
        m_service.reset();
        QCoreApplication::processEvents();
    }

    void fill_data() {
        QTest::addColumn<QByteArray>("rateJson"); // JSON text; null: member missing
        QTest::addColumn<QByteArray>("taxJson");
        QTest::addColumn<QString>("rateText");
        QTest::addColumn<QString>("taxText");
        QTest::newRow("integers get a fraction")
            << QByteArray("15") << QByteArray("21") << QStringLiteral("15.0") << QStringLiteral("21.0");
        QTest::newRow("floating kept short")
            << QByteArray("12.5") << QByteArray("7.25") << QStringLiteral("12.5") << QStringLiteral("7.25");
        QTest::newRow("missing counts 0")
            << QByteArray("null") << QByteArray("null") << QStringLiteral("0.0") << QStringLiteral("0.0");
    }
    void fill() {
        QFETCH(QByteArray, rateJson);
        QFETCH(QByteArray, taxJson);
        const Json rate = Json::parse(rateJson.toStdString());
        const Json tax = Json::parse(taxJson.toStdString());
        QFETCH(QString, rateText);
        QFETCH(QString, taxText);
        Json first = workLog("Alpha", dayTime(-50, "09:00:00"), dayTime(-50, "10:00:00"));
        first.erase("hourly_rate");
        first.erase("saved_tax");
        if (!rate.is_null())
            first["hourly_rate"] = rate;
        if (!tax.is_null())
            first["saved_tax"] = tax;
        open(Json::array({workLog("Beta", dayTime(-1, "09:00:00"), dayTime(-1, "10:00:00")), first,
                          workLog("Alpha", dayTime(-1, "09:00:00"), dayTime(-1, "10:00:00"), 99, 99)}));
        m_model->chooseProject(2);
        QCOMPARE(*m_model->selectedProject(), QStringLiteral("Alpha"));
        QCOMPARE(m_model->rateText(), rateText);
        QCOMPARE(m_model->taxText(), taxText);
    }

    void chooseFillsWithoutRateOverride() {
        open(projectLogs());
        QSignalSpy fields(m_model.get(), &StatsScreenModel::fieldsChanged);
        m_model->chooseProject(2); // Alpha
        QCOMPARE(fields.count(), 1);
        QCOMPARE(m_model->rateText(), QStringLiteral("15.0"));
        QCOMPARE(m_model->taxText(), QStringLiteral("21.0"));
        QVERIFY(!m_model->rateEdited());
        // The tax override is in force, the rate override is not: 2 h × 30 at 21 %.
        QCOMPARE(m_model->taxOverride(), std::optional<double>(21.0));
        QCOMPARE(m_model->rateOverride(), std::nullopt);
        QCOMPARE(m_model->netText(), QStringLiteral("NET: €47.40"));

        // "All" keeps the fields and the numbers.
        m_model->editRate(QStringLiteral("40"));
        m_model->chooseProject(0);
        QCOMPARE(m_model->selectedProject(), std::nullopt);
        QCOMPARE(m_model->rateText(), QStringLiteral("40"));
        QCOMPARE(m_model->taxText(), QStringLiteral("21.0"));
        QVERIFY(m_model->rateEdited());
        QCOMPARE(m_model->projectLabel(), QStringLiteral("All"));
    }

    void saveSendsPatchThenRefreshes() {
        open(projectLogs());
        m_service->backend.setDefault("PATCH", bulkPath, FakeAnswer::json({{"updated", 2}}));
        m_model->chooseProject(2);
        m_model->editRate(QStringLiteral("18"));
        QSignalSpy saving(m_model.get(), &StatsScreenModel::savingChanged);
        QCOMPARE(gets(), 1);

        m_model->save();
        QVERIFY(m_model->saving());
        QTRY_COMPARE(m_service->backend.count("PATCH", bulkPath), 1);
        const FakeRequest patch = m_service->backend.requests("PATCH", bulkPath).first();
        // Keys in order, both numbers as floating (21 is written 21.0).
        QCOMPARE(patch.body, QByteArray(R"({"project_name":"Alpha","saved_tax":21.0,"hourly_rate":18.0})"));
        QCOMPARE(patch.header("Authorization"), QByteArray("Bearer t-access"));
        QTRY_VERIFY(!m_model->saving());
        QCOMPARE(saving.count(), 2);
        QVERIFY(!m_model->rateEdited());
        // The fields keep their texts; the refresh reloads the store.
        QCOMPARE(m_model->rateText(), QStringLiteral("18"));
        QTRY_COMPARE(gets(), 2);
    }

    void emptiedTaxSendsZero() {
        open(projectLogs());
        m_service->backend.setDefault("PATCH", bulkPath, FakeAnswer::json({{"updated", 1}}));
        m_model->chooseProject(3); // Flat: the save changes rate and tax, not the flat rate
        m_model->editTax(QString());
        m_model->save();
        QTRY_COMPARE(m_service->backend.count("PATCH", bulkPath), 1);
        QCOMPARE(m_service->backend.requests("PATCH", bulkPath).first().body,
                 QByteArray(R"({"project_name":"Flat","saved_tax":0.0,"hourly_rate":0.0})"));
    }

    void allSendsNothingButRefreshes() {
        open(projectLogs());
        m_model->chooseProject(2);
        m_model->editRate(QStringLiteral("99"));
        m_model->chooseProject(0);
        QSignalSpy fired(m_service->store->refreshSignal(), &TarvenRefresh::fired);
        m_model->save();
        QVERIFY(!m_model->rateEdited());
        // The rate override has ended: each log's own rate again.
        QCOMPARE(m_model->rateOverride(), std::nullopt);
        QTRY_COMPARE(fired.count(), 1);
        QTRY_COMPARE(gets(), 2);
        QTest::qWait(100);
        QCOMPARE(m_service->backend.count("PATCH", bulkPath), 0);
    }

    void failedSaveKeepsOverridesAndFiresNothing() {
        open(projectLogs());
        m_service->backend.setDefault("PATCH", bulkPath,
                                      FakeAnswer::json({{"message", "Project locked"}}, 409));
        m_model->chooseProject(2);
        m_model->editRate(QStringLiteral("50"));
        const QString net = m_model->netText();
        QSignalSpy fired(m_service->store->refreshSignal(), &TarvenRefresh::fired);
        MessageLog log;
        m_model->save();
        QTRY_VERIFY(!m_model->saving());
        QCOMPARE(log.startingWith(QStringLiteral("Project save error: ")),
                 QStringList{QStringLiteral("Project save error: Project locked")});
        QVERIFY(m_model->rateEdited());
        QCOMPARE(m_model->netText(), net);
        QTest::qWait(150);
        QCOMPARE(fired.count(), 0);
        QCOMPARE(gets(), 1);
    }

    // A second press while the service has not answered is the same save, not another one.
    void onePatchPerSave() {
        open(projectLogs());
        FakeAnswer slow = FakeAnswer::json({{"updated", 2}});
        slow.delayMs = 300;
        m_service->backend.setDefault("PATCH", bulkPath, slow);
        m_model->chooseProject(2);
        m_model->save();
        m_model->save();
        QTRY_VERIFY(!m_model->saving());
        QCOMPARE(m_service->backend.count("PATCH", bulkPath), 1);
        // Once answered, the next save is a new request.
        m_model->save();
        QTRY_COMPARE(m_service->backend.count("PATCH", bulkPath), 2);
    }

    // The tab may be left while the request runs: the store still reloads.
    void screenGoneStillRefreshes() {
        open(projectLogs());
        FakeAnswer slow = FakeAnswer::json({{"updated", 2}});
        slow.delayMs = 200;
        m_service->backend.setDefault("PATCH", bulkPath, slow);
        m_model->chooseProject(2);
        m_model->save();
        m_model.reset();
        QTRY_COMPARE(m_service->backend.count("PATCH", bulkPath), 1);
        QTRY_COMPARE(gets(), 2);
    }
};

QTEST_GUILESS_MAIN(TestBulkEdit)
#include "tst_bulkedit.moc"
