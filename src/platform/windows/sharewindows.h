#pragma once

#include "platform/shareservice.h"

#ifdef Q_OS_WIN

// Windows: the share UI is reached only through the WinRT DataTransferManager of a packaged app, which
// this desktop build does not use; sharing therefore reports itself unavailable and the caller's own
// failure path applies (the file can still be saved through the save dialog).
class WindowsShareService final : public ShareService {
public:
    QCoro::Task<> share(SharedFile) override {
        throw ShareError("sharing is not available on this system");
        co_return;
    }
};

#endif
