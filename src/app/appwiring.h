#pragma once

#include "api/apiclient.h"
#include "app/controllerscope.h"
#include "auth/authcontroller.h"
#include "platform/deeplinksource.h"

#include <QUrl>

#include <memory>

class QQmlEngine;

// The application's object graph, built in one place for main and for the QML test harness: the
// session controller over a client, the controller scope that hands the controllers to QML, the
// engine set up to show them, and the start-up steps that follow.
class AppWiring {
public:
    explicit AppWiring(ApiClient& api);
    ~AppWiring();
    AppWiring(const AppWiring&) = delete;
    AppWiring& operator=(const AppWiring&) = delete;

    ApiClient& api() const { return m_api; }
    AuthController& auth() const { return *m_auth; }
    ControllerScope& scope() const { return *m_scope; }

    // Makes the scope the engine's `Controllers` singleton and lets the engine find the module.
    void setUpEngine(QQmlEngine& engine);
    // The start-up steps after construction: the session check (not awaited; its outcome arrives as
    // a status change) and the password-reset links of `links`.
    void start(DeepLinkSource& links);

    // Style and icon font of the application; once per process, before any QML is loaded.
    static void setUpGui();
    // The application root.
    static QUrl mainUrl();
    // The screen the root shows for a status, as named in diagnostic lines.
    static const char* screenName(AuthController::AuthStatus status);

private:
    ApiClient& m_api;
    std::unique_ptr<AuthController> m_auth;
    std::unique_ptr<ControllerScope> m_scope;
};
