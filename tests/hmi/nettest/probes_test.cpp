/*
 * Runs the network test's probes one at a time against a scripted machine: files under a temporary
 * root give the counters and settings, Commands answers for tools such as iw and ping, and
 * TestInterface supplies the interfaces. A probe takes a nettest::Run, puts its figures into
 * values and returns an outcome. Some probes need what was left in the run before, as
 * CheckStability does with the baseline or the signals seen by CheckLink, so the order of calls
 * matters. The last two tests go through browser calls instead.
 */
#include "hmi/nettest/probes.h"

#include "hmi/nettest/self_test.h"
#include "hmi/nettest/verdict.h"
#include "support/fake_browser.h"
#include "support/machine/machine_rig.h"
#include "support/state/state_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

namespace nettest = hmi::nettest;
using platform::Command;
using platform::CommandResult;

struct Probes : Test, MachineRig {
    LogCapture log;
    StateRig cabinet;
    platform::IoThread io{Clock};
    // The host is built from the members above it and the runs are built on the host, so this
    // order of declaration has to stay.
    Host host{Machine, io, cabinet.Dispatcher, cabinet.State, cabinet.Clients};
    nettest::Run wired{host, {nettest::Kind::Ethernet, "eth0"}, [](auto&) {}};
    nettest::Values values;

    // Writes the total as receive errors and keeps the transmit errors at zero.
    void Counters(int carrierChanges, int errors) {
        Root.Write("sys/class/net/eth0/carrier_changes", std::to_string(carrierChanges));
        Root.Write("sys/class/net/eth0/statistics/rx_errors", std::to_string(errors));
        Root.Write("sys/class/net/eth0/statistics/tx_errors", "0");
    }
};

TEST_F(Probes, APoorCableOrSignalIsNamedButStillTested) {
    // The interface lasts as long as this object, so it needs a name even though nothing refers to
    // it.
    const TestInterface port("eth0", "10.0.0.2/24");
    Root.Write("sys/class/net/eth0/speed", "10\n");
    EXPECT_EQ(Told(CheckLink(wired, values).Outcome), "warn eth_slow_link replace_cable speed=10 Mb/s");
    Root.Write("sys/class/net/eth0/duplex", "half\n");
    // The speed is still 10 Mb/s here: half duplex is named ahead of the slow link.
    EXPECT_EQ(Told(CheckLink(wired, values).Outcome), "warn eth_half_duplex replace_cable");

    nettest::Run wifi(host, {nettest::Kind::Wifi, "wlan0"}, [](auto&) {});
    // wlan0 does not exist until the next statement, so this covers the missing interface.
    EXPECT_EQ(CheckLink(wifi, values).Outcome.Code, "iface_missing");
    const TestInterface station("wlan0", "10.0.1.2/24");
    // The channel expected further down follows from this frequency: (5180 - 5000) / 5 = 36.
    Commands.On("iw dev wlan0 link", "Connected to 02:00\n\tfreq: 5180.0\n\ttx bitrate: 65.0 MBit/s MCS 7\n");
    Commands.On("iw dev wlan0 get", "Power save: on\n");
    // The last member says whether testing goes on. Even the signal judged as a failure leaves the
    // link usable; just the adapter that is not associated stops it.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"SCANNING", "fail wifi_not_associated wifi_credentials state=SCANNING", false},
        {"COMPLETED\nsignal_level=-75", "pass", true},
        {"COMPLETED\nsignal_level=-85", "warn wifi_signal_weak improve_wifi signal=-85 dBm", true},
        {"COMPLETED\nsignal_level=-90", "fail wifi_signal_very_weak improve_wifi signal=-90 dBm", true}};
    for (const auto& [state, verdict, usable] : cases) {
        Commands.On("wpa_cli -i wlan0 status", fmt::format("wpa_state={}\n", state));
        const nettest::LinkVerdict link = CheckLink(wifi, values);
        EXPECT_EQ(Told(link.Outcome), verdict);
        EXPECT_EQ(link.Usable, usable);
    }
    EXPECT_THAT(values,
                IsSupersetOf({Pair("channel", "36"), Pair("txBitrate", "65.0 MBit/s"), Pair("powerSave", "on")}));
    // The range comes from the signals that the CheckLink calls above left in this run: -75, -85
    // and -90 dBm.
    EXPECT_EQ(Told(CheckStability(wifi, values)), "warn signal_unstable improve_wifi max=-75 dBm min=-90 dBm");

    // The two questions to iw share one limit.
    Commands.On("iw dev wlan0 link", [&](const Command&) {
        // Uses up 2.5 s of a limit of 3 s, so the second question has to be sent with the
        // remaining 500 ms and not with a fresh limit.
        Clock.Pass(2500ms);
        return CommandResult{};
    });
    platform::Duration powerSaveLimit{};
    Commands.On("iw dev wlan0 get", [&](const Command& command) {
        powerSaveLimit = command.Timeout;
        // Other capitals than in the first answer, to show that neither the label nor the value
        // depends on case.
        return CommandResult{.Out = "wlan0: POWER SAVE: Off\n"};
    });
    values.clear();
    CheckLink(wifi, values);
    EXPECT_EQ(powerSaveLimit, 500ms);
    EXPECT_EQ(values["powerSave"], "off");
}

