#include "qmlharness.h"

#include <QFontDatabase>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TarvenHoursPlugin)

void initQmlTesting() {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
}

QmlHarness::QmlHarness(const QUrl& baseUrl)
    : m_api(std::make_unique<ApiClient>(baseUrl, std::make_unique<MemoryTokenStorage>())),
      m_auth(std::make_unique<AuthController>(*m_api)),
      m_scope(std::make_unique<ControllerScope>(*m_api, *m_auth)),
      m_engine(std::make_unique<QQmlApplicationEngine>()) {
    m_scope->installInto(*m_engine);
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(m_engine.get(), &QQmlEngine::warnings, [this](const QList<QQmlError>& errors) {
        for (const auto& e : errors)
            m_warnings << e.toString();
    });
}

QmlHarness::~QmlHarness() {
    // Screens go before the controllers they show.
    m_engine.reset();
}

QQuickWindow* QmlHarness::loadMain() {
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/TarvenHours/Main.qml")));
    m_window = m_engine->rootObjects().isEmpty() ? nullptr
                                                 : qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
    return m_window;
}

QQuickWindow* QmlHarness::loadScreen(const QString& fileName) {
    const QByteArray wrapper = "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\n"
                               "import TarvenHours\n"
                               "ApplicationWindow { width: 480; height: 860; visible: true;"
                               " Material.theme: Material.Dark; Material.accent: Theme.accent;"
                               " Loader { objectName: \"screenLoader\"; anchors.fill: parent; source: \"qrc:/qt/qml/TarvenHours/" +
                               fileName.toUtf8() + "\" } }";
    QQmlComponent component(m_engine.get());
    component.setData(wrapper, QUrl(QStringLiteral("qrc:/qt/qml/TarvenHours/_test_wrapper.qml")));
    QObject* object = component.create();
    if (!object) {
        for (const auto& e : component.errors())
            m_warnings << e.toString();
        return nullptr;
    }
    object->setParent(m_engine.get());
    m_window = qobject_cast<QQuickWindow*>(object);
    return m_window;
}
