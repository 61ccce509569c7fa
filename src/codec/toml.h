#pragma once

#include <string>
#include <string_view>

#include "codec/convert.h"
#include "utils/file.h"

namespace morva::codec {

/// Dates and times come as their text.
Result<Value> ParseToml(std::string_view text);

/// Keys in their order, two spaces of indent per level. TOML has no null: such members are left out.
Result<std::string> WriteToml(const Value& table);

/// Replaces the file atomically, and logs a failure besides returning it.
Result<> SaveTomlValue(const Path& path, const Value& table);

template <class T>
Result<std::string> ToToml(const T& source) {
    return WriteToml(Encode(source, Format::Toml));
}

/// Reads over the present content of `target`; see Decode.
template <class T>
Result<> FromToml(std::string_view text, T& target) {
    return Decode(TRY(ParseToml(text)), target, Format::Toml);
}

template <class T>
Result<> DecodeTomlFile(const Path& path, T& target) {
    return FromToml(TRY(utils::ReadFile(path)), target);
}

template <class T>
Result<> SafeSaveToml(const Path& path, const T& source) {
    return SaveTomlValue(path, Encode(source, Format::Toml));
}

}  // namespace morva::codec
