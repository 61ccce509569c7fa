/*
 * Checks entered Service PINs and limits wrong tries, with one counter for callers on the unit and
 * another for those from the network. A check first reads the saved count if that has not been
 * done, then answers Wait during a lock-out, and only after that compares the PIN. Changes of the
 * count go to memory and to the counter's file.
 */
#include "hmi/settings/pin_guard.h"

#include "utils/log.h"

namespace morva::hmi {
namespace {

constexpr int maxWrongPins = 10;
constexpr auto localLockOut = 60s;
constexpr auto networkLockOut = 1h;

std::string_view nameOf(PinVerdict verdict) {
    return verdict == PinVerdict::Ok ? "ok" : verdict == PinVerdict::Wait ? "wait" : "wrong";
}

}  // namespace

PinVerdict PinTries::Check(std::string_view entered) {
    if (!tries) load();
    // During a lock-out even the right PIN is refused, and further tries do not lengthen it.
    if (lockedUntil && clock.Now() < *lockedUntil) return PinVerdict::Wait;

    if (pin.Valid(entered, clock.Wall())) {
        // Saves only when there is something to clear, so right PINs in a row cause no writes.
        if (tries->Wrong != 0 || tries->Locked) keep({});
        return PinVerdict::Ok;
    }
    // With 8 saved, this try stores 9; with 9 saved, it is the tenth and locks. A negative count
    // from the file is taken as 0.
    if (tries->Wrong < maxWrongPins - 1) {
        keep({.Wrong = std::max(tries->Wrong, 0) + 1});
    } else {
        // Wrong goes back to 0, so ten new tries follow the lock-out. Locked stays saved until the
        // next PIN is compared, and a restart before then locks anew.
        keep({.Locked = true});
        lockedUntil = clock.Now() + lockFor;
        Logf("[hmi] {} wrong Service PINs ({}): refusing PINs for {}", maxWrongPins, file.Name().filename(),
             utils::FormatDuration(lockFor));
    }
    return PinVerdict::Wrong;
}

void PinTries::load() {
    Saved saved;
    const files::Condition found = file.Load(saved);
    if (found != files::Condition::Whole && found != files::Condition::Missing)
        Logf("[hmi] Reading the wrong Service PINs: {}", *file.Fault());
    tries = found == files::Condition::Whole ? saved : Saved();
    // How much of it had passed is not known, so it starts anew.
    if (tries->Locked) lockedUntil = clock.Now() + lockFor;
}

void PinTries::keep(Saved next) {
    // Memory comes first, so the try counts even if saving fails.
    tries = next;
    if (const Result<> queued = file.Save(next); !queued)
        Logf("[hmi] Saving the wrong Service PINs: {}", queued.error());
}

PinGuard::PinGuard(servicepin::ServicePin& pin, State& state, const platform::Clock& clock, ws::Methods& methods)
    : local(state.FileAt(state.WorkDir / "service-pin-tries.toml"), localLockOut, pin, clock),
      network(state.FileAt(state.WorkDir / "service-pin-tries-network.toml"), networkLockOut, pin, clock) {
    methods.HookInvoke("CheckServicePin", [this](const ws::HookContext& caller, const std::string& entered) {
        // A guest's tries touch neither counter, so they cannot lock anyone out.
        if (caller.Client.IsGuest) return nameOf(PinVerdict::Wrong);
        return nameOf((caller.Client.ViaNetwork ? network : local).Check(entered));
    });
}

Result<> PinGuard::Require(std::string_view entered) {
    const PinVerdict verdict = local.Check(entered);
    if (verdict == PinVerdict::Wait) return Fail("too many wrong Service PINs, wait a little");
    if (verdict == PinVerdict::Wrong) return Fail("wrong Service PIN");
    return {};
}

}  // namespace morva::hmi
