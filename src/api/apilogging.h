#pragma once

#include <QLoggingCategory>

// Diagnostics of the backend client: methods, paths, statuses and failure kinds. Never a body, a
// password, a token or a key.
Q_DECLARE_LOGGING_CATEGORY(lcApi)
