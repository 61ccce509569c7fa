#pragma once

#include <string_view>

#include "sm/modes.h"
#include "switchboard/statistics.h"

namespace morva::sm {

/// The short text commands behind the interface's buttons. Owned by the dispatcher.
class Commands {
public:
    Commands(const Context& context, Modes& modes, devices::Steampot& steampot, switchboard::Statistics& statistics)
        : context(context), modes(modes), steampot(steampot), statistics(statistics) {}

    /// What is not known here goes to the mode's controller.
    Result<> Run(std::string_view text);

private:
    Result<> runAutomatic(std::string_view text);

    const Context& context;
    Modes& modes;
    devices::Steampot& steampot;
    switchboard::Statistics& statistics;
};

}  // namespace morva::sm
