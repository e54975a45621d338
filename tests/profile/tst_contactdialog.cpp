// The contact-support dialog's view model against the fake backend: what the ticket carries, what is
// not sent, the outcome in the message bar, sending again after a failure, and a dialog closed while
// its ticket is on the way.
#include "fakebackend.h"
#include "profile/contactdialogmodel.h"
#include "taskrunner.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using tarventest::runTask;

namespace {
const QString ticketsPath = QStringLiteral("/support-tickets");
}

class TestContactDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<MessageBar> m_bar;

    std::unique_ptr<ContactDialogModel> makeModel(std::optional<Json> user) {
        auto model = std::make_unique<ContactDialogModel>();
        model->setup(m_api.get(), std::move(user));
        model->setMessages(m_bar.get());
        return model;
    }

private slots:
    void init() {
        m_backend = std::make_unique<FakeBackend>();
        m_api = std::make_unique<ApiClient>(m_backend->baseUrl(), std::make_unique<MemoryTokenStorage>());
        QCoro::waitFor(m_api->_saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
        m_bar = std::make_unique<MessageBar>(nullptr);
        m_backend->setDefault("POST", ticketsPath, FakeAnswer::json({{"id", "t1"}}, 201));
    }
    void cleanup() {
        m_api.reset();
        m_backend.reset();
        m_bar.reset();
    }

    void ticket_data() {
        QTest::addColumn<QByteArray>("user"); // the account record at opening; empty: none
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("body"); // the ticket sent; empty: nothing is sent
        QTest::addColumn<QString>("shown");   // the message bar's text; empty: nothing shown

        const QByteArray user = R"({"id":"u1","email":"ana@example.com"})";
        const QString sentText = QStringLiteral("Message sent! We will contact you soon.");
        QTest::newRow("name, message and the account's email")
            << user << "Ana"
            << "The report is blank\nsince Monday"
            << QByteArray(
                   R"({"name":"Ana","message":"The report is blank\nsince Monday","email":"ana@example.com"})")
            << sentText;
        QTest::newRow("empty message does nothing") << user << "Ana"
                                                    << "" << QByteArray() << QString();
        QTest::newRow("message of spaces is sent")
            << user << "Ana"
            << "   " << QByteArray(R"({"name":"Ana","message":"   ","email":"ana@example.com"})") << sentText;
        QTest::newRow("empty name is sent empty")
            << user << ""
            << "Help" << QByteArray(R"({"name":"","message":"Help","email":"ana@example.com"})") << sentText;
        QTest::newRow("texts not trimmed")
            << user << " Ana "
            << " Hi " << QByteArray(R"({"name":" Ana ","message":" Hi ","email":"ana@example.com"})")
            << sentText;
        QTest::newRow("record without email sends null")
            << QByteArray(R"({"id":"u1"})") << "Ana"
            << "Help" << QByteArray(R"({"name":"Ana","message":"Help","email":null})") << sentText;
        QTest::newRow("email null sends null")
            << QByteArray(R"({"email":null})") << "Ana"
            << "Help" << QByteArray(R"({"name":"Ana","message":"Help","email":null})") << sentText;
        QTest::newRow("no account record sends null")
            << QByteArray() << "Ana"
            << "Help" << QByteArray(R"({"name":"Ana","message":"Help","email":null})") << sentText;
        QTest::newRow("email of another type fails before sending")
            << QByteArray(R"({"email":42})") << "Ana"
            << "Help" << QByteArray() << QStringLiteral("Error: the account's e-mail address is not a text");
    }
    void ticket() {
        QFETCH(QByteArray, user);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);

        auto model =
            makeModel(user.isEmpty() ? std::nullopt : std::optional<Json>(Json::parse(user.constData())));
        QSignalSpy sent(model.get(), &ContactDialogModel::sent);
        QVERIFY(runTask(model->_send(name, message)).ok());
        QVERIFY(!model->busy());
        const auto tickets = m_backend->requests("POST", ticketsPath);
        if (body.isEmpty()) {
            QCOMPARE(tickets.size(), 0);
        } else {
            QCOMPARE(tickets.size(), 1);
            QCOMPARE(QByteArray::fromStdString(tickets.first().json().dump()), body);
            QCOMPARE(tickets.first().header("Authorization"), QByteArray("Bearer t-access"));
        }
        QCOMPARE(m_bar->shown(), !shown.isEmpty());
        if (!shown.isEmpty()) {
            QCOMPARE(m_bar->text(), shown);
            QCOMPARE(m_bar->kind(), body.isEmpty() ? MessageBar::Kind::Error : MessageBar::Kind::Success);
        }
        QCOMPARE(sent.count(), body.isEmpty() ? 0 : 1);
    }

    // A refusal keeps the dialog open; the next press sends again.
    void failureThenSendAgain() {
        FakeAnswer refused = FakeAnswer::json({{"error", "Support is closed today"}}, 503);
        refused.delayMs = 150;
        m_backend->enqueue("POST", ticketsPath, refused);
        auto model = makeModel(Json{{"email", "ana@example.com"}});
        QSignalSpy sent(model.get(), &ContactDialogModel::sent);

        auto first = tarventest::startTask(model->_send(QStringLiteral("Ana"), QStringLiteral("Help")));
        QVERIFY(model->busy());
        model->send(QStringLiteral("Ana"), QStringLiteral("Help")); // the button is gone while sending
        QTRY_VERIFY(first->finished);
        QVERIFY(!model->busy());
        QCOMPARE(m_backend->count("POST", ticketsPath), 1);
        QCOMPARE(m_bar->text(), QStringLiteral("Error: Support is closed today"));
        QCOMPARE(m_bar->kind(), MessageBar::Kind::Error);
        QCOMPARE(sent.count(), 0);

        QVERIFY(runTask(model->_send(QStringLiteral("Ana"), QStringLiteral("Help"))).ok());
        QCOMPARE(m_backend->count("POST", ticketsPath), 2);
        QCOMPARE(m_bar->text(), QStringLiteral("Message sent! We will contact you soon."));
        QCOMPARE(sent.count(), 1);
    }

    void closedWhileSending_data() {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::newRow("accepted") << FakeAnswer::json({{"id", "t2"}}, 201);
        QTest::newRow("refused") << FakeAnswer::json({{"message", "No"}}, 400);
    }
    void closedWhileSending() {
        QFETCH(FakeAnswer, answer);
        answer.delayMs = 250;
        m_backend->enqueue("POST", ticketsPath, answer);
        auto model = makeModel(Json{{"email", "ana@example.com"}});
        QSignalSpy sent(model.get(), &ContactDialogModel::sent);
        auto outcome = tarventest::startTask(model->_send(QStringLiteral("Ana"), QStringLiteral("Help")));
        QTRY_COMPARE(m_backend->count("POST", ticketsPath), 1);
        model->dismiss();
        QTRY_VERIFY(outcome->finished);
        QVERIFY(!m_bar->shown());
        QCOMPARE(sent.count(), 0);
        // A closed dialog sends nothing more.
        model->send(QStringLiteral("Ana"), QStringLiteral("Again"));
        QTest::qWait(100);
        QCOMPARE(m_backend->count("POST", ticketsPath), 1);
    }

    // The dialog object itself may go before the answer (it is deleted once closed).
    void deletedWhileSending() {
        FakeAnswer slow = FakeAnswer::json({{"id", "t3"}}, 201);
        slow.delayMs = 250;
        m_backend->enqueue("POST", ticketsPath, slow);
        auto model = makeModel(std::nullopt);
        auto outcome = tarventest::startTask(model->_send(QString(), QStringLiteral("Help")));
        QTRY_COMPARE(m_backend->count("POST", ticketsPath), 1);
        model.reset();
        QTRY_VERIFY(outcome->finished);
        QVERIFY(outcome->ok());
        QVERIFY(!m_bar->shown());
    }
};

QTEST_GUILESS_MAIN(TestContactDialog)
#include "tst_contactdialog.moc"
