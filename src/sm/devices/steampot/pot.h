#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "dtos/proofing_program.h"
#include "dtos/status.h"
#include "platform/time.h"

namespace morva::sm::devices::steampot {

using Flag = dtos::SteamStateFlags;

struct Outputs {
    bool Rods = false;
    bool WaterIn = false;
    bool Drain = false;
};

/// What the steam pot's controller, its step machine and its procedures share.
struct Pot {
    /// Never null while the step machine runs.
    std::shared_ptr<const dtos::ProofingProgram> Program;
    Outputs Wanted;
    dtos::SteampotStatus Status;
    /// Seconds until the running procedure gives steam again, for display.
    double SteamPause = 0;

    /// It is known to be filled.
    bool Initialized = false;
    /// The last measurement found no current.
    bool ConfirmedEmpty = false;

    /// When the rods last switched or the pot was emptied. The stored time only seeds it: on a full card that would
    /// never move on, and the pot would be emptied for ever.
    std::optional<platform::Timestamp> LastActivity;

    bool CleanRequested = false;
    bool EmptyRequested = false;
    bool PidResetRequested = false;

    bool Has(std::uint8_t flags) const { return (Status.Flags & flags) != 0; }
    void Mark(std::uint8_t flags, bool set) { Status.Flags = set ? Status.Flags | flags : Status.Flags & ~flags; }
    bool SoftWater() const { return Program->WaterType == dtos::WaterType::Soft; }
};

}  // namespace morva::sm::devices::steampot
