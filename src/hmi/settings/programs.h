/*
 * Declares the handler of the program pages' calls, which works on the configuration's programs
 * and reports changes through the connections.
 */
#pragma once

#include "dtos/auto_program.h"
#include "hmi/connection/connections.h"
#include "ws/deferred.h"

namespace morva::hmi {

/// The methods of the program pages. Owned by the dispatcher.
class Programs {
public:
    // Registers the methods. Both arguments are kept by reference and must outlive this object.
    Programs(const Context& context, Connections& connections);

private:
    using Text = const std::string&;

    Result<codec::Value> loadProgram(Text kind, Text slot) const;
    Result<codec::Value> loadDefrostProgram(Text slot) const;
    Result<codec::Value> loadPreset(Text kind, Text slot) const;
    /// Answered once the writer has tried the file.
    ws::Deferred<> saveProgram(const ws::HookContext& caller, Text kind, Text slot, const codec::Value& json);
    ws::Deferred<> deleteProgram(Text kind, Text slot);
    // Does the work of saveProgram; its result decides whether the answer waits for the writer.
    Result<> saveOf(const ws::HookContext& caller, Text kind, Text slot, const codec::Value& json);
    Result<> deleteOf(Text kind, Text slot);
    Result<> storeSetpointsInProgram(Text slot, double t, double h);
    Result<dtos::RunningProgram> getRunningProgram(Text kind) const;

    // Defined in the .cpp file, so it can be instantiated only there.
    template <class Program>
    Result<> save(ws::SessionId caller, Text slot, const codec::Value& json);

    const Context& context;
    Connections& connections;
    // Refers to the programs inside the context's configuration and is no copy of them.
    config::Programs& store;
};

}  // namespace morva::hmi
