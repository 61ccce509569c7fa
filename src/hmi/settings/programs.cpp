/*
 * Loads, saves and deletes programs for the program pages, and stores setpoints under a program's
 * slot. A program is addressed by kind and slot; the kind arrives as text and is matched to a
 * program type, or refused as unknown. Saving and deleting change the store first and then tell
 * the screens, and their answer waits until the writer has tried the file.
 */
#include "hmi/settings/programs.h"

#include "codec/zero.h"
#include "dtos/defrost_program.h"
#include "dtos/proofing_program.h"
#include "dtos/storage_program.h"
#include "equipment/equipment.h"
#include "hmi/settings/saved.h"
#include "sm/control.h"
#include "switchboard/table.h"
#include "utils/log.h"

namespace morva::hmi {
namespace {

using codec::Value;
using dtos::AutoProgram;
using dtos::DefrostProgram;
using dtos::ProofingProgram;
using dtos::StorageProgram;

Failure unknownKind(std::string_view kind) {
    return Fail("Unknown program type: {}", kind);
}

}  // namespace

Programs::Programs(const Context& context, Connections& connections)
    : context(context), connections(connections), store(context.State.Config.Programs) {
    ws::Methods& methods = context.Clients.Methods;
    methods.HookInvoke("LoadProgram", *this, &Programs::loadProgram);
    methods.HookInvoke("LoadPreset", *this, &Programs::loadPreset);
    methods.HookInvoke("SaveProgram", *this, &Programs::saveProgram);
    methods.HookInvoke("DeleteProgram", *this, &Programs::deleteProgram);
    methods.HookInvoke("StoreSetpointsInProgram", *this, &Programs::storeSetpointsInProgram);
    methods.HookInvoke("GetRunningProgram", *this, &Programs::getRunningProgram);
}

Result<Value> Programs::loadProgram(Text kind, Text slot) const {
    // TRY hands the store's error to the caller, so for this kind and the next two an absent
    // program is an error. Defrost programs have a default instead.
    if (kind == AutoProgram::Kind) return codec::Encode(TRY(store.LoadProgram<AutoProgram>(slot)));
    if (kind == StorageProgram::Kind) return codec::Encode(TRY(store.LoadProgram<StorageProgram>(slot)));
    if (kind == ProofingProgram::Kind) return codec::Encode(TRY(store.LoadProgram<ProofingProgram>(slot)));
    if (kind == DefrostProgram::Kind) return loadDefrostProgram(slot);
    return unknownKind(kind);
}

Result<Value> Programs::loadDefrostProgram(Text slot) const {
    const auto stored = store.LoadProgram<DefrostProgram>(slot);
    // Only an absent program may be replaced by the default. Any other error is passed on, since a
    // default shown in its place could be saved over the stored program.
    if (!stored && !stored.error().IsNotFound()) return Fail(stored.error());
    // This is a copy, so fitting the evaporator count below leaves the stored program as it is.
    DefrostProgram program = stored ? **stored : DefrostProgram();
    // The count comes from the present configuration and is applied to stored and default programs
    // alike, so the page gets a program that fits the cabinet as now configured.
    program.UpdateEvapCount(switchboard::EvaporatorCount(*context.State.Config.General()));
    return codec::Encode(program);
}

Result<Value> Programs::loadPreset(Text kind, Text slot) const {
    if (kind == AutoProgram::Kind) return codec::Encode(TRY(store.LoadPreset<AutoProgram>(slot)));
    if (kind == StorageProgram::Kind) return codec::Encode(TRY(store.LoadPreset<StorageProgram>(slot)));
    if (kind == ProofingProgram::Kind) return codec::Encode(TRY(store.LoadPreset<ProofingProgram>(slot)));
    // Defrost programs have no presets, so their kind ends here as well.
    return Fail("Unknown preset type: {}", kind);
}

ws::Deferred<> Programs::saveProgram(const ws::HookContext& caller, Text kind, Text slot, const Value& json) {
    // saveOf has finished before AnswerOnceTried is entered: a refused save is answered at once,
    // and only an accepted one waits for the writer.
    return AnswerOnceTried(context.State.Writer, saveOf(caller, kind, slot, json));
}

ws::Deferred<> Programs::deleteProgram(Text kind, Text slot) {
    return AnswerOnceTried(context.State.Writer, deleteOf(kind, slot));
}

Result<> Programs::saveOf(const ws::HookContext& caller, Text kind, Text slot, const Value& json) {
    if (kind == AutoProgram::Kind) return save<AutoProgram>(caller.SessionId, slot, json);
    if (kind == StorageProgram::Kind) return save<StorageProgram>(caller.SessionId, slot, json);
    if (kind == ProofingProgram::Kind) return save<ProofingProgram>(caller.SessionId, slot, json);
    if (kind == DefrostProgram::Kind) return save<DefrostProgram>(caller.SessionId, slot, json);
    return unknownKind(kind);
}

template <class Program>
Result<> Programs::save(ws::SessionId caller, Text slot, const Value& json) {
    // A program that cannot be decoded is refused here, before the store is touched.
    Result<Program> program = codec::DecodeOverZeros<Program>(json);
    if (!program) {
        Logf("[hmi] Error unmarshalling {} program: {}", Program::Kind, program.error());
        return Fail(program.error());
    }
    TRY(store.SaveProgram(slot, std::move(*program)));

    // As the check has left it, which is not always as it was sent.
    const Value saved = codec::Encode(TRY(store.LoadProgram<Program>(slot)));
    // Reached only when the store has accepted the program and given it back, so the screens never
    // hear of a refused save.
    connections.BroadcastProgramChanged(caller,
                                        Value::Object{{"type", Program::Kind}, {"slot", slot}, {"program", saved}});
    connections.RefreshPrograms(Program::Kind);
    return {};
}

Result<> Programs::deleteOf(Text kind, Text slot) {
    constexpr std::array kinds{AutoProgram::Kind, StorageProgram::Kind, ProofingProgram::Kind, DefrostProgram::Kind};
    // The store takes the kind as plain text in the calls below, so an unknown one is stopped
    // here.
    if (std::ranges::find(kinds, kind) == kinds.end()) return unknownKind(kind);

    const int mode = utils::ToInt(context.Equipment.Switchboard.Data.Setpoints.Mode.Get());
    // The lookup needs the current mode, and its answer names the place of use for the refusal.
    if (const auto where = store.ProgramInUse(kind, slot, mode)) {
        const Failure refusal =
            Fail("program {} is currently used in {} and cannot be deleted", utils::Quote(slot), utils::Quote(*where));
        Logf("[hmi] {}", refusal.value());
        return refusal;
    }
    TRY(store.DeleteProgram(kind, slot));
    // Recorded only after the store has deleted the program, so a failed deletion leaves no event.
    context.State.Events.Add("system.program-delete", slot);
    connections.RefreshPrograms(kind);
    return {};
}

Result<> Programs::storeSetpointsInProgram(Text slot, double t, double h) {
    // Checked before anything changes: a refusal leaves both the engine's setpoints and the
    // configuration as they were.
    TRY(context.Control.Engine.CheckKeptSetpoints(slot, t, h));
    context.Control.Engine.Setpoints(t, h);
    // By now the engine has the setpoints, whatever the slot. Only slots that begin with P or S
    // are also saved: "P1" goes to Proofing, "S1" to Storage, and any other, an empty one
    // included, ends here as a success.
    if (!slot.starts_with('P') && !slot.starts_with('S')) return {};
    // Edited as a copy and handed over whole, so the configuration in use does not change before
    // SaveConfig takes it. An entry already kept for the slot is replaced.
    dtos::GeneralConfig config = *context.State.Config.General();
    (slot.starts_with('P') ? config.Proofing : config.Storage).SavedSetpoints[slot] = {t, h};
    // Unlike saveProgram, this answers without waiting for the writer to try the file.
    return context.State.Config.SaveConfig(std::move(config));
}

Result<dtos::RunningProgram> Programs::getRunningProgram(Text kind) const {
    if (kind == StorageProgram::Kind) return context.Control.Engine.CurrentRunningStorageProgram();
    if (kind == ProofingProgram::Kind) return context.Control.Engine.CurrentRunningProofingProgram();
    // Auto and defrost programs are refused here too, as only storage and proofing are looked up.
    return unknownKind(kind);
}

}  // namespace morva::hmi
