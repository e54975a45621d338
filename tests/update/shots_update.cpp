// Writes screenshots of the update dialog over the main window (offer, mandatory, downloading,
// failed) into a folder, for a person to look at:
//   xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb shots_update <folder>
#include "fakebackend.h"
#include "qmlharness.h"
#include "rawhttpserver.h"
#include "update/updatedialogmodel.h"

#include <QDir>
#include <QGuiApplication>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Release descriptor for all four shots. Only the mandatory flag and the download address vary, so
// the images differ only in the state being shown.
Json release(bool mandatory, const QString& downloadUrl) {
    return {{"latest_version", "1.5.0"},
            {"update_url", "https://example.test/tarven-hours"},
            {"release_notes",
             "Reports: project filter remembers its choice.\nFaster History tab with long lists."},
            {"is_mandatory", mandatory},
            {"download_url", downloadUrl.toStdString()}};
}

// The 600 ms wait lets the dialog open and lay out before the grab. Returns false, and logs
// "FAILED", when the grab is null or the PNG cannot be written, so main's exit code reports it.
bool save(QmlHarness& harness, const QDir& dir, const QString& name) {
    QTest::qWait(600);
    const QImage image = harness.window()->grabWindow();
    const QString path = dir.filePath(name + u".png"_s);
    const bool ok = !image.isNull() && image.save(path);
    qInfo().noquote() << (ok ? u"wrote "_s : u"FAILED "_s) + path;
    return ok;
}

// The main window of a signed-in user with the update dialog the release check opened.
QObject* mainWithDialog(FakeBackend& backend, QmlHarness& harness, const Json& descriptor) {
    // The release check and the other requests of the main window get default answers from the
    // fake backend.
    backend.setDefault("GET", u"/app-updates/latest"_s, FakeAnswer::json(descriptor));
    backend.setDefault(
        "GET", u"/auth/me"_s,
        FakeAnswer::json({{"id", 1}, {"email", "ann@example.test"}, {"emailVerifiedAt", "2024-05-01"}}));
    backend.setDefault("GET", u"/work-logs"_s, FakeAnswer::json(Json::array()));
    backend.setDefault("GET", u"/profiles/me"_s, FakeAnswer::json(Json::object()));
    harness.loadMain();
    // The tokens are saved before refreshUser runs. After these two tasks the signed-in main
    // container is the current screen, which is where the dialog opens.
    runTask(harness.api()._saveTokens(u"a"_s, u"r"_s));
    runTask(harness.auth().refreshUser());
    QObject* dialog = nullptr;
    (void)QTest::qWaitFor([&] { return (dialog = harness.findObject(u"updateDialog"_s)) != nullptr; }, 5000);
    return dialog;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    // A missing folder argument exits with 2, which keeps it apart from the 1 returned for a
    // failed shot.
    if (argc < 2) {
        qWarning("usage: shots_update <folder>");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // Creates the folder and any missing parents. Nothing happens if it already exists.
    dir.mkpath(u"."_s);
    initQmlTesting();
    bool ok = true;

    {
        // Each shot builds its own backend and harness inside a scope, so the previous window is
        // destroyed before the next one loads.
        FakeBackend backend;
        QmlHarness harness(backend.baseUrl());
        ok &= mainWithDialog(backend, harness, release(false, u"https://example.test/app-1.5.0.zip"_s)) !=
              nullptr;
        ok &= save(harness, dir, u"update-1-offer"_s);
    }
    {
        FakeBackend backend;
        QmlHarness harness(backend.baseUrl());
        ok &= mainWithDialog(backend, harness, release(true, u"https://example.test/app-1.5.0.zip"_s)) !=
              nullptr;
        ok &= save(harness, dir, u"update-2-mandatory"_s);
    }
    {
        // 0.5 MB of 45.2 MB arrive, then the server goes quiet.
        RawHttpServer server(
            "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: 47395635\r\n\r\n" +
                QByteArray(524288, 'z'),
            true);
        FakeBackend backend;
        QmlHarness harness(backend.baseUrl());
        // The download address points at the raw server. It sends 512 KiB of the announced size
        // and then stays silent, so progress rises above zero but the download never finishes
        // before the grab.
        QObject* dialog = mainWithDialog(backend, harness, release(false, server.url(u"/app-1.5.0.zip"_s)));
        ok &= dialog != nullptr;
        if (dialog) {
            auto* model = dialog->property("model").value<UpdateDialogModel*>();
            // Exit is replaced by a no-op so the model cannot end this process.
            UpdatePlatform platform = UpdatePlatform::system();
            platform.exit = [](int) {};
            model->setPlatform(platform);
            model->start();
            (void)QTest::qWaitFor([&] { return model->progress() > 0; }, 5000);
        }
        ok &= save(harness, dir, u"update-3-downloading"_s);
    }
    {
        FakeBackend backend;
        // The download answers 404, so start() fails and the dialog shows its error state.
        backend.setDefault("GET", u"/files/app-1.5.0.zip"_s, FakeAnswer::json({{"message", "gone"}}, 404));
        QmlHarness harness(backend.baseUrl());
        QObject* dialog = mainWithDialog(
            backend, harness, release(true, backend.baseUrl().toString() + u"/files/app-1.5.0.zip"_s));
        ok &= dialog != nullptr;
        if (dialog) {
            auto* model = dialog->property("model").value<UpdateDialogModel*>();
            // start() begins the download directly, without a click on the button.
            model->start();
            (void)QTest::qWaitFor([&] { return model->hasError(); }, 5000);
        }
        ok &= save(harness, dir, u"update-4-failed"_s);
    }
    // Returns 0 only when every dialog appeared and every image was written.
    return ok ? 0 : 1;
}
