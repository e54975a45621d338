#pragma once

#include "auth/authcontroller.h"

class QQuickWindow;

// Start-up timings and frame counts for measuring the application from outside, written under logging
// categories that are off by default:
//   tarven.startup.timing  "Startup: main() at 12 ms", "Startup: QML engine loaded at 180 ms",
//                          "Startup: first frame of sign-in at 420 ms" (each screen the root shows)
//   tarven.frames          "Frame 17 at 5230 ms", one line per frame the window presents
// Enable them with QT_LOGGING_RULES="tarven.startup.timing.info=true;tarven.frames.info=true". Times are
// milliseconds since the process was started (from /proc, 10 ms steps on Linux).
namespace StartupTimings {

// Milliseconds since the process started.
double msSinceProcessStart();
void markMain();
void markEngineLoaded();
// Watches `window` for the first frame after each change of the root's screen, and counts frames.
void watchFrames(QQuickWindow* window, const AuthController& auth);

} // namespace StartupTimings
