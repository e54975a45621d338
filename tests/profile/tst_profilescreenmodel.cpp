// The Profile tab's view model against the fake backend: filling the fields from the record (and what
// stops the filling), the body of a save and its outcome in the message bar, outcomes after the screen
// has gone, and the display settings sent from the tab.
#include "../tracking/messagelog.h"
#include "fakebackend.h"
#include "profile/profilescreenmodel.h"
#include "taskrunner.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using tarventest::runTask;

namespace {

const QString profilePath = QStringLiteral("/profiles/me");
const QString mePath = QStringLiteral("/auth/me");

const QByteArray fullRecord =
    R"({"id":3,"first_name":"Ana","lastname":"Ruiz","second_lastname":"Gómez",)"
    R"("social_sec":"123-45-6789","company":"Ruiz Consulting",)"
    R"("address":{"street":"1 Main St","postal":"12345","city":"Springfield","country":"US"},)"
    R"("phone":"+1 555 0100","website":"https://ruiz.example","email":"ana@work.example",)"
    R"("currency":"€","is_24h":true})";

// `record` with one member replaced (or removed when `value` is empty).
QByteArray withMember(const char* key, const QByteArray& value) {
    Json record = Json::parse(fullRecord.constData());
    if (value.isEmpty())
        record.erase(key);
    else
        record[key] = Json::parse(value.constData());
    return QByteArray::fromStdString(record.dump());
}

QStringList fieldsOf(const ProfileScreenModel& model) {
    QStringList out;
    for (int f = 0; f < ProfileScreenModel::fieldCount; ++f)
        out << model.field(static_cast<ProfileScreenModel::Field>(f));
    return out;
}

// Nine texts in fill order: First Name, Lastname, Second Lastname, Social Security, Company, Address,
// Phone, Website, Email.
QStringList fields(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* t : texts)
        out << QString::fromUtf8(t);
    return out;
}

// JSON text written with single quotes, for readable expectations.
QByteArray quoted(const char* text) {
    return QByteArray(text).replace('\'', '"');
}

FakeAnswer cutAnswer() {
    FakeAnswer answer;
    answer.cut = true;
    return answer;
}

} // namespace

