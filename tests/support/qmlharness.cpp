/*
 * Builds the application's API client, wiring and a QML engine for tests, loads either the main
 * window or one screen inside a wrapper window, then finds items by objectName and drives them
 * with synthetic mouse, key and accessibility actions. m_window, set by the last successful load,
 * is the root of every lookup and input, so nothing is found before a load. Engine warnings and
 * component errors collect in m_warnings. Teardown order matters: wrapper windows go first, then
 * the engine, then, by member order, the wiring and the API client.
 */
#include "qmlharness.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// Links the statically built module's plugin, so "import TarvenHours" resolves in the test binary.
Q_IMPORT_QML_PLUGIN(TarvenHoursPlugin)

void initQmlTesting() {
    AppWiring::setUpGui();
}

// A null storage falls back to in-memory storage; m_api is declared before m_wiring, so it exists
// when the wiring takes a reference to it.
QmlHarness::QmlHarness(const QUrl& baseUrl, std::unique_ptr<TokenStorage> storage)
    : m_api(std::make_unique<ApiClient>(baseUrl, storage ? std::move(storage)
                                                         : std::make_unique<MemoryTokenStorage>())),
      m_wiring(std::make_unique<AppWiring>(*m_api)), m_engine(std::make_unique<QQmlApplicationEngine>()) {
    m_wiring->setUpEngine(*m_engine);
    QObject::connect(m_engine.get(), &QQmlEngine::warnings, [this](const QList<QQmlError>& errors) {
        for (const auto& e : errors)
            m_warnings << e.toString();
    });
}

QmlHarness::~QmlHarness() {
    // A window made by loadScreen is a plain child of the engine, which Qt deletes only after the
    // engine has torn down its contexts; a popup on it (a dialog) then writes through a dead context
    // while it closes and crashes. So such windows go first, while the engine is whole (root objects
    // of load() are deleted by the engine itself, also while it is whole).
    const QObjectList children = m_engine->children();
    // Roots from load() are skipped, since the engine deletes them itself.
    const QList<QObject*> roots = m_engine->rootObjects();
    for (QObject* child : children)
        if (qobject_cast<QQuickWindow*>(child) && !roots.contains(child))
            delete child;
    // Screens go before the controllers they show.
    m_engine.reset();
}

QQuickWindow* QmlHarness::loadMain() {
    m_engine->load(AppWiring::mainUrl());
    // m_window becomes null when loading failed or the root is not a window.
    m_window = m_engine->rootObjects().isEmpty()
                   ? nullptr
                   : qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
    return m_window;
}

QQuickWindow* QmlHarness::loadScreen(const QString& fileName) {
    // fileName goes verbatim into the Loader's source inside the module's resource directory.
    const QByteArray wrapper =
        "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\n"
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
        // On failure the errors join the warnings and m_window keeps its previous value.
        return nullptr;
    }
    // Parenting to the engine lets the destructor find and delete this window before the engine
    // goes.
    object->setParent(m_engine.get());
    m_window = qobject_cast<QQuickWindow*>(object);
    return m_window;
}

QQuickItem* QmlHarness::currentScreen() const {
    // Only Main.qml has a "rootScreen" loader; a loadScreen wrapper names its loader
    // "screenLoader", so this gives null there.
    auto* loader = find<QObject>(QStringLiteral("rootScreen"));
    return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
}

QString QmlHarness::currentScreenName() const {
    QQuickItem* screen = currentScreen();
    return screen ? screen->objectName() : QString();
}

MessageBar* QmlHarness::messageBar() {
    return MessageBar::of(m_engine.get());
}

namespace {
// Walks the visual tree depth-first; the contains check keeps out items findChildren already
// returned.
void collectItems(QQuickItem* item, const QString& objectName, QList<QObject*>& found) {
    if (!item)
        return;
    if (item->objectName() == objectName && !found.contains(item))
        found << item;
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        collectItems(child, objectName, found);
}
} // namespace

QList<QObject*> QmlHarness::findAll(const QString& objectName) const {
    QList<QObject*> found;
    if (!m_window)
        return found;
    // Object children come first in the result, then visual-tree items that were not among them.
    const auto children = m_window->findChildren<QObject*>(objectName);
    for (QObject* child : children)
        found << child;
    collectItems(m_window->contentItem(), objectName, found);
    return found;
}

QObject* QmlHarness::findObject(const QString& objectName) const {
    const QList<QObject*> found = findAll(objectName);
    return found.isEmpty() ? nullptr : found.constFirst();
}

// The first item with this name that is visible on screen (a hidden twin may exist, e.g. a button
// that gives way to a progress indicator).
QQuickItem* QmlHarness::visibleItem(const QString& objectName) const {
    const auto found = findAll(objectName);
    for (QObject* object : found) {
        auto* item = qobject_cast<QQuickItem*>(object);
        // Zero-sized items count as not visible, so a collapsed twin is passed over.
        if (item && item->isVisible() && item->width() > 0 && item->height() > 0)
            return item;
    }
    return nullptr;
}

bool QmlHarness::click(const QString& objectName) {
    QQuickItem* item = visibleItem(objectName);
    if (!item)
        return false;
    // The click goes to the window at the item's centre in scene coordinates, so an item lying on
    // top of it would get the click instead.
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre);
    return true;
}

bool QmlHarness::type(const QString& objectName, const QString& text) {
    QQuickItem* item = visibleItem(objectName);
    if (!item)
        return false;
    // Focus can fail, for example on an item that takes no keyboard input, and then nothing is
    // typed.
    m_window->requestActivate();
    item->forceActiveFocus();
    if (!item->hasActiveFocus())
        return false;
    for (const QChar c : text) {
        // Printable ASCII goes through keyClick with its character key; any other character is
        // sent as text with Key_unknown.
        if (c.unicode() < 128 && c.isPrint())
            QTest::keyClick(m_window, static_cast<char>(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, m_window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    return true;
}

bool QmlHarness::press(const QString& objectName) {
    QQuickItem* item = visibleItem(objectName);
    if (!item)
        return false;
    // An item without an accessible interface or action interface cannot be pressed, and the call
    // gives false.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    if (!iface || !iface->actionInterface())
        return false;
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    return true;
}
