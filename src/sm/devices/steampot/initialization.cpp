// The fast initialisation: pulse water in until current flows, go on to half the wanted current, then heat until the
// current has stopped rising. Warm water conducts far better, so filling cold to the full current would overfill.

#include "sm/devices/steampot/step_machine.h"
#include "utils/fault.h"
#include "utils/log.h"

namespace morva::sm::devices::steampot {
namespace {

constexpr double fillPauseSeconds = 0.5;
constexpr double faultBlockSeconds = 900;
constexpr double longestWarmUpSeconds = 300;
constexpr int maxLowReadings = 3;

// The range test depends on the order in which the Step enumerators are declared: a step placed
// between these two is ended as well.
bool endsWhenSwitchedOff(Step step) {
    return step == Step::VerifyEmpty || step == Step::VerifyEmpty_MeassureDone ||
           (step >= Step::FillUntilAnyAmps && step <= Step::SteamUntilStable_Monitor);
}

}  // namespace

void StepMachine::runInitializationStep(double dt) {
    // Ends the sequence as not filled and clears the outputs, so neither rods nor water stay on.
    // Steps outside the list carry on even when the mode is off.
    if (context.Mode() == Mode::Off && endsWhenSwitchedOff(step)) {
        endInitialization(false);
        pot.Wanted = {};
        return next(Step::Monitor);
    }
    switch (step) {
        case Step::InitNewFast:
            return beginInitialization();
        case Step::VerifyEmpty:
            return measurePowerAndThen(Step::VerifyEmpty_MeassureDone, shortestMeasurementSeconds);
        case Step::VerifyEmpty_MeassureDone:
            // A pot that already conducts is taken as filled and skips both filling and warm-up.
            return next(pot.ConfirmedEmpty ? Step::VerifyEmpty_MeassureDone_PostDelay : Step::Initialize_Done);
        case Step::VerifyEmpty_MeassureDone_PostDelay:
            return nextAfter(1, Step::FillUntilAnyAmps);
        case Step::FillUntilAnyAmps:
            return measurePowerAndThen(Step::FillUntilAnyAmps_MeassureDone, shortestMeasurementSeconds);
        case Step::FillUntilAnyAmps_MeassureDone:
            return judgeFirstAmps();
        case Step::FillUntilHalfWantedAmps:
            return measurePowerAndThen(Step::FillUntilHalfWantedAmps_MeassureDone, measurementSeconds());
        case Step::FillUntilHalfWantedAmps_MeassureDone:
            return judgeHalfAmps();
        case Step::SteamUntilStable:
            // Every return to this step, after a fill or a low reading, clears the total and the
            // steady time, so the warm-up limit counts from the latest entry.
            stability = {};
            pot.Wanted.Rods = true;
            return next(Step::SteamUntilStable_Monitor);
        case Step::SteamUntilStable_Monitor:
            return watchStability(dt);
        case Step::Initialize_Done:
            endInitialization(true);
            return next(Step::Initialize_PIDSettling);
        case Step::Initialize_PIDSettling:
            // Bridges the time until the air cycle asks for steam again.
            pot.Wanted.Rods = true;
            return nextAfter(2, Step::Monitor);
        case Step::Initialize_Fault:
            Logf("[steampot] WARNING: sInitialize_Fault");
            endInitialization(false);
            // Sets the block to 900 seconds, a quarter of an hour, with the pot marked as not
            // filled.
            blockTimer = faultBlockSeconds;
            return next(Step::Monitor);
        default:
            utils::AssertNotReached();
    }
}

void StepMachine::beginInitialization() {
    Logf("[steampot] Starting fast initialization{}", pot.SoftWater() ? " (soft water)" : "");
    pot.Mark(Flag::Initializing, true);
    pot.Wanted = {};
    // These counts span the whole sequence, so they are cleared only here and not between its
    // stages.
    fillCount = 0;
    lowAmpsCount = 0;
    highAmps.Count = 0;
    leak = {};
    delayAndThen(Step::VerifyEmpty, 1);
}

void StepMachine::endInitialization(bool filled) {
    pot.Initialized = filled;
    pot.Mark(Flag::Initializing, false);
}

void StepMachine::judgeFirstAmps() {
    const double peak = amps.Max();
    // No current yet means more water, until the fills are used up. That ends in Initialize_Done,
    // not in a fault.
    if (peak <= noAmps)
        return outOfFills() ? next(Step::Initialize_Done) : fill(Step::FillUntilAnyAmps, fillPauseSeconds);
    // With a minimum of 8, a peak of 5 goes straight to heating, while 3 enters the second stage
    // at its judgement, without a measurement of its own.
    next(peak <= pot.Program->MinPowerConsumption / 2 ? Step::FillUntilHalfWantedAmps_MeassureDone
                                                      : Step::SteamUntilStable);
}

void StepMachine::judgeHalfAmps() {
    const double peak = amps.Max();
    // Current had been found before this stage, so finding none now counts towards the fault
    // instead of as an ordinary fill.
    if (peak <= noAmps) {
        retryLowAmps(Step::FillUntilHalfWantedAmps, "sFillUntilHalfWantedAmps_MeassureDone measured <= 0.1A");
    } else if (peak > pot.Program->MinPowerConsumption / 2) {
        next(Step::SteamUntilStable);
    } else if (outOfFills()) {
        delayAndThen(Step::Initialize_Done, 1);
    } else {
        fill(Step::FillUntilHalfWantedAmps, fillPauseSeconds);
    }
}

void StepMachine::watchStability(double dt) {
    // Checked before anything else, so a pot that arrives here with its fills used up skips the
    // warm-up.
    if (outOfFills()) return delayAndThen(Step::Initialize_Done, 1);

    const double sampleSeconds = pot.SoftWater() ? 10 : 5;
    stability.Total += dt;
    // The total above grows on every tick, but the current is judged only once per sample.
    if (stepTimer < sampleSeconds) return;
    if (amps.Max() < pot.Program->MinPowerConsumption / 2) {
        return retryLowAmps(Step::SteamUntilStable, "sSteamUntilStable_Monitor measured amps too low");
    }
    stepTimer = 0;
    // Without a return: should the current be judged below, that judgement replaces the end of the warm-up.
    if (stability.Total >= longestWarmUpSeconds) {
        pot.Wanted.Rods = false;
        delayAndThen(Step::Initialize_Done, 1);
    }

    constexpr double stillRisingAmps = 0.02;
    const double average = amps.Average();
    const double previous = std::exchange(stability.PrevAvgAmps, average);
    // A usable previous average is needed to tell a rise. The negated form also returns for NaN,
    // which a plain "less or equal" would let through.
    if (!(previous > noAmps)) return;
    // A falling current counts as steady too; only a rise of 0.02 or more starts the count again.
    // Three steady samples in a row are needed: 15 seconds, or 30 with soft water. Averages of
    // 6.00, 6.01, 6.02 and 6.03 would pass on the fourth.
    stability.Steady = average - previous >= stillRisingAmps ? 0 : stability.Steady + sampleSeconds;
    if (stability.Steady < 3 * sampleSeconds) return;
    // Stable but below the minimum means too little water: fill once more and begin the warm-up
    // again. At the minimum or above, the pot is done.
    if (average < pot.Program->MinPowerConsumption) return fill(Step::SteamUntilStable, fillPauseSeconds);
    next(Step::Initialize_Done);
}

void StepMachine::retryLowAmps(Step retry, std::string_view finding) {
    // Both filling to half and warming up add to this one count. The first two low readings add
    // water, and the third aborts, whichever stage they came from.
    if (++lowAmpsCount < maxLowReadings) {
        Logf("[steampot] WARNING: {}!. Adding water.", finding);
        return fill(retry, fillPauseSeconds);
    }
    Logf("[steampot] WARNING: {} {} times!. Aborting init.", finding, maxLowReadings);
    next(Step::Initialize_Fault);
}

}  // namespace morva::sm::devices::steampot
