#include "utils/result.h"

#include <cerrno>

#include "utils/text.h"

namespace morva {

Failure FailSystem(std::error_code code, std::string_view operation, std::string_view subject) {
    return Failure(
        Error{fmt::format("{}{}{}: {}", operation, subject.empty() ? "" : " ", subject, utils::ToLower(code.message())),
              code});
}

Failure FailErrno(std::string_view operation, std::string_view subject) {
    return FailSystem({errno, std::generic_category()}, operation, subject);
}

}  // namespace morva
