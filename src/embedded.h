#pragma once

// What the build puts into the program.

#include "utils/embedded.h"

namespace morva {

/// The web interface.
utils::EmbeddedTree WebsiteFiles();

/// One backup archive for each cabinet family.
utils::EmbeddedTree FactoryDefaults();

}  // namespace morva
