#include "sm/manual_mode.h"

#include <algorithm>

#include "dtos/proofing_program.h"
#include "dtos/storage_program.h"
#include "sm/setpoint_ranges.h"
#include "sm/shared/formulas.h"
#include "utils/log.h"

namespace morva::sm {
namespace {

template <class T>
struct Descriptor;

template <>
struct Descriptor<dtos::StorageProgram> {
    static constexpr sm::Mode Mode = sm::Mode::Storage;
    static constexpr std::array<double, 2> DefaultSetpoints{-8, 50};
    static constexpr std::string_view Broadcast = "StorageProgramSelected";
    static constexpr std::string_view Event = "mode.storage";
    static constexpr auto Selection = &dtos::GeneralConfig::Storage;
    static constexpr auto Values = &switchboard::TheData::SetpointValues::Storage;
};

template <>
struct Descriptor<dtos::ProofingProgram> {
    static constexpr sm::Mode Mode = sm::Mode::Proofing;
    static constexpr std::array<double, 2> DefaultSetpoints{32, 85};
    static constexpr std::string_view Broadcast = "ProofingProgramSelected";
    static constexpr std::string_view Event = "mode.proofing";
    static constexpr auto Selection = &dtos::GeneralConfig::Proofing;
    static constexpr auto Values = &switchboard::TheData::SetpointValues::Proofing;
};

}  // namespace

template <class T>
std::optional<typename ManualMode<T>::Choice> ManualMode<T>::Choose(const std::optional<ModeSwitch>& request) {
    const std::string slot = chooseSlot(request);
    if (slot.empty()) return std::nullopt;
    runningSlot = slot;
    sessions.Broadcast(Descriptor<T>::Broadcast, slot);

    auto program = context.Main.GetProgram<T>(slot);
    // Whatever keeps the program from loading, the dough stays in its mode: on a program's defaults and the set points
    // it had, with the alarm that names the file, until the file is mended.
    const bool standIn = !program;
    if (standIn) program = context.Config.Programs.StandIn<T>(slot);
    standingIn = standIn;

    const auto current = context.Config.General();
    const dtos::ModeSelection& configured = *current.*Descriptor<T>::Selection;
    dtos::GeneralConfig general = *current;
    dtos::ModeSelection& selection = general.*Descriptor<T>::Selection;
    // A program that a schedule has asked for does not become the operator's choice. The choice is written with the
    // set points, or with the next save of the configuration.
    if (!request) selection.Program = slot;
    if (program->Setpoints.Fixed) selection.SavedSetpoints[slot] = {program->Setpoints.T, program->Setpoints.H};

    // The type of the program that cannot be read is not known: its set points hold if any type of the mode allows
    // them.
    const Range range = TemperatureRange(*current, standIn ? nullptr : program.get());
    const auto remembered = rememberedSetpoints(selection, slot, range);
    // The program's own, as far as its type allows: a file without set points reads as 22 °C, which no freezer is for.
    const Pair own =
        standIn ? Descriptor<T>::DefaultSetpoints : Pair{range.Nearest(program->Setpoints.T), program->Setpoints.H};
    Pair setpoints = remembered.value_or(Descriptor<T>::DefaultSetpoints);
    if (request && request->WithSetpoints && range.Holds(request->TSet)) {
        setpoints = {request->TSet, request->HSet};
        selection.SavedSetpoints[slot] = setpoints;
    } else if (request) {
        // A run state that has lost its set points, or one that no program of this type could run: the operator's
        // last for the program stands, and stays remembered.
        setpoints = remembered.value_or(own);
        if (request->WithSetpoints) {
            Logf("[sm] {} sets the {} program {} to {} °C, outside its range {} to {}; it runs at {} °C",
                 request->Origin.empty() ? "A mode switch" : request->Origin, T::Kind, utils::Quote(slot),
                 request->TSet, range.Low, range.High, setpoints[0]);
        }
    }
    const auto [t, h] = setpoints;
    if (selection.SavedSetpoints != configured.SavedSetpoints) {
        std::ignore = context.Config.SaveConfig(std::move(general));
    } else if (selection.Program != configured.Program) {
        context.Config.ChangeInMemory(std::move(general));
    }
    updateSetpoints(t, h);

    context.Main.AddEvent(Descriptor<T>::Event, ProgramEventDetails(context, slot, program->Name));
    Logf("[{}] New controller with program {}", T::Kind, utils::Quote(slot));
    return Choice{slot, std::move(program), RoundToTenth(t), h};
}

template <class T>
std::optional<typename ManualMode<T>::Pair> ManualMode<T>::rememberedSetpoints(const dtos::ModeSelection& selection,
                                                                               std::string_view slot,
                                                                               const Range& range) const {
    const auto saved = selection.SavedSetpoints.find(std::string(slot));
    if (saved == selection.SavedSetpoints.end()) return std::nullopt;
    if (range.Holds(saved->second[0])) return saved->second;
    Logf("[sm] config.toml remembers {} °C for the {} program {}, outside its range {} to {}; it is not taken",
         saved->second[0], T::Kind, utils::Quote(slot), range.Low, range.High);
    return std::nullopt;
}

template <class T>
std::string ManualMode<T>::chooseSlot(const std::optional<ModeSwitch>& request) const {
    return request && !request->Program.empty() ? request->Program : EnsureManualSlot();
}

template <class T>
std::string ManualMode<T>::EnsureManualSlot() const {
    std::string configured = (*context.Config.General().*Descriptor<T>::Selection).Program;
    const auto slots = manualSlots();
    // A program that cannot be read now is not lost; nor does a damaged file make another program run.
    if (!slots || (!configured.empty() && context.Config.Programs.IsDamaged(T::Kind, configured))) return configured;
    if (slots->empty()) {
        Logf("[sm] No {} programs available for manual selection", T::Kind);
        return {};
    }
    if (std::ranges::count(*slots, configured) > 0) return configured;
    Logf("[sm] Manual {} program {} choosen", T::Kind, utils::Quote(slots->front()));
    return slots->front();
}

template <class T>
void ManualMode<T>::CountPrograms() {
    const auto slots = manualSlots();
    if (!slots) return;
    const std::string& configured = (*context.Config.General().*Descriptor<T>::Selection).Program;
    hasPrograms = !slots->empty() || (!configured.empty() && context.Config.Programs.IsDamaged(T::Kind, configured));
}

template <class T>
std::optional<std::vector<std::string>> ManualMode<T>::manualSlots() const {
    const auto programs = context.Config.Programs.ListPrograms(T::Kind);
    if (!programs) {
        Logf("[sm] Cannot list the {} programs, keeping to the one chosen: {}", T::Kind, programs.error());
        return std::nullopt;
    }
    std::vector<std::string> slots;
    for (const dtos::ProgramInfo& program : *programs) {
        if (program.UseInManual) slots.push_back(program.Slot);
    }
    return slots;
}

template <class T>
bool ManualMode<T>::FollowConfiguration() {
    const std::string configured = (*context.Config.General().*Descriptor<T>::Selection).Program;
    return std::exchange(runningSlot, configured) != configured;
}

template <class T>
bool ManualMode<T>::TakeFixedSetpoints(std::string_view slot, const Program& saved) const {
    const auto program = As<T>(saved);
    if (!program || !program->Setpoints.Fixed || slot != runningSlot) return false;
    updateSetpoints(program->Setpoints.T, program->Setpoints.H);
    return true;
}

template <class T>
void ManualMode<T>::updateSetpoints(double t, double h) const {
    auto& values = context.Data.Setpoints.*Descriptor<T>::Values;
    values.TSet.Set(RoundToTenth(t));
    values.HSet.Set(h);
}

template <class T>
ModeSwitch ManualMode<T>::Current() const {
    const auto& values = context.Data.Setpoints.*Descriptor<T>::Values;
    return {.Mode = Descriptor<T>::Mode, .Program = runningSlot, .TSet = values.TSet.Get(), .HSet = values.HSet.Get()};
}

template class ManualMode<dtos::StorageProgram>;
template class ManualMode<dtos::ProofingProgram>;

}  // namespace morva::sm
