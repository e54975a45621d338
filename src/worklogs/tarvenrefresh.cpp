#include "worklogs/tarvenrefresh.h"

#include <QList>

namespace {
// The live signals, so that tarvenRefresh() can reach them; each entry goes with its object.
QList<TarvenRefresh*>& live() {
    static QList<TarvenRefresh*> signals_;
    return signals_;
}
} // namespace

TarvenRefresh::TarvenRefresh(QObject* parent) : QObject(parent) {
    live().append(this);
}

TarvenRefresh::~TarvenRefresh() {
    live().removeOne(this);
}

void TarvenRefresh::fire() {
    QMetaObject::invokeMethod(this, &TarvenRefresh::fired, Qt::QueuedConnection);
}

void tarvenRefresh() {
    const QList<TarvenRefresh*> current = live();
    for (TarvenRefresh* signal : current)
        signal->fire();
}
