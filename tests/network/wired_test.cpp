/*
 * Exercises reading and changing a wired port's address settings, lease and status, switching off
 * EEE, and choosing and applying a Wi-Fi country code. The tests run against a scripted machine:
 * files are placed under Root, Commands.On sets what a command answers, and the files and command
 * lines that result are compared with expected text. The networkd path is taken unless
 * UseNetworkManager has run first. Work handed to the pool runs on its own threads, so a test
 * calls Drain before it checks what that work did.
 */
#include "codec/json.h"
#include "network/country.h"
#include "network/eee.h"
#include "network/interfaces.h"
#include "support/machine/machine_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using network::NetworkConfig;
using namespace std::string_literals;

// In order: method, address, mask, gateway, name server. The mask reappears as /24 in the expected
// unit and nmcli texts, so a change here must be carried into those.
const NetworkConfig fixed{"manual", "192.168.1.50", "255.255.255.0", "192.168.1.1", "192.168.1.2"};
constexpr const char* unit = "etc/systemd/network/eth0.network";

struct Wired : Test, MachineRig {
    LogCapture log;
    dispatch::Pool pool{"test", 2};
    network::Interfaces interfaces{Machine, pool};

    // This body runs before any member is destroyed, so the pool's work ends while interfaces,
    // which is destroyed before the pool, still exists.
    ~Wired() override { pool.Stop(); }

    void UseNetworkManager() {
        // The last argument is the exit status; a non-zero one from is-active means that networkd
        // is not running.
        Commands.On("systemctl is-active --quiet systemd-networkd", "", 3);
        Commands.On("nmcli -t -f GENERAL.CONNECTION", "GENERAL.CONNECTION:Wired 1\n");
    }
};

TEST_F(Wired, NetworkdGetsAUnitThatReadsBackTheSame) {
    EXPECT_EQ(interfaces.GetNetworkConfig({})->Method, "auto");
    // The unit starts out empty, so the [Match] section expected below has to come from the write
    // itself.
    Root.Write(unit, "");
    ASSERT_OK(interfaces.SetNetworkConfig(fixed, {}));
    EXPECT_EQ(Root.Read(unit),
              "[Match]\nName=eth0\n\n[Network]\nDHCP=no\nAddress=192.168.1.50/24\nDNS=192.168.1.2\n\n"
              "[Route]\nGateway=192.168.1.1\nMetric=1\n");
    EXPECT_TRUE(codec::Equal(*interfaces.GetNetworkConfig({}), fixed));

    // The unit is written before the reload, and a failed reload does not put the old text back:
    // the caller gets the error while the file already says DHCP=yes.
    Commands.On("networkctl reload", "no bus", 1);
    EXPECT_EQ(Verdict(interfaces.SetNetworkConfig({"auto"}, {})), "networkctl reload failed: exit status 1: no bus");
    EXPECT_EQ(Root.Read(unit), "[Match]\nName=eth0\n\n[Network]\nDHCP=yes\n\n[DHCPv4]\nRouteMetric=1\n");
}

