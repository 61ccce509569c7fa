#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/compress.h"
#include "platform/zone.h"

namespace morva::platform {

/// Writes a zip archive front to back into a sink that cannot seek, such as a download; libzip needs one that can.
/// No entry is held whole. The archive is limited to 4 GiB and 65,535 entries.
class ZipWriter {
public:
    /// `level` is Deflate's.
    explicit ZipWriter(utils::Sink sink, int level = 6) : sink(std::move(sink)), level(level) {}

    /// Ends the previous entry and begins the next.
    Result<> Begin(std::string_view name, std::optional<Civil> modified = std::nullopt, unsigned permissions = 0644);
    Result<> Write(std::string_view bytes);
    /// Without it the archive is not readable. The comment is the archive's own, beside its entries.
    Result<> Finish(std::string_view comment = {});

private:
    struct Entry {
        std::string Name;
        std::uint32_t DosTime = 0;
        unsigned Permissions = 0;
        std::uint64_t Offset = 0;
        std::uint32_t Crc = 0;
        std::uint64_t PackedSize = 0;
        std::uint64_t Size = 0;
    };

    Result<> emit(std::string_view bytes);
    Result<> endEntry();
    void appendEntryFields(std::string& header) const;

    utils::Sink sink;
    int level;
    std::uint64_t written = 0;
    std::size_t entryCount = 0;
    Entry entry;
    std::optional<Deflater> deflater;  // empty: no entry is open
    std::string directory;
};

}  // namespace morva::platform
