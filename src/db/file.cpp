/*
 * Checks a database file before SQLite opens it, and moves or removes it along with its
 * companions. CheckFile reads the header through a descriptor of its own, then compares the file's
 * length with it and looks at the first freelist page; VerifyFile goes on to open the file in a
 * store. Failures built by corrupt() mark damaged content, while read errors stay ordinary, and
 * callers tell the two apart by that.
 */
#include "db/file.h"

#include <algorithm>
#include <array>
#include <bit>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "db/errors.h"
#include "db/store.h"
#include "files/corrupt.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::db {
namespace {

constexpr std::array<std::string_view, 3> companionSuffixes{"-wal", "-shm", "-journal"};

template <class... Args>
Failure corrupt(fmt::format_string<Args...> format, Args&&... args) {
    return Fail(CorruptError(fmt::format(format, std::forward<Args>(args)...)));
}

// Any error counts as 0, so a missing file and an empty one look the same to callers.
std::uint64_t sizeOf(const Path& path) {
    std::error_code missing;
    const std::uintmax_t size = std::filesystem::file_size(path, missing);
    return missing ? 0 : size;
}

// The result is shorter than `count` when the file ends early, so callers must check its size
// before decoding fields.
Result<utils::Bytes> readAt(const utils::File& file, const Path& path, std::uint64_t offset, std::size_t count) {
    utils::Bytes bytes(count);
    const ssize_t got = ::pread(file.Fd(), bytes.data(), count, static_cast<off_t>(offset));
    if (got < 0) return FailErrno("read", path.native());
    bytes.resize(got);
    return bytes;
}

/// The fields of SQLite's file header that the check needs. Pages count from 1.
struct Header {
    static constexpr std::size_t Size = 100;

    std::uint64_t PageSize = 0;
    std::uint64_t PageCount = 0;
    /// 0 when no page is free.
    std::uint64_t FreelistPage = 0;
};

Result<Header> parseHeader(utils::ByteView bytes) {
    using namespace std::string_view_literals;
    if (bytes.size() < Header::Size) return corrupt("cannot read meta pages: unexpected EOF");

    const std::uint32_t storedSize = utils::ReadBigEndian<std::uint16_t>(bytes, 16);
    // The field has 16 bits and cannot hold 65536, which SQLite stores as 1.
    const Header header{.PageSize = storedSize == 1 ? 65536 : storedSize,
                        .PageCount = utils::ReadBigEndian<std::uint32_t>(bytes, 28),
                        .FreelistPage = utils::ReadBigEndian<std::uint32_t>(bytes, 32)};
    // The write and read format versions: 1 stands for a rollback journal, 2 for a write-ahead
    // log.
    const bool knownFormat = bytes[18] <= 2 && bytes[19] <= 2;
    // The sv literal keeps the terminating zero, which is the last of the signature's 16 bytes.
    if (!utils::BytesToString(bytes).starts_with("SQLite format 3\0"sv) || !knownFormat || header.PageSize < 512 ||
        !std::has_single_bit(header.PageSize)) {
        return corrupt("no valid meta page");
    }
    return header;
}

Result<> validateFreelistPage(const utils::File& file, const Path& path, const Header& header) {
    const std::uint64_t page = header.FreelistPage;
    if (page == 0) return {};
    if (page > header.PageCount) return corrupt("freelist page {} is beyond the last page {}", page, header.PageCount);

    // It begins with the number of the next such page and its count of entries, where other pages have their flags.
    const utils::Bytes start = TRY(readAt(file, path, (page - 1) * header.PageSize, 8));
    if (start.size() < 8) return corrupt("freelist page {} lies past the end of the file", page);
    const std::uint64_t next = utils::ReadBigEndian<std::uint32_t>(start, 0);
    const std::uint64_t entries = utils::ReadBigEndian<std::uint32_t>(start, 4);
    // Entries are four bytes each, after the two fields read here: a page of 4096 bytes has room
    // for 1024 - 2 = 1022. The minimum page size of 512 keeps the subtraction from wrapping.
    if (next > header.PageCount || entries > header.PageSize / 4 - 2) {
        return corrupt("page {} is not a freelist page (flags 0x{:02x})", page, start[0]);
    }
    return {};
}

}  // namespace

Path LogOf(const Path& database) {
    return Path(database).concat("-wal");
}

bool IsCompanion(std::string_view name) {
    // The database's own name leaves an empty suffix, which matches none; "morva.db-wal" leaves
    // "-wal" and does.
    return name.starts_with(FileName) && std::ranges::count(companionSuffixes, name.substr(FileName.size())) > 0;
}

Result<> CheckFile(const Path& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const auto file = utils::File::Open(path, O_RDONLY | O_NONBLOCK);
    if (!file) return file.error().IsNotFound() ? Result<>() : Fail(file.error());
    // Not corrupt, so left as it is: the records are kept in memory until a start finds a database file there.
    if (struct stat about{}; ::fstat(file->Fd(), &about) != 0 || !S_ISREG(about.st_mode))
        return Fail("{} is not a regular file", utils::Quote(path.native()));

    const utils::Bytes start = TRY(readAt(*file, path, 0, Header::Size));
    if (start.empty()) return {};
    const Header header = TRY(parseHeader(start));

    // A power cut during a checkpoint leaves a file that is whole only together with its log.
    if (sizeOf(LogOf(path)) > 0) return {};

    const std::uint64_t size = sizeOf(path);
    // Ten pages of 4096 bytes need 40960. A longer file passes, as just a shortfall proves that
    // pages are lost.
    const std::uint64_t needed = header.PageCount * header.PageSize;
    if (size < needed) {
        return corrupt("file is {} bytes but its {} pages of {} bytes need {}", size, header.PageCount, header.PageSize,
                       needed);
    }
    return validateFreelistPage(*file, path, header);
}

Result<> VerifyFile(const Path& path) {
    // CheckFile lets a missing or empty file pass, and here that must count as a failure.
    if (sizeOf(path) == 0) return corrupt("no valid meta page");
    TRY(CheckFile(path));
    // CheckFile has closed its descriptor by now; closing it while the store is open would drop
    // the store's lock.
    Store store;
    TRY(store.Open(path));
    return store.Verify();
}

void Quarantine(const Path& path, const platform::Clock& clock) {
    const Path kept = files::CorruptName(path, clock);
    if (const auto moved = utils::Rename(path, kept); !moved) {
        Logf("[db] Could not preserve corrupt database, removing it: {}", moved.error());
        std::ignore = RemoveDatabase(path);
        return;
    }
    // The companions take the new name too, so that the log still belongs to the file it was
    // written for.
    for (const std::string_view suffix : companionSuffixes) {
        // As a rule there is none.
        std::ignore = utils::Rename(Path(path).concat(suffix), Path(kept).concat(suffix));
    }
    Logf("[db] Corrupt database preserved as {}", kept);
}

Result<> RemoveCompanions(const Path& path) {
    for (const std::string_view suffix : companionSuffixes) TRY(utils::RemoveFile(Path(path).concat(suffix)));
    return {};
}

Result<> RemoveDatabase(const Path& path) {
    // The database goes last: if a companion cannot be removed, TRY returns early and the file
    // itself stays.
    TRY(RemoveCompanions(path));
    return utils::RemoveFile(path);
}

}  // namespace morva::db
