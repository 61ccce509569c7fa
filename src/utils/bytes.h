#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"

namespace morva::utils {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

/// Takes the next piece of something that is written as it is produced: a file, an archive, a download.
using Sink = std::function<Result<>(std::string_view piece)>;

inline Sink AppendTo(std::string& text) {
    return [&text](std::string_view piece) {
        text += piece;
        return Result<>{};
    };
}

inline std::string_view BytesToString(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline ByteView StringToBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// Two lower-case digits per byte.
inline std::string ToHex(ByteView bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) text += fmt::format("{:02x}", byte);
    return text;
}

// `Buffer` is Bytes or std::string. Name T where the width matters: AppendBigEndian<std::uint16_t>(frame, count).

template <std::unsigned_integral T, class Buffer>
void AppendBigEndian(Buffer& buffer, T value) {
    for (int i = sizeof(T) - 1; i >= 0; --i) buffer.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

template <std::unsigned_integral T, class Buffer>
void AppendLittleEndian(Buffer& buffer, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) buffer.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The caller has checked that the bytes are there.

template <std::unsigned_integral T>
T ReadBigEndian(ByteView bytes, std::size_t offset = 0) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>(value << 8 | bytes[offset + i]);
    return value;
}

template <std::unsigned_integral T>
T ReadLittleEndian(ByteView bytes, std::size_t offset = 0) {
    T value = 0;
    for (std::size_t i = sizeof(T); i > 0; --i) value = static_cast<T>(value << 8 | bytes[offset + i - 1]);
    return value;
}

}  // namespace morva::utils
