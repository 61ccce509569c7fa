#pragma once

// What a backup says about itself, for the operator to see before it is restored.

#include <cstdint>
#include <string>

#include "codec/field.h"
#include "platform/zip_reader.h"
#include "platform/zone.h"

namespace morva::backup {

/// The program that wrote an archive, and the panel it ran on. Kept in the archive's comment, which a restore leaves
/// alone, so that older programs read these archives as before.
struct Origin {
    std::string Version;
    /// The device id that the panel's browsers are told.
    std::string Device;
    /// Unix seconds when the archive was written; 0 for the program's own, which stamps each archive as it writes.
    std::int64_t Made = 0;

    static constexpr auto Fields() {
        return std::tuple{Field(&Origin::Version, "version"), Field(&Origin::Device, "device"),
                          Field(&Origin::Made, "made").OmitEmpty()};
    }
};

struct Facts {
    /// Unix seconds when the backup was made; 0 when it does not say. Its files' own dates tell only when each
    /// setting last changed, which may be weeks before.
    std::int64_t Written = 0;
    std::string Name;
    std::string RoomType;
    std::string OrderNumber;
    /// Empty from a program that did not record its version, or from elsewhere.
    std::string Version;
    /// Whether the archive comes from the panel that asks.
    bool ThisCabinet = false;
    /// Whether it holds recorded data (graphs and log): none while the records were kept in memory only.
    bool History = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&Facts::Written, "written").OmitEmpty(),
                          Field(&Facts::Name, "name").OmitEmpty(),
                          Field(&Facts::RoomType, "roomType").OmitEmpty(),
                          Field(&Facts::OrderNumber, "orderNumber").OmitEmpty(),
                          Field(&Facts::Version, "version").OmitEmpty(),
                          Field(&Facts::ThisCabinet, "thisCabinet"),
                          Field(&Facts::History, "history")};
    }
};

std::string CommentOf(const Origin& origin);

/// What an archive from anybody does not tell, or tells in a form that cannot be read, stays unknown.
Facts ReadFacts(const platform::ZipReader& archive, const Origin& here);

}  // namespace morva::backup
