// The phases that drive a proofing controller.

#include <algorithm>
#include <cmath>

#include "sm/auto/phase_parts.h"
#include "sm/proofing/proofing.h"
#include "sm/shared/formulas.h"
#include "utils/log.h"

namespace morva::sm::automatic {
namespace {

// The steam pot is not rinsed from here in thawing until there in proofing: the dough's skin would dry.
constexpr double needsSteamFromThawing = 0.66;
constexpr double needsSteamUntilProofing = 0.5;

/// A proportional heater trails a rising set point by about this much, in K.
constexpr double thawingLead = 0.25;

class WarmPhase : public PhaseController {
public:
    template <class Section>
    WarmPhase(const Plant& plant, const AutoRunData& run, std::string_view name, const Section& section,
              double minSteamTemp)
        : plant(plant),
          context(plant.Context),
          run(run),
          options{.Slot = section.Program,
                  .Light = section.Light,
                  .MinSteamTemp = minSteamTemp,
                  .Predictive = run.Predictive},
          name(name) {}

protected:
    ModeController* driven() override { return proofing ? &*proofing : nullptr; }

    void findProgram() {
        // Whatever keeps the program from loading, the phase goes on at its own set points, on a program's defaults.
        options.Program = context.Main.GetProgramOrStandIn<dtos::ProofingProgram>(options.Slot);
    }

    void enterProofing() {
        Logf("[sm/auto] {}: Using proofing program {}", name, utils::Quote(options.Slot));
        proofing.emplace(context, plant.Devices, options);
        proofing->Entering();
        if (run.SkipRamp) proofing->SkipRamp();
    }

    const Plant& plant;
    const Context& context;
    const AutoRunData run;
    proofing::Options options;
    std::optional<proofing::Controller> proofing;

private:
    const std::string_view name;
};

/// Leads the room along the thawing curve.
class ThawingController final : public Timed<WarmPhase> {
public:
    ThawingController(const Plant& plant, const AutoRunData& run)
        : Timed(plant, run, "Thawing", run.Data->Thawing, run.Data->Thawing.AddSteamAbove) {}

    Result<> Prepare(const codec::Value& saved) override {
        findProgram();
        curve = TRY(curves::NewCalculator(ThawOf(*run.Data)));
        TRY(span.Restore(saved, run.ThawingStart()));
        // A curve that is made longer on the way is pressed into the time that is left: the oven does not wait.
        span.Done = std::min(span.Start + run.Phases.Thawing, run.ProofingStart());
        return {};
    }

    void Begin() override {
        enterProofing();
        proofing->SetTempOffset(thawingLead);
        context.Data.EffectiveHSet.Set(run.Data->Thawing.H);
        plant.Devices.Reset("enter auto thawing phase");
    }

    void Visit(double dt, Visitor& visitor) override {
        const double lookahead =
            PidHeatLookaheadSeconds(PidHeatOrDefault(options.Program ? options.Program->PidHeat : 0));
        proofing->Setpoints(curve->Setpoint(Progress()), run.Data->Thawing.H);
        proofing->SetProjectedSetpoint(curve->Setpoint(progressAfter(std::trunc(lookahead))), lookahead);
        proofing->Visit(dt, visitor);
        if (Progress() > needsSteamFromThawing) visitor.Meta.PreventSteampotCleaning = true;
    }

    double Progress() const override { return progressAfter(0); }

    void ReplaceConfig(const Program& old, const Program& next) override {
        if (IsSame(old, options.Program)) options.Program = As<dtos::ProofingProgram>(next);
        Timed::ReplaceConfig(old, next);
    }

private:
    double progressAfter(double seconds) const {
        return span.Done <= span.Start ? 1 : std::clamp(span.Progress(seconds), 0.0, 1.0);
    }

    std::unique_ptr<curves::Calculator> curve;
};

class ProofingController final : public Timed<WarmPhase> {
public:
    ProofingController(const Plant& plant, const AutoRunData& run)
        : Timed(plant, run, "Proofing", run.Data->Proofing, devices::ExtSteam::DefaultMinSteamTemp) {}

    Result<> Prepare(const codec::Value& saved) override {
        findProgram();
        TRY(span.Restore(saved, run.ProofingStart()));
        span.Done = span.Start + run.Phases.Proofing;
        return {};
    }

    void Begin() override {
        enterProofing();
        context.Data.EffectiveTSet.Set(run.Data->Proofing.T);
        context.Data.EffectiveHSet.Set(run.Data->Proofing.H);
    }

    void Visit(double dt, Visitor& visitor) override {
        proofing->Setpoints(run.Data->Proofing.T, run.Data->Proofing.H);
        proofing->Visit(dt, visitor);
        if (Progress() < needsSteamUntilProofing) visitor.Meta.PreventSteampotCleaning = true;
    }
};

}  // namespace

std::unique_ptr<PhaseController> MakeWarmPhase(dtos::Phase phase, const Plant& plant, const AutoRunData& run) {
    switch (phase) {
        case dtos::Phase::Thawing:
            return std::make_unique<ThawingController>(plant, run);
        case dtos::Phase::Proofing:
            return std::make_unique<ProofingController>(plant, run);
        default:
            return nullptr;
    }
}

}  // namespace morva::sm::automatic
