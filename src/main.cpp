#include "api/apiclient.h"
#include "app/appwiring.h"
#include "app/startuptimings.h"
#include "platform/linkscheme.h"
#include "platform/singleinstance.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TarvenHoursPlugin)

Q_LOGGING_CATEGORY(lcStartup, "tarven.startup")

namespace {

void bringToFront(QQmlApplicationEngine& engine) {
    if (engine.rootObjects().isEmpty())
        return;
    if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst())) {
        window->show();
        window->raise();
        window->requestActivate();
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // Diagnostic lines go to stderr as they are written, so that each starts with its own prefix.
    qSetMessagePattern(QStringLiteral("%{message}"));
    StartupTimings::markMain();

    // The arguments are the application's own. Qt sees only the program name, so nothing that follows
    // it (a link handed over by the desktop, crafted or not) is ever read as a Qt option such as
    // -platformpluginpath.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    static int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("tarven-hours"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarven Hours"));
    QGuiApplication::setApplicationVersion(QStringLiteral(TARVEN_APP_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("tarven-hours"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    AppWiring::setUpGui();

    // A link opened while the application runs reaches the running copy, which keeps the session.
    // Links that arrive from here on are kept until the session controller is wired to them.
    SingleInstanceLinkSource links(SingleInstanceLinkSource::defaultServerName(), launchLink(arguments));
    if (!links.claim())
        return 0;
    registerLinkScheme(QGuiApplication::applicationFilePath());

    ApiClient& api = ApiClient::instance();
    try {
        QCoro::waitFor(api.loadTokens());
    } catch (const std::exception& e) {
        qCWarning(lcStartup).noquote() << QStringLiteral("Load tokens error: ") + failureText(e);
    }

    AppWiring wiring(api);
    wiring.start(links);
    QQmlApplicationEngine engine;
    wiring.setUpEngine(engine);
    QObject::connect(&links, &DeepLinkSource::activationRequested, &engine,
                     [&engine] { bringToFront(engine); });
    engine.load(AppWiring::mainUrl());
    if (engine.rootObjects().isEmpty())
        return 1;
    StartupTimings::markEngineLoaded();
    StartupTimings::watchFrames(qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst()),
                                wiring.auth());
    return app.exec();
}
