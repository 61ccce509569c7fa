#include "serial/port_error.h"

namespace morva::serial {
namespace {

const struct PortCategory final : std::error_category {
    const char* name() const noexcept override { return "serial"; }

    std::string message(int code) const override {
        switch (static_cast<PortError>(code)) {
            case PortError::Busy:
                return "Serial port busy";
            case PortError::InvalidPort:
                return "Invalid serial port";
            case PortError::PermissionDenied:
                return "Permission denied";
            case PortError::InvalidSpeed:
                return "Port speed invalid or not supported";
            case PortError::InvalidDataBits:
                return "Port data bits invalid or not supported";
            case PortError::InvalidParity:
                return "Port parity invalid or not supported";
            case PortError::InvalidStopBits:
                return "Port stop bits invalid or not supported";
            case PortError::InvalidTimeout:
                return "Timeout value invalid or not supported";
            case PortError::Closed:
                return "Port has been closed";
        }
        return "Other error";
    }
} category;

}  // namespace

std::error_code ToCode(PortError error) {
    return {static_cast<int>(error), category};
}

Failure FailPort(PortError error) {
    const std::error_code code = ToCode(error);
    return Fail(Error{code.message(), code});
}

}  // namespace morva::serial
