/*
 * Works out a four-digit PIN from a shared key and the UTC date, and compares an entered one with
 * it. The first check loads the key from its file, and later checks, on whatever thread, use the
 * result of that one reading.
 */
#include "servicepin/service_pin.h"

#include "platform/crypto.h"
#include "platform/zone.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::servicepin {
namespace {

constexpr std::size_t keySize = 32;

/// Without padding. The alphabets differ in their last two characters.
std::optional<std::string> fromBase64(std::string_view text, std::string_view lastTwo) {
    const std::string alphabet =
        fmt::format("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789{}", lastTwo);
    // A single character left over carries six bits, too few for a byte. The 43 characters of a
    // 32-byte key carry 258 bits, and the spare two are dropped.
    if (text.size() % 4 == 1) return std::nullopt;

    std::string bytes;
    std::size_t bits = 0;
    int bitCount = 0;
    for (const char character : text) {
        const std::size_t digit = alphabet.find(character);
        if (digit == std::string::npos) return std::nullopt;
        bits = bits << 6 | digit;
        bitCount += 6;
        if (bitCount < 8) continue;
        bitCount -= 8;
        bytes += static_cast<char>(bits >> bitCount);
    }
    return bytes;
}

Result<std::string> readKey(const Path& file) {
    const auto content = utils::ReadFile(file);
    if (!content) return Wrap(content.error(), "cannot be read");

    std::string_view text = utils::Trim(*content);
    while (text.ends_with('=')) text.remove_suffix(1);
    auto key = fromBase64(text, "+/");
    if (!key) key = fromBase64(text, "-_");
    if (!key) return Fail("is not base64");
    if (key->size() != keySize) return Fail("is {} bytes, want {}", key->size(), keySize);
    return *key;
}

/// Takes as long wherever the first difference lies.
bool equalInConstantTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    int difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= a[i] ^ b[i];
    return difference == 0;
}

}  // namespace

std::string Code(std::string_view key, platform::Timestamp at) {
    const platform::Digest digest = platform::HmacSha256(key, platform::Zone().ToCivil(at).DateText());
    // The padding keeps four digits: 1234560042 leaves 42 and gives "0042".
    return fmt::format("{:04}", utils::ReadBigEndian<std::uint32_t>(digest) % 10'000);
}

bool ServicePin::Valid(std::string_view entered, platform::Timestamp at) {
    // loadKey returns normally after a failure too, so a missing or bad file is not tried again
    // during the life of this object.
    std::call_once(loaded, &ServicePin::loadKey, this);
    return key && equalInConstantTime(entered, Code(*key, at));
}

void ServicePin::loadKey() {
    if (auto read = readKey(keyFile)) {
        key = std::move(*read);
    } else {
        Logf("[servicepin] The service key {}; no Service PIN works", read.error());
    }
}

}  // namespace morva::servicepin
