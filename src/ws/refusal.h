#pragma once

#include "utils/result.h"

namespace morva::ws {

/// The answer to a browser on the network that asks for what only somebody at the cabinet may do.
inline Failure NotOnTheUnit() {
    return Fail("this can only be done from the unit's screen or the remote service");
}

}  // namespace morva::ws
