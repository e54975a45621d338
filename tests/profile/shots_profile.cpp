// Takes screenshots of the Profile tab (loaded, scrolled to its end, saving, saved) and of the
// contact-support dialog (filled in, sending), for a person to look at. Not a test: run it under a
// real display or Xvfb, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" ./shots_profile <output-dir>
#include "../tracking/uitest.h"
#include "fakebackend.h"
#include "qmlharness.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <cstdio>

namespace {

QQuickWindow* g_window = nullptr;

QQuickItem* item(const char* name) {
    QQuickItem* root = g_window->contentItem();
    while (root->parentItem())
        root = root->parentItem();
    return ui::findItem(root, QString::fromLatin1(name));
}

bool save(const QString& dir, const char* name) {
    QTest::mouseMove(g_window, QPoint(1, 1)); // no hover highlight in the picture
    QTest::qWait(400);
    const QString path = QDir(dir).filePath(QString::fromLatin1(name));
    const bool ok = g_window->grabWindow().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

void typeInto(const char* name, const QString& text) {
    QQuickItem* field = item(name);
    if (!field)
        return;
    ui::click(field);
    for (const QChar c : text) {
        if (c.unicode() < 128 && c.isPrint())
            QTest::keyClick(g_window, static_cast<char>(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, g_window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

bool waitFor(const char* name) {
    return QTest::qWaitFor([name] {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    });
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    initQmlTesting();
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(dir);

    FakeBackend backend;
    const Json record = Json::parse(
        R"({"id":3,"first_name":"Alex","lastname":"Morgan","second_lastname":"Reyes",)"
        R"("social_sec":"123-45-6789","company":"Morgan Consulting",)"
        R"("address":{"street":"12 Harbor Lane, Portland","postal":"97201","city":"Portland","country":"US"},)"
        R"("phone":"+1 555 0100","website":"https://morgan.example","email":"alex@morgan.example",)"
        R"("currency":"$","is_24h":false})");
    backend.setDefault(
        "GET", QStringLiteral("/auth/me"),
        FakeAnswer::json({{"id", "u1"}, {"email", "demo@example.com"}, {"emailVerifiedAt", "x"}}));
    backend.setDefault("GET", QStringLiteral("/profiles/me"), FakeAnswer::json(record));
    backend.setDefault("GET", QStringLiteral("/work-logs"), FakeAnswer::json(Json::array()));
    backend.setDefault("GET", QStringLiteral("/app-updates/latest"), FakeAnswer::empty());
    FakeAnswer slowSave = FakeAnswer::json(record);
    slowSave.delayMs = 2500;
    backend.setDefault("PATCH", QStringLiteral("/profiles/me"), slowSave);
    FakeAnswer slowTicket = FakeAnswer::json({{"id", "t1"}}, 201);
    slowTicket.delayMs = 2500;
    backend.setDefault("POST", QStringLiteral("/support-tickets"), slowTicket);

    QmlHarness harness(backend.baseUrl());
    QCoro::waitFor(harness.api()._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
    runTask(harness.auth().refreshUser());
    g_window = harness.loadMain();
    if (!g_window || !QTest::qWaitForWindowExposed(g_window)) {
        std::fprintf(stderr, "cannot show the main window: %s\n", qPrintable(harness.warnings().join(u'\n')));
        return 1;
    }
    bool ok = waitFor("tabProfile");
    ui::click(item("tabProfile"));
    ok &= waitFor("profileForm");
    ok &= save(dir, "profile-loaded.png");

    QQuickItem* flick = item("profileFlick");
    flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
    ok &= save(dir, "profile-bottom.png");

    ui::click(item("saveProfileButton"));
    ok &= waitFor("profileProgress");
    ok &= save(dir, "profile-saving.png");
    ok &= waitFor("profileForm");
    ok &= save(dir, "profile-saved.png");

    ui::click(item("contactSupportButton"));
    ok &= waitFor("contactNameField");
    QTest::qWait(500); // the dialog opens, then the name field takes the focus
    ok &= save(dir, "contact-empty.png");
    typeInto("contactNameField", QStringLiteral("Alex Morgan"));
    typeInto("contactMessageInput",
             QStringLiteral("The PDF report shows last month's hours twice. Could you have a look? Thanks!"));
    ok &= save(dir, "contact-filled.png");
    ui::click(item("sendMessageButton"));
    ok &= waitFor("contactSending");
    ok &= save(dir, "contact-sending.png");
    ok &= QTest::qWaitFor(
        [] { return !g_window->contentItem()->findChild<QObject*>(QStringLiteral("contactDialog")); }, 8000);
    ok &= save(dir, "contact-sent.png");

    g_window->resize(340, 420);
    QTest::qWait(200);
    flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
    QTest::qWait(200);
    ui::click(item("contactSupportButton"));
    ok &= waitFor("contactNameField");
    ok &= save(dir, "contact-small-window.png");

    if (!harness.warnings().isEmpty())
        std::fprintf(stderr, "QML warnings:\n%s\n", qPrintable(harness.warnings().join(u'\n')));
    return ok && harness.warnings().isEmpty() ? 0 : 1;
}
