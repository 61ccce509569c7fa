/*
 * Samples the connection from several tasks at once and turns what they gathered into a chart and
 * one verdict. The tasks share one set of samples behind a mutex and end through the run's monitor
 * stop token. A position in a ping series stands for one ping a second, so losses on the internet
 * can be matched by index with those at the gateway. Progress charts are copied out in between;
 * the summary and the final chart follow once the tasks have run.
 */
#include "hmi/nettest/monitor.h"

#include <cmath>

#include "hmi/nettest/ping.h"
#include "hmi/nettest/probes.h"
#include "platform/hosts.h"
#include "utils/duration.h"

namespace morva::hmi::nettest {
namespace {

// The 300 planned pings, one a second, need about 300 s with the last wait; the rest is slack for
// ping to finish by itself.
constexpr auto period = 305s;
constexpr auto chartInterval = 2s;
constexpr auto signalInterval = 5s;
constexpr auto lookupInterval = 10s;

constexpr double slowInternetMs = 300;
constexpr std::size_t shortestOutage = 3;
constexpr std::size_t fatalOutage = 30;
constexpr double notableLossPercent = 2;
constexpr double fatalLossPercent = 20;

struct SeriesStats {
    explicit SeriesStats(const std::vector<double>& samples) : Sent(samples.size()) {
        std::vector<double> received = samples;
        const std::size_t lost = std::erase(received, Series::Lost);
        if (Sent > 0) LossPercent = static_cast<double>(lost) * 100 / static_cast<double>(Sent);
        if (received.empty()) return;
        std::ranges::sort(received);
        MedianMs = Median(received);
        // Needs the sorted order and at least one sample. The index stays below the size: 20
        // samples give 19, the last one, and 300 give 285.
        P95Ms = received[received.size() * 95 / 100];
        MaxMs = received.back();
    }

    std::string Text() const {
        return fmt::format("{} sent, {:.1f}% lost, median {:.0f} ms, p95 {:.0f} ms, max {:.0f} ms", Sent, LossPercent,
                           MedianMs, P95Ms, MaxMs);
    }

