#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The "work logs changed" broadcast of one signed-in session. The session scope owns it (and the
// work-logs store listens to it), so it ends with the session: a writer that captured it as a QPointer
// when it started fires nothing once the session is gone. fire() only queues the emission on the
// event loop, so listeners run after the firing code has finished its step; with no listener it is
// lost.
class TarvenRefresh : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the session scope")
public:
    explicit TarvenRefresh(QObject* parent = nullptr);
    ~TarvenRefresh() override;

    Q_INVOKABLE void fire();

signals:
    void fired();
};

// Fires the refresh signal of every session that is alive now (the application has at most one).
// For code that holds no reference to its session; prefer the signal of the store it writes for.
void tarvenRefresh();
