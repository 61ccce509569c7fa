/*
 * Turns two requests from a browser at the cabinet into work on the machine: setting the clock and
 * rebooting. Both refuse a client that is not on the unit, then move the blocking part to the task
 * pool and answer through a deferred result, so that the dispatcher goes on meanwhile.
 */
#include "hmi/clock/clock_service.h"

#include "hmi/clock/system_time.h"
#include "utils/log.h"
#include "ws/refusal.h"

namespace morva::hmi {

ClockService::ClockService(platform::Machine machine, dispatch::Dispatcher& dispatcher, dispatch::Pool& tasks,
                           ws::Methods& methods, Hooks hooks)
    : machine(std::move(machine)), dispatcher(dispatcher), tasks(tasks), hooks(std::move(hooks)) {
    methods.HookInvoke("SetDateTime", *this, &ClockService::setDateTime);
    methods.HookInvoke("Reboot", *this, &ClockService::reboot);
}

void ClockService::EnsureNTP() {
    tasks.Post([this] {
        // In this order, as the poll interval can be read only while timesyncd runs, which the
        // first step may have to bring about.
        EnsureNTPEnabled(machine, tasks.StopToken());
        EnsureNTPPollInterval(machine, tasks.StopToken());
    });
}

Result<ws::Deferred<>> ClockService::setDateTime(const ws::HookContext& caller, std::int64_t unixSeconds) {
    // The zone data holds from 1970, and the panel's hardware clock counts the years of this century only.
    constexpr std::int64_t earliest = 0;         // 1970-01-01 00:00:00 UTC
    constexpr std::int64_t latest = 4102444799;  // 2099-12-31 23:59:59 UTC
    if (!caller.Client.OnTheUnit()) {
        Logf("[hmi] Client #{}: refused to set the clock", caller.SessionId);
        return ws::NotOnTheUnit();
    }
    // Both ends are allowed: 4102444799 passes, 4102444800 fails.
    if (unixSeconds < earliest || unixSeconds > latest)
        return Fail("{} lies outside the years 1970 to 2099 that the clock can be set to", unixSeconds);
    return ws::Defer(tasks, [this, unixSeconds] {
        Result<> set = SetSystemTime(machine, platform::FromUnix(unixSeconds), tasks.StopToken());
        // Posted after a failure too: the system clock may have moved already when writing the
        // hardware clock fails.
        dispatcher.Post(hooks.TimeChanged);
        return set;
    });
}

Result<ws::Deferred<>> ClockService::reboot(const ws::HookContext& caller) {
    constexpr std::uint16_t moduleResetRegister = 20480;
    if (!caller.Client.OnTheUnit()) {
        Logf("[hmi] Client #{}: refused to reboot", caller.SessionId);
        return ws::NotOnTheUnit();
    }
    const ws::Deferred<> answer;
    // The modules are told first, and the reboot waits until those frames have left; it could
    // otherwise cut them off.
    hooks.BroadcastWriteRegister(moduleResetRegister, 1, [this, answer] {
        answer.ResolveOn(tasks, [this] {
            machine.Clock.SleepFor(500ms, tasks.StopToken());
            return machine.Commands.Run({.Args = {"reboot", "now"}}, tasks.StopToken()).Status;
        });
    });
    return answer;
}

}  // namespace morva::hmi
