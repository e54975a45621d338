// The release check: version comparison, reading the descriptor, and checkUpdate against the fake
// backend (dialog or not, diagnostic line or not), including its start from the main window.
#include "../tracking/messagelog.h"
#include "fakebackend.h"
#include "qmlharness.h"
#include "update/updatecheck.h"
#include "update/updatedescriptor.h"

#include <QQuickItem>
#include <QtTest>

using namespace Qt::StringLiterals;

// Each test function gets a fresh fake backend and a harness showing the loading screen. The
// checks run with its screenLoader item as the item the dialog opens over.
class TestUpdateCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> backend;
    // cleanup resets the harness before the backend, so the QML side is gone before the server it
    // talks to.
    std::unique_ptr<QmlHarness> harness;
    QQuickItem* screen = nullptr;

    // The download address is fixed. Only the version and the mandatory flag vary between tests.
    Json release(const char* version, bool mandatory = false) {
        return {{"latest_version", version},
                {"update_url", "https://example.test/tarven-hours"},
                {"release_notes", "Faster reports"},
                {"is_mandatory", mandatory},
                {"download_url", "https://example.test/tarven-hours-9.0.0.zip"}};
    }
    // Runs checkUpdate to completion. The result is the dialog object, or null when no dialog
    // opened, as in the cases below: an older or equal release, a failed request or descriptor, or
    // a hidden screen.
    QObject* check(const QString& installed) {
        return runTask(UpdateCheck::checkUpdate(harness->api(), QPointer<QQuickItem>(screen), installed));
    }

