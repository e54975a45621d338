// Screenshots of the backup dialog in export and import mode, for a person to look at. Not a test:
//   xvfb-run -a -s "-screen 0 1280x1024x24" ./shots_backup <output-dir>
#include "fakebackend.h"
#include "qmlharness.h"
#include "uitest.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    initQmlTesting();
    // The output folder is the first argument if one is given, else the working directory, so a
    // run without arguments writes both PNG files where it was started.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    FakeBackend backend;
    QmlHarness harness(backend.baseUrl());
    QQmlComponent component(&harness.engine());
    component.setData(
        "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\nimport TarvenHours\n"
        "ApplicationWindow { width: 480; height: 700; visible: true; Material.theme: Material.Dark;"
        " Material.accent: Theme.accent; color: Theme.background; BackupDialog { } }",
        QUrl(QStringLiteral("qrc:/qt/qml/TarvenHours/_backup_shots.qml")));
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window) {
        std::printf("%s\n", qPrintable(component.errorString()));
        return 1;
    }
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    QObject* dialog = window->findChild<QObject*>(QStringLiteral("backupDialog"));
    int failures = 0;
    // Export is shot first, then import; each pass opens the dialog, shoots it and closes it
    // again, so the second picture starts from a fresh opening.
    for (bool exportMode : {true, false}) {
        dialog->setProperty("exportMode", exportMode);
        QMetaObject::invokeMethod(dialog, "open");
        // A fixed 400 ms gives the dialog time to show before any typing or grabbing.
        QTest::qWait(400);
        // Only the import shot gets text, so its picture shows a filled, masked password field.
        if (!exportMode) {
            QQuickItem* field = ui::findItem(window, QStringLiteral("backupPasswordField"));
            field->forceActiveFocus();
            for (char c : QByteArray("secret"))
                QTest::keyClick(window, c);
        }
        QTest::qWait(300);
        const QString path = QDir(dir).filePath(exportMode ? QStringLiteral("backup_export.png")
                                                           : QStringLiteral("backup_import.png"));
        const bool ok = window->grabWindow().save(path);
        // The exit code counts the images that could not be saved: 0 when both were written, at
        // most 2.
        failures += ok ? 0 : 1;
        std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
        QMetaObject::invokeMethod(dialog, "close");
        QTest::qWait(300);
    }
    return failures;
}
