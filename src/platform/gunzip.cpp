#include "platform/gunzip.h"

#include <array>

#include <fcntl.h>
#define ZLIB_CONST
#include <zlib.h>

#include "utils/lifetime.h"

namespace morva::platform {
namespace {

Failure damaged(std::string_view cause) {
    return Fail(Error{fmt::format("gzip: {}", cause), std::make_error_code(std::errc::bad_message)});
}

}  // namespace

Result<> Gunzip(const Path& path, const utils::Sink& sink) {
    utils::File file = TRY(utils::OpenForReading(path));

    z_stream stream{};
    if (inflateInit2(&stream, MAX_WBITS + 16) != Z_OK) return Fail("gzip: out of memory");
    const utils::OnExit release([&] { inflateEnd(&stream); });

    int status = Z_OK;
    std::array<std::uint8_t, 32 * 1024> buffer;
    TRY(file.CopyTo([&](std::string_view piece) -> Result<> {
        stream.next_in = utils::StringToBytes(piece).data();
        stream.avail_in = piece.size();
        do {
            stream.next_out = buffer.data();
            stream.avail_out = buffer.size();
            status = inflate(&stream, Z_NO_FLUSH);
            if (status == Z_MEM_ERROR) return Fail("gzip: out of memory");
            if (status == Z_DATA_ERROR) return damaged(stream.msg);
            TRY(sink(utils::BytesToString({buffer.data(), buffer.size() - stream.avail_out})));
        } while (stream.avail_out == 0);
        return {};
    }));
    if (status != Z_STREAM_END) return damaged("unexpected EOF");
    return {};
}

}  // namespace morva::platform
