#pragma once

#include <QObject>

// The application-wide "work logs changed" broadcast. fire() only queues the emission on the event
// loop, so listeners run after the firing code has finished its step; with no listener it is lost.
class TarvenRefresh : public QObject {
    Q_OBJECT
public:
    static TarvenRefresh& instance();
    void fire();

signals:
    void fired();
};

// Fires the refresh signal.
inline void tarvenRefresh() { TarvenRefresh::instance().fire(); }