TEST_F(Wired, WhatWouldCutThePanelOffOrBreakOutOfItsLineIsRefusedUnwritten) {
    Root.Write(unit, "as it was");
    const std::pair<std::string NetworkConfig::*, std::string> cases[] = {
        {&NetworkConfig::Method, "Auto"},        {&NetworkConfig::Method, ""},
        {&NetworkConfig::Mask, "255.255.255.1"}, {&NetworkConfig::IP, ""},
        {&NetworkConfig::IP, "192.168.1.256"},   {&NetworkConfig::IP, "0.0.0.0"},
        {&NetworkConfig::IP, "10.0.0.1\0x"s},    {&NetworkConfig::Gateway, "10.0.0.1\n[Match]"},
        {&NetworkConfig::DNS, "1.1.1.1\rx"},     {&NetworkConfig::DNS, "1.1.1.1\0x"s},
        {&NetworkConfig::DNS, "1.1.1.1\\"}};
    for (const auto& [field, value] : cases) {
        NetworkConfig bad = fixed;
        bad.*field = value;
        EXPECT_THAT(Verdict(interfaces.SetNetworkConfig(bad, {})), StartsWith("invalid ")) << value;
    }

    // The message quotes the whole field, even when only one server in the list is bad. A leading
    // zero as in "01" is refused, and so is a list that holds separators but no server.
    const std::tuple<std::string NetworkConfig::*, std::string, std::string> named[] = {
        {&NetworkConfig::Gateway, "router", R"(invalid gateway "router")"},
        {&NetworkConfig::Gateway, "192.168.1.01", R"(invalid gateway "192.168.1.01")"},
        {&NetworkConfig::DNS, "ns.example.net", R"(invalid name server "ns.example.net")"},
        {&NetworkConfig::DNS, "1.1.1.1 9.9.9", R"(invalid name server "1.1.1.1 9.9.9")"},
        {&NetworkConfig::DNS, " , ", R"(invalid name server " , ")"}};
    for (const auto& [field, value, refusal] : named) {
        NetworkConfig bad = fixed;
        bad.*field = value;
        EXPECT_EQ(Verdict(interfaces.SetNetworkConfig(bad, {})), refusal);
    }
    EXPECT_EQ(Root.Read(unit), "as it was");

    // networkd would ignore a line with a comma in it.
    for (const char* servers : {"1.1.1.1 9.9.9.9", "1.1.1.1,9.9.9.9", ",1.1.1.1 ,, 9.9.9.9,", "1.1.1.1\t9.9.9.9"}) {
        NetworkConfig twoServers = fixed;
        twoServers.DNS = servers;
        ASSERT_OK(interfaces.SetNetworkConfig(twoServers, {}));
        EXPECT_THAT(Root.Read(unit), HasSubstr("\nDNS=1.1.1.1 9.9.9.9\n")) << servers;
    }
}

TEST_F(Wired, NetworkManagerHasItsActiveConnectionChanged) {
    UseNetworkManager();
    Commands.On("nmcli -t -f ipv4.method",
                "ipv4.method:manual\nipv4.addresses:192.168.1.50/24\nipv4.gateway:192.168.1.1\nipv4.dns:192.168.1.2\n");
    EXPECT_TRUE(codec::Equal(*interfaces.GetNetworkConfig({}), fixed));
    ASSERT_OK(interfaces.SetNetworkConfig(fixed, {}));
    // With "auto" the address is neither checked nor passed on: "stale" would be refused under
    // "manual". The static settings are sent as empty values, which clears what the connection
    // held and explains the double spaces expected below.
    ASSERT_OK(interfaces.SetNetworkConfig({"auto", "stale"}, {}));
    EXPECT_THAT(
        Commands.Calls(),
        IsSupersetOf({"nmcli connection modify Wired 1 ipv4.method manual ipv4.addresses 192.168.1.50/24 "
                      "ipv4.gateway 192.168.1.1 ipv4.dns 192.168.1.2",
                      "nmcli connection modify Wired 1 ipv4.method auto ipv4.addresses  ipv4.gateway  ipv4.dns ",
                      "nmcli connection up Wired 1"}));

    Commands.On("nmcli -t -f GENERAL.CONNECTION", "GENERAL.CONNECTION:--\n");
    EXPECT_EQ(Verdict(interfaces.SetNetworkConfig(fixed, {})), "no active connection found for eth0");
    // With networkd inactive and nmcli gone nothing can apply a change, yet reading still succeeds
    // and marks the result read-only.
    Commands.Uninstall("nmcli");
    EXPECT_TRUE(interfaces.GetNetworkConfig({})->ReadOnly);
    EXPECT_THAT(Verdict(interfaces.SetNetworkConfig(fixed, {})), HasSubstr("read-only"));
}

