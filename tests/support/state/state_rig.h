#pragma once

#include "state/state.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "utils/fault.h"

namespace morva::testing {

/// A cabinet's files, alarms and database in a directory of their own, on a lockstep dispatcher. Write what the test
/// needs into `Dir`, then call Start. The zone is UTC unless a configuration written there says otherwise.
struct StateRig : Lockstep {
    StateRig();
    /// Another process on the same directory: it finds what `previous` has saved, which it shuts down.
    explicit StateRig(StateRig& previous);

    /// The start-up steps of State. Throws when one fails.
    void Start();

    /// Writes a program's file, for instance before Start.
    template <class Program>
    void WriteProgram(std::string_view slot, const Program& program) {
        Dir.Write(fmt::format("data/programs/{}/{}.toml", Program::Kind, slot), utils::Must(codec::ToToml(program)));
    }

    /// After Start: saves a changed copy of the general configuration.
    void Configure(const std::function<void(dtos::GeneralConfig&)>& change);

private:
    std::shared_ptr<TempDir> directory;

public:
    TempDir& Dir = *directory;
    morva::Clients Clients{Dispatcher};
    morva::State State{Dir.Root(), Clock, Dispatcher, Clients};
};

}  // namespace morva::testing