class TestProfileScreenModel : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<AuthController> m_auth;
    std::unique_ptr<ProfileController> m_profile;
    std::unique_ptr<MessageBar> m_bar;

    // Signs in with this account record (none: signed in, but the record is not known).
    void signIn(const QByteArray& user) {
        QCoro::waitFor(m_api->_saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
        if (user.isEmpty())
            return;
        m_backend->enqueue("GET", mePath, FakeAnswer::raw(user, "application/json"));
        QVERIFY(runTask(m_auth->refreshUser()).ok());
        QVERIFY(m_auth->user().has_value());
    }

    std::unique_ptr<ProfileScreenModel> makeModel() {
        auto model = std::make_unique<ProfileScreenModel>();
        model->setAuth(m_auth.get());
        model->setProfile(m_profile.get());
        model->setMessages(m_bar.get());
        return model;
    }

    // A model that has read `record` (empty: the service answers without a body).
    std::unique_ptr<ProfileScreenModel> loadedModel(const QByteArray& record) {
        m_backend->enqueue("GET", profilePath,
                           record.isEmpty() ? FakeAnswer::empty()
                                            : FakeAnswer::raw(record, "application/json"));
        auto model = makeModel();
        if (!runTask(model->_loadProfile()).ok() || model->busy())
            return nullptr;
        return model;
    }

private slots:
    void init() {
        m_backend = std::make_unique<FakeBackend>();
        m_api = std::make_unique<ApiClient>(m_backend->baseUrl(), std::make_unique<MemoryTokenStorage>());
        m_auth = std::make_unique<AuthController>(*m_api);
        m_profile = std::make_unique<ProfileController>(*m_api);
        m_bar = std::make_unique<MessageBar>(nullptr);
    }
    void cleanup() {
        m_profile.reset();
        m_auth.reset();
        m_api.reset();
        m_backend.reset();
        m_bar.reset();
    }

    void load_data() {
        QTest::addColumn<QByteArray>("user");   // the account record; empty: none
        QTest::addColumn<int>("status");        // of GET /profiles/me
        QTest::addColumn<QByteArray>("record"); // empty: no body
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("logLine"); // empty: no diagnostic line

        const QByteArray user = R"({"id":"u1","email":"ana@example.com","emailVerifiedAt":"2026-01-01"})";
        const QStringList filledWith = fields({"Ana", "Ruiz", "Gómez", "123-45-6789", "Ruiz Consulting"});
        auto filled = [&](const char* address, const char* email) {
            return QStringList(filledWith)
                   << QString::fromUtf8(address) << QStringLiteral("+1 555 0100")
                   << QStringLiteral("https://ruiz.example") << QString::fromUtf8(email);
        };

        QTest::newRow("address object shows only its street")
            << user << 200 << fullRecord << filled("1 Main St", "ana@work.example") << QString();
        QTest::newRow("address as text")
            << user << 200 << withMember("address", R"("Calle Mayor 5, 28013 Madrid")")
            << filled("Calle Mayor 5, 28013 Madrid", "ana@work.example") << QString();
        QTest::newRow("address missing")
            << user << 200 << withMember("address", {}) << filled("", "ana@work.example") << QString();
        QTest::newRow("address null")
            << user << 200 << withMember("address", "null") << filled("", "ana@work.example") << QString();
        QTest::newRow("address of another type")
            << user << 200 << withMember("address", "[1,2]") << filled("", "ana@work.example") << QString();
        QTest::newRow("address object without street")
            << user << 200 << withMember("address", R"({"city":"Lyon","street":null})")
            << filled("", "ana@work.example") << QString();
        QTest::newRow("address street as a number")
            << user << 200 << withMember("address", R"({"street":12})") << filled("12", "ana@work.example")
            << QString();
        QTest::newRow("email missing: the account's")
            << user << 200 << withMember("email", {}) << filled("1 Main St", "ana@example.com") << QString();
        QTest::newRow("email null: the account's") << user << 200 << withMember("email", "null")
                                                   << filled("1 Main St", "ana@example.com") << QString();
        QTest::newRow("email empty text stays empty")
            << user << 200 << withMember("email", R"("")") << filled("1 Main St", "") << QString();
        QTest::newRow("email missing and account without email")
            << QByteArray(R"({"id":"u1","emailVerifiedAt":"x"})") << 200 << withMember("email", {})
            << filled("1 Main St", "") << QString();
        QTest::newRow("email missing and no account record")
            << QByteArray() << 200 << withMember("email", {}) << filled("1 Main St", "") << QString();
        QTest::newRow("no record: only the account's email")
            << user << 204 << QByteArray() << fields({"", "", "", "", "", "", "", "", "ana@example.com"})
            << QString();
        QTest::newRow("no record and no account record")
            << QByteArray() << 204 << QByteArray() << fields({"", "", "", "", "", "", "", "", ""})
            << QString();
        QTest::newRow("missing and null members are empty")
            << user << 200 << QByteArray(R"({"first_name":null,"company":"Solo"})")
            << fields({"", "", "", "", "Solo", "", "", "", "ana@example.com"}) << QString();
        QTest::newRow("a number where a text belongs stops the filling")
            << user << 200 << withMember("second_lastname", "42")
            << fields({"Ana", "Ruiz", "", "", "", "", "", "", ""})
            << QStringLiteral("Profile load error: second_lastname is not a text");
        QTest::newRow("email of another type is the last field to fail")
            << user << 200 << withMember("email", "false") << filled("1 Main St", "")
            << QStringLiteral("Profile load error: email is not a text");
        QTest::newRow("service refuses") << user << 503 << QByteArray(R"({"message":"Profiles are resting"})")
                                         << fields({"", "", "", "", "", "", "", "", ""})
                                         << QStringLiteral("Profile load error: Profiles are resting");
    }
    void load() {
        QFETCH(QByteArray, user);
        QFETCH(int, status);
        QFETCH(QByteArray, record);
        QFETCH(QStringList, expected);
        QFETCH(QString, logLine);

        signIn(user);
        m_backend->enqueue("GET", profilePath,
                           record.isEmpty() ? FakeAnswer::empty(status)
                                            : FakeAnswer::raw(record, "application/json", status));
        auto model = makeModel();
        QVERIFY(model->busy()); // the progress indicator covers the form from the start
        MessageLog log;
        QVERIFY(runTask(model->_loadProfile()).ok());
        QCOMPARE(fieldsOf(*model), expected);
        QVERIFY(!model->busy());
        QCOMPARE(log.warnings(), logLine.isEmpty() ? QStringList() : QStringList{logLine});
        QVERIFY(!m_bar->shown()); // a load never speaks to the user
        QCOMPARE(m_backend->count("GET", profilePath), 1);
    }

    void signedOutShowsProgressAndSendsNothing() {
        auto model = makeModel();
        QVERIFY(runTask(model->_loadProfile()).ok());
        QVERIFY(model->busy());
        model->setFirstName(QStringLiteral("Ana"));
        QVERIFY(runTask(model->_saveProfile()).ok());
        QCOMPARE(m_backend->requests().size(), 0);
        QVERIFY(!m_bar->shown());
    }

    void loadAnsweredAfterTheScreenIsGone() {
        signIn(R"({"email":"ana@example.com"})");
        FakeAnswer slow = FakeAnswer::raw(withMember("lastname", "7"), "application/json");
        slow.delayMs = 300;
        m_backend->enqueue("GET", profilePath, slow);
        auto model = makeModel();
        MessageLog log;
        auto outcome = tarventest::startTask(model->_loadProfile());
        QTRY_COMPARE(m_backend->count("GET", profilePath), 1);
        model.reset();
        QTRY_VERIFY(outcome->finished);
        QVERIFY(outcome->ok());
        QVERIFY(log.warnings().isEmpty());
    }

    void saveBody_data() {
        QTest::addColumn<QByteArray>("record"); // what the screen read; empty: no record
        QTest::addColumn<QStringList>("edits"); // "field=text", applied after the load
        QTest::addColumn<QByteArray>("body");

        const char* anaNames = "{'first_name':'Ana','lastname':'Ruiz','second_lastname':'Gómez',"
                               "'social_sec':'123-45-6789','company':'Ruiz Consulting',";
        const char* anaContact = "'phone':'+1 555 0100','website':'https://ruiz.example',"
                                 "'email':'ana@work.example'}";
        const char* noNames =
            "{'first_name':'','lastname':'','second_lastname':'','social_sec':'','company':'',";
        const char* noContact = "'phone':'','website':'','email':''}";

        QTest::newRow("all empty") << QByteArray() << QStringList()
                                   << quoted(noNames) +
                                          quoted(
                                              "'address':{'street':'','postal':'','city':'','country':''},") +
                                          quoted(noContact);
        QTest::newRow("stored address kept under a new street")
            << fullRecord << QStringList{QStringLiteral("address=2 Side St")}
            << quoted(anaNames) +
                   quoted("'address':{'street':'2 Side St','postal':'12345','city':'Springfield',"
                          "'country':'US'},") +
                   quoted(anaContact);
        QTest::newRow("address text becomes the street")
            << withMember("address", quoted("'Calle Mayor 5'")) << QStringList()
            << quoted(anaNames) +
                   quoted("'address':{'street':'Calle Mayor 5','postal':'','city':'','country':''},") +
                   quoted(anaContact);
        QTest::newRow("null and missing address members are written empty")
            << quoted("{'address':{'country':'FR','street':'x','postal':null}}")
            << QStringList{QStringLiteral("address=")}
            << quoted(noNames) + quoted("'address':{'street':'','postal':'','city':'','country':'FR'},") +
                   quoted(noContact);
        QTest::newRow("texts as typed, not trimmed")
            << QByteArray()
            << QStringList{QStringLiteral("firstName=  Ana "), QStringLiteral("email= a@b "),
                           QStringLiteral("address=Rue 1, 75001 Paris, France")}
            << quoted(
                   "{'first_name':'  Ana ','lastname':'','second_lastname':'','social_sec':'','company':'',"
                   "'address':{'street':'Rue 1, 75001 Paris, France','postal':'','city':'','country':''},"
                   "'phone':'','website':'','email':' a@b '}");
    }
    void saveBody() {
        QFETCH(QByteArray, record);
        QFETCH(QStringList, edits);
        QFETCH(QByteArray, body);

        signIn({});
        auto model = loadedModel(record);
        QVERIFY(model);
        for (const QString& edit : edits) {
            const auto at = edit.indexOf(u'=');
            QVERIFY(model->setProperty(edit.left(at).toUtf8().constData(), edit.mid(at + 1)));
        }
        m_backend->setDefault("PATCH", profilePath, FakeAnswer::json(Json::parse(fullRecord.constData())));
        QVERIFY(runTask(model->_saveProfile()).ok());
        const auto patches = m_backend->requests("PATCH", profilePath);
        QCOMPARE(patches.size(), 1);
        QCOMPARE(QByteArray::fromStdString(patches.first().json().dump()), body);
        QCOMPARE(patches.first().header("Authorization"), QByteArray("Bearer t-access"));
    }

    void saveOutcome_data() {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<QString>("message"); // the message bar's text, or its start
        QTest::addColumn<MessageBar::Kind>("kind");

        QTest::newRow("stored") << FakeAnswer::json({{"first_name", "Other"}}) << "Profile Saved!"
                                << MessageBar::Kind::Success;
        QTest::newRow("refused") << FakeAnswer::json({{"message", "Website is too long"}}, 422)
                                 << "Error saving profile: Website is too long" << MessageBar::Kind::Error;
        QTest::newRow("answer without body")
            << FakeAnswer::empty(204) << "Error saving profile: " << MessageBar::Kind::Error;
        QTest::newRow("connection cut") << cutAnswer() << "Error saving profile: " << MessageBar::Kind::Error;
    }
    void saveOutcome() {
        QFETCH(FakeAnswer, answer);
        QFETCH(QString, message);
        QFETCH(MessageBar::Kind, kind);

        signIn({});
        auto model = loadedModel(fullRecord);
        QVERIFY(model);
        model->setCompany(QStringLiteral("New Co"));
        answer.delayMs = 150;
        m_backend->setDefault("PATCH", profilePath, answer);
        QSignalSpy busy(model.get(), &ScreenModel::busyChanged);
        auto outcome = tarventest::startTask(model->_saveProfile());
        QVERIFY(model->busy()); // the form gives way to the progress indicator at once
        QTRY_VERIFY(outcome->finished);
        QVERIFY(!model->busy());
        QCOMPARE(busy.count(), 2);
        QVERIFY(m_bar->shown());
        QVERIFY2(m_bar->text().startsWith(message), qPrintable(m_bar->text()));
        if (kind == MessageBar::Kind::Success || answer.status == 422)
            QCOMPARE(m_bar->text(), message);
        else
            QVERIFY(m_bar->text().size() > message.size());
        QCOMPARE(m_bar->kind(), kind);
        // The answer is not read back: the fields keep what was typed.
        QCOMPARE(model->company(), QStringLiteral("New Co"));
        QCOMPARE(model->firstName(), QStringLiteral("Ana"));
    }

    void saveAnsweredAfterTheScreenIsGone() {
        signIn({});
        auto model = loadedModel(fullRecord);
        QVERIFY(model);
        FakeAnswer slow = FakeAnswer::json(Json::parse(fullRecord.constData()));
        slow.delayMs = 300;
        m_backend->setDefault("PATCH", profilePath, slow);
        auto outcome = tarventest::startTask(model->_saveProfile());
        QTRY_COMPARE(m_backend->count("PATCH", profilePath), 1);
        model.reset();
        QTRY_VERIFY(outcome->finished);
        QVERIFY(!m_bar->shown());
    }

    void currencyChoices_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<int>("index");
        const QStringList listed = fields({"€", "$", "£", "¥", "CHF", "kr", "R$"});
        QTest::newRow("listed") << "CHF" << listed << 4;
        QTest::newRow("unlisted shown as a further entry")
            << "CAD" << (QStringList(listed) << QStringLiteral("CAD")) << 7;
        QTest::newRow("empty symbol") << "" << (QStringList(listed) << QString()) << 7;
    }
    void currencyChoices() {
        QFETCH(QString, symbol);
        QFETCH(QStringList, choices);
        QFETCH(int, index);
        signIn({});
        m_backend->enqueue("GET", profilePath, FakeAnswer::json({{"currency", symbol.toStdString()}}));
        QVERIFY(runTask(m_profile->loadProfileAsync()).ok());
        auto model = makeModel();
        QCOMPARE(model->currencyChoices(), choices);
        QCOMPARE(model->currencyIndex(), index);
    }

    // Both settings go out together, the unchanged one included; the unlisted entry is no choice.
    void settingsChangesSendBothKeys() {
        signIn({});
        m_backend->enqueue("GET", profilePath, FakeAnswer::json({{"currency", "CAD"}, {"is_24h", false}}));
        QVERIFY(runTask(m_profile->loadProfileAsync()).ok());
        m_backend->setDefault("PATCH", profilePath, FakeAnswer::json({{"id", 1}}));
        auto model = makeModel();
        QSignalSpy settings(model.get(), &ProfileScreenModel::settingsChanged);

        model->chooseCurrency(7); // "CAD", only shown
        QTest::qWait(100);
        QCOMPARE(m_backend->count("PATCH", profilePath), 0);

        model->chooseCurrency(1);
        QCOMPARE(m_profile->currencySymbol(), QStringLiteral("$")); // at once, before any answer
        QCOMPARE(model->currencyIndex(), 1);
        QCOMPARE(model->currencyChoices().size(), 7);
        QVERIFY(settings.count() >= 1);
        QTRY_COMPARE(m_backend->count("PATCH", profilePath), 1);

        model->setClockFormat(true);
        QVERIFY(model->is24h());
        QTRY_COMPARE(m_backend->count("PATCH", profilePath), 2);
        const auto patches = m_backend->requests("PATCH", profilePath);
        QCOMPARE(patches[0].json().dump(), std::string(R"({"currency":"$","is_24h":false})"));
        QCOMPARE(patches[1].json().dump(), std::string(R"({"currency":"$","is_24h":true})"));
    }
};

QTEST_GUILESS_MAIN(TestProfileScreenModel)
#include "tst_profilescreenmodel.moc"
