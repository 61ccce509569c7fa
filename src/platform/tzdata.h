#pragma once

#include <map>
#include <set>
#include <string>

namespace morva::platform {

using ZonesByAbbreviation = std::map<std::string, std::set<std::string>>;

/// The system's time zones, under each abbreviation that they use nowadays, such as "CET" and "CEST". It reads a few
/// hundred small files, so it is not for the dispatcher.
ZonesByAbbreviation GetTimezones();

}  // namespace morva::platform
