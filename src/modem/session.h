#pragma once

#include <optional>
#include <string>

#include "modem/detect.h"
#include "modem/link.h"
#include "modem/module.h"
#include "modem/restart_gate.h"

namespace morva::modem {

enum class SessionEnd {
    Failed,
    /// We have reset the module or its USB device ourselves.
    Restarted,
    Reconfigured,
    NoDevice
};

/// The rungs of the recovery ladder, the gentlest first.
enum class Tier { Link, Attach, Radio, ModuleReset, UsbReset };

/// The upper rungs end the session, so this outlives it.
struct RecoveryState {
    /// The last one tried in this outage.
    std::optional<Tier> Reached;
    std::optional<platform::Time> DownSince;
    int Count = 0;
    std::string Last;
};

/// What the supervisor shares with each of its sessions.
struct Supervision {
    const platform::Machine Machine;
    StatusBoard& Board;
    RestartGate& Restarts;
    const std::stop_token Stop;
    RecoveryState Recovery;
    TrafficMeter Traffic;
};

/// One opening of the AT port: sets the module up, and then watches and mends the connection for as long as that can
/// be done through this port. For the supervisor's thread.
class Session {
public:
    Session(Supervision& shared, ModemDevice device, std::unique_ptr<serial::Port> port);

    SessionEnd Run();

private:
    SessionEnd mainLoop();
    void restartForOperator();
    /// Says whether the connection should be checked soon.
    bool handleURC(const std::string& line);
    void updateStatus();
    void checkConnection();
    void markConnected();

    // The ladder, in recovery.cpp.
    void escalate();
    bool recover(Tier tier);
    void recoverPDP();
    void recoverRadio();
    void recoverModuleReset();
    void recoverUSBReset();
    bool waitForRegistration();
    void waitForSIMReady();
    /// Asks until it is so. False when the time is up or the port has gone.
    bool waitFor(bool (Module::*condition)(), platform::Duration limit, platform::Duration pause);
    std::string downFor() const;

    Supervision& shared;
    const platform::Clock& clock;
    const ModemDevice device;
    const platform::Time started;
    AtChannel channel;
    Module module{channel};
    Link link;
    bool connected = false;
    bool registered = false;
    int atFailures = 0;
    std::optional<SessionEnd> end;
};

}  // namespace morva::modem
