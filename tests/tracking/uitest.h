#pragma once

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// Small helpers for driving QML items from a test.
namespace ui {

// The first item with this objectName in the visual tree under `root` (also finds items that have no
// QObject parent, such as the buttons a TabBar takes over).
inline QQuickItem* findItem(QQuickItem* root, const QString& objectName) {
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    const auto children = root->childItems();
    for (QQuickItem* child : children)
        if (QQuickItem* found = findItem(child, objectName))
            return found;
    return nullptr;
}
inline QQuickItem* findItem(QQuickWindow* window, const QString& objectName) {
    return window ? findItem(window->contentItem(), objectName) : nullptr;
}

// Every item with this objectName in the visual tree under `root`.
inline void findItems(QQuickItem* root, const QString& objectName, QList<QQuickItem*>& out) {
    if (!root)
        return;
    if (root->objectName() == objectName)
        out << root;
    const auto children = root->childItems();
    for (QQuickItem* child : children)
        findItems(child, objectName, out);
}
inline QList<QQuickItem*> findItems(QQuickWindow* window, const QString& objectName) {
    QList<QQuickItem*> out;
    if (window)
        findItems(window->contentItem(), objectName, out);
    return out;
}

// A left click at the centre of the item.
inline void click(QQuickItem* item) {
    QVERIFY(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre.toPoint());
}

// The name a screen reader hears for the item.
inline QString accessibleName(QQuickItem* item) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// Runs the screen reader's press action on the item; false when it offers none.
inline bool accessiblePress(QQuickItem* item) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    if (!iface || !iface->actionInterface())
        return false;
    if (!iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()))
        return false;
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

} // namespace ui
