// The display settings against the fake backend: loading them from the profile record, storing a
// change, their diagnostic lines, and loads and changes that overlap.
#include "../tracking/messagelog.h"
#include "fakebackend.h"
#include "profile/profilecontroller.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
const QString profilePath = QStringLiteral("/profiles/me");
}

class TestProfileController : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<ApiClient> m_api;

    // Waits until the task has finished; false when it did not within the time limit.
    static bool finish(QCoro::Task<> task, int timeoutMs = 5000) {
        auto done = std::make_shared<bool>(false);
        [](QCoro::Task<> t, std::shared_ptr<bool> flag) -> QCoro::Task<> {
            co_await t;
            *flag = true;
        }(std::move(task), done);
        return QTest::qWaitFor([done] { return *done; }, timeoutMs);
    }

private slots:
    void init() {
        m_backend = std::make_unique<FakeBackend>();
        m_api = std::make_unique<ApiClient>(m_backend->baseUrl(), std::make_unique<MemoryTokenStorage>());
        QCoro::waitFor(m_api->_saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
    }
    void cleanup() {
        m_api.reset();
        m_backend.reset();
    }

    void initialValues() {
        ProfileController profile(*m_api);
        QCOMPARE(profile.currencySymbol(), QStringLiteral("€"));
        QVERIFY(profile.is24h());
    }

    void load_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body"); // empty: an answer without body
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("is24h");
        QTest::addColumn<int>("notifications");
        QTest::addColumn<QString>("logLine"); // prefix of the expected line; empty = none

        // Each row starts from "£" and the 12-hour clock, loaded before.
        QTest::newRow("both missing gives defaults")
            << 200 << QByteArray(R"({"id":7,"first_name":"Ana"})") << "€" << true << 1 << QString();
        QTest::newRow("both null gives defaults")
            << 200 << QByteArray(R"({"currency":null,"is_24h":null})") << "€" << true << 1 << QString();
        QTest::newRow("12-hour clock and dollar")
            << 200 << QByteArray(R"({"currency":"$","is_24h":false})") << "$" << false << 1 << QString();
        QTest::newRow("symbol outside the list is kept")
            << 200 << QByteArray(R"({"currency":"CAD","is_24h":true})") << "CAD" << true << 1 << QString();
        QTest::newRow("empty answer changes nothing")
            << 204 << QByteArray() << "£" << false << 0 << QString();
        QTest::newRow("currency not a text") << 200 << QByteArray(R"({"currency":5,"is_24h":true})") << "£"
                                             << false << 0 << QStringLiteral("Load settings error: ");
        QTest::newRow("is_24h not a boolean keeps the accepted symbol")
            << 200 << QByteArray(R"({"currency":"$","is_24h":"yes"})") << "$" << false << 1
            << QStringLiteral("Load settings error: ");
        QTest::newRow("service refuses") << 500 << QByteArray(R"({"message":"Profile gone"})") << "£" << false
                                         << 0 << QStringLiteral("Load settings error: Profile gone");
    }
    void load() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, symbol);
        QFETCH(bool, is24h);
        QFETCH(int, notifications);
        QFETCH(QString, logLine);

        m_backend->enqueue("GET", profilePath, FakeAnswer::json({{"currency", "£"}, {"is_24h", false}}));
        m_backend->enqueue("GET", profilePath,
                           body.isEmpty() ? FakeAnswer::empty(status)
                                          : FakeAnswer::raw(body, "application/json", status));
        ProfileController profile(*m_api);
        QVERIFY(finish(profile.loadProfileAsync()));
        QCOMPARE(profile.currencySymbol(), QStringLiteral("£"));

        MessageLog log;
        QSignalSpy changed(&profile, &ProfileController::changed);
        QVERIFY(finish(profile.loadProfileAsync()));
        QCOMPARE(profile.currencySymbol(), symbol);
        QCOMPARE(profile.is24h(), is24h);
        QCOMPARE(changed.count(), notifications);
        if (logLine.isEmpty()) {
            QVERIFY2(log.warnings().isEmpty(), qPrintable(log.warnings().join(u'\n')));
        } else {
            QCOMPARE(log.warnings().size(), 1);
            QVERIFY2(log.warnings().first().startsWith(logLine), qPrintable(log.warnings().first()));
        }
        QCOMPARE(m_backend->requests("GET", profilePath).last().header("Authorization"),
                 QByteArray("Bearer t-access"));
    }

    void signedOutDoesNothing() {
        QCoro::waitFor(m_api->clearTokens());
        m_backend->setDefault("GET", profilePath, FakeAnswer::json({{"currency", "$"}}));
        ProfileController profile(*m_api);
        QSignalSpy changed(&profile, &ProfileController::changed);
        profile.loadProfile();
        profile.updateSettings(QStringLiteral("¥"), false);
        QTest::qWait(200);
        QCOMPARE(m_backend->requests().size(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(profile.currencySymbol(), QStringLiteral("€"));
        QVERIFY(profile.is24h());
    }

    void changeShowsAtOnceAndSendsBothKeys() {
        FakeAnswer stored = FakeAnswer::json({{"id", 1}, {"currency", "$"}, {"is_24h", true}});
        stored.delayMs = 200;
        m_backend->setDefault("PATCH", profilePath, stored);
        ProfileController profile(*m_api);
        QSignalSpy changed(&profile, &ProfileController::changed);
        auto task = profile.updateSettingsAsync(QStringLiteral("$"), true);
        // Shown before the service has answered.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(profile.currencySymbol(), QStringLiteral("$"));
        QVERIFY(finish(std::move(task)));
        const auto patches = m_backend->requests("PATCH", profilePath);
        QCOMPARE(patches.size(), 1);
        QCOMPARE(patches.first().json().dump(), std::string(R"({"currency":"$","is_24h":true})"));
        QCOMPARE(changed.count(), 1);
    }

    void failedStoreKeepsTheNewChoice_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("refused") << 403 << QByteArray(R"({"error":"Read only"})")
                                 << QStringLiteral("Save settings error: Read only");
        QTest::newRow("answer without body")
            << 204 << QByteArray() << QStringLiteral("Save settings error: ");
    }
    void failedStoreKeepsTheNewChoice() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, logLine);
        m_backend->setDefault("PATCH", profilePath,
                              body.isEmpty() ? FakeAnswer::empty(status)
                                             : FakeAnswer::raw(body, "application/json", status));
        ProfileController profile(*m_api);
        MessageLog log;
        QVERIFY(finish(profile.updateSettingsAsync(QStringLiteral("kr"), false)));
        QCOMPARE(profile.currencySymbol(), QStringLiteral("kr"));
        QVERIFY(!profile.is24h());
        QCOMPARE(log.warnings().size(), 1);
        QVERIFY2(log.warnings().first().startsWith(logLine), qPrintable(log.warnings().first()));
        if (logLine.size() > QStringLiteral("Save settings error: ").size())
            QCOMPARE(log.warnings().first(), logLine);
    }

    // The load after the first frame answers only after the user has changed a setting: the choice stays
    // on screen, and the service was given it.
    void loadAnsweringAfterAChangeIsIgnored() {
        FakeAnswer slowLoad = FakeAnswer::json({{"currency", "€"}, {"is_24h", true}});
        slowLoad.delayMs = 500;
        m_backend->enqueue("GET", profilePath, slowLoad);
        m_backend->setDefault("PATCH", profilePath,
                              FakeAnswer::json({{"currency", "CHF"}, {"is_24h", false}}));
        ProfileController profile(*m_api);
        auto load = profile.loadProfileAsync();
        QTRY_COMPARE(m_backend->count("GET", profilePath), 1);
        QVERIFY(finish(profile.updateSettingsAsync(QStringLiteral("CHF"), false)));
        QSignalSpy changed(&profile, &ProfileController::changed);
        QVERIFY(finish(std::move(load)));
        QCOMPARE(profile.currencySymbol(), QStringLiteral("CHF"));
        QVERIFY(!profile.is24h());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(m_backend->requests("PATCH", profilePath).last().json().dump(),
                 std::string(R"({"currency":"CHF","is_24h":false})"));
    }

    // A load that starts while a change is still being stored may be answered with the older value.
    void loadStartedWhileAChangeIsStoredIsIgnored() {
        FakeAnswer slowStore = FakeAnswer::json({{"currency", "R$"}, {"is_24h", true}});
        slowStore.delayMs = 500;
        m_backend->setDefault("PATCH", profilePath, slowStore);
        m_backend->setDefault("GET", profilePath, FakeAnswer::json({{"currency", "€"}, {"is_24h", false}}));
        ProfileController profile(*m_api);
        auto store = profile.updateSettingsAsync(QStringLiteral("R$"), true);
        QVERIFY(finish(profile.loadProfileAsync()));
        QCOMPARE(profile.currencySymbol(), QStringLiteral("R$"));
        QVERIFY(profile.is24h());
        QVERIFY(finish(std::move(store)));
        // Once nothing overlaps, a load shows what the service holds.
        QVERIFY(finish(profile.loadProfileAsync()));
        QCOMPARE(profile.currencySymbol(), QStringLiteral("€"));
    }

    // Quick changes are stored one request at a time, so the service ends with the latest; changes made
    // while a request is under way are sent together as the latest one.
    void quickChangesReachTheServiceInOrder() {
        FakeAnswer slowStore = FakeAnswer::json({{"currency", "$"}});
        slowStore.delayMs = 300;
        m_backend->enqueue("PATCH", profilePath, slowStore);
        m_backend->setDefault("PATCH", profilePath, FakeAnswer::json({{"currency", "¥"}}));
        ProfileController profile(*m_api);
        auto first = profile.updateSettingsAsync(QStringLiteral("$"), true);
        QTRY_COMPARE(m_backend->count("PATCH", profilePath), 1);
        auto second = profile.updateSettingsAsync(QStringLiteral("£"), true);
        auto third = profile.updateSettingsAsync(QStringLiteral("¥"), false);
        QCOMPARE(profile.currencySymbol(), QStringLiteral("¥"));
        QVERIFY(!profile.is24h());
        QTest::qWait(100);
        QCOMPARE(m_backend->count("PATCH", profilePath), 1); // the second waits for the first answer
        QVERIFY(finish(std::move(first)));
        QVERIFY(finish(std::move(second)));
        QVERIFY(finish(std::move(third)));
        const auto patches = m_backend->requests("PATCH", profilePath);
        QCOMPARE(patches.size(), 2);
        QCOMPARE(patches[0].json().dump(), std::string(R"({"currency":"$","is_24h":true})"));
        QCOMPARE(patches[1].json().dump(), std::string(R"({"currency":"¥","is_24h":false})"));
        QCOMPARE(profile.currencySymbol(), QStringLiteral("¥"));
    }

    // Saves belong to their session: a change queued under account A is not sent once B has signed
    // in, and A's save that never answers holds up neither B's changes nor B's profile load.
    void savesEndWithTheirSession() {
        m_api->setLimits({std::chrono::milliseconds(600), RequestLimits::defaultMaxAnswerBytes});
        FakeAnswer stall;
        stall.stall = true;
        m_backend->enqueue("PATCH", profilePath, stall);
        m_backend->setDefault("PATCH", profilePath, FakeAnswer::json({{"currency", "£"}}));
        m_backend->setDefault("GET", profilePath, FakeAnswer::json({{"currency", "CHF"}, {"is_24h", false}}));
        ProfileController profile(*m_api);
        auto ofA = profile.updateSettingsAsync(QStringLiteral("$"), true);
        QTRY_COMPARE(m_backend->count("PATCH", profilePath), 1);
        auto queuedUnderA = profile.updateSettingsAsync(QStringLiteral("¥"), true);

        QCoro::waitFor(m_api->_saveTokens(QStringLiteral("b-access"), QStringLiteral("b-refresh")));
        QVERIFY(finish(profile.updateSettingsAsync(QStringLiteral("£"), false)));
        QVERIFY(finish(profile.loadProfileAsync()));
        QCOMPARE(profile.currencySymbol(), QStringLiteral("CHF"));

        QVERIFY(finish(std::move(ofA))); // A's save ends at the time limit
        QVERIFY(finish(std::move(queuedUnderA)));
        QTest::qWait(100);
        const auto patches = m_backend->requests("PATCH", profilePath);
        QCOMPARE(patches.size(), 2); // A's first, B's; never A's queued "¥"
        QCOMPARE(patches[0].header("authorization"), QByteArray("Bearer t-access"));
        QCOMPARE(patches[1].header("authorization"), QByteArray("Bearer b-access"));
        QCOMPARE(patches[1].json().dump(), std::string(R"({"currency":"£","is_24h":false})"));
    }
};

QTEST_GUILESS_MAIN(TestProfileController)
#include "tst_profilecontroller.moc"
