// Whether the lease is in order, and its server still there.

#include "hmi/nettest/dhcp_message.h"
#include "hmi/nettest/probes.h"
#include "host/host.h"
#include "platform/crypto.h"
#include "utils/duration.h"

namespace morva::hmi::nettest {
namespace {

using network::DHCPLease;

constexpr std::uint16_t serverPort = 67;
constexpr std::uint16_t clientPort = 68;
constexpr auto informLimit = 3s;
constexpr platform::IpAddress everyone{255, 255, 255, 255};

// Sends one DHCPINFORM and waits up to 3 s for the ACK or NAK that belongs to it. The server may
// be the broadcast address.
Result<DhcpReply> dhcpInform(const Run& run, const platform::IpAddress& server) {
    const platform::NetInterface interface = TRY(platform::FindInterface(run.Iface));
    const platform::IpAddress& own = run.Facts.Address.Address;
    // A DHCP server answers to the client port, so the socket must own port 68 on the panel's
    // address. If another program holds that port, the probe ends here with an error.
    auto socket = platform::Socket::ListenUdp({own, clientPort}, run.Facts.Egress.Interface);
    if (!socket) return Wrap(socket.error(), "cannot bind UDP/{} on {}", clientPort, own);

    // The random number ties the reply to this request; ParseDHCPReply drops datagrams that carry
    // another.
    const utils::Bytes transactionId = platform::RandomBytes(4);
    const auto sent =
        socket->SendTo({server, serverPort}, BuildDHCPInform(transactionId, interface.HardwareAddress, own));
    if (!sent) return Wrap(sent.error(), "send to {}", server);

    // One deadline covers the whole loop, so foreign datagrams cannot prolong the wait: if one
    // arrives after 1 s, the next Receive gets the remaining 2 s.
    const platform::Time deadline = run.Machine.Clock.Now() + informLimit;
    while (true) {
        const auto datagram = socket->Receive(deadline - run.Machine.Clock.Now(), run.Stop());
        if (!datagram) return Wrap(datagram.error(), "no reply from {}", server);
        if (const auto reply = ParseDHCPReply(*datagram, transactionId)) return *reply;
    }
}

/// A time of 0 is one that the backend did not give.
std::optional<platform::Duration> given(const std::optional<platform::Duration>& timeLeft) {
    // An empty value does not equal 0s, so it passes through and stays empty.
    return timeLeft == 0s ? std::nullopt : timeLeft;
}

void showLease(const DHCPLease& lease, Values& values) {
    values["server"] = lease.ServerAddress;
    ShowUnlessEmpty(values, "address", lease.Address);
    ShowUnlessEmpty(values, "netmask", lease.Netmask);
    ShowUnlessEmpty(values, "router", lease.Router);
    ShowUnlessEmpty(values, "dns", lease.DNS);
    ShowUnlessEmpty(values, "domain", lease.DomainName);
    ShowUnlessEmpty(values, "mtu", lease.MTU);
    if (const auto renewIn = given(lease.RenewIn)) values["renewIn"] = utils::FormatRounded(*renewIn, 1s);
    if (const auto rebindIn = given(lease.RebindIn)) values["rebindIn"] = utils::FormatRounded(*rebindIn, 1s);
    if (const auto expiresIn = given(lease.ExpiresIn)) values["expiresIn"] = utils::FormatRounded(*expiresIn, 1s);
}

}  // namespace

// Gathers everything wrong with a lease as warnings: at most one missed deadline, then an address
// and a router that differ from what is configured.
Outcome LeaseProblems(const DHCPLease& lease, const Facts& facts) {
    std::vector<Outcome> problems;
    std::vector<std::string> texts;
    const auto note = [&](const char* code, std::string text, Values params = {}) {
        problems.push_back(Warning(code, "check_dhcp", std::move(params)));
        texts.push_back(std::move(text));
    };
    const auto passed = [&](const auto& timeLeft) {
        const auto left = given(timeLeft);
        // A deadline has passed when its time left is negative, and it counts only if the lease
        // has an expiry at all. With ExpiresIn 0 and RenewIn -5 s nothing is reported.
        return given(lease.ExpiresIn) && left && *left < 0s;
    };

    // The deadlines are tested from the last to the first, since an expired lease has usually
    // missed the other two as well. With RenewIn -90 s, RebindIn -20 s and ExpiresIn 30 s, the
    // rebind deadline alone is noted.
    if (passed(lease.ExpiresIn)) {
        note("dhcp_expired", fmt::format("the lease expired {} ago", utils::FormatRounded(-*lease.ExpiresIn, 1s)));
    } else if (passed(lease.RebindIn)) {
        note("dhcp_rebind_missed", "the client missed its rebind deadline");
    } else if (passed(lease.RenewIn)) {
        note("dhcp_renew_missed", "the client missed its renewal deadline");
    }
    // A lease that does not tell its address or router is not compared, so a sparse backend raises
    // no mismatch.
    if (const std::string ip = facts.Address.Address.Text(); !lease.Address.empty() && lease.Address != ip) {
        note("dhcp_lease_mismatch",
             fmt::format("lease address {} differs from the configured address {}", lease.Address, ip),
             {{"lease", lease.Address}, {"ip", ip}});
    }
    if (!lease.Router.empty() && facts.Gateway && lease.Router != facts.Gateway->Text()) {
        note("dhcp_router_mismatch",
             fmt::format("lease router {} differs from the configured gateway {}", lease.Router, *facts.Gateway),
             {{"lease", lease.Router}, {"gateway", facts.Gateway->Text()}});
    }

    // With two or more problems the first one's detail lists them all; a single problem is told by
    // its code and parameters.
    if (problems.size() > 1) problems.front().Detail = utils::Join(texts, "; ");
    return Worst(problems);
}

Outcome CheckDHCP(Run& run, Values& values) {
    if (run.Facts.Address.Address.IsLinkLocal()) return Failing("dhcp_link_local", "check_dhcp");
    network::Interfaces& interfaces = run.Host.Interfaces;
    if (run.Kind == Kind::Ethernet) {
        const auto config = interfaces.GetNetworkConfig(run.Stop());
        // A manual address has no lease to check. If the configuration cannot be read, the check
        // goes on as if DHCP were in use.
        if (config && config->IsManual()) return Skipped("skip_static");
    }

    const auto lease = run.Twice([&] { return interfaces.ReadDHCPLease(run.Iface, run.Stop()); });
    if (lease) showLease(*lease, values);

    // Without a lease, or with a server address that does not parse, the question is broadcast to
    // whichever server hears it.
    const auto server = platform::IpAddress::ParseV4(lease ? lease->ServerAddress : "").value_or(everyone);
    const auto reply = run.Twice([&] { return dhcpInform(run, server); });
    if (!reply) {
        // Silence is noted but does not count against a lease that could be read; the verdict then
        // rests on the lease alone.
        values["liveProbe"] = fmt::format("no response from {}: {}", server, reply.error());
    } else {
        values["liveProbe"] = reply->Acknowledged ? "DHCPACK from " + reply->Server : "DHCPNAK";
        ShowUnlessEmpty(values, "server", reply->Server);
        // A NAK outranks whatever the lease says. If the reply does not name its server, the one
        // from the lease is given.
        if (!reply->Acknowledged)
            return Failing("dhcp_nak", "check_dhcp", {{"server", values.contains("server") ? values["server"] : ""}});
    }

    if (lease) return LeaseProblems(*lease, run.Facts);
    // Here the lease could not be read, so an answer from a server is the one remaining sign that
    // DHCP works.
    return reply ? Passed("dhcp_live_only") : Warning("dhcp_unreadable", "check_dhcp", {}, lease.error().Text);
}

}  // namespace morva::hmi::nettest
