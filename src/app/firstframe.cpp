#include "app/firstframe.h"

#include <QQuickWindow>

FirstFrame::FirstFrame(QQuickItem* parent) : QQuickItem(parent) {}

void FirstFrame::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange || m_done)
        return;
    QObject::disconnect(m_connection);
    if (!value.window)
        return;
    // frameSwapped comes from the render thread with a threaded render loop: queue it to this thread.
    m_connection = connect(value.window, &QQuickWindow::frameSwapped, this, &FirstFrame::_onFrameSwapped,
                           Qt::QueuedConnection);
    value.window->update();
}

void FirstFrame::_onFrameSwapped() {
    if (m_done)
        return;
    m_done = true;
    QObject::disconnect(m_connection);
    emit drawn();
}
