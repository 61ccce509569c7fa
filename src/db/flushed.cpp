#include "db/flushed.h"

#include <algorithm>

#include <fcntl.h>

#include "db/errors.h"
#include "db/file.h"
#include "platform/compress.h"
#include "platform/file_time.h"
#include "platform/gunzip.h"
#include "utils/log.h"

namespace morva::db {
namespace {

/// The newest records are in the log, not in the file.
std::optional<platform::Timestamp> lastWritten(const Path& database) {
    const auto file = platform::ModifiedAt(database);
    return file ? std::max(file, platform::ModifiedAt(LogOf(database))) : std::nullopt;
}

bool isSound(const Path& database) {
    // A full RAM disk may keep it from being read just now, which says nothing against it.
    const Result<> verified = VerifyFile(database);
    return verified || !IsCorrupt(verified.error());
}

Result<> replace(const Path& target, const std::function<Result<>(const utils::Sink&)>& produce) {
    return utils::WriteViaTemp(target, 0666, [&](utils::File& file) -> Result<> {
        TRY(produce([&](std::string_view piece) { return file.Write(piece); }));
        return RemoveCompanions(target);
    });
}

Result<> copyPlain(const Path& plain, const Path& target) {
    // Opening and closing it moves what a crash has left in its log into the file.
    if (utils::Exists(LogOf(plain))) std::ignore = Store().Open(plain);
    utils::File source = TRY(utils::OpenForReading(plain));
    return replace(target, [&](const utils::Sink& sink) { return source.CopyTo(sink); });
}

}  // namespace

Result<std::uint64_t> FlushCompressed(DB& database, const Path& directory) {
    constexpr int defaultLevel = 6;
    if (!database.IsOpen()) return Fail(ClosedError());

    std::uint64_t size = 0;
    TRY(utils::WriteViaTemp(directory / FlushedName, 0666, [&](utils::File& file) -> Result<> {
        platform::Deflater gzip(platform::Deflater::Framing::Gzip, defaultLevel, [&](std::string_view packed) {
            size += packed.size();
            return file.Write(packed);
        });
        TRY(database.WriteSnapshot([&](std::string_view piece) { return gzip.Write(piece); }));
        return gzip.Finish();
    }));
    if (const auto removed = RemoveDatabase(directory / FileName); !removed) {
        Logf("[db] Could not remove the uncompressed database: {}", removed.error());
    }
    return size;
}

Result<> LoadFlushed(const Path& directory, const Path& target, const platform::Clock& clock) {
    const Path plain = directory / FileName;
    const Path compressed = directory / FlushedName;
    std::ignore = utils::RemoveFile(Path(compressed).concat(utils::TempSuffix));
    std::ignore = utils::RemoveFile(Path(plain).concat(".$"));

    // An absent time compares as older than any other.
    const auto plainTime = lastWritten(plain);
    const auto compressedTime = platform::ModifiedAt(compressed);
    if (!plainTime && !compressedTime) return {};
    // The RAM disk outlives a crash of the service, with up to a quarter of an hour that was never flushed.
    if (lastWritten(target) >= std::max(plainTime, compressedTime) && isSound(target)) return {};

    if (compressedTime > plainTime) {
        const Result<> unpacked =
            replace(target, [&](const utils::Sink& sink) { return platform::Gunzip(compressed, sink); });
        if (unpacked) return {};

        const bool damaged = unpacked.error().Is(std::errc::bad_message);
        if (damaged) {
            Logf("[db] Flushed database {} is unusable ({})", compressed, unpacked.error());
            Quarantine(compressed, clock);
        }
        if (!damaged || !plainTime) return Wrap(unpacked.error(), "unpacking {}", compressed);
    }
    return copyPlain(plain, target);
}

}  // namespace morva::db
