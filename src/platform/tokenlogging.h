#pragma once

#include <QLoggingCategory>

// Diagnostics of the token protection. Never a token or a key.
Q_DECLARE_LOGGING_CATEGORY(lcTokens)
