#pragma once

#include "utils/result.h"

namespace morva::db {

inline Error ClosedError() {
    return {"database closed", std::make_error_code(std::errc::not_connected)};
}

/// The file's content is at fault, not the disk or the moment.
inline Error CorruptError(std::string_view cause) {
    return {fmt::format("database file is corrupt: {}", cause), std::make_error_code(std::errc::bad_message)};
}

inline bool IsClosed(const Error& error) {
    return error.Is(std::errc::not_connected);
}

inline bool IsCorrupt(const Error& error) {
    return error.Is(std::errc::bad_message);
}

}  // namespace morva::db
