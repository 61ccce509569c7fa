#include "sm/run_state.h"

#include "dtos/ranges.h"
#include "sm/shared/formulas.h"
#include "utils/log.h"

namespace morva::sm {
namespace {

struct Record {
    /// Optional, so that a file that has lost its content does not read as the automatic mode.
    std::optional<std::uint32_t> Mode;
    std::string Program;
    /// Left out at 0, like every other value: a file with a program and neither has lost them.
    std::optional<double> TSet;
    std::optional<double> HSet;
    bool LightOn = false;
    bool HeatBoost = false;
    bool Simulate = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&Record::Mode, "mode").Range(0, 4),
                          Field(&Record::Program, "program").OmitEmpty(),
                          Field(&Record::TSet, "t_set").Range(dtos::ranges::Setpoint),
                          Field(&Record::HSet, "h_set").Range(dtos::ranges::Humidity),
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
    const files::Condition found = file.Load(saved);
    if (found == files::Condition::Whole && !saved.Mode) file.Reject(Error("it names no mode"));
    if (file.State() != files::Condition::Whole) {
        if (found != files::Condition::Missing) {
            Logf("[sm] The run state {} cannot be read, the cabinet stays as the switchboard has it: {}", file.Name(),
                 *file.Fault());
        }
        return std::nullopt;
    }
    context.Data.Simulate.SetBool(saved.Simulate);

    const auto mode = static_cast<Mode>(*saved.Mode);
    if (isManual(mode) && !saved.Program.empty()) {
        const std::string_view kind = mode == Mode::Storage ? "storage" : "proofing";
        if (!context.Config.Programs.Has(kind, saved.Program)) {
            // A restore of other programs, for one: the dough is not left without control for that.
            Logf("[sm] The {} program {} of the run state is gone, the configured one runs", kind,
                 utils::Quote(saved.Program));
            saved.Program.clear();
        }
        const bool withSetpoints = saved.TSet || saved.HSet;
        if (!withSetpoints) {
            Logf(
                "[sm] The run state {} has lost its set points; those remembered for the program are taken, else its "
                "own",
                file.Name());
        }
        Logf("[sm] Restoring run state: mode={}, program={}, t_set={:.1f}, h_set={:.1f}, light_on={}, heat_boost={}",
             mode == Mode::Storage ? "Storage" : "Proofing", utils::Quote(saved.Program), saved.TSet.value_or(0),
             saved.HSet.value_or(0), saved.LightOn, saved.HeatBoost);
        return ModeSwitch{
            mode,          saved.Program,   saved.TSet.value_or(0), LimitHumidity(saved.HSet.value_or(0)),
            saved.LightOn, saved.HeatBoost, withSetpoints,          fmt::format("The run state {}", file.Name())};
    }
    if (mode == Mode::Off) {
        Logf("[sm] Restoring run state: mode=Off, light_on={}", saved.LightOn);
        return ModeSwitch{.Mode = mode, .LightOn = saved.LightOn};
    }
    // The automatic program finds its own run again, but the switchboard's saved mode may be a quarter of an hour old.
    if (mode == Mode::Auto) return ModeSwitch{.Mode = mode};
    return std::nullopt;
}

void RunState::Ticked() {
    if (std::exchange(saveRunStatePending, false) && !saving.Active()) {
        // A tick later the light and the set points of a new mode are in the table.
        saving = dispatcher.After(tick, [this] { std::ignore = Save(); });
    }
}

Result<> RunState::Save() {
    if (!restored) return {};
    const ModeSwitch mode = current();
    const auto unlessZero = [manual = isManual(mode.Mode)](double value) {
        return manual && value != 0 ? std::optional(value) : std::nullopt;
    };
    return file.Save(Record{.Mode = static_cast<std::uint32_t>(mode.Mode),
                            .Program = mode.Program,
                            .TSet = unlessZero(mode.TSet),
                            .HSet = unlessZero(LimitHumidity(mode.HSet)),
                            .LightOn = mode.LightOn,
                            .HeatBoost = mode.HeatBoost,
                            .Simulate = context.Data.Simulate.GetBool()});
}

}  // namespace morva::sm
