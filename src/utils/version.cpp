/*
 * The build number macro must be a string literal, since it is joined to the prefix at compile
 * time.
 */
#include "utils/version.h"

namespace morva::utils {

std::string_view Version() {
    return "1.16." MORVA_BUILD_NUMBER;
}

}  // namespace morva::utils
