#pragma once

// The probes. Each puts what it has measured into `values`, notes in the run's facts what later steps need to know,
// and returns its verdict: trouble with the network is never an error here.

#include "hmi/nettest/run.h"
#include "modem/status.h"
#include "network/backend.h"

namespace morva::hmi {
class ServiceCertificates;
}

namespace morva::hmi::nettest {

// link.cpp

struct LinkVerdict {
    nettest::Outcome Outcome;
    /// There is a point in going on.
    bool Usable = false;
};
LinkVerdict CheckLink(Run& run, Values& values);
Outcome ModemOutcome(const std::optional<modem::ModemStatus>& modem, Values& values);
/// What to do about a link that loses packets.
std::string LinkAdvice(Kind kind);
LinkCounters SnapshotCounters(const Run& run);
void SampleSignal(Run& run);
Outcome CheckStability(Run& run, Values& values);

// addressing.cpp
Outcome CheckIPConfig(Run& run, Values& values);
Outcome CheckFirewall(Run& run, Values& values);
Outcome CheckRouting(Run& run, Values& values);

// conflict.cpp, dhcp.cpp, dns.cpp and ntp.cpp
Outcome CheckConflict(Run& run, Values& values);
Outcome CheckDHCP(Run& run, Values& values);
Outcome LeaseProblems(const network::DHCPLease& lease, const Facts& facts);
Outcome CheckDNS(Run& run, Values& values);
Outcome CheckNTP(Run& run, Values& values);

/// A clock that is further off than this is taken to be wrong.
inline constexpr auto ClockTolerance = 30s;
inline constexpr auto LookupLimit = 3s;

// path.cpp

/// A gateway whose pings take longer than this on average is slow.
inline constexpr double SlowGatewayMs = 100;

Outcome CheckGateway(Run& run, Values& values);
Outcome CheckMTU(Run& run, Values& values);
Outcome CheckLatency(Run& run, Values& values);

struct LatencyTarget {
    std::string Address;
    /// Of the connects that succeeded.
    std::vector<platform::Duration> Times;
    int Sent = 0;
};
Outcome SummarizeLatency(const std::vector<LatencyTarget>& targets, bool wifiPowerSave, Values& values);

// web.cpp

/// Two steps that judge one answer; it reports both itself.
void RunHTTPAndCaptive(Run& run);
Outcome CheckHTTPS(Run& run, Values& values);
Outcome CheckThroughput(Run& run, Values& values);

// services.cpp
Outcome CheckEndpoint(Run& run, Values& values, ServiceCertificates& certificates);
Outcome CheckUpdateServer(Run& run, Values& values);

}  // namespace morva::hmi::nettest
