#pragma once

#include "switchboard/table.h"

namespace morva::sm {

/// What "set.MODE" holds. A client can write any other number; no controller runs then.
enum class Mode {
    Auto = switchboard::ModeAuto,
    Storage = switchboard::ModeStorage,
    Proofing = switchboard::ModeProofing,
    Off = switchboard::ModeOff,
};

}  // namespace morva::sm
