#pragma once

#include "utils/bytes.h"
#include "utils/file.h"

namespace morva::platform {

/// Streams the unpacked content of a gzip file. Only a damaged stream fails with the code bad_message.
Result<> Gunzip(const Path& path, const utils::Sink& sink);

}  // namespace morva::platform
