/*
 * Shares out a repeating cycle of cycleSeconds between steam and heat, so that the two heavy loads
 * run mostly one after the other. On a visit the controller feeds the predictive model, advances
 * its timers, turns PID results into shares about once a second, and writes the resulting requests
 * to the visitor. Alarms and the published status follow from those shares. SleepIfIdle belongs
 * after the visits of a pass, since it relies on the visitor's mark that a status was published.
 */
#include "sm/aircycle/aircycle.h"

#include <algorithm>
#include <cmath>

#include "dtos/status.h"
#include "sm/shared/formulas.h"

namespace morva::sm::aircycle {
namespace {

/// How long cooling counts as going on after the compressor has stopped.
constexpr auto coolingLingers = 60s;

void countDown(double& timer, double dt) {
    timer = std::max(timer - dt, 0.0);
}

}  // namespace

Activity ObservedActivity(const Context& context, const Devices& devices) {
    const auto& data = context.Data;
    const auto cooled = devices.Cooler.LastTimeActive();
    // A cooler last active 45 s ago still counts as cooling; at exactly 60 s it no longer does.
    const bool justCooled = cooled && context.Clock.Since(*cooled) < coolingLingers;
    return {.Cooling = data.CoolingOn.GetBool() || data.Cooling.CompressorOn.GetBool() || justCooled,
            .Heating = data.HeatOn.GetBool(),
            .DoorOpen = !data.DoorClosed.GetBool()};
}

void SleepIfIdle(const Context& context, const Visitor& visitor) {
    // publishStatus sets this mark, so a status is cleared only when no controller has published
    // one with this visitor.
    if (visitor.Meta.AirCyclePublished) return;
    const auto* status = context.Objects.AirCycleStatus.Get<dtos::AirCycleStatus>();
    if (status && status->CycleStart) context.Objects.AirCycleStatus.Clear();
}

void Controller::Consumer::Take(double share, bool on) {
    // Runs on a recompute, not on each visit, so WasOn keeps the state before the last recompute
    // for about a second. The change-over pause in control depends on that.
    WasOn = std::exchange(On, on);
    Share = RoundToTenth(share);
}

Controller::Controller(const Context& context, Devices& devices, Config given)
    : context(context), devices(devices), config(std::move(given)), ownsModel(!config.Predictive) {
    // ownsModel was settled in the initializer list, before this line fills the pointer. A model
    // that was passed in is shared, and feedModel leaves Observe to others.
    if (ownsModel) config.Predictive = std::make_shared<PredictiveHeatBlocking>(context.Persist);
    config.Predictive->BindSlot(config.Slot);
    SetConfig(config.Program);
    ResetPIDs();
}

// Null is allowed: cooling then counts as not allowed, and Visit turns both consumers off.
void Controller::SetConfig(std::shared_ptr<const dtos::ProofingProgram> program) {
    config.Program = std::move(program);
    allowCooling = config.Program && config.Program->AllowCooling;
    devices.Steampot.Config(config.Program);
    devices.ExtSteam.Config(config.Program);
}

void Controller::ResetPIDs() {
    steam.Pid.Reset(context.Data.HReal.Get());
    heat.Pid.Reset(context.Data.T.Get());
}

// The order matters. feedModel sees heat and steam as the last visit left them, advance must move
// the timers before control reads them, and the alarms and the status need the new shares. The
// projection serves one visit and is dropped at the end.
void Controller::Visit(double dt, double tset, double hset, Visitor& visitor) {
    feedModel(dt);
    advance(dt);
    if (config.Program) {
        control(dt, tset, hset, visitor);
    } else {
        steam.Take(0, false);
        heat.Take(0, false);
    }
    updateAlarms(dt, tset, hset);
    publishStatus(visitor);
    projection = {};
}

void Controller::feedModel(double dt) {
    Activity activity = ObservedActivity(context, devices);
    activity.Heating = activity.Heating || heat.On;
    activity.Steaming = steam.On || context.Data.YeltSteamSignal.GetBool();
    if (ownsModel) config.Predictive->Observe(dt, context.Data.T.Get(), activity);
    config.Predictive->CheckHoldOff(dt, context.Data.T.Get(), heat.HoldingOff, activity);
}

void Controller::advance(double dt) {
    cycleTimer += dt;
    // A door that has just closed starts a new cycle at once. Resetting lastSecond forces a
    // recompute in the same visit.
    if (cycleTimer >= cycleSeconds || devices.Door.JustClosed()) {
        cycleTimer = 0;
        lastSecond.reset();
        steam.OvertakeTimer = 0;
        cycleStartMillis = platform::ToUnixMillis(context.Clock.Wall());
    }
    // Counted down before the pot's events are looked at, so that a fresh 5 s is not shortened by
    // this visit's dt.
    countDown(overlapTimer, dt);
    countDown(steam.OvertakeTimer, dt);
    if (devices.Steampot.JustStarted()) {
        // The average starts anew with the sample added below. Until overlapTimer has run out,
        // roomForHeat does not trust it and allows no overlap.
        amps.Reset();
        overlapTimer = 5;
    }
    if (devices.Steampot.JustStopped()) overlapTimer = std::max(overlapTimer, 1.0);
    amps.Add(context.Data.SteampotAmps.Get());
}

void Controller::control(double dt, double tset, double hset, Visitor& visitor) {
    const bool initializing = devices.Steampot.IsInitializing();
    const bool justInitialized = std::exchange(steam.PotWasInitializing, initializing) && !initializing;
    if (!lastSecond || cycleTimer - *lastSecond >= 1 || justInitialized) recompute(tset, hset);
    // The recompute forced by the end of the initialization must not cut off steam that was on
    // just before it. The next recompute decides afresh.
    if (justInitialized && steam.WasOn) steam.On = true;

    // At a change-over the one waits a second for the other's contactor to open.
    visitor.Heat = heat.On && !(heat.JustOn() && steam.On != steam.WasOn);
    visitor.RequestSteam = steam.On && !(steam.JustOn() && heat.WasOn && !heat.On);

    // The request follows the wish only after they have differed for yeltDelaySeconds without a
    // break. If the wish flips back in between, the delay starts from the beginning.
    if (yelt.Wanted == yelt.Requested) {
        yelt.Delay = yeltDelaySeconds;
    } else {
        countDown(yelt.Delay, dt);
        if (yelt.Delay == 0) yelt.Requested = yelt.Wanted;
    }
    visitor.RequestYeltSteam = yelt.Requested;
}

void Controller::recompute(double tset, double hset) {
    lastSecond = cycleTimer;
    // Both integrals are noted before steamWanted and heatWanted change them, so that they can be
    // put back below if a share is refused.
    const std::int64_t steamIntegral = steam.Pid.I;
    const std::int64_t heatIntegral = heat.Pid.I;
    const Shares wanted{.Steam = steamWanted(hset), .Heat = heatWanted(tset)};

    const bool steamFirst = config.Priority == Priority::SteamFirst;
    const bool potBusy = config.Program->HeatingWhileSteaming && devices.Steampot.IsBusy();
    // Blocked heat enters the split as 0, so steam need not leave room for it.
    Shares given{.Steam = wanted.Steam, .Heat = heat.Blocked ? 0 : wanted.Heat};
    if (steamFirst) {
        given = splitSteamFirst(given, hset, potBusy);
    } else {
        // Heat keeps its full share and steam gets the rest: in a cycle of 100 s, heat 70 cuts
        // steam from 50 to 30.
        given.Steam = std::min(given.Steam, cycleSeconds - given.Heat);
    }
    if (potBusy) given.Steam = 0;
    // Needed a second time, because a heat boost makes splitSteamFirst hand heat the whole cycle
    // even when it is blocked.
    if (heat.Blocked) given.Heat = 0;

    // A controller must not wind up over a share that it was refused.
    if (CycleStarted() && given.Steam < wanted.Steam) steam.Pid.I = steamIntegral;
    if (CycleStarted() && given.Heat < wanted.Heat) heat.Pid.I = heatIntegral;

    // The favoured consumer runs from the start of the cycle and the other up to its end, so they
    // meet only if the shares exceed the cycle. With steam first, steam 30 is on for the first 30
    // s and heat 50 for the last 50 s.
    const auto within = [this](double share, bool atStart) {
        return atStart ? cycleTimer < share : cycleTimer >= cycleSeconds - share;
    };
    steam.Take(given.Steam, config.EnableSteam && within(given.Steam, steamFirst));
    heat.Take(given.Heat, config.EnableHeat && within(given.Heat, !steamFirst));
}

double Controller::steamWanted(double hset) {
    const dtos::ProofingProgram& program = *config.Program;
    const double temp = context.Data.T.Get();
    const double humidity = context.Data.HReal.Get();
    // One degree of hysteresis: with a minimum of 30, steam is blocked below 29 and released at
    // 30.
    steam.Blocked = temp < (steam.Blocked ? config.MinSteamTemp : config.MinSteamTemp - 1);

    if (!context.Data.DoorClosed.GetBool() || devices.Steampot.ShouldResetPID()) steam.Pid.Reset(humidity);
    const bool off =
        !config.EnableSteam || IsSteamBlocked() || !(program.SteamSystems.Internal || program.SteamSystems.Yelt);
    double share = steam.Pid.Calc({humidity, hset, CycleStarted(), off}, program.PidSteam, program.InitSteampot > 0);

    if (program.SteamSystems.Yelt)
        yelt.Wanted = share > 0 && cycleTimer < std::max<double>(share, program.YeltMinOperation);

    // So short a pause would only wear the contactor, and a burst must last until the pot has measured its level.
    constexpr double nearlyAll = 95;
    if (share >= nearlyAll) share = cycleSeconds;
    // Adding 0.1 before rounding up makes the burst longer than the measurement even for whole
    // numbers: 8 gives 9.
    if (share > 0) share = std::max<double>(share, std::ceil(program.MeasurementTime + 0.1F));

    // The share has fallen below the time already elapsed, so the burst is over. For 5 s
    // splitSteamFirst caps the share at cycleTimer, which keeps steam off: at 42 s a share that
    // climbs back to 45 is cut to 42. Without this a wavering PID would switch the contactor back
    // and forth.
    if (steam.OvertakeTimer == 0 && share < cycleTimer) steam.OvertakeTimer = 5;
    return share;
}

double Controller::heatWanted(double tset) {
    const dtos::ProofingProgram& program = *config.Program;
    const double temp = context.Data.T.Get();
    const auto predicted =
        config.Predictive->ShouldBlock(temp, tset, projection, PidHeatOrDefault(program.PidHeat), allowCooling);
    heat.HoldingOff = predicted.HoldOff && config.EnableHeat;
    // heatDelayedByCooling must stay on the left: it also refreshes BlockedEnd, which a short
    // circuit would skip.
    heat.Blocked = heatDelayedByCooling() || predicted.Blocked;

    if (!context.Data.DoorClosed.GetBool()) heat.Pid.Reset(temp);
    const int maxHeat = program.MaxHeat == 0 ? 100 : program.MaxHeat;
    const double share = heat.Pid.Calc({temp, tset, CycleStarted(), !config.EnableHeat}, program.PidHeat, maxHeat);
    heat.Requested = share > 0;
    // A fraction of the permitted maximum: share 30 of 60 gives 0.5. The delay after cooling does
    // not lower it, whereas a block by the model makes it 0.
    heat.Demand = predicted.Blocked ? 0 : share / maxHeat;
    // Heat that is blocked or no longer needed starts again later without a stored surplus.
    if (heat.Blocked || temp >= tset) heat.Pid.I = 0;
    return share;
}

bool Controller::heatDelayedByCooling() {
    heat.BlockedEnd.reset();
    const auto cooled = devices.Cooler.LastTimeActive();
    if (!cooled) return false;
    // Rounded up to whole seconds: with a delay of 60, cooling 10.2 s ago counts as 11 and leaves
    // 49.
    const auto since = std::chrono::ceil<std::chrono::seconds>(context.Clock.Since(*cooled));
    const std::int64_t remaining = config.Program->HeatDelayAfterCooling - since.count();
    if (remaining > 0) heat.BlockedEnd = context.Clock.Unix() + remaining;
    return remaining > 0;
}

Controller::Shares Controller::splitSteamFirst(Shares wanted, double hset, bool potBusy) const {
    const dtos::ProofingProgram& program = *config.Program;
    const auto& data = context.Data;
    const double reserved = std::max(program.ReservedHeat, 0);

    Shares given = wanted;
    if (steam.OvertakeTimer > 0) given.Steam = std::min(given.Steam, cycleTimer);
    // Steam leaves heat what it wants, up to the reserve: with 10 wanted and 15 reserved, steam
    // may take all but 10 s.
    given.Steam = std::min(given.Steam, cycleSeconds - std::min(wanted.Heat, reserved));
    if (data.Setpoints.Proofing.HeatBoost.GetBool()) return {given.Steam, cycleSeconds};

    given.Heat = std::min(given.Heat, roomForHeat(given.Steam, potBusy));
    // While external steam is on and the humidity has not passed the target by the hysteresis,
    // heat is held down to the overlap or the reserve, whichever is greater.
    if (data.SteamExternal.GetBool() && data.HReal.Get() < hset + program.SteamExternalHysteresis.Start) {
        const double overlap = program.HeatingWhileSteaming ? program.HeatingOverlap : 0;
        given.Heat = std::min(given.Heat, std::max(overlap, reserved));
    }
    return given;
}

double Controller::roomForHeat(double steamShare, bool potBusy) const {
    const dtos::ProofingProgram& program = *config.Program;
    // Heat may have the whole cycle, since recompute gives steam nothing while the pot is busy.
    if (potBusy) return cycleSeconds;
    // Both at once only while the pot is known to draw little enough for the fuse to bear them.
    const bool overlap = program.HeatingWhileSteaming && steamShare > 5 && overlapTimer == 0 &&
                         amps.Average() <= 2 * program.MinPowerConsumption;
    // Steam 40 with an overlap of 25 percent takes 30 s from heat instead of 40.
    return cycleSeconds - steamShare * (overlap ? 1 - program.HeatingOverlap / 100.0 : 1);
}

void Controller::updateAlarms(double dt, double tset, double hset) {
    // Judged by the share, not by On, so supervision goes on through the off part of a cycle.
    // Share is kept even for a disabled consumer, hence the check of the enable flag.
    const bool steaming = config.EnableSteam && steam.Share > 0;
    const bool heating = config.EnableHeat && heat.Share > 0;
    if (!steaming && !heating) return;
    const auto settings = context.Alarms.GetSettings();
    if (steaming) {
        // This deviation is a percentage of the target, so 80 with 10 is weak below 72. For heat
        // it is a plain difference: 35 with 5 is weak below 30.
        const bool weak = context.Data.H.Get() < hset * (1 - settings->SteamWeakDeviation / 100.0);
        superviseStrength(steam, dt, weak, std::chrono::minutes(settings->SteamWeakTime),
                          alarm::Code::SteamSystemTooWeak);
    }
    if (heating) {
        const bool weak = context.Data.T.Get() < tset - settings->HeatMaxTempDiff;
        superviseStrength(heat, dt, weak, std::chrono::minutes(settings->HeatMaxTime), alarm::Code::HeatFailure);
    }
}

void Controller::superviseStrength(Consumer& consumer, double dt, bool weak, std::chrono::minutes limit,
                                   alarm::Code code) const {
    if (!weak) {
        consumer.WeakTimer = {};
        context.Alarms.Clear(code);
        return;
    }
    consumer.WeakTimer += std::chrono::duration<double>(dt);
    if (consumer.WeakTimer < limit) return;
    // Starting over lets the alarm be set again after another full period of weakness. A single
    // visit that is not weak also returns the timer to zero.
    consumer.WeakTimer = {};
    context.Alarms.Set(code);
}

void Controller::publishStatus(Visitor& visitor) const {
    context.Objects.AirCycleStatus.Set(dtos::AirCycleStatus{.CycleStart = cycleStartMillis,
                                                            .Steaming = steam.Share,
                                                            .Heating = heat.Share,
                                                            .RequestedHeat = heat.Requested,
                                                            .HeatBlocked = heat.Blocked,
                                                            .HeatBlockedEnd = heat.BlockedEnd,
                                                            .Ramping = ramping,
                                                            .HeatIsFirst = config.Priority == Priority::HeatFirst,
                                                            .SteamBlocked = steam.Blocked,
                                                            .SteamMinTemp = config.MinSteamTemp});
    visitor.Meta.AirCyclePublished = true;
}

}  // namespace morva::sm::aircycle
