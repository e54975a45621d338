// Writes screenshots of the root's screens into a folder, for a person to look at:
//   xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb tarven_screenshots <folder>
// The screens run against the fake backend, so no service is needed.
#include "fakebackend.h"
#include "qmlharness.h"

#include <QDir>
#include <QGuiApplication>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Json() is null, so an unverified user carries a null verification field.
Json user(bool verified) {
    return {{"id", 1},
            {"email", "ann@example.test"},
            {"emailVerifiedAt", verified ? Json("2024-05-01") : Json()}};
}

// This is the answer shape login and register return here: two tokens and the user.
FakeAnswer session(bool verified) {
    return FakeAnswer::json({{"accessToken", "a"}, {"refreshToken", "r"}, {"user", user(verified)}});
}

// Types like a user; falls back to setting the text where the window cannot take the keyboard focus
// (Xvfb without a window manager).
void enter(QmlHarness& harness, const QString& field, const QString& text) {
    if (!harness.type(field, text))
        harness.find(field)->setProperty("text", text);
}

// Returns false when the grab is empty or the file cannot be written. The path is logged either
// way, so a failed shot shows in the output.
bool save(QmlHarness& harness, const QDir& dir, const QString& name) {
    QTest::qWait(400); // animations and the first frames settle
    const QImage image = harness.window()->grabWindow();
    const QString path = dir.filePath(name + u".png"_s);
    const bool ok = !image.isNull() && image.save(path);
    qInfo().noquote() << (ok ? u"wrote "_s : u"FAILED "_s) + path;
    return ok;
}

// A preferences store that cannot protect anything: no keyring and an unwritable data folder.
class UnprotectableStorage final : public TokenStorage {
public:
    // read finds nothing, so no stored session is restored. The co_return makes write a coroutine,
    // so its throw happens inside the body of the returned task.
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<> write(QString, QString) override {
        throw std::runtime_error("no key is available to protect the session tokens");
        co_return;
    }
    QCoro::Task<> remove(QString) override { co_return; }
};

} // namespace

// Each block below has its own backend and harness, destroyed at its closing brace, so no screen
// inherits state from the one before. ok collects every save result; the exit code is 1 if any
// shot failed and 2 if the folder argument is missing.
int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: tarven_screenshots <folder>");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // Creates the folder itself if it does not exist yet.
    dir.mkpath(u"."_s);
    initQmlTesting();
    bool ok = true;

    {
        FakeBackend backend;
        FakeAnswer stall;
        stall.stall = true;
        // With stored tokens the session check asks /auth/me, which never answers. init is started
        // without waiting for it, so the loading screen stays up for the shot.
        backend.setDefault("GET", u"/auth/me"_s, stall);
        QmlHarness harness(backend.baseUrl());
        runTask(harness.api()._saveTokens(u"a"_s, u"r"_s));
        harness.loadMain();
        harness.auth().init();
        ok &= save(harness, dir, u"1-loading"_s);
        // Ends the held request before the backend and harness are destroyed.
        backend.dropConnections();
    }
    {
        FakeBackend backend;
        // A 401 answer makes the filled form show the login error; the 300 ms wait lets that
        // answer arrive and render.
        backend.setDefault("POST", u"/auth/login"_s,
                           FakeAnswer::json({{"error", "Invalid credentials"}}, 401));
        QmlHarness harness(backend.baseUrl());
        harness.loadMain();
        runTask(harness.auth().init());
        ok &= save(harness, dir, u"2-auth"_s);
        enter(harness, u"emailField"_s, u"ann@example.test"_s);
        enter(harness, u"passwordField"_s, u"secret"_s);
        harness.click(u"loginButton"_s);
        QTest::qWait(300);
        ok &= save(harness, dir, u"3-auth-filled-error"_s);
    }
    {
        FakeBackend backend;
        backend.setDefault("POST", u"/auth/login"_s, session(true));
        backend.setDefault("POST", u"/auth/logout"_s, FakeAnswer::empty());
        // Login succeeds at the backend, but the tokens cannot be stored. The logout route gets an
        // empty answer, so a sign-out request would not fall through to the 404 answer.
        QmlHarness harness(backend.baseUrl(), std::make_unique<UnprotectableStorage>());
        harness.loadMain();
        runTask(harness.auth().init());
        enter(harness, u"emailField"_s, u"ann@example.test"_s);
        enter(harness, u"passwordField"_s, u"secret"_s);
        harness.click(u"loginButton"_s);
        QTest::qWait(500);
        ok &= save(harness, dir, u"3b-auth-session-not-protected"_s);
    }
    {
        FakeBackend backend;
        // The registered user is unverified, which leads to the verification screen.
        backend.setDefault("POST", u"/auth/register"_s, session(false));
        QmlHarness harness(backend.baseUrl());
        harness.loadMain();
        runTask(harness.auth().init());
        enter(harness, u"emailField"_s, u"ann@example.test"_s);
        harness.click(u"registerButton"_s);
        QTest::qWait(300);
        ok &= save(harness, dir, u"4-verification"_s);
    }
    {
        // No routes are set, so any request made here would get the 404 answer.
        FakeBackend backend;
        QmlHarness harness(backend.baseUrl());
        harness.loadMain();
        runTask(harness.auth().init());
        harness.auth().beginPasswordRecovery(u"t"_s);
        ok &= save(harness, dir, u"5-reset"_s);
        enter(harness, u"newPasswordField"_s, u"12345"_s);
        harness.click(u"updatePasswordButton"_s);
        ok &= save(harness, dir, u"6-reset-too-short"_s);
    }
    {
        FakeBackend backend;
        backend.setDefault("POST", u"/auth/login"_s, session(true));
        QmlHarness harness(backend.baseUrl());
        harness.loadMain();
        runTask(harness.auth().init());
        // Signs in by calling login directly and waiting for it, not through the form.
        runTask(harness.auth().login(u"ann@example.test"_s, u"secret"_s));
        ok &= save(harness, dir, u"7-main"_s);
        harness.click(u"tabReports"_s);
        ok &= save(harness, dir, u"8-main-reports"_s);
    }
    return ok ? 0 : 1;
}
