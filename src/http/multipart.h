#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "http/message.h"

namespace morva::http {

struct FormPart {
    std::string Name;
    /// Empty unless it is a file.
    std::string FileName;
};

/// Reads a multipart/form-data body, holding only a piece at a time. `onPart` gives the sink for a part's content, or
/// an empty one to pass over it. A body beyond the limit fails with the code file_too_large.
Result<> ReadMultipart(const Request& request, std::uint64_t maxBytes,
                       const std::function<utils::Sink(const FormPart&)>& onPart);

}  // namespace morva::http
