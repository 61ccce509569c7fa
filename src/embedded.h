#pragma once

// What the build puts into the program.

#include "utils/embedded.h"

namespace morva {

/// The web interface.
utils::EmbeddedTree WebsiteFiles();

}  // namespace morva
