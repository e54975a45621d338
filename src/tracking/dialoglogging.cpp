/*
 * Defines the lcDialogs logging category under the name tarven.dialogs.
 */
#include "tracking/dialoglogging.h"

Q_LOGGING_CATEGORY(lcDialogs, "tarven.dialogs")
