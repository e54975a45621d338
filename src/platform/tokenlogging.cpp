/*
 * Defines the token-protection logging category; only warnings and above show by default.
 */
#include "platform/tokenlogging.h"

Q_LOGGING_CATEGORY(lcTokens, "tarven.tokens", QtWarningMsg)
