#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

#include "utils/bytes.h"
#include "utils/result.h"

namespace morva {

using Path = std::filesystem::path;

namespace utils {

/// Appended to a file's path while its new content is being written.
inline constexpr std::string_view TempSuffix = ".$$$";

/// Owns a file descriptor.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd(other.Release()) {}
    Descriptor& operator=(Descriptor other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor();

    int Get() const { return fd; }
    int Release() { return std::exchange(fd, -1); }
    explicit operator bool() const { return fd >= 0; }

private:
    int fd = -1;
};

/// An open file whose failures name its path.
class File {
public:
    /// open(2), always close-on-exec.
    static Result<File> Open(const Path& path, int flags, mode_t mode = 0666);

    File(Descriptor descriptor, Path path) : descriptor(std::move(descriptor)), path(std::move(path)) {}

    /// The number of bytes read; 0 at the end.
    Result<std::size_t> Read(std::span<char> buffer);
    /// Hands the rest of the file to `sink`, piece by piece.
    Result<> CopyTo(const Sink& sink);
    /// Writes all of it or fails.
    Result<> Write(std::string_view bytes);
    Result<> Sync();
    Result<> Close();

    int Fd() const { return descriptor.Get(); }

private:
    Descriptor descriptor;
    Path path;
};

bool Exists(const Path& path);

/// Far more than any file that the program reads whole, and far less than what would exhaust its memory.
inline constexpr std::size_t ReadLimit = 64 << 20;

/// Reads a regular file whole. Anything else is refused at once, without waiting for a writer or reading without end:
/// a FIFO, a device (through a symlink too) and a file larger than `limit` fail as IsNoFileContent says.
Result<std::string> ReadFile(const Path& path, std::size_t limit = ReadLimit);

/// Opens a regular file to read it piece by piece, and refuses anything else at once, as ReadFile does.
Result<File> OpenForReading(const Path& path);

/// Whether the failure was that the path holds no content that a reader could use: not a regular file, or too large.
/// The disk is not at fault then, and nothing is lost by writing a new file in its place.
bool IsNoFileContent(const Error& error);

/// The content without the white space around it; empty if it cannot be read. For /proc, /sys and markers.
std::string ReadTrimmed(const Path& path);

/// Writes in place, without a sync. For /sys and markers; whatever must survive a power cut goes through WriteViaTemp.
Result<> WriteFile(const Path& path, std::string_view content, mode_t mode = 0644);

/// Replaces a file so that a power cut leaves either the old content or the new, whole.
Result<> WriteViaTemp(const Path& path, mode_t mode, const std::function<Result<>(File&)>& write);
Result<> WriteViaTemp(const Path& path, mode_t mode, std::string_view content);

Result<> CopyFile(const Path& source, const Path& destination);
Result<> Rename(const Path& from, const Path& to);

/// A file that is already gone is no failure.
Result<> RemoveFile(const Path& path);

/// With its missing parents, permissions 0755.
Result<> MakeDirectories(const Path& path);

/// Makes the creations, renames and removals in a directory survive a power cut.
Result<> SyncDirectory(const Path& directory);

}  // namespace utils
}  // namespace morva

template <>
struct fmt::formatter<morva::Path> {
    constexpr auto parse(format_parse_context& context) { return context.begin(); }
    auto format(const morva::Path& path, format_context& context) const {
        return fmt::format_to(context.out(), "{}", path.native());
    }
};
