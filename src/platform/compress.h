#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "utils/bytes.h"

struct z_stream_s;

namespace morva::platform {

/// Compresses what is written to it into a sink, holding only a small window.
class Deflater {
public:
    enum class Framing { Raw, Gzip };

    /// `level` runs from 1 (fastest) to 9 (smallest).
    Deflater(Framing framing, int level, utils::Sink sink);
    ~Deflater();

    Result<> Write(std::string_view bytes);
    Result<> Finish();

private:
    Result<> run(std::string_view bytes, int flush);

    std::unique_ptr<z_stream_s> stream;
    utils::Sink sink;
};

std::string Gzip(std::string_view bytes, int level);
std::string Brotli(std::string_view bytes, int quality);

}  // namespace morva::platform
