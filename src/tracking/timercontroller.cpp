#include "tracking/timercontroller.h"

TimerController::TimerController(QObject* parent) : QObject(parent) {}
