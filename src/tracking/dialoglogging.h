#pragma once

#include <QLoggingCategory>

// Diagnostic lines of the work-log dialogs (failed saves; never shown to the user).
Q_DECLARE_LOGGING_CATEGORY(lcDialogs)
