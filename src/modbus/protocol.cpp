/*
 * Computes the CRC-16 that ends an RTU frame, a byte at a time through a table built at compile
 * time; WithCrc appends it and HasValidCrc checks a frame that still carries it.
 */
#include "modbus/protocol.h"

#include <array>

namespace morva::modbus {
namespace {

constexpr auto crcTable = [] {
    constexpr std::uint16_t reflectedPolynomial = 0xA001;
    std::array<std::uint16_t, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        auto crc = static_cast<std::uint16_t>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (crc & 1 ? reflectedPolynomial : 0);
        table[byte] = crc;
    }
    return table;
}();

std::uint16_t crc16(utils::ByteView bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) crc = (crc >> 8) ^ crcTable[(crc ^ byte) & 0xFF];
    return crc;
}

}  // namespace

utils::Bytes WithCrc(utils::ByteView message) {
    utils::Bytes frame(message.begin(), message.end());
    // Low byte first, which the zero remainder in HasValidCrc depends on: 01 03 00 00 00 0A is
    // followed by C5 CD.
    utils::AppendLittleEndian(frame, crc16(message));
    return frame;
}

bool HasValidCrc(utils::ByteView frame) {
    // A message followed by its own CRC leaves no remainder.
    return crc16(frame) == 0;
}

}  // namespace morva::modbus
