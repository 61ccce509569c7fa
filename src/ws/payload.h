#pragma once

#include <string>

#include "codec/json.h"
#include "utils/bytes.h"

namespace morva::ws {

/// A result or a stream item, encoded once however many clients get it.
struct Payload {
    enum class Kind { Nothing, Json, Binary };

    Kind Is = Kind::Nothing;
    std::string Data;
};

Result<Payload> JsonPayload(const codec::Value& value);

/// utils::Bytes travel as a binary frame, everything else as JSON.
template <class T>
Result<Payload> ToPayload(const T& value) {
    if constexpr (std::same_as<T, utils::Bytes>) {
        return Payload{Payload::Kind::Binary, std::string(utils::BytesToString(value))};
    } else if constexpr (std::same_as<T, Payload>) {
        return value;
    } else {
        return JsonPayload(codec::Encode(value));
    }
}

}  // namespace morva::ws
