#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "switchboard/table.h"
#include "utils/bytes.h"

namespace morva::modbus::slave {

/// What the control engine runs in the present mode.
struct RunningProgram {
    /// Empty for none.
    std::string Slot;
    /// Of an automatic program; -1 while no phase runs.
    int PhaseIndex = -1;
    float Progress = 0;
};

/// The registers that a building-management system reads, and the answers to its requests. Safe to use from any thread.
class Image {
public:
    explicit Image(std::uint8_t slaveId) : slaveId(slaveId) {}

    void Refresh(const switchboard::TheData& data, const RunningProgram& program, int activeAlarms);

    /// The reply or the refusal; nothing for a broadcast or another slave's request. A request has at least its slave
    /// id and function code.
    std::optional<utils::Bytes> Answer(utils::ByteView request) const;

private:
    const std::uint8_t slaveId;
    mutable std::mutex mutex;
    std::array<std::uint16_t, 100> registers{};
};

}  // namespace morva::modbus::slave
