#pragma once

#include "modem/at_channel.h"
#include "modem/status.h"

namespace morva::modem {

/// The SIMCom module behind an AT channel: how it is set up, and what can be asked of it.
class Module {
public:
    enum class Setup {
        Ready,
        /// Its configuration had to be changed, and it is starting anew with it.
        Rebooting
    };

    explicit Module(AtChannel& channel) : channel(channel) {}

    /// Brings it into the mode that gives the host a network interface, with reports on and power saving off.
    Result<Setup> Initialize();
    void Reset();

    /// Registered in the LTE or the circuit-switched network.
    bool CheckNetworkRegistration();
    /// The same, and attached to the packet service.
    bool CheckRegistration();
    bool SIMReady();

    // What cannot be read is left as it was.

    /// False when the module does not answer at all.
    bool UpdateSignalQuality(ModemStatus& status);
    void UpdateOperatorInfo(ModemStatus& status);
    void UpdateSIMStatus(ModemStatus& status);

private:
    Result<Setup> initializeSIM7600();
    Result<Setup> initializeSIM7670();
    Result<Setup> configureAPN();
    Result<Setup> rebootModule();
    /// For a setting that the connection can do without.
    void attempt(const std::string& command, std::string_view complaint);

    AtChannel& channel;
    int operatorFormat = 0;
};

}  // namespace morva::modem
