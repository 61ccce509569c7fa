/*
 * Runs one session on an open AT port: it sets the module up, then loops on one thread, doing
 * whichever of status poll, connection check or alive message is due and otherwise waiting for
 * unsolicited reports. A report of lost or returned data reschedules the check, and a check that
 * finds no internet can climb the recovery ladder. Steps end the session by setting end, which the
 * loop tests before its next turn and returns to the supervisor as the reason. Outage and ladder
 * state live in Supervision, so they carry over to the next session.
 */
#include "modem/session.h"

#include <algorithm>

#include "utils/duration.h"
#include "utils/log.h"

namespace morva::modem {
namespace {

constexpr auto quietBeforeSetUp = 2s;
constexpr auto statusInterval = 5s;
constexpr auto aliveInterval = 30min;
constexpr auto firstCheckDelay = 10s;
constexpr auto checkIntervalOnline = 60s;
constexpr auto checkIntervalOffline = 20s;
constexpr auto checkDelayAfterReport = 2s;
constexpr int maxSilentPolls = 3;

/// A module that has just started needs this long to register and get its address without our help.
constexpr auto settlingTime = 60s;

/// The next tick after now; those that were missed are dropped.
platform::Time nextTick(platform::Time due, platform::Duration interval, platform::Time now) {
    // Keeps to the grid of the first due time. Due at 5 s with an interval of 5 s and now at 17 s:
    // 12 / 5 gives 2 whole intervals, one more makes 3, and the next tick is at 20 s.
    return due + ((now - due) / interval + 1) * interval;
}

}  // namespace

// The parameter device is moved from before link is built, hence this->device there. This relies
// on the members being declared in this order, device before link and channel before module.
Session::Session(Supervision& shared, ModemDevice device, std::unique_ptr<serial::Port> port)
    : shared(shared),
      clock(shared.Machine.Clock),
      device(std::move(device)),
      started(clock.Now()),
      channel(std::move(port), clock, shared.Stop),
      link(shared.Machine, shared.Board, this->device.SysfsPath, shared.Stop) {}

SessionEnd Session::Run() {
    channel.WaitIdle(quietBeforeSetUp);
    shared.Board.SetActivity("initializing", device.Port);
    const Result<Module::Setup> setup = module.Initialize();
    if (!setup) {
        Logf("[modem] Initialization error: {}", setup.error());
        shared.Board.SetActivity("initializing", setup.error().Text);
        return SessionEnd::Failed;
    }
    if (*setup == Module::Setup::Rebooting) {
        Logf("[modem] Module reconfigured, restarting session");
        shared.Board.SetActivity("restarting", "applying new module configuration");
        return SessionEnd::Reconfigured;
    }

    Logf("[modem] Module initialized on {}", device.Port);
    // Tracing stays off from here on, except while recover() runs.
    channel.SetTrace(false);
    link.ResolveInterface();
    shared.Board.SetActivity("registering");
    updateStatus();
    return mainLoop();
}

SessionEnd Session::mainLoop() {
    // Restart requests are accepted only from here until the loop is left; during set-up the gate
    // refuses them.
    const RestartGate::Opening restart(shared.Restarts, shared.Stop);
    platform::Time statusDue = clock.Now() + statusInterval;
    platform::Time aliveDue = clock.Now() + aliveInterval;
    platform::Time checkDue = clock.Now() + firstCheckDelay;

    while (!end) {
        // What is due comes first, so that a flood of reports starves nothing.
        const platform::Time now = clock.Now();
        const platform::Time due = std::min({statusDue, checkDue, aliveDue});
        if (channel.Closed()) {
            Logf("[modem] Serial port closed, ending session");
            return SessionEnd::Failed;
        }
        // Once a request has come, the interruption token stays triggered, so waiting on it again
        // would not block. That is no trouble here because restartForOperator() sets end and the
        // loop stops.
        if (restart.Take()) {
            restartForOperator();
        } else if (now < due) {
            const auto line = channel.NextUnsolicited(due, restart.Interruption());
            if (line && handleURC(*line)) checkDue = clock.Now() + checkDelayAfterReport;
        } else if (due == statusDue) {
            updateStatus();
            statusDue = nextTick(statusDue, statusInterval, clock.Now());
        } else if (due == checkDue) {
            checkConnection();
            // Counted from the end of the check, since one that climbs the ladder can last
            // minutes.
            checkDue = clock.Now() + (connected ? checkIntervalOnline : checkIntervalOffline);
        } else {
            Logf("[modem] Alive: port={} iface={} connected={} recoveries={}", device.Port, link.Name(), connected,
                 shared.Recovery.Count);
            aliveDue = nextTick(aliveDue, aliveInterval, now);
        }
    }
    Logf("[modem] Session marked dead, rebuilding");
    return *end;
}

void Session::restartForOperator() {
    Logf("[modem] Restart requested by operator");
    ++shared.Recovery.Count;
    shared.Recovery.Last = "manual restart";
    connected = false;
    shared.Board.SetActivity("restarting", "requested by operator");
    recoverModuleReset();
}

// The order of the tests matters: a line that ends the session is not looked at for data loss.
// Both loss and return of data only ask for a check, which then decides whether the connection is
// up.
bool Session::handleURC(const std::string& line) {
    if (UrcEndsSession(line)) {
        Logf("[modem] URC {} indicates module restart", utils::Quote(line));
        end = SessionEnd::Failed;
    } else if (UrcSignalsDataLoss(line)) {
        Logf("[modem] URC {} indicates data loss, checking connection", utils::Quote(line));
        registered = false;
        return true;
    } else if (UrcSignalsDataBack(line)) {
        Logf("[modem] URC {} indicates data is back, checking connection", utils::Quote(line));
        return true;
    }
    return false;
}

void Session::updateStatus() {
    // Starts from what is published, so that values the module does not give this time keep their
    // last reading. This loses no update because a single thread writes to the board.
    ModemStatus status = shared.Board.Snapshot().value_or(ModemStatus{});
    if (module.UpdateSignalQuality(status)) {
        atFailures = 0;
        registered = module.CheckNetworkRegistration();
        module.UpdateOperatorInfo(status);
        module.UpdateSIMStatus(status);
    } else if (++atFailures >= maxSilentPolls) {
        Logf("[modem] No AT response {} times in a row, rebuilding session", atFailures);
        end = SessionEnd::Failed;
    }

    status.Connected = connected;
    status.Registered = registered;
    status.Iface = link.Name();
    status.LastRecovery = shared.Recovery.Last;
    status.RecoveryCount = shared.Recovery.Count;
    if (!link.Name().empty()) {
        link.UpdateByteCounters(status);
        status.BytesPerHour = shared.Traffic.BytesPerHour(status.RXBytes + status.TXBytes, clock.Now());
    }
    shared.Board.Publish([&](ModemStatus& published) { published = status; });
}

void Session::checkConnection() {
    std::optional<platform::Time>& downSince = shared.Recovery.DownSince;
    if (link.Online()) {
        // DownSince outlives the session while connected starts out false. If it is set, this ends
        // an outage, perhaps one begun in an earlier session; if not, it is the first connection.
        if (!connected && downSince) Logf("[modem] Internet connection restored after {}", downFor());
        if (!connected && !downSince) Logf("[modem] Internet connection available on {}", link.Name());
        return markConnected();
    }
    // A stop request may be why the link is not online, so no outage is noted then.
    if (shared.Stop.stop_requested()) return;

    // Only the first failed check of an outage sets the time, so downFor() covers all of it,
    // rebuilt sessions included.
    if (connected || !downSince) {
        downSince = clock.Now();
        Logf("[modem] WARNING: no internet via {}", utils::Quote(link.Name()));
    }
    connected = false;
    // Time since construction, set-up included. If set-up took 5 s and the checks are instant,
    // they fall at 15, 35, 55 and 75 s, and only the last of these climbs the ladder.
    if (clock.Since(started) >= settlingTime) escalate();
}

// Reached by a good check and by a rung that worked. Clearing Reached makes the next outage start
// at the bottom of the ladder again.
void Session::markConnected() {
    connected = true;
    registered = true;
    shared.Recovery.Reached.reset();
    shared.Recovery.DownSince.reset();
    shared.Board.SetActivity("online");
}

std::string Session::downFor() const {
    return utils::FormatRounded(clock.Since(shared.Recovery.DownSince.value_or(clock.Now())), 1s);
}

}  // namespace morva::modem
