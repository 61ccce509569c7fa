#include "platform/zip_reader.h"

#include <algorithm>
#include <array>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include "utils/lifetime.h"
#include "utils/text.h"

namespace morva::platform {
namespace {

Failure failure(zip_error_t* error) {
    if (zip_error_code_zip(error) == ZIP_ER_NOZIP) return Fail("zip: not a valid zip file");
    return Fail("zip: {}", zip_error_strerror(error));
}

/// `makeSource` gives null, and fills in the error, when it fails.
template <class MakeSource>
Result<zip_t*> openFrom(MakeSource makeSource) {
    zip_error_t error;
    zip_error_init(&error);
    const utils::OnExit release([&] { zip_error_fini(&error); });

    zip_source_t* source = makeSource(&error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (archive) return archive;
    zip_source_free(source);
    return failure(&error);
}

/// libzip reads the stored wall time as one of the process's zone; reading it back in that zone gives it as stored.
std::optional<Civil> modifiedOf(const zip_stat_t& about) {
    std::tm local{};
    if ((about.valid & ZIP_STAT_MTIME) == 0 || !::localtime_r(&about.mtime, &local)) return std::nullopt;
    return Civil{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

mode_t modeOf(zip_t* archive, std::uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
    return system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
}

}  // namespace

ZipReader::ZipReader(zip* opened) : archive(opened, zip_discard) {
    for (zip_int64_t index = 0; index < zip_get_num_entries(opened, 0); ++index) {
        zip_stat_t about;
        if (zip_stat_index(opened, index, ZIP_FL_ENC_RAW, &about) != 0) continue;
        entries.push_back({about.name, about.size, modeOf(opened, index), about.index, modifiedOf(about)});
    }
}

Result<ZipReader> ZipReader::Open(const Path& path) {
    // Opening a pipe of that name would otherwise wait for ever.
    return Open(TRY(utils::File::Open(path, O_RDONLY | O_NONBLOCK)));
}

Result<ZipReader> ZipReader::Open(const utils::File& file) {
    struct stat about{};
    if (::fstat(file.Fd(), &about) != 0 || !S_ISREG(about.st_mode)) return Fail("zip: not a valid zip file");

    utils::Descriptor own(::fcntl(file.Fd(), F_DUPFD_CLOEXEC, 0));
    FILE* stream = own ? ::fdopen(own.Get(), "rb") : nullptr;
    if (!stream) return FailErrno("open", "zip archive");
    own.Release();

    return ZipReader(TRY(openFrom([&](zip_error_t* error) {
        zip_source_t* source = zip_source_filep_create(stream, 0, -1, error);
        if (!source) std::fclose(stream);
        return source;
    })));
}

Result<ZipReader> ZipReader::OfBytes(std::string_view bytes) {
    return ZipReader(TRY(
        openFrom([&](zip_error_t* error) { return zip_source_buffer_create(bytes.data(), bytes.size(), 0, error); })));
}

const ZipReader::Entry* ZipReader::Find(std::string_view name) const {
    const auto found = std::ranges::find(entries, name, &Entry::Name);
    return found == entries.end() ? nullptr : &*found;
}

std::string ZipReader::Comment() const {
    int length = 0;
    const char* comment = zip_get_archive_comment(archive.get(), &length, ZIP_FL_ENC_RAW);
    return comment && length > 0 ? std::string(comment, length) : std::string();
}

Result<> ZipReader::Read(const Entry& entry, const utils::Sink& sink) const {
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(archive.get(), entry.Index, 0),
                                                                 zip_fclose);
    if (!file) return failure(zip_get_error(archive.get()));

    std::array<char, 32 * 1024> buffer;
    for (std::uint64_t total = 0;;) {
        const zip_int64_t count = zip_fread(file.get(), buffer.data(), buffer.size());
        if (count < 0) return failure(zip_file_get_error(file.get()));
        total += count;
        if (count == 0 ? total != entry.Size : total > entry.Size) {
            return Fail("zip: {} is not of the size that it claims", utils::Quote(entry.Name));
        }
        if (count == 0) return {};
        TRY(sink({buffer.data(), static_cast<std::size_t>(count)}));
    }
}

Result<std::string> ZipReader::ReadAll(const Entry& entry, std::uint64_t maxBytes) const {
    if (entry.Size > maxBytes) return Fail("zip: {} exceeds size limit ({} bytes)", utils::Quote(entry.Name), maxBytes);
    std::string content;
    content.reserve(entry.Size);
    TRY(Read(entry, utils::AppendTo(content)));
    return content;
}

}  // namespace morva::platform
