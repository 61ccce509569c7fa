#pragma once

#include <cstdint>
#include <string>

#include "codec/field.h"

namespace morva::dtos {

/// An entry of the event log.
struct Event {
    std::int64_t Timestamp = 0;  // Unix seconds
    std::string Type;
    std::string Details;

    static constexpr auto Fields() {
        return std::tuple{Field(&Event::Timestamp, "ts"), Field(&Event::Type, "ty"),
                          Field(&Event::Details, "d").OmitEmpty()};
    }
};

}  // namespace morva::dtos
