// The Profile tab and the contact-support dialog on the real QML, offscreen, against the fake backend:
// the progress indicator until the record is read, the filled form and what a screen reader hears,
// editing and saving with the message bar, the display settings applied at once, sign-out, and the
// dialog's send, failure and closing paths.
#include "../tracking/uitest.h"
#include "fakebackend.h"
#include "qmlharness.h"

#include <QPointer>
#include <QQuickItem>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QString profilePath = QStringLiteral("/profiles/me");
const QString ticketsPath = QStringLiteral("/support-tickets");

Json fullRecord() {
    return Json::parse(
        R"({"id":3,"first_name":"Ana","lastname":"Ruiz","second_lastname":"Gómez",)"
        R"("social_sec":"123-45-6789","company":"Ruiz Consulting",)"
        R"("address":{"street":"1 Main St","postal":"12345","city":"Springfield","country":"US"},)"
        R"("phone":"+1 555 0100","website":"https://ruiz.example","email":"ana@work.example",)"
        R"("currency":"€","is_24h":true})");
}

struct FieldCase {
    const char* objectName;
    const char* label;
    const char* loaded;
};
// On screen from top to bottom.
const FieldCase fieldCases[] = {
    {"firstNameField", "First Name", "Ana"},
    {"lastnameField", "Lastname (Paternal)", "Ruiz"},
    {"secondLastnameField", "Second Lastname (Maternal)", "Gómez"},
    {"socialSecField", "Social Security #", "123-45-6789"},
    {"companyField", "Company Name", "Ruiz Consulting"},
    {"addressField", "Address", "1 Main St"},
    {"phoneField", "Phone Number", "+1 555 0100"},
    {"emailField", "Email", "ana@work.example"},
    {"websiteField", "Website", "https://ruiz.example"},
};

} // namespace

class TestProfileScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<QmlHarness> m_harness;
    QQuickWindow* m_window = nullptr;

    // Signs in as ana@example.com and shows the tab; the record is answered with `profile`.
    bool openProfile(FakeAnswer profile) {
        m_harness = std::make_unique<QmlHarness>(m_backend->baseUrl());
        QCoro::waitFor(m_harness->api()._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
        m_backend->enqueue(
            "GET", QStringLiteral("/auth/me"),
            FakeAnswer::json({{"id", "u1"}, {"email", "ana@example.com"}, {"emailVerifiedAt", "x"}}));
        runTask(m_harness->auth().refreshUser());
        m_backend->enqueue("GET", profilePath, profile);
        m_window = m_harness->loadScreen(QStringLiteral("ProfileScreen.qml"));
        return m_window && QTest::qWaitForWindowExposed(m_window);
    }
    bool openLoaded(const Json& record = fullRecord()) {
        return openProfile(FakeAnswer::json(record)) &&
               QTest::qWaitFor([this] { return item("profileForm") && item("profileForm")->isVisible(); });
    }

    // Any item of the window, popups included.
    QQuickItem* item(const char* name) const {
        QQuickItem* root = m_window->contentItem();
        while (root->parentItem())
            root = root->parentItem();
        return ui::findItem(root, QString::fromLatin1(name));
    }
    QString text(const char* name) const { return item(name)->property("text").toString(); }
    bool shown(const char* name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }

    // Replaces the text of a field the way a user does: focus, select all, type.
    void typeInto(const char* name, const QString& typed) {
        QQuickItem* field = item(name);
        QVERIFY2(field, name);
        m_window->requestActivate();
        field->forceActiveFocus();
        QVERIFY(field->hasActiveFocus());
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : typed)
            QTest::keyClick(m_window, static_cast<char>(c.unicode()));
    }

    // Scrolls the tab so that the item is in view, then clicks it like a user.
    void scrollAndClick(const char* name) {
        QQuickItem* target = item(name);
        QVERIFY2(target, name);
        auto* flick = item("profileFlick");
        auto* content = flick->property("contentItem").value<QQuickItem*>();
        const qreal y = target->mapToItem(content, QPointF()).y();
        const qreal maxY = std::max(0.0, flick->property("contentHeight").toReal() - flick->height());
        flick->setProperty("contentY", std::clamp(y - flick->height() / 2, 0.0, maxY));
        ui::click(target);
    }
    QObject* contactDialog() const {
        return m_window->contentItem()->findChild<QObject*>(QStringLiteral("contactDialog"));
    }

