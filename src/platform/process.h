#pragma once

#include <QString>

// The full path of the running executable.
QString processExecutablePath();
// The id of the running process.
qint64 processId();
// Ends the process at once with `code`: no destructors, no exit handlers, no event loop. Standard
// output and error are flushed first so that the last diagnostic lines are not lost.
[[noreturn]] void processExit(int code);
