#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The session stopwatch: a work clock and a break clock, shared by the whole application.
class TimerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the controller scope")
public:
    explicit TimerController(QObject* parent = nullptr);

signals:
    void changed();
};