private slots:
    void initTestCase() { initQmlTesting(); }
    void init() {
        backend = std::make_unique<FakeBackend>();
        harness = std::make_unique<QmlHarness>(backend->baseUrl());
        // The loading screen serves only as a visible host item.
        QQuickWindow* window = harness->loadScreen(u"LoadingScreen.qml"_s);
        QVERIFY(window);
        screen = harness->find<QQuickItem>(u"screenLoader"_s);
        QVERIFY(screen);
    }
    void cleanup() {
        screen = nullptr;
        harness.reset();
        backend.reset();
    }

    // Table for _isUpdateAvailable, as the rows show. Parts compare as numbers, a missing part
    // counts as 0, a part that is not a number reads as 0, and parts after the third are ignored.
    // For example, 1.4.2 against 1.4.10 compares 2 with 10 and is newer, though text order would
    // say otherwise.
    void versions_data() {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch 10 after 2") << u"1.4.2"_s << u"1.4.10"_s << true;
        QTest::newRow("two parts read as x.y.0") << u"1.4.2"_s << u"1.4"_s << false;
        QTest::newRow("installed with two parts") << u"1.4"_s << u"1.4.1"_s << true;
        QTest::newRow("older major") << u"2.0.0"_s << u"1.9.9"_s << false;
        QTest::newRow("beta part reads as 0") << u"1.4.2"_s << u"1.4.3-beta"_s << false;
        QTest::newRow("empty installed") << QString() << u"0.0.1"_s << true;
        QTest::newRow("empty installed, zero latest") << QString() << u"0.0.0"_s << false;
        QTest::newRow("fourth part ignored") << u"1.2.3"_s << u"1.2.3.9"_s << false;
        QTest::newRow("numeric minor") << u"1.9.9"_s << u"1.10.0"_s << true;
        QTest::newRow("equal") << u"1.4.2"_s << u"1.4.2"_s << false;
        // "1.rc1.5" reads as 1.0.5, which is below 1.4.0. "1..1" below reads as 1.0.1, which is
        // above 1.0.0.
        QTest::newRow("rc part") << u"1.4.0"_s << u"1.rc1.5"_s << false;
        QTest::newRow("empty middle part") << u"1.0.0"_s << u"1..1"_s << true;
        QTest::newRow("major wins over minor") << u"1.9.0"_s << u"2.0.0"_s << true;
    }
    void versions() {
        QFETCH(QString, installed);
        QFETCH(QString, latest);
        QFETCH(bool, newer);
        QCOMPARE(_isUpdateAvailable(installed, latest), newer);
    }

    // Everything from '+' on is dropped. A version without it is returned unchanged.
    void installedVersionDropsBuildMetadata() {
        QCOMPARE(installedVersionText(u"1.4.2+build.7"_s), u"1.4.2"_s);
        QCOMPARE(installedVersionText(u"1.4.2"_s), u"1.4.2"_s);
    }

    void descriptor_data() {
        QTest::addColumn<QString>("json");
        // When this column is not empty, the FormatError message must contain it.
        QTest::addColumn<QString>("failure"); // empty: accepted
        // base holds only the two required fields. Accepted rows add nothing else that differs
        // from the defaults, so descriptor() can expect the same values for each of them.
        const QString base = uR"("latest_version":"1.5.0","update_url":"https://x.test/r")"_s;
        QTest::newRow("required only") << u"{%1}"_s.arg(base) << QString();
        QTest::newRow("nulls")
            << u"{%1,\"release_notes\":null,\"is_mandatory\":null,\"download_url\":null}"_s.arg(base)
            << QString();
        QTest::newRow("no update_url")
            << uR"({"latest_version":"1.5.0","download_url":"https://x.test/a.zip"})"_s
            << u"\"update_url\" must be a text"_s;
        QTest::newRow("null latest_version")
            << uR"({"latest_version":null,"update_url":"u"})"_s << u"\"latest_version\" must be a text"_s;
        QTest::newRow("numeric latest_version")
            << uR"({"latest_version":1.5,"update_url":"u"})"_s << u"\"latest_version\" must be a text"_s;
        QTest::newRow("notes a number")
            << u"{%1,\"release_notes\":3}"_s.arg(base) << u"\"release_notes\" must be a text or null"_s;
        QTest::newRow("mandatory a text") << u"{%1,\"is_mandatory\":\"true\"}"_s.arg(base)
                                          << u"\"is_mandatory\" must be true, false or null"_s;
        QTest::newRow("download_url an object")
            << u"{%1,\"download_url\":{}}"_s.arg(base) << u"\"download_url\" must be a text or null"_s;
        QTest::newRow("signature a number") << u"{%1,\"download_signature\":5}"_s.arg(base)
                                            << u"\"download_signature\" must be a text or null"_s;
        QTest::newRow("an array") << u"[1]"_s << u"not a JSON object"_s;
    }
    // Accepted rows must give version 1.5.0, not mandatory and no download URL, so an explicit
    // null reads the same as an absent field. Exceptions other than FormatError are not caught
    // here and fail the test.
    void descriptor() {
        QFETCH(QString, json);
        QFETCH(QString, failure);
        const Json parsed = Json::parse(json.toStdString());
        try {
            const UpdateDescriptor d = UpdateDescriptor::fromJson(parsed);
            QVERIFY2(failure.isEmpty(), "accepted a descriptor that must fail");
            QCOMPARE(d.latestVersion, u"1.5.0"_s);
            QCOMPARE(d.isMandatory, false);
            QVERIFY(!d.downloadUrl);
        } catch (const FormatError& e) {
            QVERIFY2(!failure.isEmpty(), e.what());
            QVERIFY2(QString::fromUtf8(e.what()).contains(failure), e.what());
        }
    }

    // A newer release opens the dialog with the descriptor's values; the request is unauthenticated.
    void newerReleaseOpensDialog() {
        // The tokens are saved so that the missing Authorization header below shows the check
        // leaves them out even when signed in.
        runTask(harness->api()._saveTokens(u"acc"_s, u"ref"_s));
        backend->setDefault("GET", u"/app-updates/latest"_s, FakeAnswer::json(release("1.4.10", true)));
        MessageLog log;
        QObject* dialog = check(u"1.4.2"_s);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("latestVersion").toString(), u"1.4.10"_s);
        QCOMPARE(dialog->property("isMandatory").toBool(), true);
        QCOMPARE(dialog->property("releaseNotes").toString(), u"Faster reports"_s);
        QCOMPARE(dialog->property("downloadUrl").toString(),
                 u"https://example.test/tarven-hours-9.0.0.zip"_s);
        QCOMPARE(dialog->property("updateUrl").toString(), u"https://example.test/tarven-hours"_s);
        // MessageLog records the diagnostic lines written during the check. None may start with
        // the failure prefix.
        QVERIFY(log.startingWith(u"Update check failed"_s).isEmpty());
        const auto requests = backend->requests("GET", u"/app-updates/latest"_s);
        QCOMPARE(requests.size(), 1);
        // The request names the product in its query.
        QCOMPARE(requests[0].query.queryItemValue(u"product"_s), u"tarven_hours"_s);
        QVERIFY(!requests[0].hasHeader("Authorization"));
    }

    // Outcomes without a dialog: the line written to the diagnostic output, if any.
    void noDialog_data() {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<QString>("line"); // empty: no line
        // Installed is 2.0.0 in every row. The row "older, even mandatory" shows that the
        // mandatory flag does not open a dialog for an older release.
        QTest::newRow("older, even mandatory") << FakeAnswer::json(release("1.9.9", true)) << QString();
        QTest::newRow("same version") << FakeAnswer::json(release("2.0.0")) << QString();
        // An empty 204 answer counts as no release: no dialog and no line.
        QTest::newRow("empty answer") << FakeAnswer::empty(204) << QString();
        // The line carries the message text from the server's error body.
        QTest::newRow("404") << FakeAnswer::json({{"message", "no release"}}, 404)
                             << u"Update check failed: no release"_s;
        QTest::newRow("not an object")
            << FakeAnswer::json(Json::array({1}))
            << u"Update check failed: getLatestUpdate: the answer is not a JSON object"_s;
        QTest::newRow("download but no update_url")
            << FakeAnswer::json({{"latest_version", "3.0.0"}, {"download_url", "https://x.test/a.zip"}})
            << u"Update check failed: update descriptor: \"update_url\" must be a text"_s;
        QTest::newRow("mandatory as text")
            << FakeAnswer::json({{"latest_version", "3.0.0"}, {"update_url", "u"}, {"is_mandatory", "yes"}})
            << u"Update check failed: update descriptor: \"is_mandatory\" must be true, false or null"_s;
    }
    void noDialog() {
        QFETCH(FakeAnswer, answer);
        QFETCH(QString, line);
        backend->setDefault("GET", u"/app-updates/latest"_s, answer);
        MessageLog log;
        // Every row must give a null dialog. The lines are compared whole, so exactly one line, or
        // none, is allowed.
        QCOMPARE(check(u"2.0.0"_s), nullptr);
        const QStringList lines = log.startingWith(u"Update check failed"_s);
        if (line.isEmpty())
            QCOMPARE(lines, QStringList());
        else
            QCOMPARE(lines, QStringList{line});
    }

    // Takes the port of a backend that is then destroyed, so the request cannot connect. Only the
    // count of failure lines is checked, not their text.
    void unreachableServiceIsOneLine() {
        const QUrl closed = backend->baseUrl();
        harness.reset();
        backend.reset(); // nothing listens on that port now
        harness = std::make_unique<QmlHarness>(closed);
        // The new harness has a new window, so screen is looked up again.
        QVERIFY(harness->loadScreen(u"LoadingScreen.qml"_s));
        screen = harness->find<QQuickItem>(u"screenLoader"_s);
        MessageLog log;
        QCOMPARE(check(u"1.0.0"_s), nullptr);
        const QStringList lines = log.startingWith(u"Update check failed: "_s);
        QCOMPARE(lines.size(), 1);
    }

    // The check opens nothing over a main window that is no longer shown.
    void hiddenWindowGetsNoDialog() {
        backend->setDefault("GET", u"/app-updates/latest"_s, FakeAnswer::json(release("9.0.0")));
        // With the host item hidden, checkUpdate returns null even though 9.0.0 is newer.
        screen->setVisible(false);
        QCOMPARE(check(u"1.0.0"_s), nullptr);
    }

    // A null is_mandatory: the dialog can be dismissed.
    void nullMandatoryCanBeDismissed() {
        Json answer = release("9.0.0");
        // Sets a JSON null, not a missing field.
        answer["is_mandatory"] = nullptr;
        backend->setDefault("GET", u"/app-updates/latest"_s, FakeAnswer::json(answer));
        QObject* dialog = check(u"1.0.0"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->property("isMandatory").toBool(), false);
        // The QPointer turns null when the object is deleted. That shows Escape destroys the
        // dialog rather than only hiding it.
        QPointer<QObject> watched(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTest::keyClick(harness->window(), Qt::Key_Escape);
        QTRY_VERIFY(!watched); // closed and deleted
    }

    // The main window starts the check once after its first frame and shows the dialog over itself.
    void mainWindowChecksOnce() {
        // 99.0.0 is newer than the installed version, so the main window's check opens a dialog.
        backend->setDefault("GET", u"/app-updates/latest"_s, FakeAnswer::json(release("99.0.0")));
        backend->setDefault(
            "GET", u"/auth/me"_s,
            FakeAnswer::json(
                {{"id", 1}, {"email", "ann@example.test"}, {"emailVerifiedAt", "2024-05-01T10:00:00Z"}}));
        backend->setDefault("GET", u"/work-logs"_s, FakeAnswer::json(Json::array()));
        backend->setDefault("GET", u"/profiles/me"_s, FakeAnswer::json(Json::object()));
        QmlHarness main(backend->baseUrl());
        QVERIFY(main.loadMain());
        runTask(main.api()._saveTokens(u"acc"_s, u"ref"_s));
        runTask(main.auth().refreshUser());
        // Precondition: the signed-in user has reached the main container, where the check starts.
        QCOMPARE(main.currentScreenName(), u"mainContainer"_s);
        QTRY_VERIFY(main.findObject(u"updateDialog"_s));
        QTRY_VERIFY(main.findObject(u"updateDialog"_s)->property("opened").toBool());
        // The 200 ms wait gives a second check time to send its request before the count.
        QTest::qWait(200);
        QCOMPARE(backend->count("GET", u"/app-updates/latest"_s), 1);
        // Loading the main window with the dialog must produce no QML warnings.
        QVERIFY(main.warnings().isEmpty());
    }
};

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
