/*
 * Turns cabinet readings into a block of 16-bit registers and answers Modbus read requests from
 * it, whatever line they came by. Refresh overwrites the block and Answer copies from it, both
 * under one mutex, so a reply holds the values of a single refresh. Requests and replies carry no
 * checksum or TCP header here; the callers deal with those.
 */
#include "modbus/slave/image.h"

#include "modbus/protocol.h"
#include "utils/numeric.h"
#include "utils/text.h"

namespace morva::modbus::slave {
namespace {

enum class Refusal : std::uint8_t { IllegalFunction = 1, IllegalDataAddress = 2, IllegalDataValue = 3 };

/// What fits in one frame.
constexpr std::size_t maxQuantity = 125;

/// Cut toward zero; a negative number appears in two's complement.
std::uint16_t toRegister(double value) {
    return static_cast<std::uint16_t>(utils::ToInt<std::int64_t>(value));
}

// 21.57 is sent as 215 and -0.5 as 0xFFFB. A missing value reads as 0, which a master cannot tell
// from a true zero.
std::uint16_t inTenths(const switchboard::Value& value) {
    return value.Get() == switchboard::NoValue ? 0 : toRegister(value.Get() * 10);
}

/// "A" is 1 and "P12" is 12.
std::uint16_t programNumber(std::string_view slot) {
    if (slot.empty()) return 0;
    if (slot.size() == 1) return static_cast<std::uint8_t>(slot[0] - 'A' + 1);
    return static_cast<std::uint16_t>(utils::ParseInt(slot.substr(1)).value_or(0));
}

}  // namespace

void Image::Refresh(const switchboard::TheData& data, const RunningProgram& program, int activeAlarms) {
    const std::scoped_lock lock(mutex);
    // The position in this list is the register address, so inserting a value would shift those
    // after it. The registers past the list are set to 0.
    registers = {
        toRegister(data.Setpoints.Mode.Get()),
        programNumber(program.Slot),
        toRegister(program.PhaseIndex + 1),
        toRegister(program.Progress * 100),
        inTenths(data.T),
        inTenths(data.H),
        inTenths(data.EffectiveTSet),
        inTenths(data.EffectiveHSet),
        toRegister(data.FanRegulated.Get()),
        toRegister(activeAlarms),
    };
}

std::optional<utils::Bytes> Image::Answer(utils::ByteView request) const {
    if (request[0] != slaveId) return std::nullopt;
    const std::uint8_t code = request[1];
    const auto refuse = [&](Refusal reason) {
        return utils::Bytes{slaveId, static_cast<std::uint8_t>(code | function::Exception),
                            static_cast<std::uint8_t>(reason)};
    };

    if (code != function::ReadHoldingRegisters && code != function::ReadInputRegisters)
        return refuse(Refusal::IllegalFunction);
    if (request.size() < FixedRequestSize) return refuse(Refusal::IllegalDataValue);
    const std::size_t start = utils::ReadBigEndian<std::uint16_t>(request, 2);
    const std::size_t quantity = utils::ReadBigEndian<std::uint16_t>(request, 4);
    if (quantity == 0 || quantity > maxQuantity) return refuse(Refusal::IllegalDataValue);
    // The sum is taken in size_t, so it does not wrap at 65536. Start 98 with quantity 3 gives 101
    // and is refused.
    if (start + quantity > registers.size()) return refuse(Refusal::IllegalDataAddress);

    utils::Bytes reply{slaveId, code, static_cast<std::uint8_t>(2 * quantity)};
    const std::scoped_lock lock(mutex);
    for (const std::uint16_t value : std::span(registers).subspan(start, quantity))
        utils::AppendBigEndian(reply, value);
    return reply;
}

}  // namespace morva::modbus::slave