TEST_F(Probes, ADevelopmentMachineSaysThatItsAdaptersAreSamplesAndTestsNoFurther) {
    // A copy, so that the fixture's own machine does not become a development one.
    platform::Machine developers = Machine;
    developers.Dev = true;
    Host demo{developers, io, cabinet.Dispatcher, cabinet.State, cabinet.Clients};
    const std::pair<nettest::Kind, const char*> adapters[] = {{nettest::Kind::Ethernet, "eth0"},
                                                              {nettest::Kind::Wifi, "wlan0"}};
    for (const auto& [kind, name] : adapters) {
        nettest::Run run(demo, {kind, name}, [](auto&) {});
        const nettest::LinkVerdict link = CheckLink(run, values);
        EXPECT_EQ(Told(link.Outcome), fmt::format("warn iface_sample iface={}", name));
        EXPECT_FALSE(link.Usable);
    }
}

TEST_F(Probes, CountersOfAnInterfaceThatWasMadeAnewCountFromZero) {
    Counters(8, 500);
    // The baseline has to be taken before the counters move: 503 - 500 gives the 3 errors expected
    // next.
    wired.Facts.Baseline = SnapshotCounters(wired);
    Counters(8, 503);
    EXPECT_EQ(Told(CheckStability(wired, values)), "warn link_errors replace_cable count=3");
    // Both counters are now below the baseline of 8 and 500, as after the interface was made anew.
    // Subtracting would give negative counts, so the new values are taken as they are: one change
    // and no errors.
    Counters(1, 0);
    EXPECT_EQ(Told(CheckStability(wired, values)), "warn link_flapped check_cable count=1");
    EXPECT_EQ(values["errors"], "0");
}

TEST_F(Probes, AGatewayMayDropSomePingsButNotMost) {
    wired.Facts.Gateway = platform::IpAddress(10, 0, 0, 1);
    // Losing 40% passes when the rest is quick, since routers may limit their ping replies. 66.7%
    // warns and is shown cut to 66, not rounded up. The last row has the wording of the Windows
    // ping.
    const std::pair<const char*, const char*> cases[] = {
        {"40% packet loss\nrtt min/avg/max/mdev = 0.3/0.4/0.6/0.1 ms", "pass gateway_rate_limited loss=40%"},
        {"5 packets, 66.7% packet loss", "warn gateway_loss check_cable loss=66%"},
        {"0% packet loss\nrtt min/avg/max/mdev = 1/150.2/300/9 ms", "warn gateway_slow check_router rtt=150 ms"},
        {"100% packet loss", "fail gateway_unreachable check_router gateway=10.0.0.1"},
        {"Lost = 0 (0% loss)\nMinimum = 1ms, Maximum = 3ms, Average = 2ms", "pass"}};
    for (const auto& [output, verdict] : cases) {
        Commands.On("ping", output);
        EXPECT_EQ(Told(CheckGateway(wired, values)), verdict);
    }
    // values is shared by the rows, so this is what the last one left.
    EXPECT_EQ(values["rtt"], "min 1.0 / avg 2.0 / max 3.0 ms");
}

TEST_F(Probes, APathThatNarrowsTwiceAndSaysSoIsNoBlackHole) {
    // With no ping answered at any size there is nothing to conclude from, so the probe is skipped
    // and not failed.
    EXPECT_EQ(Told(CheckMTU(wired, values)), "skip skip_icmp_blocked");
    Commands.On("ping", [](const Command& ping) {
        // ping's -s counts the payload alone; 20 bytes of IP header and 8 of ICMP make up the
        // packet size.
        const int size = std::stoi(*std::next(std::ranges::find(ping.Args, "-s"))) + 28;
        // Sizes over 1492 are refused by a router, those from 1401 to 1492 by the machine itself,
        // and smaller ones arrive. Both refusals name a limit, so the probe must follow the second
        // one down to 1400 and pass.
        return CommandResult{.Out = size > 1492   ? "From 10.0.0.1 icmp_seq=1 Frag needed and DF set (mtu = 1492)"
                                    : size > 1400 ? "ping: local error: message too long, mtu=1400"
                                                  : "64 bytes from 8.8.8.8: icmp_seq=1 ttl=57 time=9 ms"};
    });
    EXPECT_EQ(Told(CheckMTU(wired, values)), "pass mtu_reduced iface=1500 path=1400");
}

TEST_F(Probes, AnARPProbeThatCannotBeSentProvesNothing) {
    const TestInterface port("eth0", "10.0.0.2/24");
    // The interface still exists with its address but cannot send. Silence then must not be read
    // as proof that nobody else uses the address.
    TestInterface::Ip({"link", "set", "eth0", "down"});
    EXPECT_EQ(Told(CheckConflict(wired, values)), "skip skip_unavailable");
}