TEST_F(Wired, ALeaseIsReadFromEitherFormOfNmcliOutput) {
    UseNetworkManager();
    const std::string options[] = {"dhcp_lease_time = 3600", "dhcp_renewal_time = 1800", "routers = 10.0.0.1 10.0.0.2",
                                   "dhcp_server_identifier = 10.0.0.9", fmt::format("expiry = {}", Clock.Unix() + 600)};
    // The first form is one line split by " | ", the second has a prefixed line for each option.
    // Index 2 repeats there, so the number must not be used as a key.
    for (const std::string& output :
         {utils::Join(options, " | "), "DHCP4.OPTION[1]:" + utils::Join(options, "\nDHCP4.OPTION[2]:")}) {
        Commands.On("nmcli -g DHCP4.OPTION", output);
        const auto lease = interfaces.ReadDHCPLease("eth0", {});
        ASSERT_OK(lease);
        EXPECT_EQ(lease->Router, "10.0.0.1");
        EXPECT_EQ(lease->ExpiresIn, 10min);
        // The lease lasts 3600 s and has 600 s left, so it began 3000 s ago; renewal was due at
        // 1800 s, which is 1200 s in the past. No rebinding time was given, hence the empty value
        // below.
        EXPECT_EQ(lease->RenewIn, -20min);
        EXPECT_EQ(lease->RebindIn, std::nullopt);
    }
}

TEST_F(Wired, ANetworkdLeaseTakesItsTimesFromTheBootClock) {
    // Must exist before its index is looked up, since the lease file is named after that index.
    const TestInterface port("eth0", "10.0.0.5/24");
    const std::string file = fmt::format("run/systemd/netif/leases/{}", platform::FindInterface("eth0")->Index);
    Root.Write(file, "ADDRESS=10.0.0.5\n");
    EXPECT_EQ(Verdict(interfaces.ReadDHCPLease("eth0", {})), "no active DHCP lease");

    Root.Write(file, "ADDRESS=10.0.0.5\nSERVER_ADDRESS=10.0.0.9\n");
    // Times are microseconds since boot. The second address has long expired and is there to be
    // passed over: taking its lifetime would make ExpiresIn negative.
    Commands.On("networkctl status eth0", fmt::format(R"({{"DHCPv4Client":{{"Lease":{{"Timeout1USec":1}}}},"Addresses":[
                    {{"Address":[10,0,0,5],"ConfigSource":"DHCPv4","ValidLifetimeUSec":{}}},
                    {{"Address":[10,0,0,6],"ConfigSource":"DHCPv4","ValidLifetimeUSec":1}}]}})",
                                                      (*platform::Uptime() + 1h) / 1us));
    const auto lease = interfaces.ReadDHCPLease("eth0", {});
    // Real uptime moves on between the two readings, so a range is checked instead of exactly one
    // hour.
    EXPECT_THAT(lease->ExpiresIn, Optional(AllOf(Gt(50min), Le(1h))));
    EXPECT_THAT(lease->RenewIn, Optional(Lt(0s)));
}

TEST_F(Wired, AReadingIsReusedForFiveSecondsAndOnlyForItsOwnInterface) {
    std::optional<TestInterface> port(std::in_place, "eth0", "192.168.1.42/23");
    // Gateways are hexadecimal with the bytes reversed: 0101A8C0 is 192.168.1.1. The usb0 route
    // has the lower metric but belongs to another interface, so it must not be chosen.
    Root.Write("proc/net/route",
               "Iface Destination Gateway Flags RefCnt Use Metric Mask\n"
               "usb0 00000000 01E1A8C0 0003 0 0 1 00000000\neth0 00000000 0101A8C0 0003 0 0 100 00000000\n");
    Commands.On("resolvectl dns eth0", "Link 2 (eth0): fe80::1 192.168.1.2 192.168.1.3\n");
    EXPECT_EQ(*codec::ToJson(interfaces.GetNetworkInfo("eth0", {})),
              R"({"ip":"192.168.1.42","prefix":"23","mask":"255.255.254.0","gateway":"192.168.1.1",)"
              R"("dns":"192.168.1.2","mac":"02:00:00:12:ab:cd","internet":false,"internetChecking":true})");
    // Lets the internet check finish; the reading kept from before then shows InternetChecking as
    // false.
    pool.Drain();

    Clock.SleepFor(4900ms);
    EXPECT_FALSE(interfaces.RecentNetworkInfo("eth0").value().InternetChecking);
    EXPECT_FALSE(interfaces.RecentNetworkInfo("wlan0"));
    EXPECT_EQ(interfaces.GetNetworkInfo("wlan0", {}).IP, "");
    // Brings the age to exactly 5000 ms, which already counts as too old.
    Clock.SleepFor(100ms);
    EXPECT_FALSE(interfaces.RecentNetworkInfo("eth0"));
    port.reset();
    EXPECT_EQ(interfaces.GetNetworkInfo("eth0", {}).IP, "192.168.1.42");
}

