#pragma once

#include <functional>
#include <string>
#include <thread>

#include "dispatch/dispatcher.h"
#include "modem/restart_gate.h"
#include "modem/status.h"
#include "platform/machine.h"
#include "serial/port.h"

namespace morva::modem {

/// The panel's USB LTE modem, which a thread of its own finds, sets up and keeps online. Init and Stop are for the main
/// thread; the rest is for any, and never waits.
class Modem {
public:
    Modem(platform::Machine machine, dispatch::Dispatcher& dispatcher, objects::Object& statusObject,
          serial::Opener open = serial::Open)
        : machine(std::move(machine)), dispatcher(dispatcher), open(std::move(open)), board(dispatcher, statusObject) {}

    /// `port` is what ParseSpec takes, or empty for no modem. `switchOn` gives it power.
    void Init(const std::string& port, const std::function<void()>& switchOn);
    /// Leaves the connection as it is.
    void Stop();

    Result<> RequestRestart() { return restarts.Request(); }

    /// Empty when there is to be no modem.
    std::optional<ModemStatus> Status() const { return board.Snapshot(); }
    /// Empty while it has no network interface.
    std::string Interface() const { return board.Interface(); }

private:
    void runSimulated();

    const platform::Machine machine;
    dispatch::Dispatcher& dispatcher;
    const serial::Opener open;
    StatusBoard board;
    RestartGate restarts;
    dispatch::Timer simulation;
    std::jthread supervisor;
};

}  // namespace morva::modem