TEST_F(Probes, AnUnreachableTimeServerIsOnlyAWarningWhileTheDaemonIsSynchronised) {
    Root.Write("usr/lib/systemd/ntp-units.d/50-a.list", "overridden.service\n");
    // A list in /etc hides the one of the same name in /usr/lib, so overridden.service is not
    // considered and the next list supplies the service.
    Root.Write("etc/systemd/ntp-units.d/50-a.list", "# none\n");
    Root.Write("usr/lib/systemd/ntp-units.d/80-b.list", "systemd-timesyncd.service\n");
    Commands.On("timedatectl show -p NTP ", "yes\n");
    Commands.On("timedatectl show-timesync", "ServerName=time.test\nServerAddress=::1\n");
    // The probe's own query fails both times; what the daemon says about being synchronised
    // decides between warning and failure.
    for (const auto& [synchronised, status] : {std::pair{"yes", "warn"}, {"no", "fail"}}) {
        Commands.On("timedatectl show -p NTPSynchronized", fmt::format("NTPSynchronized={}\n", synchronised));
        EXPECT_EQ(Told(CheckNTP(wired, values)), fmt::format("{} ntp_unreachable allow_ntp", status));
    }
    EXPECT_THAT(values, IsSupersetOf({Pair("service", "systemd-timesyncd.service"), Pair("lastSync", "not since boot"),
                                      Pair("probeServer", "[::1]:123")}));
}

TEST_F(Probes, OnlyAFailureIsTriedAgainAndOnlyARecoveryIsMarked) {
    for (const int failures : {0, 1, 2}) {
        int tries = 0;
        // With no failures the first try already gives a warning, which is not repeated. After one
        // failure the second try recovers and is marked. After two the result is still a failure
        // and carries no mark, and there is no third try.
        const nettest::Outcome outcome = wired.WithRetry(
            [&] { return ++tries <= failures ? nettest::Failing("a", "") : nettest::Warning("b", ""); });
        EXPECT_EQ(tries, failures == 0 ? 1 : 2);
        EXPECT_EQ(outcome.Retried, failures == 1);
    }
}

TEST_F(Probes, AFaultInAParallelProbeEndsOnlyItsRun) {
    cabinet.Start();
    // The interface goes away once the test is under way, so that no probe waits for an answer.
    std::optional<TestInterface> port(std::in_place, "eth0", "10.0.0.2/24");
    Commands.On("iptables", [&](const Command&) {
        port.reset();
        return CommandResult{};
    });
    // Fails an assertion inside one of the probes, which is the fault that the run has to survive.
    Commands.On("ping -n -c 1 -W 1 -M do", [](const Command&) -> CommandResult { utils::AssertNotReached(); });
    hmi::ServiceCertificates certificates(cabinet.State, cabinet.Dispatcher, cabinet.Clients, nullptr);
    nettest::SelfTest selfTest(host, certificates, cabinet.State.Persist, cabinet.Dispatcher, cabinet.Clients.Methods);

    FakeBrowser browser(cabinet.Clients.Sessions);
    const auto call = browser.Send("StreamNetworkTest", R"(["eth0",false])");
    // The call must still be answered: a fault that left it pending would keep the browser
    // waiting.
    ASSERT_TRUE(cabinet.Await([&] { return browser.Answer(call) != "pending"; }));
    EXPECT_TRUE(log.Has("[nettest] panic: "));
    // Latency was not begun once the fault had ended the run, and the broken run is not kept as
    // the last test either.
    EXPECT_THAT(browser.Items(call), Not(Contains(HasSubstr(R"("latency","group":"internet","status":"running")"))));
    EXPECT_EQ(browser.Call("GetLastNetworkTest", R"(["eth0"])"), "");
}

TEST(ServiceCertificate, OnlyTheLastSixteenCertificatesShownCanBeAllowed) {
    StateRig cabinet;
    cabinet.Start();
    int pinsChecked = 0;
    hmi::ServiceCertificates certificates(cabinet.State, cabinet.Dispatcher, cabinet.Clients, [&](auto&) {
        ++pinsChecked;
        return Result<>();
    });
    // Pads the number to 64 digits, the length of a SHA-256 sum in hexadecimal.
    const auto sum = [](int n) { return fmt::format("{:064}", n); };
    FakeBrowser screen(cabinet.Clients.Sessions);
    const auto allow = [&](int n) {
        return screen.Call("SetServiceCertificate", fmt::format(R"(["{}","1"])", sum(n)));
    };

    for (int n = 1; n <= 16; ++n) certificates.OfferServiceCertificate({.Sum = sum(n), .Subject = "CN=Proxy"});
    // Showing a certificate again takes up no further place; otherwise number 1 would have been
    // pushed out and the next call refused.
    certificates.OfferServiceCertificate({.Sum = sum(16)});
    EXPECT_EQ(allow(1), "");
    certificates.OfferServiceCertificate({.Sum = sum(17)});
    // By now 1 has been allowed and 17 shown since. 16 is refused even though it was shown after
    // 1, and 17 is accepted.
    EXPECT_THAT(allow(16), HasSubstr("run the network test again"));
    EXPECT_EQ(allow(17), "");
    // The check ran for 1 and 17; the refused request did not get that far.
    EXPECT_EQ(pinsChecked, 2);
}

}  // namespace
}  // namespace morva::testing
