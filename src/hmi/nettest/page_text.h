#pragma once

#include <string>
#include <string_view>

namespace morva::hmi::nettest {

/// What a person would read on a page, as one short line: a web filter's page often says why it has blocked us.
/// It takes time in proportion to the page's length, whatever is on it.
std::string PageText(std::string_view body);

}  // namespace morva::hmi::nettest
