#pragma once

// CSV as spreadsheet programs want it: ";" between the fields, and the reader's own decimal separator.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zone.h"
#include "utils/file.h"

namespace morva::hmi::csv {

/// Without it spreadsheet programs do not take the file for UTF-8.
inline constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
inline constexpr const char* TimePattern = "%Y-%m-%d %H:%M:%S";

/// ',' or '.', from the query parameter "decsep" or else the header "Accept-Language".
char LocaleDecimalSep(std::string_view asked, std::string_view acceptLanguage);

void AppendTime(std::string& line, const platform::Zone& zone, std::int64_t unixSeconds);

/// Two decimals; nothing for a missing value.
void AppendFloat(std::string& line, double value, char decimalSep);

/// In quotes if it needs them.
void AppendField(std::string& line, std::string_view field);

/// With its line breaks turned into blanks.
std::string OneLine(std::string_view text);

/// Free text as a field: on one line, and in quotes if it holds either separator.
std::string Escape(std::string_view text);

/// Reads a comma-separated file record by record, passing over empty lines. `take` gets null for a malformed record,
/// and returns whether to go on.
Result<> ReadFile(utils::File& file, const std::function<bool(const std::vector<std::string>* record)>& take);

}  // namespace morva::hmi::csv
