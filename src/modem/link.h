#pragma once

#include <string>

#include "modem/status.h"
#include "platform/machine.h"

namespace morva::modem {

/// The network interface through which the modem carries the panel's traffic. For the supervisor's thread.
class Link {
public:
    Link(const platform::Machine& machine, StatusBoard& board, Path sysfsPath, std::stop_token stop)
        : machine(machine), board(board), sysfsPath(std::move(sysfsPath)), stop(std::move(stop)) {}

    /// Empty until it has been found.
    const std::string& Name() const { return name; }
    void ResolveInterface();

    /// Whether the internet can be reached through it.
    bool Online();

    /// Takes it down and up again, and renews its lease.
    void Recover();

    /// What cannot be read is left as it was.
    void UpdateByteCounters(ModemStatus& status) const;

private:
    void renewDHCPLease() const;
    bool hasAddress() const;
    bool runCmd(std::vector<std::string> args, const std::stop_token& cancel) const;

    const platform::Machine& machine;
    StatusBoard& board;
    const Path sysfsPath;
    const std::stop_token stop;
    std::string name;
};

}  // namespace morva::modem
