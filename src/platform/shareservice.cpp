/*
 * Picks the share service at compile time: the Windows service under Q_OS_WIN, xdg-email
 * everywhere else.
 */
#include "platform/shareservice.h"

#ifdef Q_OS_WIN
#include "platform/windows/sharewindows.h"
#else
#include "platform/linux/sharexdgemail.h"
#endif

std::shared_ptr<ShareService> ShareService::createDefault() {
#ifdef Q_OS_WIN
    return std::make_shared<WindowsShareService>();
#else
    return std::make_shared<XdgEmailShareService>();
#endif
}
