/*
 * Builds the session controller and the controller scope over one client and logs each change of
 * the shown screen. It also holds the steps that prepare the QML engine and the GUI. The scope is
 * constructed after the session controller, because it takes that controller by reference.
 */
#include "app/appwiring.h"

#include "app/resetlinks.h"

#include <QFontDatabase>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickStyle>

Q_LOGGING_CATEGORY(lcShell, "tarven.shell")

AppWiring::AppWiring(ApiClient& api)
    : m_api(api), m_auth(std::make_unique<AuthController>(api)),
      m_scope(std::make_unique<ControllerScope>(api, *m_auth)) {
    // One line per change of the root's screen: what a person would see, for support and for tests
    // that run the application as a separate program.
    QObject::connect(m_auth.get(), &AuthController::changed, m_scope.get(),
                     [auth = m_auth.get(), shown = AuthController::unknown]() mutable {
                         // The lambda keeps the last status it logged, so a changed signal without
                         // a new status logs nothing. Because it starts at unknown, "loading" is
                         // never logged.
                         if (auth->status() == shown)
                             return;
                         shown = auth->status();
                         qCInfo(lcShell).noquote()
                             << QStringLiteral("Screen: ") + QLatin1String(screenName(shown));
                     });
}

AppWiring::~AppWiring() {
    // The scope's controllers go before the session controller they watch.
    m_scope.reset();
}

void AppWiring::setUpEngine(QQmlEngine& engine) {
    m_scope->installInto(engine);
    // The import path lets the engine find the module under qrc:/qt/qml, where mainUrl points.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

void AppWiring::start(DeepLinkSource& links) {
    m_auth->init();
    ResetLinks::_wirePasswordResetLinks(*m_auth, links);
}

void AppWiring::setUpGui() {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
}

QUrl AppWiring::mainUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/TarvenHours/Main.qml"));
}

const char* AppWiring::screenName(AuthController::AuthStatus status) {
    switch (status) {
    case AuthController::unknown:
        return "loading";
    case AuthController::loggedOut:
        return "sign-in";
    case AuthController::pendingVerification:
        return "verification";
    case AuthController::passwordRecovery:
        return "password reset";
    case AuthController::loggedIn:
        return "main window";
    }
    // Reached only for a value outside the named cases, since the switch returns for each of them.
    return "unknown";
}
