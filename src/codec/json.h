#pragma once

#include <string>
#include <string_view>

#include "codec/convert.h"

namespace morva::codec {

/// A failure's text never quotes the input, which may hold a pass phrase.
Result<Value> ParseJson(std::string_view text);

/// The same, but NaN, Infinity, -Infinity and numbers beyond a double's range, which are no JSON, are read as the
/// numbers that they spell. For a reader that refuses them with a reason, where the whole text must not fail.
Result<Value> ParseJsonLeniently(std::string_view text);

/// Without any white space.
Result<std::string> WriteJson(const Value& value);

template <class T>
Result<std::string> ToJson(const T& source) {
    return WriteJson(Encode(source, Format::Json));
}

/// Reads over the present content of `target`; see Decode.
template <class T>
Result<> FromJson(std::string_view text, T& target) {
    return Decode(TRY(ParseJson(text)), target, Format::Json);
}

template <class T>
Result<T> FromJson(std::string_view text) {
    T target{};
    TRY(FromJson(text, target));
    return target;
}

}  // namespace morva::codec
