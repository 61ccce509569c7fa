// How long the control engine, the switchboard and the simulation take for a day of ticks.

#include <fmt/core.h>

#include "support/cabinet/cabinet.h"

namespace morva {
namespace {

constexpr auto day = 24h;
// Dividing two durations gives a plain count: 24 h / 100 ms = 864,000 ticks, which fits an int.
constexpr int ticks = day / 100ms;

void measure(std::string_view name, const sm::ModeSwitch& mode) {
    testing::Cabinet cabinet;
    cabinet.Start();
    // The same 11:00 bake on all seven days, so it does not matter on which weekday the simulated
    // day falls.
    const dtos::SimpleScheduleDay bake{.Type = "auto", .Program = "A1", .Time = 11 * 3600};
    utils::Must(cabinet.State.Config.SaveSimpleSchedule({.Days = std::vector(7, bake)}));
    cabinet.Switch(mode);

    const platform::SystemClock clock;
    // Read after start-up and the switch of mode, so that only the run counts.
    const platform::Time start = clock.Now();
    cabinet.Run(day);
    const double seconds = platform::ToSeconds(clock.Since(start));
    fmt::print("control: 24 simulated hours of {:<10} {:5.2f} s, {:4.1f} µs a tick (budget 10 s)\n", name, seconds,
               seconds / ticks * 1e6);
}

}  // namespace
}  // namespace morva

int main() {
    using morva::sm::Mode;
    morva::measure("proofing", {Mode::Proofing, "P1", 32, 80});
    morva::measure("storage", {Mode::Storage, "S1", 2, 85});
    morva::measure("automatic", {Mode::Auto});
}
