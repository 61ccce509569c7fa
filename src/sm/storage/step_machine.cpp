/*
 * Works through the steps of one tick. Run repeats pass until a pass leaves `climate.Step` as it
 * found it, so a change of step takes effect without waiting for the next tick. Each pass first
 * withdraws heat and steam, then runs the handler of the current step, and lets the variant act
 * only if that handler didn't change the step.
 */
#include "sm/storage/step_machine.h"

#include "utils/log.h"

namespace morva::sm::storage {

Step StepMachine::Run(double dt) {
    constexpr int maxRepeats = 1000;

    std::optional<Step> previous;
    for (int repeats = 0;; ++repeats) {
        const Step from = climate.Step;
        // Only the first pass carries the elapsed time; otherwise the timers would count the same
        // tick several times.
        pass(repeats == 0 ? dt : 0);
        const Step to = climate.Step;
        if (to == from) return from;
        if (repeats >= maxRepeats) {
            Logf("[storage] WARNING: Loop count exceeded {}", maxRepeats);
            return from;
        }
        // Going A, B, A ends here with B returned while `climate.Step` stays at A, where the next
        // tick begins. Longer circles are left to the repeat limit.
        if (to == previous) {
            Logf("[storage] WARNING: Ping-pong detected between {} and {}, breaking loop", String(from), String(to));
            return from;
        }
        Logf("[storage] Quick step: {} -> {}", String(from), String(to));
        previous = from;
    }
}

void StepMachine::pass(double dt) {
    const Step from = climate.Step;
    climate.Air.EnableHeat(false);
    climate.Air.EnableSteam(false);
    switch (from) {
        case Step::Monitor:
            stepMonitor(dt);
            break;
        case Step::StartCooling:
            stepStartCooling();
            break;
        case Step::Cooling:
            stepCooling(dt);
            break;
        case Step::Defrost:
            stepDefrost(dt);
            break;
        case Step::Humidify:
            stepHumidify(dt);
            break;
        default:  // The variant's own.
            break;
    }
    // For a variant's own steps the switch does nothing, so the variant alone can move them on.
    if (climate.Step == from) variant.Visit(dt, visitor);
}

void StepMachine::stepMonitor(double dt) {
    if (climate.WantsCooling(climate.TSet)) climate.Step = Step::StartCooling;
    defrost.Check(dt);
    // Comes last, so that cooling and defrosting take precedence over humidifying.
    if (climate.Step == Step::Monitor && variant.ShouldStartHumidify()) {
        Logf("[storage] Start humidify");
        climate.Air.RestartCycle();
        climate.Step = Step::Humidify;
    }
}

void StepMachine::stepStartCooling() {
    climate.Compressor.Start(visitor);
    climate.Step = Step::Cooling;
    climate.Context.Objects.AirCycleStatus.Clear();
}

void StepMachine::stepCooling(double dt) {
    if (climate.Compressor.CoolTo(climate.StopTemp(climate.TSet), dt, visitor)) climate.Step = Step::Monitor;
    defrost.Check(dt);
}

void StepMachine::stepDefrost(double dt) {
    defrost.StepDefrost(dt, visitor);
    if (variant.GateDefrostSteam()) climate.RunAirCycle(dt, visitor);
}

void StepMachine::stepHumidify(double dt) {
    // Asked once, so that steam and step agree: on the last pass the air cycle still runs, but
    // without steam.
    const bool stop = variant.ShouldStopHumidify();
    climate.Air.EnableSteam(climate.Program->EnableHumidification && !stop);
    climate.RunAirCycle(dt, visitor);
    if (stop) {
        climate.Step = Step::Monitor;
    } else {
        defrost.Check(dt);
    }
    // Covers both ways out, the stop above and a step changed by the defrost check.
    if (climate.Step != Step::Humidify) climate.Context.Objects.AirCycleStatus.Clear();
}

}  // namespace morva::sm::storage
