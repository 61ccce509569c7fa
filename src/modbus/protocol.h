#pragma once

// What master and slave share. A request or reply is the slave id, the function code and the data, without a checksum.

#include <cstdint>

#include "utils/bytes.h"

namespace morva::modbus {

/// Every slave acts on a write to this id and none answers.
inline constexpr std::uint8_t Broadcast = 0;

namespace function {
inline constexpr std::uint8_t ReadCoils = 1;
inline constexpr std::uint8_t ReadDiscreteInputs = 2;
inline constexpr std::uint8_t ReadHoldingRegisters = 3;
inline constexpr std::uint8_t ReadInputRegisters = 4;
inline constexpr std::uint8_t WriteSingleCoil = 5;
inline constexpr std::uint8_t WriteSingleRegister = 6;
inline constexpr std::uint8_t WriteMultipleCoils = 15;
inline constexpr std::uint8_t WriteMultipleRegisters = 16;
/// Set in the function code of a refusal.
inline constexpr std::uint8_t Exception = 0x80;
}  // namespace function

/// Slave id, function code, address, and a quantity or value: all of a read request or a single write.
inline constexpr std::size_t FixedRequestSize = 6;
inline constexpr std::size_t CrcSize = 2;

/// The message as an RTU frame.
utils::Bytes WithCrc(utils::ByteView message);
bool HasValidCrc(utils::ByteView frame);

}  // namespace morva::modbus
