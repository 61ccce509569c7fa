/*
 * Keeps one pending trigger, the earliest among the saved weekly entries, and asks for a mode
 * switch when the wall clock reaches it. Newly saved entries, a change in whether the function is
 * offered and a run that has fallen due all lead back to plan(), which works the trigger out
 * afresh and publishes it. A timer that renews itself compares the clock with the trigger shortly
 * after each full minute.
 */
#include "sm/auto_start.h"

#include <algorithm>

#include "sm/auto/plan.h"
#include "utils/log.h"

namespace morva::sm {
namespace {

using dtos::StartFunc;

/// A year of excluded dates, and two weeks to spare.
constexpr int daysAhead = 378;
/// So that the clock surely shows the new minute.
constexpr auto pastTheMinute = 100ms;

std::string_view nameOf(StartFunc func) {
    switch (func) {
        case StartFunc::Standby:
            return "Standby";
        case StartFunc::Proofing:
            return "Proofing";
        case StartFunc::Storage:
            return "Storage";
        case StartFunc::Auto:
            return "Auto";
    }
    return "Unknown";
}

// A function without a case of its own gives nothing, and the caller then leaves the mode as it
// is.
std::optional<ModeSwitch> switchFor(const dtos::AutoStartEntry& entry) {
    switch (entry.Func) {
        case StartFunc::Standby:
            return ModeSwitch{.Mode = Mode::Off};
        case StartFunc::Proofing:
            return ModeSwitch{Mode::Proofing, entry.Program,   entry.TSet, entry.HSet,
                              true,           entry.HeatBoost, true,       "auto-start.toml"};
        case StartFunc::Storage:
            return ModeSwitch{Mode::Storage, entry.Program, entry.TSet, entry.HSet,
                              false,         false,         true,       "auto-start.toml"};
        default:
            return std::nullopt;
    }
}

}  // namespace

void AutoStart::Start() {
    // If nothing can be loaded, the empty configuration made with the object stays, so the pointer
    // can be followed from the start.
    config = files.Load<dtos::AutoStartConfig>().value_or(config);
    savedEntries = files.OnSaved<dtos::AutoStartConfig>(dispatcher, [this](auto saved) {
        config = std::move(saved);
        plan();
    });
    configChanges = context.Config.Changes.Subscribe("sm/auto-start", dispatcher,
                                                     [this](const config::Event&) { followConfiguration(); });
    followConfiguration();
    awaitNextMinute();
}

void AutoStart::followConfiguration() {
    const bool offered = context.Config.General()->System.Offers("AUTO_START");
    // What has fallen due while it was off is not made up for.
    if (std::exchange(enabled, offered) != offered) plan();
}

std::optional<AutoStart::Trigger> AutoStart::calcNextTrigger(const dtos::AutoStartEntry& entry) const {
    const platform::Zone zone = context.Clock.LocalZone();
    const platform::Timestamp now = context.Clock.Wall();
    const platform::Civil today = zone.ToCivil(now).Midnight();

    for (int ahead = 0; ahead < daysAhead; ++ahead) {
        platform::Civil date = today.AddDays(ahead);
        if (date.Weekday() != entry.DayOfWeek || std::ranges::count(config->Exclusions, date.DateText()) > 0) continue;
        // StartTime counts seconds from midnight, and Minute takes the whole time of day: 23400
        // gives 390, which is 06:30.
        date.Minute = entry.StartTime / 60;
        const auto [at, skipped] = zone.WallTime(date);
        // Strictly later than now, so an entry that has just run finds its next date and not the
        // same one again. An offset that was larger an hour before, say +2 h against +1 h, means
        // that the clock has just been put back and this time of day comes twice.
        if (at > now) return Trigger{at, skipped || zone.Offset(at - 1h) > zone.Offset(at), entry};
    }
    return std::nullopt;
}

void AutoStart::plan() {
    next.reset();
    for (const dtos::AutoStartEntry& entry : config->Entries) {
        if (entry.Skip) continue;
        const std::optional<Trigger> trigger = calcNextTrigger(entry);
        if (!trigger) Logf("[sm/auto-start] Every date excluded: {}", utils::Quote(nameOf(entry.Func)));
        // Of entries due at the same moment the first in the list wins.
        if (trigger && (!next || trigger->At < next->At)) next = trigger;
    }
    if (next) {
        Logf("[sm/auto-start] Next: {} {} {}", automatic::LocalText(context.Clock, next->At), nameOf(next->Entry.Func),
             utils::Quote(next->Entry.Program));
    } else if (!config->Entries.empty()) {
        Logf("[sm/auto-start] No next!");
    }
    publish();
}

void AutoStart::publish() const {
    if (!enabled || !next) return context.Objects.AutoStartStatus.Clear();
    context.Objects.AutoStartStatus.Set(
        dtos::AutoStartStatus{platform::ToUnix(next->At), next->DSTAdjusted, next->Entry.Func, next->Entry.Program});
}

void AutoStart::awaitNextMinute() {
    // At 20 seconds past the minute the wait is 40.1 s.
    const auto intoMinute = context.Clock.Wall() - std::chrono::floor<std::chrono::minutes>(context.Clock.Wall());
    minute = dispatcher.After(1min - intoMinute + pastTheMinute, [this] {
        awaitNextMinute();
        if (enabled && next && context.Clock.Wall() >= next->At) runDueEntry();
    });
}

void AutoStart::runDueEntry() {
    // This refers into `next`, which plan() empties, so plan() has to stay the last step here.
    const dtos::AutoStartEntry& entry = next->Entry;
    const std::string_view name = nameOf(entry.Func);
    // The entry is passed over, not postponed: plan() moves on to the next date in either case.
    if (context.Mode() == Mode::Auto) {
        Logf("[sm/auto-start] Auto mode active, skipping auto-start action: {} {}", name, utils::Quote(entry.Program));
    } else {
        Logf("[sm/auto-start] Run: {} {}, {:.1f}°C/{:.0f}%", name, utils::Quote(entry.Program), entry.TSet, entry.HSet);
        context.Main.AddEvent("AutoStart", fmt::format("{} {}", name, entry.Program));
        if (const auto request = switchFor(entry)) context.Main.SwitchMode(*request);
    }
    plan();
}

}  // namespace morva::sm
