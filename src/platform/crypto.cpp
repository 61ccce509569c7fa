#include "platform/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <zlib.h>

#include "utils/fault.h"

namespace morva::platform {

using utils::Assert;
using utils::StringToBytes;

Sha256::Sha256() : context(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    Assert(context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1, "SHA-256 is not available");
}

void Sha256::Add(std::string_view bytes) {
    Assert(EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) == 1, "SHA-256 failed");
}

Digest Sha256::Finish() {
    Digest digest{};
    Assert(EVP_DigestFinal_ex(context.get(), digest.data(), nullptr) == 1, "SHA-256 failed");
    return digest;
}

Digest Sha256::Of(std::string_view bytes) {
    Sha256 hash;
    hash.Add(bytes);
    return hash.Finish();
}

Digest HmacSha256(std::string_view key, std::string_view message) {
    Digest digest{};
    const auto* made = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), StringToBytes(message).data(),
                            message.size(), digest.data(), nullptr);
    Assert(made != nullptr, "HMAC-SHA256 failed");
    return digest;
}

std::uint32_t Crc32(std::string_view bytes, std::uint32_t previous) {
    // zlib takes a null buffer as a request for the initial value.
    return bytes.empty() ? previous : crc32_z(previous, StringToBytes(bytes).data(), bytes.size());
}

std::string ToBase64(std::string_view bytes) {
    utils::Bytes text((bytes.size() + 2) / 3 * 4 + 1);  // with room for a closing NUL
    text.resize(EVP_EncodeBlock(text.data(), utils::StringToBytes(bytes).data(), static_cast<int>(bytes.size())));
    return std::string(utils::BytesToString(text));
}

utils::Bytes RandomBytes(std::size_t count) {
    utils::Bytes bytes(count);
    Assert(RAND_bytes(bytes.data(), static_cast<int>(count)) == 1, "the random source failed");
    return bytes;
}

}  // namespace morva::platform
