#include "sm/run_state.h"

#include "sm/shared/formulas.h"
#include "utils/log.h"

namespace morva::sm {
namespace {

struct Record {
    /// Optional, so that a file that has lost its content does not read as the automatic mode.
    std::optional<std::uint32_t> Mode;
    std::string Program;
    double TSet = 0;
    double HSet = 0;
    bool LightOn = false;
    bool HeatBoost = false;
    bool Simulate = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&Record::Mode, "mode"),
                          Field(&Record::Program, "program").OmitEmpty(),
                          Field(&Record::TSet, "t_set").OmitEmpty(),
                          Field(&Record::HSet, "h_set").OmitEmpty(),
                          Field(&Record::LightOn, "light_on").OmitEmpty(),
                          Field(&Record::HeatBoost, "heat_boost").OmitEmpty(),
                          Field(&Record::Simulate, "simulate").OmitEmpty()};
    }
};

bool isManual(Mode mode) {
    return mode == Mode::Storage || mode == Mode::Proofing;
}

}  // namespace

std::optional<ModeSwitch> RunState::Restore() {
    restored = true;
    Record saved;
    if (!codec::DecodeTomlFile(path, saved) || !saved.Mode) return std::nullopt;
    context.Data.Simulate.SetBool(saved.Simulate);

    const auto mode = static_cast<Mode>(*saved.Mode);
    if (isManual(mode) && !saved.Program.empty()) {
        Logf("[sm] Restoring run state: mode={}, program={}, t_set={:.1f}, h_set={:.1f}, light_on={}, heat_boost={}",
             mode == Mode::Storage ? "Storage" : "Proofing", utils::Quote(saved.Program), saved.TSet, saved.HSet,
             saved.LightOn, saved.HeatBoost);
        return ModeSwitch{mode, saved.Program, saved.TSet, LimitHumidity(saved.HSet), saved.LightOn, saved.HeatBoost};
    }
    if (mode == Mode::Off) {
        Logf("[sm] Restoring run state: mode=Off, light_on={}", saved.LightOn);
        return ModeSwitch{.Mode = mode, .LightOn = saved.LightOn};
    }
    // The automatic program finds its own run again, but the switchboard's saved mode may be a quarter of an hour old.
    if (mode == Mode::Auto) return ModeSwitch{.Mode = mode};
    return std::nullopt;
}

Result<> RunState::Save(const ModeSwitch& current) const {
    if (!restored) return {};
    const bool manual = isManual(current.Mode);
    return writer.SaveToml(path, Record{.Mode = static_cast<std::uint32_t>(current.Mode),
                                        .Program = current.Program,
                                        .TSet = manual ? current.TSet : 0,
                                        .HSet = manual ? LimitHumidity(current.HSet) : 0,
                                        .LightOn = current.LightOn,
                                        .HeatBoost = current.HeatBoost,
                                        .Simulate = context.Data.Simulate.GetBool()});
}

}  // namespace morva::sm
