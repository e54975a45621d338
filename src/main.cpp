#include "api/apiclient.h"
#include "app/controllerscope.h"

#include <QCoroTask>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TarvenHoursPlugin)

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("tarven-hours"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarven Hours"));
    QGuiApplication::setApplicationVersion(QStringLiteral(TARVEN_APP_VERSION));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));

    ApiClient& api = ApiClient::instance();
    QCoro::waitFor(api.loadTokens());

    AuthController auth(api);
    auth.init();

    ControllerScope scope(api, auth);
    QQmlApplicationEngine engine;
    scope.installInto(engine);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/TarvenHours/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
