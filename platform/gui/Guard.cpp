/*
 * Rethrows a captured exception to sort it by type: a std::exception is shown with its own text,
 * anything else with a fixed one.
 */
#include "platform/gui/Guard.h"

#include "platform/rtl/Exception.h"

namespace platform {

void HandleCurrentException(std::exception_ptr raised) {
    try {
        std::rethrow_exception(std::move(raised));
    } catch (const std::exception& e) {
        HandleException(e);
    } catch (...) {
        HandleException(Exception("An unknown error occurred."));
    }
}

} // namespace platform
