#include "worklogs/tarvenrefresh.h"

TarvenRefresh& TarvenRefresh::instance() {
    static TarvenRefresh signal;
    return signal;
}

void TarvenRefresh::fire() {
    QMetaObject::invokeMethod(this, &TarvenRefresh::fired, Qt::QueuedConnection);
}
