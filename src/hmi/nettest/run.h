#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "hmi/nettest/report.h"
#include "platform/http_client.h"
#include "platform/machine.h"
#include "platform/socket.h"

namespace morva {
class Host;
}

namespace morva::hmi::nettest {

enum class Kind { Ethernet, Wifi, Mobile };

struct Target {
    nettest::Kind Kind = Kind::Ethernet;
    /// The host's name for the interface.
    std::string Iface;
    bool Extended = false;
};

struct LinkCounters {
    struct Kernel {
        std::int64_t CarrierChanges = 0;
        std::int64_t RxErrors = 0;
        std::int64_t TxErrors = 0;
    };

    /// Empty when one of them cannot be read.
    std::optional<Kernel> Link;
    int ModemRecoveries = 0;
};

/// What earlier steps have learned. Only a step that runs alone writes here, so it needs no lock.
struct Facts {
    platform::Subnet Address;
    std::optional<platform::IpAddress> Gateway;
    bool PointToPoint = false;
    std::vector<std::string> NameServers;
    /// How the probes get out: bound to the interface if that is allowed, and through the name server that has
    /// answered.
    platform::Egress Egress;
    bool DnsWorks = false;
    /// This interface carries the preferred default route.
    bool Primary = false;
    bool GatewayICMP = false;
    /// Positive when the panel's clock is behind.
    std::optional<platform::Duration> ClockOffset;
    bool WifiPowerSave = false;
    bool EEEActive = false;
    LinkCounters Baseline;
    std::vector<int> Signals;  // dBm
};

/// One test of one interface, and the tools that its probes share. They block, and all return soon after an abort. Its
/// own threads use it; those marked below may also be called from others.
class Run {
    std::stop_source abort;
    std::stop_source monitorEnd;

public:
    Run(morva::Host& host, nettest::Target target, std::function<void(const Step&)> relay);

    // From any thread.

    void Abort();
    /// The monitor then judges what it has, and the run goes on.
    void FinishMonitor() { monitorEnd.request_stop(); }
    bool Aborted() const { return abort.stop_requested(); }
    std::stop_token Stop() const { return abort.get_token(); }
    std::stop_token MonitorStop() const { return monitorEnd.get_token(); }

    /// Runs `work`; a fault in it is logged and aborts the run.
    void Contain(const std::function<void()>& work);
    /// The same for each, on a thread of its own, and waits for them all.
    void InParallel(const std::vector<std::function<void()>>& tasks);

    /// False when the run was aborted.
    bool Sleep(platform::Duration duration) const { return Machine.Clock.SleepFor(duration, Stop()); }

    /// Gives what has failed one more try, after a pause.
    template <class Attempt>
    auto Twice(Attempt attempt) const {
        auto first = attempt();
        return first || !Sleep(retryPause) ? std::move(first) : attempt();
    }
    Outcome WithRetry(const std::function<Outcome()>& probe) const;

    /// With untranslated output.
    platform::CommandResult Command(platform::Command command) const { return Command(std::move(command), Stop()); }
    platform::CommandResult Command(platform::Command command, const std::stop_token& stop) const;
    Result<platform::Socket> Dial(platform::Transport transport, const std::string& host, std::uint16_t port,
                                  platform::Duration limit) const;
    Result<platform::HttpResponse> Fetch(platform::HttpRequest request) const;
    /// An attribute of the interface; empty when it cannot be read.
    std::string ReadSysNet(std::string_view attribute) const;

    morva::Host& Host;
    const platform::Machine& Machine;
    const nettest::Kind Kind;
    const std::string Iface;
    const bool Extended;
    const platform::Time Started;
    /// When the test was asked for, as its saved result tells.
    const platform::Timestamp Created;
    nettest::Facts Facts;
    nettest::Report Report;

private:
    static constexpr auto retryPause = 700ms;
};

}  // namespace morva::hmi::nettest
