// The way out: the gateway, the largest packet that gets through, and how long a round trip takes.

#include <numeric>

#include "hmi/nettest/ping.h"
#include "hmi/nettest/probes.h"
#include "platform/hosts.h"
#include "platform/interfaces.h"
#include "utils/text.h"

namespace morva::hmi::nettest {
namespace {

using platform::Duration;
using platform::Transport;
using platform::hosts::PublicResolver1;
using platform::hosts::PublicResolver2;

/// Routers put answering pings last, so up to this much loss says nothing about the link.
constexpr int tolerableGatewayLoss = 40;

constexpr int headerBytes = 28;  // IPv4 and ICMP
constexpr int smallPayload = 56;
constexpr int payloadEveryLinkCarries = 576 - headerBytes;
constexpr int bisectionWindow = 8;

constexpr int connectsPerTarget = 10;
constexpr int connectsBeforeGivingUp = 3;
constexpr auto highLatency = 500ms;
constexpr auto highJitter = 100ms;

platform::CommandResult pingHost(const Run& run, const std::string& host, int count) {
    return run.Command(
        {.Args = {"ping", "-n", "-c", std::to_string(count), "-i", "0.2", "-W", "2", "-I", run.Iface, host},
         .Timeout = 10s,
         .Combined = true});
}

/// A ping that must not be fragmented. Silence is asked again.
MtuProbe probeReply(const Run& run, int payload) {
    const platform::Command ping{.Args = {"ping", "-n", "-c", "1", "-W", "1", "-M", "do", "-s", std::to_string(payload),
                                          "-I", run.Iface, PublicResolver1.Text()},
                                 .Timeout = 3s,
                                 .Combined = true};
    const MtuProbe first = ParseMTUProbe(run.Command(ping).Out);
    return first.Replied || first.ReportedMtu > 0 || run.Aborted() ? first : ParseMTUProbe(run.Command(ping).Out);
}

/// The path's MTU if the routers tell it; each may know only of its own link.
std::optional<int> followReports(const Run& run, int mtu) {
    while (true) {
        const MtuProbe probe = probeReply(run, mtu - headerBytes);
        if (probe.Replied) return mtu;
        if (probe.ReportedMtu <= headerBytes || probe.ReportedMtu >= mtu) return std::nullopt;
        mtu = probe.ReportedMtu;
    }
}

int bisectPath(const Run& run, int mtu) {
    int good = probeReply(run, payloadEveryLinkCarries).Replied ? payloadEveryLinkCarries : smallPayload;
    int bad = mtu - headerBytes;
    while (bad - good > bisectionWindow && !run.Aborted()) {
        const int middle = (good + bad) / 2;
        (probeReply(run, middle).Replied ? good : bad) = middle;
    }
    return good + headerBytes;
}

Duration mean(const std::vector<Duration>& times) {
    return times.empty() ? 0s : std::reduce(times.begin(), times.end()) / std::ssize(times);
}

Duration jitterOf(const std::vector<Duration>& times) {
    std::vector<Duration> steps;
    for (std::size_t i = 1; i < times.size(); ++i) steps.push_back(std::chrono::abs(times[i] - times[i - 1]));
    return mean(steps);
}

LatencyTarget timeConnects(const Run& run, const platform::Endpoint& peer) {
    LatencyTarget target{peer.Text()};
    do {
        const platform::Time start = run.Machine.Clock.Now();
        if (run.Dial(Transport::Tcp, peer.Address.Text(), peer.Port, 3s))
            target.Times.push_back(run.Machine.Clock.Since(start));
        ++target.Sent;
    } while (run.Sleep(100ms) && target.Sent < (target.Times.empty() ? connectsBeforeGivingUp : connectsPerTarget));
    return target;
}

}  // namespace

Outcome CheckGateway(Run& run, Values& values) {
    if (run.Facts.PointToPoint) return Skipped("skip_point_to_point");
    if (!run.Facts.Gateway) return Skipped("skip_no_gateway");
    const std::string gateway = values["gateway"] = run.Facts.Gateway->Text();

    pingHost(run, gateway, 1);  // so that the time for ARP is not measured
    const platform::CommandResult ping = pingHost(run, gateway, 5);
    values["output"] = utils::Trim(ping.Out);
    const std::optional<PingSummary> summary = ParsePingOutput(ping.Out);
    if (summary) values["loss"] = fmt::format("{}%", summary->LossPercent);

    if (!summary || summary->LossPercent >= 100) {
        if (run.Dial(Transport::Tcp, gateway, 80, 2s)) return Passed("gateway_tcp_only");
        return Failing("gateway_unreachable", "check_router", {{"gateway", gateway}},
                       summary || ping.Status ? "" : ping.Status.error().Text);
    }

    run.Facts.GatewayICMP = true;
    const auto [loss, min, average, max] = *summary;
    if (average > 0) values["rtt"] = fmt::format("min {:.1f} / avg {:.1f} / max {:.1f} ms", min, average, max);
    if (loss > tolerableGatewayLoss) return Warning("gateway_loss", LinkAdvice(run.Kind), {{"loss", values["loss"]}});
    if (run.Kind != Kind::Mobile && average > SlowGatewayMs)
        return Warning("gateway_slow", "check_router", {{"rtt", fmt::format("{:.0f} ms", average)}});
    return loss == 0 ? Outcome{} : Passed("gateway_rate_limited", {{"loss", values["loss"]}});
}

Outcome CheckMTU(Run& run, Values& values) {
    const int mtu = platform::FindInterface(run.Iface).value_or(platform::NetInterface{.Mtu = 1500}).Mtu;
    values["target"] = PublicResolver1.Text();
    values["interface"] = std::to_string(mtu);
    if (!probeReply(run, smallPayload).Replied) return Skipped("skip_icmp_blocked");

    if (const std::optional<int> path = followReports(run, mtu)) {
        values["path"] = std::to_string(*path);
        if (*path == mtu) return {};
        values["discovery"] = "reported by the network";
        return Passed("mtu_reduced", {{"path", values["path"]}, {"iface", values["interface"]}});
    }
    const std::string path = std::to_string(bisectPath(run, mtu));
    values["path"] = "about " + path;
    values["discovery"] = "oversized packets are dropped silently";
    return Warning("mtu_blackhole", "lower_mtu", {{"path", path}, {"iface", values["interface"]}});
}

Outcome CheckLatency(Run& run, Values& values) {
    const std::vector targets{timeConnects(run, {PublicResolver1, 443}), timeConnects(run, {PublicResolver2, 53})};
    return SummarizeLatency(targets, run.Facts.WifiPowerSave, values);
}

Outcome SummarizeLatency(const std::vector<LatencyTarget>& targets, bool wifiPowerSave, Values& values) {
    std::vector<Outcome> verdicts;
    std::vector<Duration> all;
    std::int64_t sent = 0;
    Duration worstMean{};
    Duration worstJitter{};
    for (const auto& [address, times, attempts] : targets) {
        sent += attempts;
        if (times.empty()) {
            values[address] = "unreachable";
            verdicts.push_back(Warning("latency_target_unreachable", "check_internet", {{"target", address}}));
            continue;
        }
        const auto [fastest, slowest] = std::ranges::minmax(times);
        values[address] = fmt::format("min {} / avg {} / max {}, jitter {}, {}/{} lost", Ms(fastest), Ms(mean(times)),
                                      Ms(slowest), Ms(jitterOf(times)), attempts - std::ssize(times), attempts);
        worstMean = std::max(worstMean, mean(times));
        worstJitter = std::max(worstJitter, jitterOf(times));
        all.insert(all.end(), times.begin(), times.end());
    }
    if (all.empty()) return Failing("latency_unreachable", "check_internet");

    if (const std::int64_t lost = sent - std::ssize(all); lost > 0)
        verdicts.push_back(Warning("latency_loss", "intermittent", {{"loss", fmt::format("{}%", lost * 100 / sent)}}));
    if (worstMean > highLatency)
        verdicts.push_back(Warning("latency_high", "slow_connection", {{"ms", Ms(worstMean)}}));
    if (worstJitter > highJitter) {
        verdicts.push_back(
            Warning("latency_jitter", wifiPowerSave ? "wifi_power_save" : "intermittent", {{"ms", Ms(worstJitter)}}));
    }
    verdicts.push_back(Passed("latency_result", {{"ms", Ms(mean(all))}}));
    return Worst(verdicts);
}

}  // namespace morva::hmi::nettest
