#pragma once

#include "hmi/context.h"
#include "utils/lifetime.h"

namespace morva::hmi {

/// Saves the switchboard's state, and keeps the processor's temperature and speed in its table. Owned by the
/// dispatcher.
class Housekeeping {
public:
    explicit Housekeeping(const Context& context);

private:
    void saveState();
    void saveIfModeChanged();
    void readCpuInformation();

    const Context& context;
    double lastMode;
    utils::Lifetime lifetime;
    dispatch::Timer saving;
    dispatch::Timer watchingMode;
    dispatch::Timer nextCpuReading;
};

}  // namespace morva::hmi
