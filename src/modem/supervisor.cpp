/*
 * Runs sessions one after the other and decides from how each one ended what comes next. Each
 * round looks for candidate ports, runs a session on the first that answers AT, clears the
 * published connection state and records the outcome. Below three counted failures it backs off
 * and tries again; at three it gives up if no modem was ever seen, and otherwise cycles the USB
 * power at growing intervals. Outside a session's main loop, restart requests are accepted only
 * while awaitRestart() waits.
 */
#include "modem/supervisor.h"

#include "modem/usb.h"
#include "utils/duration.h"
#include "utils/fault.h"
#include "utils/log.h"

namespace morva::modem {
namespace {

using utils::FormatDuration;

constexpr int maxFailures = 3;
constexpr int maxFreeReconfigures = 3;
constexpr auto healthySession = 120s;
constexpr auto restartGrace = 90s;
constexpr auto searchPause = 5s;
constexpr auto firstBackOff = 5s;

/// A power cycle also hits every other USB device, so a modem that stays dead gets fewer and fewer of them.
constexpr std::array<platform::Duration, 4> powerCycleDelays{0s, 15min, 1h, 6h};

}  // namespace

// The reason is looked at before the duration. Our own restart clears the counts and opens the 90
// s grace, in which a short session or an absent device does not count. A reconfiguration opens it
// too, but from the fourth on each also counts as a failure, so a module that keeps asking for one
// cannot loop for ever. A session of more than 120 s clears the counts and keeps the time of the
// last restart.
void Supervisor::Attempts::Record(platform::Time now, platform::Duration lasted, SessionEnd reason) {
    if (reason == SessionEnd::Restarted) {
        *this = {.RestartedAt = now};
    } else if (reason == SessionEnd::Reconfigured) {
        RestartedAt = now;
        if (++Reconfigures > maxFreeReconfigures) ++Failures;
    } else if (lasted > healthySession) {
        *this = {.RestartedAt = RestartedAt};
    } else if (!RestartedAt || now - *RestartedAt >= restartGrace) {
        ++Failures;
    }
}

void Supervisor::Run() {
    while (!shared.Stop.stop_requested()) {
        const platform::Time began = clock.Now();
        // Stands if runSession() does not get as far as returning a reason.
        SessionEnd reason = SessionEnd::Failed;
        std::ignore = utils::Guard("modem", [&] { reason = runSession(); });
        if (shared.Stop.stop_requested()) return;

        const platform::Duration lasted = clock.Since(began);
        publishOffline();
        attempts.Record(clock.Now(), lasted, reason);
        // After a healthy session the next loss may cycle the power at once again.
        if (lasted > healthySession) powerCycles = 0;
        if (attempts.Failures >= maxFailures) {
            afterFailures();
        } else {
            backOff(lasted, reason);
        }
    }
}

SessionEnd Supervisor::runSession() {
    const std::vector<ModemDevice> candidates = DetectModemDevices(shared.Machine, selector);
    if (candidates.empty()) {
        shared.Board.SetActivity("searching", "no USB modem found");
        clock.SleepFor(searchPause, shared.Stop);
        return SessionEnd::NoDevice;
    }

    // A candidate port is enough, even if none answers AT later: from now on repeated failures
    // lead to power cycles, not to giving up.
    markPresent();
    std::vector<Path> ports;
    for (const ModemDevice& candidate : candidates) ports.push_back(candidate.Port);
    Logf("[modem] Candidate ports: {}", utils::FormatList(ports));
    shared.Board.SetActivity("connecting", fmt::format("probing {} port(s)", ports.size()));

    for (const ModemDevice& candidate : candidates) {
        if (shared.Stop.stop_requested()) return SessionEnd::Failed;
        Logf("[modem] Probing {} for AT", candidate.Port);
        if (auto port = ProbeATPort(candidate.Port, open, clock, shared.Stop)) {
            Logf("[modem] AT port found: {}", candidate.Port);
            // Blocks until the session is over. It works on shared by reference, so its recovery
            // state is there for the next one.
            return Session(shared, candidate, std::move(port)).Run();
        }
    }
    Logf("[modem] No candidate port answered AT");
    shared.Board.SetActivity("connecting", "no port answered AT");
    return SessionEnd::Failed;
}

void Supervisor::publishOffline() {
    shared.Board.SetInterface("");
    shared.Board.Publish([](ModemStatus& status) {
        status.Connected = status.Registered = false;
        status.Iface = status.Operator = "";
        status.RSSI = status.RAT = 0;
    });
}

void Supervisor::markPresent() {
    if (!std::exchange(present, true)) shared.Board.Publish([](ModemStatus& status) { status.Present = true; });
}

void Supervisor::backOff(platform::Duration lasted, SessionEnd reason) {
    // 5 s for no failure or one, and 10 s for two. Three do not get here, as Run() then calls
    // afterFailures().
    const platform::Duration pause = firstBackOff * (1 << std::max(attempts.Failures - 1, 0));
    if (reason != SessionEnd::NoDevice) {
        const std::string after = utils::FormatRounded(lasted, 1s);
        if (attempts.Failures == 0) {
            Logf("[modem] Session ended after {}, restarting in {}", after, FormatDuration(pause));
        } else {
            Logf("[modem] Attempt {}/{} ended after {}, retrying in {}", attempts.Failures, maxFailures, after,
                 FormatDuration(pause));
        }
    }
    shared.Board.SetActivity("waiting", "retrying in " + FormatDuration(pause));
    clock.SleepFor(pause, shared.Stop);
}

void Supervisor::afterFailures() {
    // A stuck port counts as a modem seen, although no device may show up for it.
    const bool stuck = AnyUSBPortStuck(shared.Machine);
    if (stuck) markPresent();
    if (!present) {
        // Most panels have no modem.
        Logf("[modem] Giving up after {} attempts, modem not found or not responding", attempts.Failures);
        shared.Board.SetActivity("gave_up", fmt::format("gave up after {} attempts", attempts.Failures));
        awaitRestart(std::nullopt);
        return;
    }

    // Indexed by the power cycles already done: the first comes at once, then after 15 min, 1 h
    // and 6 h, and every later one after 6 h.
    if (const platform::Duration delay = powerCycleDelays[std::min(powerCycles, powerCycleDelays.size() - 1)];
        delay > 0s) {
        Logf("[modem] Modem lost (stuck on USB: {}), next USB power cycle in {}", stuck, FormatDuration(delay));
        shared.Board.SetActivity("lost", "next USB power cycle in " + FormatDuration(delay));
        // A request by the operator leads straight back to the search, without a power cycle.
        if (awaitRestart(delay) || shared.Stop.stop_requested()) return;
    }

    Logf("[modem] Modem lost (stuck on USB: {}), power-cycling the USB ports", stuck);
    shared.Board.SetActivity("restarting", "power-cycling the USB ports");
    if (const auto cycled = UsbPowerCycle(shared.Machine, shared.Stop); !cycled)
        Logf("[modem] USB power cycle failed: {}", cycled.error());
    // Also after a cycle that failed: the grace begins, and the next delay is the longer one.
    attempts = {.RestartedAt = clock.Now()};
    ++powerCycles;
}

bool Supervisor::awaitRestart(std::optional<platform::Duration> limit) {
    // Without a limit the wait is repeated in spans of 24 h until it is interrupted; with one it
    // ends after a single span. False means that the time ran out or the program is stopping, so a
    // caller with a limit must check for the stop itself.
    const RestartGate::Opening restart(shared.Restarts, shared.Stop);
    while (clock.SleepFor(limit.value_or(24h), restart.Interruption()) && !limit) continue;
    if (!restart.Take()) return false;

    Logf("[modem] Restart requested by operator, searching again");
    shared.Board.SetActivity("searching");
    attempts = {};
    powerCycles = 0;
    return true;
}

}  // namespace morva::modem
