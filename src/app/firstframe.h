#pragma once

#include <QMetaObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Emits drawn() once, on the UI thread, after the first frame that the window has presented since this
// item entered it. Placed inside a screen, it marks that screen's first frame.
class FirstFrame : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool done READ done NOTIFY drawn)

public:
    explicit FirstFrame(QQuickItem* parent = nullptr);

    bool done() const { return m_done; }

signals:
    void drawn();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void _onFrameSwapped();

    bool m_done = false;
    QMetaObject::Connection m_connection;
};
