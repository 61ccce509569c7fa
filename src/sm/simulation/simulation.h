#pragma once

#include <memory>
#include <string_view>

#include "files/file.h"
#include "sm/shared/context.h"

namespace morva::sm::simulation {

/// Stands in for the sensors where there is no cabinet: reads the outputs from the table, lets a model of the room
/// answer them, and writes the readings back. Owned by the dispatcher.
class Simulation {
public:
    Simulation(const Context& context, diskwrite::Writer& writer);
    ~Simulation();

    /// One step. The first takes up the climate that the last run has left.
    void Run(double dt);

    /// Takes up that climate now, without a step, so that the table never shows the readings of no room. Once only.
    void Begin();

    /// A client has written a value. While simulating, a room temperature or humidity takes the model there at once.
    void SetValue(std::string_view id, double value);

    /// Queues the room's climate for its file, if the simulation has run.
    Result<> SaveState();

private:
    struct Cabinet;

    void begin();
    void writeReadings() const;

    const Context& context;
    files::File stateFile;
    std::unique_ptr<Cabinet> cabinet;
};

}  // namespace morva::sm::simulation
