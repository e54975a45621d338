/*
 * Rethrows the stored failure so failureText can read it; non-standard throws get a fixed phrase.
 */
#include "api/apiexception.h"

QString failureMessage(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return failureText(e);
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}