TEST_F(Wired, EEEIsSwitchedOffOnlyOnWiredPortsThatHaveItOn) {
    // A wlan0/wireless entry marks a wireless port, and lo has no device entry; neither may be
    // asked about EEE.
    for (const char* path : {"eth0/device", "eth1/device", "eth2/device", "wlan0/device", "wlan0/wireless", "lo/mtu"})
        Root.Write(Path("sys/class/net") / path, "");
    Commands.On("ethtool --show-eee", "EEE settings for eth0:\n\tEEE status: enabled - inactive\n");
    Commands.On("ethtool --show-eee eth1", "netlink error: Operation not supported\n", 1);
    Commands.On("ethtool --show-eee eth2", "");
    network::DisableEEE(Machine, {});
    EXPECT_THAT(Commands.Calls(),
                ElementsAre(EndsWith("eth0"), "ethtool --set-eee eth0 eee off", EndsWith("eth1"), EndsWith("eth2")));
    EXPECT_EQ(log.Count("Reading the EEE state failed"), 1);
    EXPECT_FALSE(network::ReadEEE(Machine, "eth0", {})->Active);

    // The first status line decides, so the later "disabled" changes nothing.
    Commands.On("ethtool --show-eee eth0", "\tEEE status: enabled - active\n\tEEE status: disabled\n");
    EXPECT_TRUE(network::ReadEEE(Machine, "eth0", {})->Active);
}

TEST_F(Wired, TheZoneDecidesTheWifiCountryAndTheLatestRequestWins) {
    // A zone's country beats the configured one, as Stockholm gives SE despite "de". The
    // configured code is trimmed and put in capitals before use, and one that is not two letters
    // gives nothing.
    const std::array<const char*, 3> cases[] = {{"Europe/Stockholm", "de", "SE"},
                                                {"Asia/Calcutta", "", "IN"},
                                                {"", " de ", "DE"},
                                                {"UTC", "DK", "US"},
                                                {"Etc/GMT+2", "", ""},
                                                {"Nowhere", "D1", ""}};
    for (const auto& [zone, configured, code] : cases)
        EXPECT_EQ(network::WifiCountryCode(zone, configured), code) << zone;

    network::CountryCodeApplier applier(Commands, pool);
    // Both requests arrive while SE is still being applied, so making one must not wait for the
    // running command. "fi" replaces "no" before its turn comes, and NO is never set.
    Commands.On("iw reg set SE", [&](const platform::Command&) {
        for (const char* code : {"no", "fi"}) EXPECT_OK(applier.RequestWifiCountryCode(code));
        return platform::CommandResult{};
    });
    EXPECT_EQ(Verdict(applier.RequestWifiCountryCode("deu")), R"(invalid country code "DEU": expected two letters)");
    EXPECT_OK(applier.RequestWifiCountryCode("se"));
    pool.Drain();
    EXPECT_THAT(Commands.Calls(), ElementsAre("iw reg set SE", "iw reg set FI"));
}

}  // namespace
}  // namespace morva::testing
