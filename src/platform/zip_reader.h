#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zone.h"
#include "utils/bytes.h"
#include "utils/file.h"

struct zip;

namespace morva::platform {

/// A zip archive that may come from anybody. Used from one thread at a time.
class ZipReader {
public:
    struct Entry {
        /// As stored.
        std::string Name;
        /// Unpacked. Reading never gives more than this.
        std::uint64_t Size = 0;
        /// Type and permission bits; 0 where the archive has none.
        mode_t Mode = 0;
        std::uint64_t Index = 0;
        /// A wall time in the zone of whoever wrote it, which the archive does not name.
        std::optional<Civil> Modified;
    };

    static Result<ZipReader> Open(const Path& path);
    static Result<ZipReader> Open(const utils::File& file);
    /// The bytes must outlive the reader.
    static Result<ZipReader> OfBytes(std::string_view bytes);

    /// In the order of the archive's directory.
    const std::vector<Entry>& Entries() const { return entries; }
    /// Null when there is none.
    const Entry* Find(std::string_view name) const;
    /// The archive's own comment, empty when it has none.
    std::string Comment() const;

    /// Streams the content. A wrong checksum shows only at its end.
    Result<> Read(const Entry& entry, const utils::Sink& sink) const;
    Result<std::string> ReadAll(const Entry& entry, std::uint64_t maxBytes) const;

private:
    explicit ZipReader(zip* opened);

    std::shared_ptr<zip> archive;
    std::vector<Entry> entries;
};

}  // namespace morva::platform
