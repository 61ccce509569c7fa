#include "platform/zip_writer.h"

#include <limits>

#include <sys/stat.h>

#include "platform/crypto.h"
#include "utils/fault.h"

namespace morva::platform {
namespace {

constexpr std::uint64_t maxBytes = std::numeric_limits<std::uint32_t>::max() - 1;
constexpr std::size_t maxCount = std::numeric_limits<std::uint16_t>::max();

void append16(std::string& out, std::size_t value) {
    utils::AppendLittleEndian(out, static_cast<std::uint16_t>(value));
}

void append32(std::string& out, std::uint64_t value) {
    utils::AppendLittleEndian(out, static_cast<std::uint32_t>(value));
}

std::uint32_t dosTime(const Civil& at) {
    const auto year = static_cast<std::uint32_t>(utils::Clamp(at.Year, 1980, 2107) - 1980);
    return year << 25 | at.Month << 21 | at.Day << 16 | at.Hour << 11 | at.Minute << 5 | at.Second / 2;
}

}  // namespace

Result<> ZipWriter::Begin(std::string_view name, std::optional<Civil> modified, unsigned permissions) {
    TRY(endEntry());
    if (name.size() > maxCount) return Fail("zip: the entry's name is too long");
    if (++entryCount > maxCount) return Fail("zip: too many entries");

    entry = {std::string(name), modified ? dosTime(*modified) : 0, permissions, written};
    std::string header = "PK\3\4";
    appendEntryFields(header);
    TRY(emit(header + entry.Name));
    deflater.emplace(Deflater::Framing::Raw, level, [this](std::string_view packed) {
        entry.PackedSize += packed.size();
        return emit(packed);
    });
    return {};
}

Result<> ZipWriter::Write(std::string_view bytes) {
    utils::Assert(deflater.has_value(), "zip: no entry is open");
    entry.Crc = Crc32(bytes, entry.Crc);
    entry.Size += bytes.size();
    if (entry.Size > maxBytes) return Fail("zip: {} is too large", entry.Name);
    return deflater->Write(bytes);
}

Result<> ZipWriter::Finish(std::string_view comment) {
    TRY(endEntry());
    if (comment.size() > maxCount) return Fail("zip: the comment is too long");
    std::string end = "PK\5\6";
    append32(end, 0);  // disk numbers
    append16(end, entryCount);
    append16(end, entryCount);
    append32(end, directory.size());
    append32(end, written);
    append16(end, comment.size());
    return emit(directory + end + std::string(comment));
}

Result<> ZipWriter::emit(std::string_view bytes) {
    written += bytes.size();
    if (written > maxBytes) return Fail("zip: the archive is too large");
    return sink(bytes);
}

Result<> ZipWriter::endEntry() {
    if (!deflater) return {};
    TRY(deflater->Finish());
    deflater.reset();

    constexpr int madeOnUnix = 3 << 8 | 20;
    directory += "PK\1\2";
    append16(directory, madeOnUnix);
    appendEntryFields(directory);
    directory.append(6, '\0');  // comment length, disk number, internal attributes
    append32(directory, (S_IFREG | entry.Permissions) << 16);
    append32(directory, entry.Offset);
    directory += entry.Name;

    std::string descriptor = "PK\7\10";
    append32(descriptor, entry.Crc);
    append32(descriptor, entry.PackedSize);
    append32(descriptor, entry.Size);
    return emit(descriptor);
}

void ZipWriter::appendEntryFields(std::string& header) const {
    constexpr int versionNeeded = 20;
    constexpr int sizesFollowData = 1 << 3;
    constexpr int utf8Name = 1 << 11;
    constexpr int deflated = 8;
    append16(header, versionNeeded);
    append16(header, sizesFollowData | utf8Name);
    append16(header, deflated);
    append32(header, entry.DosTime);
    append32(header, entry.Crc);
    append32(header, entry.PackedSize);
    append32(header, entry.Size);
    append16(header, entry.Name.size());
    append16(header, 0);  // extra field length
}

}  // namespace morva::platform
