#pragma once

#include <QLoggingCategory>

// Diagnostics of the release check and the update installation.
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
