#include "api/apilogging.h"

// Warnings show by default; the request trace (debug, info) on demand: QT_LOGGING_RULES="tarven.api*=true".
Q_LOGGING_CATEGORY(lcApi, "tarven.api", QtWarningMsg)
