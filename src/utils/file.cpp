#include "utils/file.h"

#include <array>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/text.h"

namespace morva::utils {
namespace {

constexpr int replaceContent = O_WRONLY | O_CREAT | O_TRUNC;
// What a read answers for a FIFO, a device or a socket.
constexpr std::errc noFileContent = std::errc::not_supported;

}  // namespace

Descriptor::~Descriptor() {
    if (fd >= 0) ::close(fd);
}

Result<File> File::Open(const Path& path, int flags, mode_t mode) {
    // The kernel would stop at the NUL and open another file than the one that was checked.
    if (path.native().find('\0') != std::string::npos) {
        return FailSystem(std::make_error_code(std::errc::invalid_argument), "open", Quote(path.native()));
    }
    Descriptor descriptor(TEMP_FAILURE_RETRY(::open(path.c_str(), flags | O_CLOEXEC, mode)));
    if (!descriptor) return FailErrno("open", path.native());
    return File(std::move(descriptor), path);
}

Result<std::size_t> File::Read(std::span<char> buffer) {
    const ssize_t count = TEMP_FAILURE_RETRY(::read(Fd(), buffer.data(), buffer.size()));
    if (count < 0) return FailErrno("read", path.native());
    return static_cast<std::size_t>(count);
}

Result<> File::CopyTo(const Sink& sink) {
    std::array<char, 32 * 1024> buffer;
    while (const std::size_t count = TRY(Read(buffer))) TRY(sink({buffer.data(), count}));
    return {};
}

Result<> File::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = TEMP_FAILURE_RETRY(::write(Fd(), bytes.data(), bytes.size()));
        if (count < 0) return FailErrno("write", path.native());
        bytes.remove_prefix(count);
    }
    return {};
}

Result<> File::Sync() {
    if (::fsync(Fd()) != 0) return FailErrno("sync", path.native());
    return {};
}

Result<> File::Close() {
    if (::close(descriptor.Release()) != 0) return FailErrno("close", path.native());
    return {};
}

Result<File> OpenForReading(const Path& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    File file = TRY(File::Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    struct stat about{};
    if (::fstat(file.Fd(), &about) != 0) return FailErrno("stat", path.native());
    // A folder is left to read(2), which answers EISDIR: the disk may still hold a file there that cannot be reached.
    if (!S_ISREG(about.st_mode) && !S_ISDIR(about.st_mode)) {
        return Failure(
            Error{fmt::format("{} is not a regular file", Quote(path.native())), std::make_error_code(noFileContent)});
    }
    return file;
}

bool Exists(const Path& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

Result<std::string> ReadFile(const Path& path, std::size_t limit) {
    File file = TRY(OpenForReading(path));
    std::string content;
    TRY(file.CopyTo([&](std::string_view piece) -> Result<> {
        // Counted as read, since a file may grow while it is read, and /proc reports no size.
        if (piece.size() > limit - content.size()) {
            return Failure(Error{fmt::format("{} is larger than {} bytes", Quote(path.native()), limit),
                                 std::make_error_code(std::errc::file_too_large)});
        }
        content.append(piece);
        return {};
    }));
    return content;
}

bool IsNoFileContent(const Error& error) {
    return error.Is(noFileContent) || error.Is(std::errc::file_too_large);
}

std::string ReadTrimmed(const Path& path) {
    return std::string(Trim(ReadFile(path).value_or("")));
}

Result<> WriteFile(const Path& path, std::string_view content, mode_t mode) {
    // A marker that is a FIFO would wait for a reader that never comes.
    File file = TRY(File::Open(path, replaceContent | O_NONBLOCK, mode));
    TRY(file.Write(content));
    return file.Close();
}

Result<> WriteViaTemp(const Path& path, mode_t mode, const std::function<Result<>(File&)>& write) {
    const Path temp = Path(path).concat(TempSuffix);
    // Nor would a FIFO left in its place.
    File file = TRY(File::Open(temp, replaceContent | O_NONBLOCK, mode));

    Result<> result = write(file);
    if (result) result = file.Sync();
    if (result) result = file.Close();
    if (result) result = Rename(temp, path);
    if (!result) {
        ::unlink(temp.c_str());
        return result;
    }
    // The new content is in place either way, and not every file system can sync a directory.
    std::ignore = SyncDirectory(path.has_parent_path() ? path.parent_path() : ".");
    return {};
}

Result<> WriteViaTemp(const Path& path, mode_t mode, std::string_view content) {
    return WriteViaTemp(path, mode, [&](File& file) { return file.Write(content); });
}

Result<> CopyFile(const Path& source, const Path& destination) {
    File from = TRY(OpenForReading(source));
    return WriteViaTemp(destination, 0666,
                        [&](File& to) { return from.CopyTo([&](std::string_view piece) { return to.Write(piece); }); });
}

Result<> Rename(const Path& from, const Path& to) {
    const std::string subject = fmt::format("{} {}", from, to);
    if (::rename(from.c_str(), to.c_str()) != 0) return FailErrno("rename", subject);
    return {};
}

Result<> RemoveFile(const Path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return FailErrno("remove", path.native());
    return {};
}

Result<> MakeDirectories(const Path& path) {
    Path reached;
    for (const Path& name : path) {
        reached /= name;
        std::error_code ignored;
        if (std::filesystem::is_directory(reached, ignored)) continue;
        if (::mkdir(reached.c_str(), 0755) == 0) continue;
        // Another thread may have made it meanwhile.
        const Failure failure = FailErrno("mkdir", reached.native());
        if (!std::filesystem::is_directory(reached, ignored)) return failure;
    }
    return {};
}

Result<> SyncDirectory(const Path& directory) {
    return TRY(File::Open(directory, O_RDONLY | O_DIRECTORY)).Sync();
}

}  // namespace morva::utils