private slots:
    void initTestCase() { initQmlTesting(); }
    void init() { m_backend = std::make_unique<FakeBackend>(); }
    void cleanup() {
        if (m_harness)
            QVERIFY2(m_harness->warnings().isEmpty(), qPrintable(m_harness->warnings().join(u'\n')));
        m_harness.reset();
        m_window = nullptr;
        QCoreApplication::processEvents();
        m_backend.reset();
    }

    void progressUntilLoadedThenFormWithNames() {
        FakeAnswer slow = FakeAnswer::json(fullRecord());
        slow.delayMs = 400;
        QVERIFY(openProfile(slow));
        QVERIFY(shown("profileProgress"));
        QVERIFY(!shown("profileForm"));

        QTRY_VERIFY(shown("profileForm"));
        QVERIFY(!shown("profileProgress"));
        QVERIFY(shown("profileLogo"));
        qreal lastY = -1;
        for (const FieldCase& f : fieldCases) {
            QQuickItem* field = item(f.objectName);
            QVERIFY2(field, f.objectName);
            QCOMPARE(field->property("text").toString(), QString::fromUtf8(f.loaded));
            QCOMPARE(ui::accessibleName(field), QString::fromUtf8(f.label));
            const qreal y = field->mapToScene(QPointF()).y();
            QVERIFY2(y > lastY, f.objectName);
            lastY = y;
        }
        const std::pair<const char*, const char*> controls[] = {
            {"saveProfileButton", "SAVE PROFILE"}, {"contactSupportButton", "CONTACT SUPPORT"},
            {"logoutButton", "Log out"},           {"currencyBox", "Currency Symbol"},
            {"clockSwitch", "Clock Format"},
        };
        for (const auto& [name, label] : controls)
            QCOMPARE(ui::accessibleName(item(name)), QString::fromUtf8(label));
        QVERIFY(text("profileFooter").contains(QStringLiteral("Tarven Hours")));
        QCOMPARE(m_backend->count("GET", profilePath), 1);
    }

    void editSaveAndMessageBar() {
        QVERIFY(openLoaded());
        typeInto("lastnameField", QStringLiteral("Ruiz-Ortega "));
        typeInto("addressField", QStringLiteral("2 Side St"));
        // The keyboard kinds of phone, e-mail and web fields only hint; nothing typed is refused.
        typeInto("phoneField", QStringLiteral("ext. 12 (office)"));
        typeInto("emailField", QStringLiteral("not an address"));

        FakeAnswer slow = FakeAnswer::json(fullRecord()); // the answer is not read back
        slow.delayMs = 400;
        m_backend->enqueue("PATCH", profilePath, slow);
        scrollAndClick("saveProfileButton");
        QVERIFY(shown("profileProgress"));
        QVERIFY(!shown("profileForm"));
        QTRY_VERIFY(shown("profileForm"));
        MessageBar* bar = m_harness->messageBar();
        QVERIFY(bar->shown());
        QCOMPARE(bar->text(), QStringLiteral("Profile Saved!"));
        QCOMPARE(bar->kind(), MessageBar::Kind::Success);
        QCOMPARE(text("lastnameField"), QStringLiteral("Ruiz-Ortega "));
        QCOMPARE(text("addressField"), QStringLiteral("2 Side St"));
        const Json body = m_backend->requests("PATCH", profilePath).last().json();
        QCOMPARE(body["lastname"], Json("Ruiz-Ortega "));
        QCOMPARE(body["phone"], Json("ext. 12 (office)"));
        QCOMPARE(body["email"], Json("not an address"));
        QCOMPARE(
            body["address"].dump(),
            std::string(R"({"street":"2 Side St","postal":"12345","city":"Springfield","country":"US"})"));

        // A refusal: red bar, the texts stay for another try; the screen reader's press saves too.
        m_backend->enqueue("PATCH", profilePath, FakeAnswer::json({{"message", "Not allowed"}}, 403));
        typeInto("companyField", QStringLiteral("New Co"));
        QVERIFY(m_harness->press(QStringLiteral("saveProfileButton")));
        QTRY_COMPARE(bar->text(), QStringLiteral("Error saving profile: Not allowed"));
        QCOMPARE(bar->kind(), MessageBar::Kind::Error);
        QTRY_VERIFY(shown("profileForm"));
        QCOMPARE(text("companyField"), QStringLiteral("New Co"));
        QCOMPARE(m_backend->count("PATCH", profilePath), 2);
    }

    void settingsApplyAtOnce() {
        QVERIFY(openLoaded());
        ProfileController* profile = m_harness->scope().profile();
        m_backend->enqueue("GET", profilePath, FakeAnswer::json({{"currency", "CAD"}, {"is_24h", false}}));
        runTask(profile->loadProfileAsync());
        QQuickItem* currency = item("currencyBox");
        QCOMPARE(currency->property("currentText").toString(), QStringLiteral("CAD"));
        QCOMPARE(currency->property("count").toInt(), 8);
        QVERIFY(!item("clockSwitch")->property("checked").toBool());

        m_backend->setDefault("PATCH", profilePath, FakeAnswer::json({{"id", 3}}));
        currency->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_Up); // from the shown "CAD" to the last listed entry
        QCOMPARE(profile->currencySymbol(), QStringLiteral("R$"));
        QTRY_COMPARE(currency->property("count").toInt(), 7);
        QCOMPARE(currency->property("currentText").toString(), QStringLiteral("R$"));
        QTRY_COMPARE(m_backend->count("PATCH", profilePath), 1);

        ui::click(item("clockSwitch"));
        QVERIFY(profile->is24h());
        QTRY_COMPARE(m_backend->count("PATCH", profilePath), 2);
        QVERIFY(ui::accessiblePress(item("clockSwitch")));
        QVERIFY(!profile->is24h());
        QVERIFY(!item("clockSwitch")->property("checked").toBool());
        QTRY_COMPARE(m_backend->count("PATCH", profilePath), 3);
        QCOMPARE(currency->property("currentText").toString(), QStringLiteral("R$"));

        const auto patches = m_backend->requests("PATCH", profilePath);
        QCOMPARE(patches[0].json().dump(), std::string(R"({"currency":"R$","is_24h":false})"));
        QCOMPARE(patches[1].json().dump(), std::string(R"({"currency":"R$","is_24h":true})"));
        QCOMPARE(patches[2].json().dump(), std::string(R"({"currency":"R$","is_24h":false})"));
    }

    void logoutSignsOut() {
        QVERIFY(openLoaded());
        m_backend->setDefault("POST", QStringLiteral("/auth/logout"), FakeAnswer::empty(204));
        QCOMPARE(m_harness->auth().status(), AuthController::loggedIn);
        QVERIFY(m_harness->click(QStringLiteral("logoutButton")));
        QTRY_COMPARE(m_harness->auth().status(), AuthController::loggedOut);
        QCOMPARE(m_backend->count("POST", QStringLiteral("/auth/logout")), 1);
        QVERIFY(!m_harness->api().hasAccessToken());
    }

    void contactDialogSends() {
        QVERIFY(openLoaded());
        scrollAndClick("contactSupportButton");
        QTRY_VERIFY(shown("contactNameField"));
        QPointer<QObject> opened = contactDialog();
        QVERIFY(opened);
        QCOMPARE(text("contactTitle"), QStringLiteral("CONTACT SUPPORT"));
        const std::pair<const char*, const char*> controls[] = {
            {"contactNameField", "Your Name"},
            {"contactMessageInput", "How can we help?"},
            {"contactCancelButton", "CANCEL"},
            {"sendMessageButton", "SEND MESSAGE"},
        };
        for (const auto& [name, label] : controls)
            QCOMPARE(ui::accessibleName(item(name)), QString::fromUtf8(label));

        // Without a message the button does nothing.
        typeInto("contactNameField", QStringLiteral("Ana"));
        ui::click(item("sendMessageButton"));
        QTest::qWait(150);
        QCOMPARE(m_backend->count("POST", ticketsPath), 0);
        QVERIFY(opened);

        typeInto("contactMessageInput", QStringLiteral("The PDF is blank"));
        FakeAnswer slow = FakeAnswer::json({{"id", "t1"}}, 201);
        slow.delayMs = 400;
        m_backend->enqueue("POST", ticketsPath, slow);
        ui::click(item("sendMessageButton"));
        QTRY_VERIFY(shown("contactSending"));
        QVERIFY(!shown("sendMessageButton"));
        QTRY_VERIFY(!opened);
        QCOMPARE(m_harness->messageBar()->text(), QStringLiteral("Message sent! We will contact you soon."));
        QCOMPARE(m_harness->messageBar()->kind(), MessageBar::Kind::Success);
        QCOMPARE(m_backend->requests("POST", ticketsPath).first().json().dump(),
                 std::string(R"({"name":"Ana","message":"The PDF is blank","email":"ana@example.com"})"));
    }

    void contactDialogFailureAndClosing() {
        QVERIFY(openLoaded());
        MessageBar* bar = m_harness->messageBar();
        QVERIFY(m_harness->press(QStringLiteral("contactSupportButton")));
        QTRY_VERIFY(shown("contactNameField"));
        QPointer<QObject> opened = contactDialog();

        m_backend->enqueue("POST", ticketsPath, FakeAnswer::json({{"message", "Support is closed"}}, 503));
        typeInto("contactNameField", QStringLiteral("Ana"));
        typeInto("contactMessageInput", QStringLiteral("Help"));
        QVERIFY(ui::accessiblePress(item("sendMessageButton")));
        QTRY_COMPARE(bar->text(), QStringLiteral("Error: Support is closed"));
        QCOMPARE(bar->kind(), MessageBar::Kind::Error);
        QTRY_VERIFY(shown("sendMessageButton"));
        QVERIFY(opened);
        QCOMPARE(text("contactNameField"), QStringLiteral("Ana"));
        QCOMPARE(item("contactMessageInput")->property("text").toString(), QStringLiteral("Help"));

        // Closed while the ticket is on the way: the request completes, nothing is shown.
        bar->hide();
        FakeAnswer slow = FakeAnswer::json({{"id", "t2"}}, 201);
        slow.delayMs = 400;
        m_backend->enqueue("POST", ticketsPath, slow);
        ui::click(item("sendMessageButton"));
        QTRY_COMPARE(m_backend->count("POST", ticketsPath), 2);
        ui::click(item("contactCancelButton"));
        QTRY_VERIFY(!opened);
        QTest::qWait(600);
        QVERIFY(!bar->shown());
        QVERIFY(shown("profileForm"));

        // Each opening starts empty; a click outside the dialog closes it.
        scrollAndClick("contactSupportButton");
        QTRY_VERIFY(shown("contactNameField"));
        opened = contactDialog();
        QCOMPARE(text("contactNameField"), QString());
        QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY(!opened);
        QCOMPARE(m_backend->count("POST", ticketsPath), 2);
    }
};

QTEST_MAIN(TestProfileScreen)
#include "tst_profilescreen.moc"
