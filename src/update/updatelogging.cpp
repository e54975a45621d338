/*
 * Defines the logging category that all update diagnostics are written to.
 */
#include "update/updatelogging.h"

Q_LOGGING_CATEGORY(lcUpdate, "tarven.update")
