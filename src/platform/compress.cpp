#include "platform/compress.h"

#include <array>

#include <brotli/encode.h>
#define ZLIB_CONST
#include <zlib.h>

#include "utils/fault.h"

namespace morva::platform {

Deflater::Deflater(Framing framing, int level, utils::Sink sink)
    : stream(std::make_unique<z_stream>()), sink(std::move(sink)) {
    constexpr int defaultMemoryLevel = 8;
    const int window = framing == Framing::Gzip ? MAX_WBITS + 16 : -MAX_WBITS;
    const int status = deflateInit2(stream.get(), level, Z_DEFLATED, window, defaultMemoryLevel, Z_DEFAULT_STRATEGY);
    utils::Assert(status == Z_OK, "deflate could not start: {}", status);
}

Deflater::~Deflater() {
    deflateEnd(stream.get());
}

Result<> Deflater::Write(std::string_view bytes) {
    return run(bytes, Z_NO_FLUSH);
}

Result<> Deflater::Finish() {
    return run({}, Z_FINISH);
}

Result<> Deflater::run(std::string_view bytes, int flush) {
    std::array<std::uint8_t, 32 * 1024> buffer;
    stream->next_in = utils::StringToBytes(bytes).data();
    stream->avail_in = bytes.size();
    do {
        stream->next_out = buffer.data();
        stream->avail_out = buffer.size();
        utils::Assert(deflate(stream.get(), flush) != Z_STREAM_ERROR, "deflate was used after its end");
        const std::size_t made = buffer.size() - stream->avail_out;
        if (made > 0) TRY(sink(utils::BytesToString({buffer.data(), made})));
    } while (stream->avail_out == 0);
    return {};
}

std::string Gzip(std::string_view bytes, int level) {
    std::string packed;
    Deflater deflater(Deflater::Framing::Gzip, level, utils::AppendTo(packed));
    utils::Must(deflater.Write(bytes));
    utils::Must(deflater.Finish());
    return packed;
}

std::string Brotli(std::string_view bytes, int quality) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    utils::Bytes packed(size);
    const bool done = BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                            utils::StringToBytes(bytes).data(), &size, packed.data());
    utils::Assert(done, "Brotli failed");
    return std::string(utils::BytesToString({packed.data(), size}));
}

}  // namespace morva::platform
