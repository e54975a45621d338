/*
 * Wraps QCoreApplication's executable path and process id, and exits at once after flushing the C
 * standard streams.
 */
#include "platform/process.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

QString processExecutablePath() {
    return QCoreApplication::applicationFilePath();
}

qint64 processId() {
    return QCoreApplication::applicationPid();
}

void processExit(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
