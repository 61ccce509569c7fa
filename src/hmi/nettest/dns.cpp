// Whether names can be resolved, through which server, and whether the answers can be believed.

#include "hmi/nettest/probes.h"
#include "platform/crypto.h"
#include "platform/hosts.h"
#include "utils/text.h"

namespace morva::hmi::nettest {
namespace {

using platform::IpAddress;
using Server = std::optional<IpAddress>;  // empty: whatever resolv.conf names

constexpr auto slowLookup = 800ms;

// One name, what became of it and how long that took. Each parallel task writes to a Lookup of its
// own.
struct Lookup {
    std::string Name;
    Result<std::vector<IpAddress>> Addresses;
    platform::Duration Took{};
};

/// What one server has made of the test names.
struct DnsResult {
    Server Asked;
    std::vector<Lookup> Lookups;

    std::string Label() const { return Asked ? Asked->Text() : "system resolver"; }
    // One failed name is enough to make the server not Ok: with three names and two times it is
    // rejected as the chosen one.
    bool Ok() const { return Times().size() == Lookups.size(); }

    /// Of the lookups that succeeded.
    std::vector<platform::Duration> Times() const {
        std::vector<platform::Duration> times;
        for (const Lookup& lookup : Lookups) {
            if (lookup.Addresses) times.push_back(lookup.Took);
        }
        return times;
    }

    std::string Summary() const {
        const auto times = Times();
        // No times means that no lookup succeeded, so the first one has an error to show.
        if (times.empty()) return "failed: " + Lookups.front().Addresses.error().Text;
        std::string text = fmt::format("{}/{} resolved, median {}", times.size(), Lookups.size(), Ms(Median(times)));
        for (const Lookup& lookup : Lookups) {
            if (!lookup.Addresses) text += fmt::format("; {} failed: {}", lookup.Name, lookup.Addresses.error());
        }
        return text;
    }
};

DnsResult resolveAll(Run& run, const Server& server, Values& values) {
    DnsResult result{server};
    for (const std::string& name : platform::hosts::ResolvableNames()) result.Lookups.push_back({name});

    std::vector<std::function<void()>> tasks;
    // The tasks keep references into the vector, so all names have to be in it before this loop; a
    // later push_back could move the elements away from under them.
    for (Lookup& lookup : result.Lookups) {
        tasks.emplace_back([&] {
            const platform::Time start = run.Machine.Clock.Now();
            lookup.Addresses =
                platform::Lookup(lookup.Name, {run.Facts.Egress.Interface, server}, LookupLimit, run.Stop());
            lookup.Took = run.Machine.Clock.Since(start);
        });
    }
    run.InParallel(tasks);
    // The summary reads what the tasks wrote, so it must come after InParallel.
    values[result.Label()] = result.Summary();
    return result;
}

/// A resolver on the panel itself says nothing about the interface.
std::vector<Server> interfaceServers(const std::vector<std::string>& configured) {
    std::vector<Server> servers;
    for (const std::string& text : configured) {
        const Server server = IpAddress::Parse(text);
        if (server && !server->IsLoopback() && !server->IsUnspecified()) servers.push_back(server);
    }
    return servers.empty() ? std::vector<Server>(1) : servers;
}

bool isPrivateAnswer(const IpAddress& address) {
    constexpr std::array networks{"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "100.64.0.0/10", "fc00::/7"};
    return address.IsLoopback() || address.IsUnspecified() || address.IsLinkLocal() ||
           std::ranges::any_of(networks, [&](auto text) { return platform::Subnet::Parse(text)->Contains(address); });
}

Outcome privateAnswer(const DnsResult& result) {
    for (const Lookup& lookup : result.Lookups) {
        // The addresses are read without a test for failure, so this may be called only with a
        // result that is Ok.
        if (const auto found = std::ranges::find_if(*lookup.Addresses, isPrivateAnswer);
            found != lookup.Addresses->end())
            return Warning("dns_private_answer", "captive_portal", {{"name", lookup.Name}, {"address", found->Text()}});
    }
    return {};
}

// Asks for a random name that should not exist. A resolver that answers anyway sends unknown names
// somewhere of its own, as captive portals do. Any error of the lookup counts as not found.
Outcome hijack(const Run& run, Values& values) {
    // The final dot keeps it off the search list, where the bakery's own domain may rightly have a wildcard.
    const std::string name =
        fmt::format("morva-nx-{}.{}.", utils::ToHex(platform::RandomBytes(6)), platform::hosts::DocumentationDomain);
    const auto answer = platform::Lookup(name, run.Facts.Egress, LookupLimit, run.Stop());
    values["nonexistentName"] = answer ? "answered with " + utils::Join(*answer, ", ") : "not found, as expected";
    return answer ? Warning("dns_hijack", "captive_portal") : Outcome{};
}

}  // namespace

// Tries every configured server, settles on the first that resolved all names and leaves it in the
// facts for later lookups. The answers of that server are then judged, and the worst verdict wins.
Outcome CheckDNS(Run& run, Values& values) {
    std::optional<DnsResult> chosen;
    std::vector<std::string> failed;
    std::vector<platform::Duration> times;
    for (const Server& server : interfaceServers(run.Facts.NameServers)) {
        const DnsResult result = resolveAll(run, server, values);
        // The times of all configured servers are pooled, those of partly failing ones too. The
        // public resolver's times stay out, so dns_slow speaks of the configured servers.
        std::ranges::copy(result.Times(), std::back_inserter(times));
        if (!result.Ok()) failed.push_back(result.Label());
        if (result.Ok() && !chosen) chosen = result;
    }

    std::vector<Outcome> verdicts;
    if (!chosen) {
        // A public resolver tells two causes apart: if it works, the configured servers are at
        // fault, and if it fails too, the connection is.
        chosen = resolveAll(run, platform::hosts::PublicResolver1, values);
        if (!chosen->Ok()) return Failing("dns_failed", "check_internet");
        verdicts.push_back(Warning("dns_configured_failed", "check_dns"));
    } else if (!failed.empty()) {
        verdicts.push_back(Warning("dns_partial", "check_dns", {{"server", utils::Join(failed, ", ")}}));
    }
    run.Facts.DnsWorks = true;
    // This has to be set before hijack() runs, which looks its name up through Facts.Egress and so
    // through the chosen server.
    run.Facts.Egress.NameServer = chosen->Asked;

    verdicts.push_back(privateAnswer(*chosen));
    verdicts.push_back(hijack(run, values));
    // The median keeps one slow lookup from raising the warning: 100, 120 and 2000 ms give 120 ms,
    // while 100, 900 and 1000 ms give 900 ms and the warning.
    if (const auto median = Median(times); median > slowLookup)
        verdicts.push_back(Warning("dns_slow", "check_dns", {{"ms", Ms(median)}}));
    return Worst(verdicts);
}

}  // namespace morva::hmi::nettest