    std::size_t Sent = 0;
    double LossPercent = 0;
    double MedianMs = 0;
    double P95Ms = 0;
    double MaxMs = 0;
};

struct Outages {
    std::size_t Count = 0;
    std::size_t Longest = 0;
    /// Those in which the gateway was mostly silent too, so that the fault lies in the bakery.
    std::size_t Local = 0;
};

// True if at least half of the stretch was lost: two of four count, one of three does not. A
// series that ends within the stretch is judged by the part it has.
bool mostlyLost(std::span<const double> samples, std::size_t start, std::size_t length) {
    if (start >= samples.size()) return false;
    samples = samples.subspan(start, std::min(length, samples.size() - start));
    return 2 * std::ranges::count(samples, Series::Lost) >= std::ssize(samples);
}

Outages findOutages(const std::vector<double>& internet, const std::vector<double>& gateway) {
    Outages outages;
    for (std::size_t start = 0; start < internet.size(); ++start) {
        std::size_t length = 0;
        while (start + length < internet.size() && internet[start + length] == Series::Lost) ++length;
        if (length >= shortestOutage) {
            ++outages.Count;
            outages.Longest = std::max(outages.Longest, length);
            outages.Local += mostlyLost(gateway, start, length);
        }
        // Jumps to the sample that ended the run, which the loop's own increment then passes:
        // after three losses from index 1 the search resumes at 5.
        start += length;
    }
    return outages;
}

Outcome judgeLoss(double lossPercent, const Outages& outages, const std::string& advice) {
    const std::string loss = fmt::format("{:.1f}%", lossPercent);
    const std::string longest = fmt::format("{} s", outages.Longest);
    // One long gap is enough: 30 losses in a row out of 300 are just 10%, yet they fail.
    if (lossPercent >= fatalLossPercent || outages.Longest >= fatalOutage)
        return Failing("monitor_down", advice, {{"loss", loss}, {"longest", longest}});
    if (outages.Count > 0)
        return Warning("monitor_outages", advice, {{"count", std::to_string(outages.Count)}, {"longest", longest}});
    return lossPercent >= notableLossPercent ? Warning("monitor_loss", advice, {{"loss", loss}}) : Outcome{};
}

void pingStream(const Run& run, MonitorSamples& samples, MonitorSamples::Target target,
                const platform::IpAddress& address) {
    // Stands in for a missing sequence number. The argument of value_or is evaluated for each
    // parsed line, so the count also advances on lines that carry a number.
    std::int64_t delivered = 0;
    const auto take = [&](std::string_view line) {
        if (const auto sample = ParsePingLine(line))
            samples.Record(target, sample->Index.value_or(delivered++), sample->Ms);
    };
    run.Command({.Args = {"ping", "-n", "-O", "-i", "1", "-W", "1", "-c", std::to_string(MonitorSamples::Planned), "-I",
                          run.Iface, address.Text()},
                 .Timeout = period,
                 .OnLine = take},
                run.MonitorStop());
}

/// Runs the action once an interval for as long as the monitor lasts.
void every(const Run& run, platform::Duration interval, const std::function<void()>& action) {
    const platform::Clock& clock = run.Machine.Clock;
    // Each due time follows from the previous one, so the schedule does not drift: at an interval
    // of 10 s, an action of 1 s is followed by a wait of 9 s.
    for (auto due = clock.Now() + interval; clock.SleepFor(due - clock.Now(), run.MonitorStop()); due += interval)
        action();
}

void monitorDNS(const Run& run, MonitorSamples& samples) {
    const auto names = platform::hosts::ResolvableNames();
    std::size_t turn = 0;
    every(run, lookupInterval, [&] {
        const platform::Time start = run.Machine.Clock.Now();
        const auto found =
            platform::Lookup(names[turn++ % names.size()], run.Facts.Egress, LookupLimit, run.MonitorStop());
        // A lookup cut short by the end of the monitor must not count as failed.
        if (run.MonitorStop().stop_requested()) return;
        samples.RecordLookup(found ? std::optional(run.Machine.Clock.Since(start)) : std::nullopt);
    });
}

}  // namespace

void MonitorSamples::Record(Target target, std::int64_t index, double millis) {
    // The sequence number comes from the network.
    if (index < 0 || index >= Planned) return;
    const std::scoped_lock lock(mutex);
    std::vector<double>& samples = target == Target::Gateway ? gateway : internet;
    if (index >= std::ssize(samples)) samples.resize(index + 1, Series::Lost);
    // The first time recorded for an index stays, so duplicates change nothing. Where the mark of
    // a loss is passed in, it has to survive the rounding, as losses are found by exact
    // comparison.
    if (samples[index] == Series::Lost) samples[index] = std::round(millis * 10) / 10;
}

void MonitorSamples::RecordLookup(std::optional<platform::Duration> took) {
    const std::scoped_lock lock(mutex);
    if (took) {
        dnsTimes.push_back(*took);
    } else {
        ++dnsFails;
    }
}

Timeline MonitorSamples::Snapshot(bool final) const {
    const std::scoped_lock lock(mutex);
    // A running chart keeps its full width from the start; the final one ends with the longer
    // series, so an early stop leaves no empty tail.
    Timeline chart{.Total = final ? std::max(gateway.size(), internet.size()) : Planned};
    if (withGateway) chart.Series.push_back({"gateway", gateway, SlowGatewayMs});
    chart.Series.push_back({"internet", internet, slowInternetMs});
    return chart;
}

Outcome MonitorSamples::Summarize(bool eeeActive, Values& values) const {
    const std::scoped_lock lock(mutex);
    const SeriesStats stats(internet);
    if (withGateway) values["gateway"] = SeriesStats(gateway).Text();
    values["internet"] = stats.Text();
    // Without samples the loss would read as 0% and pass.
    if (internet.empty()) return Failing("monitor_no_data", "check_internet");

    const Outages outages = findOutages(internet, gateway);
    values["outages"] = outages.Count == 0 ? "none"
                                           : fmt::format("{}, longest {} s, {} with the gateway down too",
                                                         outages.Count, outages.Longest, outages.Local);
    std::string advice = "intermittent";
    // A gateway that was pinged but gave no sample was not seen down: the outages are then the provider's.
    if (withGateway && outages.Count > 0) {
        if (outages.Local == outages.Count) advice = "intermittent_local";
        if (outages.Local == 0) advice = "intermittent_isp";
    }
    if (eeeActive) advice = "ethernet_eee";

    const auto wholeMs = [](double millis) { return fmt::format("{:.0f} ms", millis); };
    // Worst takes the first of equally severe verdicts, so loss goes before slowness and slowness
    // before DNS. The last entry wins only when the others are passes without a code.
    return Worst({
        judgeLoss(stats.LossPercent, outages, advice),
        stats.P95Ms > slowInternetMs ? Warning("monitor_slow", "slow_connection", {{"ms", wholeMs(stats.P95Ms)}})
                                     : Outcome{},
        judgeLookups(values),
        Passed("monitor_ok", {{"loss", fmt::format("{:.1f}%", stats.LossPercent)}, {"ms", wholeMs(stats.MedianMs)}}),
    });
}

// Expects the caller to hold the mutex, which is not recursive. A single failed lookup is enough
// for a warning.
Outcome MonitorSamples::judgeLookups(Values& values) const {
    const std::size_t lookups = dnsTimes.size() + dnsFails;
    if (lookups > 0)
        values["dns"] = fmt::format("{} lookups, {} failed, median {}", lookups, dnsFails, Ms(Median(dnsTimes)));
    if (dnsFails == 0) return {};
    return Warning("monitor_dns", "check_dns",
                   {{"failed", std::to_string(dnsFails)}, {"total", std::to_string(lookups)}});
}

void RunMonitor(Run& run) {
    using enum MonitorSamples::Target;
    const platform::Clock& clock = run.Machine.Clock;
    const platform::Time began = run.Report.Begin("monitor");
    MonitorSamples samples(run.Facts.GatewayICMP);

    std::vector<std::function<void()>> tasks{
        [&] {
            // The repeating tasks have no end of their own: they last until the stop token fires,
            // which this task brings about after the full period.
            if (clock.SleepFor(period, run.MonitorStop())) run.FinishMonitor();
        },
        [&] { every(run, chartInterval, [&] { run.Report.Progress("monitor", began, samples.Snapshot(false)); }); },
        [&] { every(run, signalInterval, [&] { SampleSignal(run); }); },
        [&] { pingStream(run, samples, Internet, platform::hosts::PublicResolver1); },
    };
    if (run.Facts.GatewayICMP) tasks.emplace_back([&] { pingStream(run, samples, Gateway, *run.Facts.Gateway); });
    if (run.Facts.DnsWorks) tasks.emplace_back([&] { monitorDNS(run, samples); });
    // The tasks refer to locals of this function, so all of them must have ended before the
    // samples are summarised.
    run.InParallel(tasks);

    Values values{{"duration", utils::FormatRounded(clock.Since(began), 1s)}};
    const Outcome verdict = samples.Summarize(run.Facts.EEEActive, values);
    run.Report.Finish("monitor", began, verdict, values, samples.Snapshot(true));
}

}  // namespace morva::hmi::nettest
