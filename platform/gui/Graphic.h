#pragma once

#include "platform/rtl/Exception.h"

namespace platform {

// Raised when a picture cannot be made or written: damaged data, or a combination of settings
// the picture's format cannot hold.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

} // namespace platform
