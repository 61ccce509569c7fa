#include "hmi/nettest/sequence.h"

#include "hmi/nettest/monitor.h"
#include "platform/hosts.h"

namespace morva::hmi::nettest {
namespace {

using Probe = std::function<Outcome(Run&, Values&)>;

Outcome check(Run& run, std::string_view id, const Probe& probe) {
    if (run.Aborted()) return {};
    const platform::Time began = run.Report.Begin(id);
    Values values;
    const Outcome outcome = probe(run, values);
    run.Report.Finish(id, began, outcome, std::move(values));
    return outcome;
}

Probe withRetry(Probe probe) {
    return [probe = std::move(probe)](Run& run, Values& values) {
        return run.WithRetry([&] {
            values.clear();
            return probe(run, values);
        });
    };
}

/// For a step that needs names and leaves the bakery, where one lost packet proves nothing.
void runStep(Run& run, std::string_view id, const Probe& probe) {
    if (!run.Facts.DnsWorks) return run.Report.Skip(id, "skip_no_dns");
    check(run, id, withRetry(probe));
}

/// Connecting a UDP socket sends nothing. That there is no route is not the binding's fault.
bool bindSupported(const std::string& iface) {
    const auto socket =
        platform::Socket::Dial(platform::Transport::Udp, {platform::hosts::PublicResolver2, 53}, iface, 2s, {});
    return socket || !platform::IsNotPermitted(socket.error());
}

/// Without a link or an address there is nothing more to find out.
bool hasFooting(Run& run) {
    bool usable = false;
    check(run, "link", [&](Run&, Values& values) {
        const LinkVerdict link = CheckLink(run, values);
        usable = link.Usable;
        if (usable && run.Facts.Egress.Interface.empty())
            values["binding"] = "unavailable — probes use the default route";
        return link.Outcome;
    });
    if (usable && !check(run, "ipconfig", CheckIPConfig).Failed()) return true;
    run.Report.SkipRemaining(usable ? "skip_no_ip" : "skip_no_link", {{"iface", run.Iface}});
    return false;
}

}  // namespace

void Execute(Run& run, ServiceCertificates& certificates) {
    if (bindSupported(run.Iface)) run.Facts.Egress.Interface = run.Iface;
    run.Facts.Baseline = SnapshotCounters(run);
    if (!hasFooting(run)) return;

    check(run, "firewall", CheckFirewall);
    check(run, "routing", CheckRouting);
    check(run, "conflict", CheckConflict);
    check(run, "dhcp", CheckDHCP);
    check(run, "gateway", CheckGateway);
    check(run, "dns", withRetry(CheckDNS));
    SampleSignal(run);
    if (run.Aborted()) return;

    // Before the certificates are looked at, which a wrong clock makes invalid.
    runStep(run, "ntp", CheckNTP);
    run.InParallel({
        [&] { RunHTTPAndCaptive(run); },
        [&] { runStep(run, "https", CheckHTTPS); },
        [&] { check(run, "mtu", CheckMTU); },
        [&] { runStep(run, "update", CheckUpdateServer); },
        [&] {
            runStep(run, "endpoint", [&](Run&, Values& values) { return CheckEndpoint(run, values, certificates); });
        },
    });
    SampleSignal(run);

    // These measure, so they have the line to themselves.
    check(run, "latency", CheckLatency);
    if (run.Kind == Kind::Mobile && !run.Extended) {
        run.Report.Skip("throughput", "skip_mobile_data");
    } else {
        runStep(run, "throughput", CheckThroughput);
    }
    if (run.Extended && !run.Aborted()) RunMonitor(run);
    SampleSignal(run);
    check(run, "stability", CheckStability);
}

}  // namespace morva::hmi::nettest
