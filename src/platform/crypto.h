#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "utils/bytes.h"

struct evp_md_ctx_st;

namespace morva::platform {

using Digest = std::array<std::uint8_t, 32>;

/// A SHA-256 that is fed piece by piece.
class Sha256 {
public:
    Sha256();
    void Add(std::string_view bytes);
    Digest Finish();

    static Digest Of(std::string_view bytes);

private:
    std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context;
};

Digest HmacSha256(std::string_view key, std::string_view message);

/// IEEE. Pass the previous result to go on from it.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t previous = 0);

/// The standard alphabet, with padding.
std::string ToBase64(std::string_view bytes);

/// Fit for keys and pass phrases.
utils::Bytes RandomBytes(std::size_t count);

}  // namespace morva::platform
